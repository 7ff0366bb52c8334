# The unit tests' CTest tests: suites sharing a process under the emulator,
# a case per process natively.
#
# There every process start is dear (a fraction of a second, more under
# the sanitizers), so running each of some nine hundred cases in a process
# of its own costs more than the cases themselves.  Under the emulator the
# unit-test binary is therefore run once for every BATCH suites
# (`--gtest_filter=A.*:B.*:...`), once for each suite named ALONE, and
# once per case for the suites named PER_CASE, which need a fresh process
# for each case.  A suite that passes alone but fails after others in its
# batch relies on a fresh process: it goes in the ALONE list.  Natively
# (ALL_PER_CASE) every case runs in a process of its own, as GoogleTest's
# discovery would register them: there isolation is cheap.
#
# The cases are listed when CTest starts (the binary's --gtest_list_tests,
# through the emulator), as GoogleTest's own discovery does, so the list is
# never stale.  A suite's CTest name is `Suite.*`; a case's is `Suite.Case`.
# A batch's is `unit.First..Last`.  The suites named LONG get the label
# `long` (left out of `make test` and `make test-sanitize`, see Makefile).
#
#   trelix_unit_tests_by_suite(target [ALL_PER_CASE] [BATCH n]
#                              [PER_CASE suite...] [LONG suite...]
#                              [ALONE suite...])

function(trelix_unit_tests_by_suite target)
  cmake_parse_arguments(arg "ALL_PER_CASE" "BATCH" "PER_CASE;LONG;ALONE" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"# Written by the build: registers ${target}'s tests (see UnitTestsBySuite.cmake).
set(emulator ${TRELIX_EMULATOR_COMMAND})
set(program \"$<TARGET_FILE:${target}>\")
set(per_case ${arg_PER_CASE})
set(all_per_case ${arg_ALL_PER_CASE})
set(long ${arg_LONG})
set(alone ${arg_ALONE})
set(batch ${arg_BATCH})
set(work_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/unit_suites_register.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
