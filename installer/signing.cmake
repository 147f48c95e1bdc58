# Authenticode signing of the release's binaries with osslsigncode, included by
# windows.cmake. The certificate and its key are settings of the build, never
# files of the source tree:
#   GLINTFX_SIGN_CERT       the certificate (PEM or DER, with its chain), or
#                           a PKCS#12 file (.p12 or .pfx) holding key and chain
#   GLINTFX_SIGN_KEY        its private key (PEM or DER; not with PKCS#12)
#   GLINTFX_SIGN_PASS_FILE  a file holding the key's password, if it has one
#                           (read by osslsigncode; never on a command line)
#   GLINTFX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server, if one is wanted
# each also taken from the environment variable of the same name at configure
# time. Without GLINTFX_SIGN_CERT the release is unsigned, and the configuration
# and the build say so.
#
# The signing time is the release's one time (SOURCE_DATE_EPOCH, else the
# commit's time), and RSA signatures are deterministic, so a signed release is
# as reproducible as an unsigned one with the same certificate. (A time stamp
# from a server is not: it carries the server's time.)
#
# glintfx_sign_commands(VAR FILE) sets VAR to the custom-command arguments that
# sign FILE in place: nothing when the release is unsigned. A custom command
# that signs also DEPENDS on ${GLINTFX_SIGN_DEPENDS}.
foreach(setting GLINTFX_SIGN_CERT GLINTFX_SIGN_KEY GLINTFX_SIGN_PASS_FILE
        GLINTFX_SIGN_TIMESTAMP_URL)
    if(NOT DEFINED ${setting} AND DEFINED ENV{${setting}})
        set(${setting} "$ENV{${setting}}")
    endif()
    set(${setting} "${${setting}}" CACHE STRING "Authenticode signing: see installer/signing.cmake")
endforeach()

set(GLINTFX_SIGNED OFF)
set(GLINTFX_SIGN_DEPENDS "")
if(GLINTFX_SIGN_CERT)
    find_program(GLINTFX_OSSLSIGNCODE osslsigncode)
    if(NOT GLINTFX_OSSLSIGNCODE)
        message(FATAL_ERROR "GLINTFX_SIGN_CERT is set but osslsigncode is not installed "
            "(package osslsigncode; tools/setup.sh installs it)")
    endif()
    if(NOT EXISTS "${GLINTFX_SIGN_CERT}")
        message(FATAL_ERROR "GLINTFX_SIGN_CERT: no file ${GLINTFX_SIGN_CERT}")
    endif()
    if(GLINTFX_SIGN_CERT MATCHES "\\.(p12|pfx)$")
        set(GLINTFX_SIGN_IDENTITY -pkcs12 ${GLINTFX_SIGN_CERT})
    elseif(NOT GLINTFX_SIGN_KEY OR NOT EXISTS "${GLINTFX_SIGN_KEY}")
        message(FATAL_ERROR "GLINTFX_SIGN_CERT is a certificate: GLINTFX_SIGN_KEY must name its key")
    else()
        set(GLINTFX_SIGN_IDENTITY -certs ${GLINTFX_SIGN_CERT} -key ${GLINTFX_SIGN_KEY})
    endif()
    if(GLINTFX_SIGN_PASS_FILE)
        list(APPEND GLINTFX_SIGN_IDENTITY -readpass ${GLINTFX_SIGN_PASS_FILE})
    endif()
    if(GLINTFX_SIGN_TIMESTAMP_URL)
        list(APPEND GLINTFX_SIGN_IDENTITY -ts ${GLINTFX_SIGN_TIMESTAMP_URL})
    endif()
    # What the signed files depend on: a new certificate signs them again.
    set(GLINTFX_SIGN_DEPENDS ${GLINTFX_SIGN_CERT} ${GLINTFX_SIGN_KEY} ${GLINTFX_SIGN_PASS_FILE})
    set(GLINTFX_SIGNED ON)
    message(STATUS "Release: signed with ${GLINTFX_SIGN_CERT}")
else()
    message(STATUS "Release: unsigned (no GLINTFX_SIGN_CERT given; see installer/signing.cmake)")
endif()

function(glintfx_sign_commands var file)
    if(NOT GLINTFX_SIGNED)
        set(${var} "" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE ";" "|" identity "${GLINTFX_SIGN_IDENTITY}")
    set(${var}
        COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${GLINTFX_OSSLSIGNCODE}
            "-DIDENTITY=${identity}" "-DDESCRIPTION=${GLINTFX_PRODUCT_NAME}"
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DFILE=${file}
            -P ${PROJECT_SOURCE_DIR}/installer/sign_file.cmake
        PARENT_SCOPE)
endfunction()
