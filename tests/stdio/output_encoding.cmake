# Runs output_encoding.pl (through prolog_main) under each setting of the
# locale and encoding variables and checks the bytes on standard output:
# a locale that names UTF-8 gives UTF-8, a charset named by the variables
# is taken as named, and anything else (no variables, the C locale) gives
# ISO-8859-1; a character the encoding lacks is an error, never a
# substitute byte, raised by the write that meets it, which leaves
# nothing of its text.
#
#   cmake -DRUN=<command|to|run|prolog_main> -DPROGRAM=<file.pl> -DWORK_DIR=<dir>
#         -P output_encoding.cmake
#
# RUN separates its words with "|" (a CMake list cannot cross -D).
cmake_policy(SET CMP0007 NEW) # a case without variables has an empty field
string(REPLACE "|" ";" run "${RUN}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Each case: its name, the variables it sets (separated by commas; the
# others are unset), and the bytes expected, in hexadecimal.
set(cases
  "no_variables||61e9210a210a"
  "lang_utf8|LANG=C.UTF-8|61c3a9e282ac0a74282761e282ac6227290a"
  "lang_utf8_lower|LANG=en_GB.utf8|61c3a9e282ac0a74282761e282ac6227290a"
  "lc_all_utf8|LC_ALL=en_US.UTF-8|61c3a9e282ac0a74282761e282ac6227290a"
  "lc_ctype_over_lang|LANG=C,LC_CTYPE=C.UTF-8|61c3a9e282ac0a74282761e282ac6227290a"
  "lc_all_over_lang|LC_ALL=C,LANG=C.UTF-8|61e9210a210a"
  "c_locale|LANG=C|61e9210a210a"
  "posix_locale|LC_ALL=POSIX|61e9210a210a"
  "latin9_locale|LANG=fr_FR.ISO-8859-15@euro|61e9a40a74282761a46227290a"
  "stdio_variable_first|VR_CTYPE_STDIO=UTF-8,LANG=C|61c3a9e282ac0a74282761e282ac6227290a"
  "own_variable_over_locale|VR_CTYPE=ISO-8859-1,LANG=C.UTF-8|61e9210a210a")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 settings)
  string(REPLACE "," ";" settings "${settings}")
  list(GET fields 2 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env
                          --unset=LANG --unset=LC_ALL --unset=LC_CTYPE --unset=LANGUAGE
                          --unset=VR_CTYPE --unset=VR_CTYPE_STDIO ${settings}
                          ${run} ${PROGRAM}
                  OUTPUT_FILE "${WORK_DIR}/output_encoding.out"
                  ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  file(READ "${WORK_DIR}/output_encoding.out" bytes HEX)
  if(NOT status EQUAL 0 OR NOT bytes STREQUAL expected OR NOT err STREQUAL "")
    string(APPEND failures
           "  ${name} (${settings}): status ${status}, bytes ${bytes}, expected ${expected}; standard error '${err}'\n")
  endif()
endforeach()
file(REMOVE "${WORK_DIR}/output_encoding.out")

if(failures)
  message(FATAL_ERROR "standard output's encoding:\n${failures}")
endif()
message(STATUS "standard output in the encoding of each setting")
