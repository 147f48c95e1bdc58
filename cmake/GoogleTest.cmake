# GoogleTest from Debian's source package, built with this project's flags on
# both targets (Debian ships no mingw build of it).
set(GLINTFX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${GLINTFX_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Built in the standard of the tests that link it.
set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES CXX_STANDARD 17)

# glintfx_add_test(name SOURCES a.cpp ... [LIBS lib ...] [TIMEOUT s] [PER_KERNEL])
# One test program. Under the Windows preset CTest starts it through the Wine
# wrapper (CMAKE_CROSSCOMPILING_EMULATOR).
#
# PER_KERNEL marks a program that exercises the noise engine through whatever
# kernel is active: CTest runs it once per kernel, name.plain, name.mmx and so on
# (GLINTFX_TEST_KERNELS), and name.scalar, each with GLINTFX_KERNEL naming it, so
# that the library's own choice is what is tested. A run whose kernel this
# processor lacks reports itself skipped (return code 77), except the AVX-512 runs
# of the emulated AVX-512 build (GLINTFX_EMULATE_AVX512), where a skip fails; the
# test main fails any run in which the requested kernel is not the one active. Every other program runs
# once (one that compares the kernels itself, or does not touch them).
set(GLINTFX_TEST_KERNELS plain mmx sse2 avx2 avx512 neon)

function(glintfx_add_test name)
    cmake_parse_arguments(T "PER_KERNEL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/kernel_select.cpp)
    target_link_libraries(${name} PRIVATE glintfx_internal glintfx_warnings gmock gtest ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(NOT T_TIMEOUT AND WIN32)
        # Under Wine every program here takes seconds; a hang is caught early and
        # retried by the check script.
        set(T_TIMEOUT 180)
    elseif(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()

    if(NOT T_PER_KERNEL)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
        return()
    endif()
    foreach(kernel ${GLINTFX_TEST_KERNELS} scalar)
        add_test(NAME ${name}.${kernel} COMMAND ${name})
        set_tests_properties(${name}.${kernel} PROPERTIES TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT GLINTFX_KERNEL=${kernel})
        # The emulated AVX-512 build exists to run those kernels: there a skip fails.
        if(NOT (GLINTFX_EMULATE_AVX512 AND kernel STREQUAL "avx512"))
            set_tests_properties(${name}.${kernel} PROPERTIES SKIP_RETURN_CODE 77)
        endif()
    endforeach()
endfunction()
