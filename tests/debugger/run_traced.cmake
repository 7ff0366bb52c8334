# Runs a program in a development system with its standard input taken
# from a file of debugger answers, and compares its standard output with
# the expected text.
#
#   cmake -DPREFIX=<emulator and prolog_main, |-separated> -DFILE=<x.pl>
#         -DINPUT=<x.in> -DEXPECTED=<x.out> -P run_traced.cmake
string(REPLACE "|" ";" prefix "${PREFIX}")
set(ENV{TRELIX_DEVSYS} 1)
execute_process(COMMAND ${prefix} ${FILE} INPUT_FILE "${INPUT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
file(READ "${EXPECTED}" expected)
if(NOT "${status}" STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}\n${err}\n--- output:\n${out}")
endif()
if(NOT "${out}" STREQUAL "${expected}")
  message(FATAL_ERROR "output differs\n--- expected:\n${expected}\n--- got:\n${out}\n--- stderr:\n${err}")
endif()
