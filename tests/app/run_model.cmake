# Runs the real trelix in a scratch folder on one model file, as a user
# does, and checks what it printed and wrote.
#
#   cmake -DPREFIX=<emulator|words> -DTRELIX=<program> -DWORK_DIR=<dir>
#         -DMODEL=<file or empty> -DEXPECT_STATUS=<n> [-DRUNS=<k>]
#         [-DEXPECT_STDOUT=<a|b|...>] [-DEXPECT_STDERR=<a|b|...>] [-DUNEXPECTED_STDOUT=<a|b|...>]
#         [-DEXPECT_PAIRS=<n>] [-DEXPECT_CONFIGS=<n>] [-DEXPECT_CONFIGS_AT_MOST=<n>]
#         [-DEXPECT_ROWS=<r1|r2|...>]
#         [-DCHECKER=<python> -DCHECK_SCRIPT=<check_outputs.py>]
#         [-DEARLIER_OUTPUTS=ON] [-DREAD_ONLY=<test1|test2|.>]
#         [-DFOLDERS=<test1|test2|modelTest.txt>] [-DSTOP_AFTER=<seconds>]
#         [-DSAME_RUNS=ON] [-DENVIRONMENT=<NAME=value>] [-DSTDOUT_TO=<file>]
#         [-DFULL=<test1|test2>] [-DMODEL_LINK=<path>] [-DMODEL_BYTES=<n>]
#         [-DVICTIM=<name>] [-DNOT_MADE=<name>] [-DLINK_OUTPUT=<name>:<target>]
#         [-DFIFO=<name>]
#         -P run_model.cmake
#
# RUNS runs it that many times in the same folder (test1 and test2 keep
# earlier runs).  A failing run (status not 0) must leave neither file.
# EARLIER_OUTPUTS puts both files there first, as an earlier run left
# them; a failing run must leave them as they were.  READ_ONLY makes those
# files, or the folder ("."), read-only; a run as root then runs without
# the power to override file permissions (setpriv), as any user would.
# FOLDERS makes those names empty folders, where the files (or, without
# MODEL, the model) would go; a failing run must leave them so.
# STOP_AFTER runs trelix once with its standard output to a file and
# kills it after that many seconds (it must still be running then:
# EXPECT_STATUS=stopped); EXPECT_STDOUT is then what the file held when
# the run was killed, which only what the run flushed reaches.
# SAME_RUNS: every run must append the same matrix to test1 (the
# generator chooses nothing at random), open cells aside.  ENVIRONMENT
# (NAME=value) is set for the runs.  STDOUT_TO sends the runs' standard
# output to that file (/dev/full: one that cannot be written) instead of
# taking it (EXPECT_STDOUT then sees nothing).
# FULL makes that output file a link to /dev/full, which takes the open
# and every write and refuses the flush; the check of the other file
# stands (as the earlier run left it, or absent).  MODEL_LINK makes the
# model file a link to that path (/dev/zero: a model that never ends);
# MODEL_BYTES a model file of that many spaces.  VICTIM is a file put
# there first that the run must leave as it was (a model's goal names
# it); NOT_MADE a file the run must not make.  LINK_OUTPUT makes that
# output file a link to target (a name in the folder, which does not
# exist, or the link itself: a loop): the link must stay, a failed run
# must make no target, and a run that succeeds writes through the link.
# FIFO makes that output file a named pipe, which a reader copies to
# <name>.read while the run goes (a run that waits for a reader for ever
# is ended after 60 s): a run that succeeds writes its rows there.
# EXPECT_ROWS are the first rows of test1.  With CHECKER, the independent
# checker checks the configurations and the covering.
# EXPECT_STDOUT and EXPECT_STDERR are texts separated by "|", each of
# which the output must hold; a ";" in a text is written $<SEMICOLON> in
# CMakeLists.txt (a CMake list would split it there); UNEXPECTED_STDOUT
# are texts the output must not hold.  A failing run
# (status 1) must say why in one line: standard error holds only that.
string(REPLACE "|" ";" prefix "${PREFIX}")

