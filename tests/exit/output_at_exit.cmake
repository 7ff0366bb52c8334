# Runs a Prolog program (through prolog_main) twice, with standard output
# redirected to a file and then to a pipe, and checks that everything it
# wrote is there once the process has ended: nothing may be lost to a
# buffer that the exit did not flush, whatever kind of descriptor the
# standard output is.
#
#   cmake -DRUN=<command|to|run|prolog_main> -DPROGRAM=<file.pl> -DWORK_DIR=<dir>
#         -DEXPECT_STATUS=<n> -DEXPECT_LINES=<n> -DEXPECT_BEGIN=<text>
#         -DEXPECT_END=<text> [-DEXPECT_END_NEWLINE=ON] [-DEXPECT_STDERR=<text>|<text>...]
#         [-DEXPECT_NO_STDERR=ON] [-DEXPECT_FILE=<name> -DEXPECT_FILE_TEXT=<text>]
#         [-DFD_LIMITS=<n>|<n>...] [-DSTDOUT_DEVICE=<path>]
#         -P output_at_exit.cmake
#
# RUN separates its words with "|" (a CMake list cannot cross -D), and so
# does EXPECT_STDERR its texts, each of which standard error must hold.
# FD_LIMITS runs the program under each of these limits of open
# descriptors (the shell's ulimit -n; consecutive ones, since how many
# are left when opening fails depends on the limit).  STDOUT_DEVICE
# instead runs it once with standard output to that device (such as
# /dev/full; "closed": descriptor 1 closed), where only the status and
# standard error are checked.
string(REPLACE "|" ";" plain_run "${RUN}")
set(run ${plain_run})
set(limits "")
if(DEFINED FD_LIMITS)
  string(REPLACE "|" ";" limits "${FD_LIMITS}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures "")
macro(fail what)
  string(APPEND failures "  ${how}: ${what}\n")
endmacro()

function(count_lines text out)
  string(REGEX MATCHALL "\n" newlines "${text}")
  list(LENGTH newlines n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# Standard error must hold each of EXPECT_STDERR's texts.
function(check_stderr err)
  string(REPLACE "|" ";" wanted "${EXPECT_STDERR}")
  foreach(text IN LISTS wanted)
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
      fail("standard error lacks '${text}': '${err}'")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

macro(check_output out err status)
  if(NOT "${status}" STREQUAL "${EXPECT_STATUS}")
    fail("exit status ${status}, expected ${EXPECT_STATUS}")
  endif()
  count_lines("${out}" lines)
  if(NOT lines EQUAL EXPECT_LINES)
    fail("${lines} lines on standard output, expected ${EXPECT_LINES}")
  endif()
  string(FIND "${out}" "${EXPECT_BEGIN}" at)
  if(NOT at EQUAL 0)
    fail("standard output does not begin with '${EXPECT_BEGIN}'")
  endif()
  set(end "${EXPECT_END}")
  if(EXPECT_END_NEWLINE)
    string(APPEND end "\n")
  endif()
  string(LENGTH "${out}" out_length)
  string(LENGTH "${end}" end_length)
  set(tail "")
  if(out_length GREATER_EQUAL end_length)
    math(EXPR from "${out_length} - ${end_length}")
    string(SUBSTRING "${out}" ${from} -1 tail)
  endif()
  if(NOT tail STREQUAL end)
    fail("standard output does not end with '${EXPECT_END}'")
  endif()
  if(DEFINED EXPECT_STDERR)
    check_stderr("${err}")
  endif()
  if(EXPECT_NO_STDERR AND NOT err STREQUAL "")
    fail("standard error is not empty: '${err}'")
  endif()
  if(DEFINED EXPECT_FILE)
    if(NOT EXISTS "${WORK_DIR}/${EXPECT_FILE}")
      fail("${EXPECT_FILE} was not made")
    else()
      file(READ "${WORK_DIR}/${EXPECT_FILE}" text)
      if(NOT text STREQUAL "${EXPECT_FILE_TEXT}\n")
        fail("${EXPECT_FILE} holds '${text}'")
      endif()
      file(REMOVE "${WORK_DIR}/${EXPECT_FILE}")
    endif()
  endif()
endmacro()

if(DEFINED STDOUT_DEVICE)
  set(how "standard output to ${STDOUT_DEVICE}")
  if(STDOUT_DEVICE STREQUAL "closed")
    execute_process(COMMAND sh -c "exec \"$@\" >&-" sh ${run} ${PROGRAM}
                    WORKING_DIRECTORY "${WORK_DIR}"
                    ERROR_VARIABLE err
                    RESULT_VARIABLE status)
  else()
    execute_process(COMMAND ${run} ${PROGRAM}
                    WORKING_DIRECTORY "${WORK_DIR}"
                    OUTPUT_FILE "${STDOUT_DEVICE}"
                    ERROR_VARIABLE err
                    RESULT_VARIABLE status)
  endif()
  if(NOT "${status}" STREQUAL "${EXPECT_STATUS}")
    fail("exit status ${status}, expected ${EXPECT_STATUS}")
  endif()
  check_stderr("${err}")
  if(failures)
    message(FATAL_ERROR "a failure to deliver output not reported:\n${failures}")
  endif()
  message(STATUS "the failure to deliver output reported")
  return()
endif()

macro(run_both)
  # Standard output to a regular file.
  set(how "standard output to a file${under}")
  execute_process(COMMAND ${run} ${PROGRAM}
                  WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_FILE "${WORK_DIR}/stdout.txt"
                  ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  file(READ "${WORK_DIR}/stdout.txt" out)
  check_output("${out}" "${err}" "${status}")

  # Standard output to a pipe (cat reads its other end).
  set(how "standard output to a pipe${under}")
  execute_process(COMMAND ${run} ${PROGRAM}
                  COMMAND cat
                  WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_VARIABLE out
                  ERROR_VARIABLE err
                  RESULTS_VARIABLE statuses)
  list(GET statuses 0 status)
  check_output("${out}" "${err}" "${status}")
endmacro()

if(limits)
  foreach(limit IN LISTS limits)
    set(run sh -c "ulimit -n ${limit} && exec \"$@\"" sh ${plain_run})
    set(under " under ulimit -n ${limit}")
    run_both()
  endforeach()
else()
  set(under "")
  run_both()
endif()

if(failures)
  message(FATAL_ERROR "output lost at exit:\n${failures}")
endif()
message(STATUS "all output present with standard output to a file and to a pipe")
