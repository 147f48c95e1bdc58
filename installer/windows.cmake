# setup.exe from setup.nsi (with uninstall.exe from uninstall.cpp inside), and
# the release archives
#   build/windows/glintfx-<version>-win32.zip        stripped binaries
#   build/windows/glintfx-<version>-win32-debug.zip  their debug information
# Both hold the x64 server and example client under x64\ too (x64.cmake; the
# archives keep their name: Win32 is the API of both).
# (cmake --build --preset windows --target release; also part of the default
# build). The debug archive holds NAME.debug for each binary at the same place
# in the same folder, so that unpacked over the release each lies beside its
# binary, which names it (.gnu_debuglink) for the debugger. The archives are
# byte-identical for two builds of one commit: the binaries carry no link time,
# and the archives have sorted entries with one fixed time (SOURCE_DATE_EPOCH,
# else the commit's time).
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

# The uninstaller that setup.exe installs: a program of its own, which ends
# only when its work is done.
# What setup.exe and uninstall.exe agree on: the manifest of installed files,
# the trusted install folder, the journal's place, pending restarts.
add_library(glintfx_install_files STATIC ${CMAKE_CURRENT_SOURCE_DIR}/install_files.cpp)
target_compile_features(glintfx_install_files PUBLIC cxx_std_17)
target_include_directories(glintfx_install_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(glintfx_install_files PRIVATE glintfx_warnings glintfx_product
    PUBLIC advapi32 shell32)

add_executable(glintfx_uninstall WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/uninstall.cpp)
set_target_properties(glintfx_uninstall PROPERTIES OUTPUT_NAME uninstall)
target_compile_features(glintfx_uninstall PRIVATE cxx_std_17)
target_link_libraries(glintfx_uninstall PRIVATE glintfx_warnings glintfx_product
    glintfx_install_files)

# The NSIS plug-in of setup.exe (installer/setup_plugin.cpp), in a folder of
# its own that makensis searches.
set(GLINTFX_PLUGIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/plugin)
add_library(glintfx_setup_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/setup_plugin.cpp)
set_target_properties(glintfx_setup_plugin PROPERTIES OUTPUT_NAME glintfx_setup PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${GLINTFX_PLUGIN_DIR})
target_link_libraries(glintfx_setup_plugin PRIVATE glintfx_warnings glintfx_install_files)
target_link_options(glintfx_setup_plugin PRIVATE -s)
# setup.exe unpacks and loads it on the user's machine: signed like the rest
# (again whenever the certificate changes).
glintfx_sign_commands(sign_plugin $<TARGET_FILE:glintfx_setup_plugin>)
if(sign_plugin)
    add_custom_command(TARGET glintfx_setup_plugin POST_BUILD ${sign_plugin} VERBATIM)
    set_property(TARGET glintfx_setup_plugin APPEND PROPERTY LINK_DEPENDS ${GLINTFX_SIGN_DEPENDS})
endif()
glintfx_version_resource(glintfx_uninstall "${GLINTFX_PRODUCT_NAME} uninstaller")
glintfx_execution_level(glintfx_uninstall requireAdministrator)
# NSIS's own uninstaller icon (setup.exe has its installer icon), which the
# Add/Remove Programs entry shows (DisplayIcon).
get_filename_component(nsis_prefix ${GLINTFX_MAKENSIS} DIRECTORY)
find_file(GLINTFX_UNINSTALL_ICON modern-uninstall.ico
    PATHS ${nsis_prefix}/../share/nsis/Contrib/Graphics/Icons /usr/share/nsis/Contrib/Graphics/Icons
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(GLINTFX_UNINSTALL_ICON)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/uninstall_icon.rc "1 ICON \"${GLINTFX_UNINSTALL_ICON}\"\n")
    target_sources(glintfx_uninstall PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/uninstall_icon.rc)
endif()

set(GLINTFX_RELEASE_NAME glintfx-${PROJECT_VERSION}-win32)
set(GLINTFX_RELEASE_ZIP ${PROJECT_BINARY_DIR}/${GLINTFX_RELEASE_NAME}.zip)
set(GLINTFX_DEBUG_ZIP ${PROJECT_BINARY_DIR}/${GLINTFX_RELEASE_NAME}-debug.zip)

# Each shipped binary without its debug sections, and those sections alone; the
# stripped binary signed where the release is (installer/signing.cmake).
set(stripped_dir ${CMAKE_CURRENT_BINARY_DIR}/stripped)
foreach(binary calmsetup:calmsetup.exe glintfx:glintfx.dll glintfx_client:glintfx_client.exe
        glintfx_uninstall:uninstall.exe)
    string(REPLACE ":" ";" binary ${binary})
    list(GET binary 1 file_name)
    list(GET binary 0 binary)
    set(stripped ${stripped_dir}/${file_name})
    set(debug ${stripped_dir}/${file_name}.debug)
    # Run in the output folder: the link holds the debug file's name only. objcopy
    # stamps a PE file with the time, or SOURCE_DATE_EPOCH: 0, as the linker left it.
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    glintfx_sign_commands(sign ${stripped})
    add_custom_command(OUTPUT ${stripped} ${debug}
        COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${binary}> ${file_name}.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${file_name}.debug
            $<TARGET_FILE:${binary}> ${file_name}
        ${sign}
        WORKING_DIRECTORY ${stripped_dir}
        DEPENDS ${binary} ${GLINTFX_SIGN_DEPENDS}
        COMMENT "Splitting the debug information off ${file_name}"
        VERBATIM)
    set(stripped_${binary} ${stripped})
    set(debug_${binary} ${debug})
endforeach()
file(MAKE_DIRECTORY ${stripped_dir})

# Signing (glintfx_sign_commands) and GLINTFX_RELEASE_X64 are settled by the
# top-level CMakeLists.txt, before the tests that look at them.
set(GLINTFX_X64_RELEASE_FILES "")
set(GLINTFX_X64_DEBUG_FILES "")
set(GLINTFX_X64_DEPENDS "")
if(GLINTFX_RELEASE_X64)
    include(${CMAKE_CURRENT_SOURCE_DIR}/x64.cmake)
endif()


set(setup_exe ${CMAKE_CURRENT_BINARY_DIR}/setup.exe)
glintfx_sign_commands(sign_setup ${setup_exe})
add_custom_command(OUTPUT ${setup_exe}
    COMMAND ${GLINTFX_MAKENSIS} -V2 -NOCD
        "-DVERSION=${PROJECT_VERSION}"
        "-DVERSION_QUAD=${GLINTFX_VERSION_QUAD}"
        "-DPRODUCT_NAME=${GLINTFX_PRODUCT_NAME}"
        "-DPRODUCT_FAMILY=${GLINTFX_PRODUCT_FAMILY}"
        "-DVENDOR=${GLINTFX_VENDOR}"
        "-DPRODUCT_KEY=${GLINTFX_PRODUCT_KEY}"
        "-DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE"
        "-DUNINSTALL_EXE=${stripped_glintfx_uninstall}"
        "-DPLUGIN_DIR=${GLINTFX_PLUGIN_DIR}"
        "-DOUTFILE=${setup_exe}"
        ${CMAKE_CURRENT_SOURCE_DIR}/setup.nsi
    ${sign_setup}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/setup.nsi
        ${stripped_glintfx_uninstall} glintfx_setup_plugin ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/cmake/Version.cmake ${GLINTFX_SIGN_DEPENDS}
    COMMENT "makensis setup.nsi -> setup.exe"
    VERBATIM)
add_custom_target(setup ALL DEPENDS ${setup_exe})

# The read-me names the product and its key as cmake/Version.cmake spells them.
set(readme ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/README-Windows.txt ${readme} @ONLY)

# archive path = file; .txt files get Windows line ends.
set(release_files
    "calmsetup.exe=${stripped_calmsetup}"
    "setup.exe=${setup_exe}"
    "glintfx.dll=${stripped_glintfx}"
    "include/glintfx.h=${PROJECT_SOURCE_DIR}/include/glintfx.h"
    "examples/glintfx_client.c=${PROJECT_SOURCE_DIR}/examples/glintfx_client.c"
    "examples/glintfx_client.exe=${stripped_glintfx_client}"
    "README.txt=${readme}"
    "LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE"
    ${GLINTFX_X64_RELEASE_FILES})
add_custom_command(OUTPUT ${GLINTFX_RELEASE_ZIP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py
        --output ${GLINTFX_RELEASE_ZIP} --folder ${GLINTFX_RELEASE_NAME}
        --source-dir ${PROJECT_SOURCE_DIR} ${release_files}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py ${setup_exe}
        ${stripped_calmsetup} ${stripped_glintfx} ${stripped_glintfx_client}
        ${PROJECT_SOURCE_DIR}/include/glintfx.h ${PROJECT_SOURCE_DIR}/examples/glintfx_client.c
        ${readme} ${PROJECT_SOURCE_DIR}/LICENSE ${GLINTFX_X64_DEPENDS}
    COMMENT "Release archive ${GLINTFX_RELEASE_NAME}.zip"
    VERBATIM)
set(debug_files
    "calmsetup.exe.debug=${debug_calmsetup}"
    "glintfx.dll.debug=${debug_glintfx}"
    "examples/glintfx_client.exe.debug=${debug_glintfx_client}"
    "uninstall.exe.debug=${debug_glintfx_uninstall}"
    ${GLINTFX_X64_DEBUG_FILES})
add_custom_command(OUTPUT ${GLINTFX_DEBUG_ZIP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py
        --output ${GLINTFX_DEBUG_ZIP} --folder ${GLINTFX_RELEASE_NAME}
        --source-dir ${PROJECT_SOURCE_DIR} ${debug_files}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py
        ${debug_calmsetup} ${debug_glintfx} ${debug_glintfx_client} ${debug_glintfx_uninstall}
        ${GLINTFX_X64_DEPENDS}
    COMMENT "Debug archive ${GLINTFX_RELEASE_NAME}-debug.zip"
    VERBATIM)
add_custom_target(release ALL DEPENDS ${GLINTFX_RELEASE_ZIP} ${GLINTFX_DEBUG_ZIP})
if(NOT GLINTFX_SIGNED)
    add_custom_command(TARGET release POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E echo
            "${GLINTFX_RELEASE_NAME}.zip: unsigned (no GLINTFX_SIGN_CERT; see installer/signing.cmake)"
        VERBATIM)
endif()
