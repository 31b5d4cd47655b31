# cmake -DCOMPILER=<c++ compiler> -DHEADER=<the precompiled header's source> -DSUM=<file>
#     -P cmake/TestPchSum.cmake
# Writes what ccache reads in place of the test programs' precompiled header (see
# kestrova_test_pch in cmake/Kestrova.cmake): a digest of the header's text as the
# preprocessor expands it, without line markers, so that it names no folder and is the same in
# every clone, and changes when the header's list or a header it reads changes.
execute_process(COMMAND ${COMPILER} -std=c++20 -x c++ -E -P -w ${HEADER}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the preprocessor failed on ${HEADER}")
endif()
string(SHA256 digest "${text}")
file(WRITE ${SUM} "${digest}\n")
