# Run by CTest when it starts (see UnitTestsBySuite.cmake): lists the cases
# of the unit-test binary and registers a test per batch of suites, per suite
# or per case (see below); the suites in `long` get the label `long`.
# Expects `emulator`, `program`, `per_case`, `all_per_case` (every suite
# per case), `long`, `alone`, `batch` (empty: no batches) and `work_dir` to
# be set.

execute_process(COMMAND ${emulator} ${program} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE listing_rc
                TIMEOUT 300 WORKING_DIRECTORY ${work_dir})
if(NOT listing_rc EQUAL 0)
  message(FATAL_ERROR "unit tests: `${program} --gtest_list_tests` failed: ${listing_rc}")
endif()

# Parameter descriptions may hold list separators and brackets; only the
# first word of each line matters.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

# Under the emulator (`batch` set) the suites that need no process of
# their own share one, `batch` suites at a time: each process start costs
# a fraction of a second there (more under the sanitizers), which some
# hundreds of suites would pay again and again.  The suites in `alone`
# keep a process each: they rely on state that no earlier suite of the
# process has touched, or take long enough for their time to be worth
# seeing on its own.  A batch's CTest name is `unit.First..Last` (the first
# and last suite it runs); GoogleTest's output names the failing case, and
# `unit_tests --gtest_filter=Suite.*` runs one suite alone.
# unit_test(NAME FILTER [PROPERTY VALUE...]): the binary run on the cases
# FILTER names, in the work folder, without leak detection (see
# CMakeLists.txt), with the further properties given.
function(unit_test name filter)
  add_test("${name}" ${emulator} ${program} "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY ${work_dir}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
    ${ARGN})
endfunction()

set(batch_suites "")
function(flush_batch)
  list(LENGTH batch_suites n)
  if(n EQUAL 0)
    return()
  endif()
  list(GET batch_suites 0 first)
  list(GET batch_suites -1 last)
  if(n EQUAL 1)
    set(name "${first}.*")
  else()
    set(name "unit.${first}..${last}")
  endif()
  list(TRANSFORM batch_suites APPEND ".*" OUTPUT_VARIABLE patterns)
  string(REPLACE ";" ":" filter "${patterns}")
  unit_test("${name}" "${filter}")
  set(batch_suites "" PARENT_SCOPE)
endfunction()

set(suite "")
set(per_case_index -1)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    # A suite line: `Suite.` or, for a parameterised suite, `Prefix/Suite.`
    set(suite ${CMAKE_MATCH_1})
    list(FIND per_case ${suite} per_case_index)
    if(all_per_case)
      set(per_case_index 0)
    endif()
    list(FIND long ${suite} long_index)
    list(FIND alone ${suite} alone_index)
    if(long_index EQUAL -1)
      set(labels "")
    else()
      set(labels LABELS long)
    endif()
    if(NOT per_case_index EQUAL -1)
      # Its cases are registered one by one below.
    elseif(batch AND long_index EQUAL -1 AND alone_index EQUAL -1)
      list(APPEND batch_suites ${suite})
      list(LENGTH batch_suites n)
      if(n EQUAL batch)
        flush_batch()
      endif()
    else()
      # COST: a suite alone is a long one, started first on a clean build
      # (where CTest has no times of earlier runs), not last.
      unit_test("${suite}.*" "${suite}.*" ${labels} COST 50)
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND NOT per_case_index EQUAL -1)
    set(name "${suite}.${CMAKE_MATCH_1}")
    unit_test("${name}" "${name}" ${labels} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
flush_batch()
