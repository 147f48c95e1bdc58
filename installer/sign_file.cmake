# Signs one binary in place with osslsigncode (SHA-256), at the release's one
# time:
#   cmake -DOSSLSIGNCODE=... -DIDENTITY=<signing options, |-separated> -DDESCRIPTION=...
#         -DSOURCE_DIR=... -DFILE=... -P sign_file.cmake
# The time is SOURCE_DATE_EPOCH, else the source tree's last commit, else
# 1980-01-01, as for the release archive.
set(time "$ENV{SOURCE_DATE_EPOCH}")
if(NOT time MATCHES "^[0-9]+$")
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT time MATCHES "^[0-9]+$" OR time LESS 315532800)
    set(time 315532800)
endif()

string(REPLACE "|" ";" IDENTITY "${IDENTITY}")
set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(COMMAND ${OSSLSIGNCODE} sign ${IDENTITY} -h sha256 -n "${DESCRIPTION}"
        -time ${time} -in "${FILE}" -out "${signed}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${FILE}:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
