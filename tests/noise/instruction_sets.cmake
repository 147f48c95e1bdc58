# Checks the i686 library: no function outside the packed kernels names an MMX,
# xmm, ymm, zmm or opmask register; xmm registers appear only in the SSE2, AVX2
# and AVX-512 kernels' functions, ymm registers only in the AVX2 and AVX-512
# ones, zmm and opmask registers only in the AVX-512 ones, so that nothing wider
# than the processor query allows can run anywhere else; and the MMX kernels use
# no x87 instruction, whose registers the MMX registers share.
# On x86-64 (-DBASELINE_SSE2=ON) SSE2 is the baseline that every function may
# use, and the compiler carries the MMX kernel's 64-bit operations in xmm
# registers too; the ymm, zmm and opmask rules stay.
#   cmake -DOBJDUMP=... -DLIBRARY=libglintfx_core.a [-DBASELINE_SSE2=ON] -P instruction_sets.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn -C ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REGEX REPLACE "\n" ";" lines "${listing}")
set(function "")
set(seen_mmx OFF)
set(seen_xmm OFF)
set(seen_ymm OFF)
set(seen_zmm OFF)
set(faults "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
        set(function "${CMAKE_MATCH_1}")
        continue()
    endif()
    if(function MATCHES "Mmx" AND line MATCHES "\t(fld|fild|fst|fstp|fist|fistp|fisttp)[a-z]* ")
        string(APPEND faults "x87 in ${function}\n")
    endif()
    if(line MATCHES "%zmm|%k[0-7]")
        set(seen_zmm ON)
        if(NOT function MATCHES "Avx512")
            string(APPEND faults "zmm or opmask in ${function}\n")
        endif()
    elseif(line MATCHES "%ymm")
        set(seen_ymm ON)
        if(NOT function MATCHES "Avx2|Avx512")
            string(APPEND faults "ymm in ${function}\n")
        endif()
    elseif(line MATCHES "%xmm")
        set(seen_xmm ON)
        if(NOT BASELINE_SSE2 AND NOT function MATCHES "Avx2|Avx512|Sse2")
            string(APPEND faults "xmm in ${function}\n")
        endif()
    elseif(line MATCHES "%mm[0-7]|emms")
        set(seen_mmx ON)
        if(NOT function MATCHES "Mmx|ClearPackedState")
            string(APPEND faults "mmx in ${function}\n")
        endif()
    endif()
endforeach()
# The check itself is sound only if it sees the kernels' registers at all.
if(BASELINE_SSE2)
    set(seen_mmx ON)
endif()
if(NOT seen_mmx OR NOT seen_xmm OR NOT seen_ymm OR NOT seen_zmm)
    message(FATAL_ERROR "no packed kernel found in ${LIBRARY} (mmx ${seen_mmx}, xmm ${seen_xmm}, "
        "ymm ${seen_ymm}, zmm ${seen_zmm})")
endif()
if(faults)
    message(FATAL_ERROR "packed registers outside their kernels:\n${faults}")
endif()
message(STATUS "packed registers only inside their kernels")
