# The x64 half of the Windows release, included by windows.cmake: the 64-bit
# server and the example client built from this source tree with the x86-64
# toolchain (a build of its own in x64/ under this build folder, rebuilt with
# every build so that it follows the sources), each split into a stripped binary
# and its debug file and signed as the 32-bit binaries are. The release holds them under
# x64\, beside the 32-bit files of the same names:
#   x64/glintfx.dll, x64/examples/glintfx_client.exe (and .debug in the debug archive)
# Sets GLINTFX_X64_RELEASE_FILES and GLINTFX_X64_DEBUG_FILES (archive path = file)
# and GLINTFX_X64_STRIPPED_DLL for the installer.
include(ExternalProject)

find_program(GLINTFX_X64_OBJCOPY x86_64-w64-mingw32-objcopy)
find_program(GLINTFX_X64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT GLINTFX_X64_OBJCOPY OR NOT GLINTFX_X64_CXX)
    message(FATAL_ERROR "The release holds the x64 server: install g++-mingw-w64-x86-64 "
        "(tools/setup.sh does), or configure with -DGLINTFX_RELEASE_X64=OFF for a 32-bit-only release")
endif()

set(x64_binary_dir ${CMAKE_CURRENT_BINARY_DIR}/x64)
set(x64_dll ${x64_binary_dir}/server/glintfx.dll)
set(x64_client ${x64_binary_dir}/examples/glintfx_client.exe)
ExternalProject_Add(glintfx_x64
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${x64_binary_dir}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DGLINTFX_TESTS=OFF -DGLINTFX_BENCH=OFF -DGLINTFX_INSTALL=OFF -DGLINTFX_TOOLS=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${x64_binary_dir} --target glintfx glintfx_client
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${x64_dll} ${x64_client})

set(x64_stripped_dir ${CMAKE_CURRENT_BINARY_DIR}/stripped/x64)
file(MAKE_DIRECTORY ${x64_stripped_dir})
set(GLINTFX_X64_RELEASE_FILES "")
set(GLINTFX_X64_DEBUG_FILES "")
set(GLINTFX_X64_DEPENDS "")
foreach(entry "glintfx.dll=${x64_dll}" "examples/glintfx_client.exe=${x64_client}")
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 archive_path)
    list(GET entry 1 built)
    get_filename_component(file_name ${archive_path} NAME)
    set(stripped ${x64_stripped_dir}/${file_name})
    set(debug ${x64_stripped_dir}/${file_name}.debug)
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${GLINTFX_X64_OBJCOPY})
    glintfx_sign_commands(sign ${stripped})
    add_custom_command(OUTPUT ${stripped} ${debug}
        COMMAND ${objcopy} --only-keep-debug ${built} ${file_name}.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${file_name}.debug ${built} ${file_name}
        ${sign}
        WORKING_DIRECTORY ${x64_stripped_dir}
        DEPENDS glintfx_x64 ${built} ${GLINTFX_SIGN_DEPENDS}
        COMMENT "Splitting the debug information off x64/${file_name}"
        VERBATIM)
    list(APPEND GLINTFX_X64_RELEASE_FILES "x64/${archive_path}=${stripped}")
    list(APPEND GLINTFX_X64_DEBUG_FILES "x64/${archive_path}.debug=${debug}")
    list(APPEND GLINTFX_X64_DEPENDS ${stripped} ${debug})
endforeach()
set(GLINTFX_X64_STRIPPED_DLL ${x64_stripped_dir}/glintfx.dll)
