# setup.exe from setup.nsi, and the release archive
#   build/windows/glintfx-<version>-win32.zip
# (cmake --build --preset windows --target release; also part of the default
# build). The archive is byte-identical for two builds of one commit: the
# binaries carry no link time, and the archive has sorted entries with one fixed
# time (SOURCE_DATE_EPOCH, else the commit's time).
if(NOT TARGET calmsetup OR NOT TARGET glintfx_client)
    message(STATUS "No release: calmsetup or the example client is not built (GLINTFX_TOOLS)")
    return()
endif()
find_program(GLINTFX_MAKENSIS makensis)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT GLINTFX_MAKENSIS)
    message(WARNING "makensis not found (package nsis, tools/setup.sh installs it): no setup.exe, no release")
    return()
endif()

set(setup_exe ${CMAKE_CURRENT_BINARY_DIR}/setup.exe)
add_custom_command(OUTPUT ${setup_exe}
    COMMAND ${GLINTFX_MAKENSIS} -V2 -NOCD
        "-DVERSION=${PROJECT_VERSION}"
        "-DVERSION_QUAD=${GLINTFX_VERSION_QUAD}"
        "-DPRODUCT_NAME=${GLINTFX_PRODUCT_NAME}"
        "-DPRODUCT_FAMILY=${GLINTFX_PRODUCT_FAMILY}"
        "-DVENDOR=${GLINTFX_VENDOR}"
        "-DPRODUCT_KEY=${GLINTFX_PRODUCT_KEY}"
        "-DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE"
        "-DOUTFILE=${setup_exe}"
        ${CMAKE_CURRENT_SOURCE_DIR}/setup.nsi
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/setup.nsi ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/cmake/Version.cmake
    COMMENT "makensis setup.nsi -> setup.exe"
    VERBATIM)
add_custom_target(setup ALL DEPENDS ${setup_exe})

# The read-me names the product and its key as cmake/Version.cmake spells them.
set(readme ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/README-Windows.txt ${readme} @ONLY)

set(GLINTFX_RELEASE_NAME glintfx-${PROJECT_VERSION}-win32)
set(GLINTFX_RELEASE_ZIP ${PROJECT_BINARY_DIR}/${GLINTFX_RELEASE_NAME}.zip)
# archive path = file; .txt files get Windows line ends.
set(release_files
    "calmsetup.exe=$<TARGET_FILE:calmsetup>"
    "setup.exe=${setup_exe}"
    "glintfx.dll=$<TARGET_FILE:glintfx>"
    "include/glintfx.h=${PROJECT_SOURCE_DIR}/include/glintfx.h"
    "examples/glintfx_client.c=${PROJECT_SOURCE_DIR}/examples/glintfx_client.c"
    "examples/glintfx_client.exe=$<TARGET_FILE:glintfx_client>"
    "README.txt=${readme}"
    "LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE")
add_custom_command(OUTPUT ${GLINTFX_RELEASE_ZIP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py
        --output ${GLINTFX_RELEASE_ZIP} --folder ${GLINTFX_RELEASE_NAME}
        --source-dir ${PROJECT_SOURCE_DIR} ${release_files}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py ${setup_exe}
        calmsetup glintfx glintfx_client
        ${PROJECT_SOURCE_DIR}/include/glintfx.h ${PROJECT_SOURCE_DIR}/examples/glintfx_client.c
        ${readme} ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Release archive ${GLINTFX_RELEASE_NAME}.zip"
    VERBATIM)
add_custom_target(release ALL DEPENDS ${GLINTFX_RELEASE_ZIP})