# texts(<out> <a|b|...>): the texts, as a list whose items keep the ";"
# they hold until texts_item() gives them back.
string(ASCII 1 semicolon)
function(texts out all)
  string(REPLACE ";" "${semicolon}" all "${all}")
  string(REPLACE "|" ";" all "${all}")
  set(${out} "${all}" PARENT_SCOPE)
endfunction()
function(texts_item out item)
  string(REPLACE "${semicolon}" ";" item "${item}")
  set(${out} "${item}" PARENT_SCOPE)
endfunction()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(MODEL)
  configure_file("${MODEL}" "${WORK_DIR}/modelTest.txt" COPYONLY)
endif()
if(NOT DEFINED RUNS)
  set(RUNS 1)
endif()
set(earlier "an earlier run\n")
if(EARLIER_OUTPUTS)
  file(WRITE "${WORK_DIR}/test1" "${earlier}")
  file(WRITE "${WORK_DIR}/test2" "${earlier}")
endif()
if(FULL)
  file(REMOVE "${WORK_DIR}/${FULL}")
  file(CREATE_LINK /dev/full "${WORK_DIR}/${FULL}" SYMBOLIC)
endif()
if(MODEL_LINK)
  file(CREATE_LINK "${MODEL_LINK}" "${WORK_DIR}/modelTest.txt" SYMBOLIC)
endif()
if(MODEL_BYTES)
  string(REPEAT " " ${MODEL_BYTES} padding)
  file(WRITE "${WORK_DIR}/modelTest.txt" "${padding}")
  unset(padding)
endif()
if(LINK_OUTPUT)
  string(REPLACE ":" ";" link_output "${LINK_OUTPUT}")
  list(GET link_output 0 link_name)
  list(GET link_output 1 link_target)
  get_filename_component(link_dir "${WORK_DIR}/${link_target}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_dir}")
  file(CREATE_LINK "${link_target}" "${WORK_DIR}/${link_name}" SYMBOLIC)
endif()
if(FIFO)
  find_program(MKFIFO mkfifo REQUIRED)
  execute_process(COMMAND ${MKFIFO} "${WORK_DIR}/${FIFO}")
  list(PREPEND prefix sh -c "cat ${FIFO} > ${FIFO}.read &\ntimeout 60 \"\$@\"\ns=\$?\nwait\nexit \$s" sh)
endif()
set(victim_text "a file of the user's\n")
if(VICTIM)
  file(WRITE "${WORK_DIR}/${VICTIM}" "${victim_text}")
endif()
if(FOLDERS)
  string(REPLACE "|" ";" folders "${FOLDERS}")
  foreach(f IN LISTS folders)
    file(MAKE_DIRECTORY "${WORK_DIR}/${f}")
  endforeach()
