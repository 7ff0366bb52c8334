# Names below the library directory across processes: a program saved by a
# system installed at WORK_DIR/inst is restored in fresh processes by the
# same installation and by one at WORK_DIR/moved.  Both must print what
# the saving run printed: the library's names relative to their own
# library directory (stored relative to the library, they moved with it),
# the other names whole (stored relative to the state's directory or
# whole, they did not).  The state lies in WORK_DIR, so a name in the
# library matches both the library's prefix and the state directory's.
#
#   cmake -DRUN=<command|to|run|prolog_main> -DSOURCE_DIR=<tests/state/library>
#         -DWORK_DIR=<dir> -P library_roundtrip.cmake
string(REPLACE "|" ";" run "${RUN}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/inst" "${WORK_DIR}/moved")

execute_process(COMMAND ${CMAKE_COMMAND} -E env VR_PATH=${WORK_DIR}/inst ${run} ${SOURCE_DIR}/roundtrip_save.pl
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE saved ERROR_VARIABLE saved_err RESULT_VARIABLE saved_status)
if(NOT saved_status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/library.sav)
  message(FATAL_ERROR "saving failed (status ${saved_status}):\n${saved}\n${saved_err}")
endif()
string(REGEX REPLACE "saved\n$" "" expected "${saved}")
if(expected STREQUAL saved OR NOT expected MATCHES "^installed_at_vr_path\n")
  message(FATAL_ERROR "the saving run did not run where it was installed or did not save:\n${saved}")
endif()

foreach(install inst moved)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VR_PATH=${WORK_DIR}/${install} ${run} ${SOURCE_DIR}/roundtrip_restore.pl
                  WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE restored ERROR_VARIABLE restored_err RESULT_VARIABLE restored_status)
  if(NOT restored_status EQUAL 0)
    message(FATAL_ERROR "restoring installed at ${install} failed (status ${restored_status}):\n${restored}\n${restored_err}")
  endif()
  if(NOT restored STREQUAL expected)
    message(FATAL_ERROR "restored installed at ${install}, the program answered\n${restored}\ninstead of\n${expected}")
  endif()
endforeach()
message(STATUS "library round trip: the names followed the installation")
