# library(clpfd) loaded from its precompiled form and from its sources
# leaves the same program: PROGRAM (prolog_main) runs FILE with the
# build's precompiled directory DIR and with none (TRELIX_PRECOMPILED_DIR
# empty), and both runs must write the same and end with status 0.  A
# third run takes a copy of DIR whose manifest defines one more operator,
# which shows that the precompiled form was taken at all.
#
#   cmake -DPREFIX=<emulator words, '|'-separated> -DPROGRAM=... -DFILE=...
#         -DDIR=... -DWORK_DIR=... -P compare_loads.cmake
string(REPLACE "|" ";" prefix "${PREFIX}")

function(run dir out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "TRELIX_PRECOMPILED_DIR=${dir}" ${prefix} ${PROGRAM} ${FILE}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run with TRELIX_PRECOMPILED_DIR='${dir}' ended with ${status}:\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB parts ${DIR}/clpfd.*)
file(COPY ${parts} DESTINATION ${WORK_DIR} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
file(APPEND ${WORK_DIR}/clpfd.stamp "op\t1\txfx\tprecompiled_probe\n")

run("${DIR}" precompiled)
run("" source)
run("${WORK_DIR}" probed)
if(NOT precompiled STREQUAL source)
  file(WRITE ${WORK_DIR}/precompiled.txt "${precompiled}")
  file(WRITE ${WORK_DIR}/source.txt "${source}")
  message(FATAL_ERROR "the two loads differ: see ${WORK_DIR}/precompiled.txt and source.txt")
endif()
if(NOT precompiled MATCHES "^no_probe\n" OR NOT probed MATCHES "^probe\\(1,xfx\\)\n")
  message(FATAL_ERROR "the precompiled form was not taken:\n${probed}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