endif()
if(READ_ONLY)
  string(REPLACE "|" ";" read_only "${READ_ONLY}")
  foreach(f IN LISTS read_only)
    file(CHMOD "${WORK_DIR}/${f}" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ
         DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    find_program(SETPRIV setpriv)
    if(NOT SETPRIV)
      message(FATAL_ERROR "running as root, read-only files need setpriv to stay read-only")
    endif()
    list(PREPEND prefix ${SETPRIV} --bounding-set=-dac_override,-dac_read_search)
  endif()
endif()

set(failures "")
set(env "")
if(ENVIRONMENT)
  set(env ${CMAKE_COMMAND} -E env "${ENVIRONMENT}")
endif()
if(STOP_AFTER)
  # The kill (a timeout's) gives the run no chance to write out what it
  # holds back.
  execute_process(COMMAND ${env} ${prefix} ${TRELIX} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_FILE "${WORK_DIR}/stdout.txt" ERROR_VARIABLE err
                  TIMEOUT ${STOP_AFTER})
  if(NOT "${status}" MATCHES "timeout")
    string(APPEND failures "  the run ended by itself (status '${status}') within ${STOP_AFTER} s: "
                           "the model must keep it searching longer\n")
  endif()
  set(status stopped)
  file(READ "${WORK_DIR}/stdout.txt" out)
  if(NOT "${status}" STREQUAL "${EXPECT_STATUS}")
    string(APPEND failures "  the run was stopped, expected status ${EXPECT_STATUS}\n")
  endif()
else()
  if(STDOUT_TO)
    set(output OUTPUT_FILE "${STDOUT_TO}")
  else()
    set(output OUTPUT_VARIABLE out)
  endif()
  foreach(run RANGE 1 ${RUNS})
    execute_process(COMMAND ${env} ${prefix} ${TRELIX} WORKING_DIRECTORY "${WORK_DIR}"
                    RESULT_VARIABLE status ${output} ERROR_VARIABLE err TIMEOUT 1500)
    if(NOT "${status}" STREQUAL "${EXPECT_STATUS}")
      string(APPEND failures "  run ${run}: exit status '${status}', expected ${EXPECT_STATUS}\n")
    endif()
  endforeach()
  file(WRITE "${WORK_DIR}/stdout.txt" "${out}")
endif()

if(DEFINED EXPECT_STDOUT)
  texts(wanted "${EXPECT_STDOUT}")
  foreach(item IN LISTS wanted)
    texts_item(text "${item}")
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
      string(APPEND failures "  standard output lacks '${text}'\n")
    endif()
  endforeach()
endif()
if(DEFINED UNEXPECTED_STDOUT)
  texts(unwanted "${UNEXPECTED_STDOUT}")
  foreach(item IN LISTS unwanted)
    texts_item(text "${item}")
    string(FIND "${out}" "${text}" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "  standard output holds '${text}'\n")
    endif()
  endforeach()
endif()
if(DEFINED EXPECT_STDERR)
  texts(wanted "${EXPECT_STDERR}")
  foreach(item IN LISTS wanted)
    texts_item(text "${item}")
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
      string(APPEND failures "  standard error lacks '${text}'\n")
    endif()
  endforeach()
endif()
if(EXPECT_STATUS STREQUAL "1" AND NOT err MATCHES "^! trelix: [^\n]*\n$")
  string(APPEND failures "  a failing run must say why in one line '! trelix: ...' on standard error\n")
endif()
if(DEFINED EXPECT_PAIRS)
  string(FIND "${out}" "${EXPECT_PAIRS} valid pairs has been generated\n" at)
  if(at EQUAL -1)
    string(APPEND failures "  expected ${EXPECT_PAIRS} valid pairs\n")
  endif()
endif()
if(DEFINED EXPECT_CONFIGS)
  string(FIND "${out}" "Number of configurations ${EXPECT_CONFIGS}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "  expected ${EXPECT_CONFIGS} configurations\n")
  endif()
endif()

if(DEFINED EXPECT_CONFIGS_AT_MOST)
  string(REGEX MATCH "Number of configurations ([0-9]+)\n" found "${out}")
  if(NOT found OR CMAKE_MATCH_1 GREATER EXPECT_CONFIGS_AT_MOST)
    string(APPEND failures "  expected at most ${EXPECT_CONFIGS_AT_MOST} configurations\n")
  endif()
endif()

if(EXPECT_STATUS STREQUAL "0")
  file(STRINGS "${WORK_DIR}/test2" stats)
  list(LENGTH stats n)
  if(NOT n EQUAL RUNS)
    string(APPEND failures "  test2 has ${n} lines, expected ${RUNS}\n")
  endif()
  foreach(line IN LISTS stats)
    # The model's name, then four integers, each field followed by ";".
    if(NOT line MATCHES "^modelTest\\.txt;[0-9]+;[0-9]+;[0-9]+;[0-9]+;$")
      string(APPEND failures "  test2 line '${line}' is not five fields\n")
    endif()
  endforeach()
  if(SAME_RUNS)
    file(READ "${WORK_DIR}/test1" all)
    # The open cells of the rows beyond the configurations print as
    # variables, named by where they happen to be.
    string(REGEX REPLACE "_[0-9]+" "_" all "${all}")
    string(LENGTH "${all}" total)
    math(EXPR each "${total} / ${RUNS}")
    string(SUBSTRING "${all}" 0 ${each} first)
    string(REPEAT "${first}" ${RUNS} again)
    if(NOT all STREQUAL again)
      string(APPEND failures "  the runs wrote different matrices to test1\n")
    endif()
  endif()
  if(DEFINED EXPECT_ROWS)
    file(STRINGS "${WORK_DIR}/test1" rows)
    string(REPLACE "|" ";" wanted "${EXPECT_ROWS}")
    list(LENGTH wanted k)
    list(SUBLIST rows 0 ${k} got)
    if(NOT got STREQUAL wanted)
      string(APPEND failures "  test1 starts '${got}', expected '${wanted}'\n")
    endif()
  endif()
  if(CHECKER)
    set(rows_file "${WORK_DIR}/test1")
    if(FIFO STREQUAL "test1")
      set(rows_file "${WORK_DIR}/test1.read")
    endif()
    execute_process(COMMAND ${CHECKER} ${CHECK_SCRIPT} "${WORK_DIR}/modelTest.txt" "${rows_file}"
                            "${WORK_DIR}/stdout.txt" --runs ${RUNS}
                    RESULT_VARIABLE cstatus OUTPUT_VARIABLE cout ERROR_VARIABLE cerr)
    if(NOT cstatus EQUAL 0)
      string(APPEND failures "  the checker: ${cout}${cerr}\n")
    endif()
  endif()
else()
  foreach(f test1 test2)
    list(FIND folders "${f}" folder_at)
    if(f STREQUAL "${FULL}")
      if(NOT IS_SYMLINK "${WORK_DIR}/${f}")
        string(APPEND failures "  a failed run replaced the link ${f} to /dev/full\n")
      endif()
    elseif(NOT folder_at EQUAL -1)
      file(GLOB inside "${WORK_DIR}/${f}/*")
      if(NOT IS_DIRECTORY "${WORK_DIR}/${f}" OR inside)
        string(APPEND failures "  a failed run changed the folder ${f}\n")
      endif()
    elseif(EARLIER_OUTPUTS)
      file(READ "${WORK_DIR}/${f}" now)
      if(NOT now STREQUAL earlier)
        string(APPEND failures "  a failed run changed ${f}: '${now}'\n")
      endif()
    elseif(EXISTS "${WORK_DIR}/${f}")
      string(APPEND failures "  a failed run wrote ${f}\n")
    endif()
  endforeach()
endif()
if(VICTIM)
  if(NOT EXISTS "${WORK_DIR}/${VICTIM}")
    string(APPEND failures "  the run deleted ${VICTIM}\n")
  else()
    file(READ "${WORK_DIR}/${VICTIM}" now)
    if(NOT now STREQUAL victim_text)
      string(APPEND failures "  the run changed ${VICTIM}: '${now}'\n")
    endif()
  endif()
endif()
if(LINK_OUTPUT)
  if(NOT IS_SYMLINK "${WORK_DIR}/${link_name}")
    string(APPEND failures "  the run replaced the link ${link_name}\n")
  endif()
  if(EXPECT_STATUS STREQUAL "0")
    file(STRINGS "${WORK_DIR}/${link_target}" through)
    list(LENGTH through n)
    if(n EQUAL 0)
      string(APPEND failures "  the run wrote nothing through the link ${link_name}\n")
    endif()
  elseif(NOT link_target STREQUAL link_name AND EXISTS "${WORK_DIR}/${link_target}")
    string(APPEND failures "  a failed run made ${link_target}, where the link ${link_name} leads\n")
  endif()
endif()
if(FIFO AND EXPECT_STATUS STREQUAL "0")
  file(STRINGS "${WORK_DIR}/${FIFO}.read" piped)
  list(LENGTH piped n)
  if(NOT n EQUAL 30)
    string(APPEND failures "  the reader of ${FIFO} got ${n} rows, expected 30\n")
  endif()
endif()
if(NOT_MADE AND EXISTS "${WORK_DIR}/${NOT_MADE}")
  string(APPEND failures "  the run made ${NOT_MADE}\n")
endif()
if(READ_ONLY)
  # Writable again, so that the next run can clear the folder.
  file(CHMOD_RECURSE "${WORK_DIR}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
endif()

if(failures)
  message(FATAL_ERROR "trelix on ${MODEL}:\n${failures}standard output:\n${out}\nstandard error:\n${err}")
endif()
