# GoogleTest from Debian's source package, built with this project's flags on
# both targets (Debian ships no mingw build of it).
set(GLINTFX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${GLINTFX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# glintfx_add_test(name SOURCES a.cpp ... [LIBS lib ...] [TIMEOUT s])
# One test program, one CTest entry; under the Windows preset CTest starts it
# through the Wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR).
function(glintfx_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/kernel_select.cpp)
    target_link_libraries(${name} PRIVATE glintfx_core gmock gtest ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE ${GLINTFX_WARNINGS})
    add_test(NAME ${name} COMMAND ${name})
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    endif()
endfunction()
