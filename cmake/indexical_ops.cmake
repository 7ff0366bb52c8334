# Writes the indexical instruction set as the X-macro list that the
# interpreter and its check include (indexical_ops.h), from the one list
# the compiler reads too, library/clpfd/ixops.pl: one line
#     IX_OP(Number, NAME, "Pops", 'Pushes', Operands, FLOW_..., READS_...)
# per i/7 entry of its list.  An entry of another shape, or numbers not
# 0, 1, 2 ... in order, stop the build: the numbers are those of compiled
# code in saved states.
#   cmake -DIN=ixops.pl -DOUT=indexical_ops.def -P indexical_ops.cmake
file(READ "${IN}" text)
# Semicolons and brackets (in the comments) would split or join list items.
string(REGEX REPLACE "[][;]" " " text "${text}")
string(REGEX MATCHALL "\n    i\\([^\n]*" facts "${text}")
set(body "")
set(next 0)
foreach(fact IN LISTS facts)
  set(re "^\n    i\\(([a-z][a-z0-9_]*), ([0-9]+), '([VSR]*)', '([VSL-])', ([0-9]), ")
  string(APPEND re "(next|end|skip|loop|loop_end|table|return), (none|arg|slot|arg0|arg1|arg2)\\)[, ]( +%.*)?$")
  if(NOT fact MATCHES "${re}")
    string(STRIP "${fact}" fact)
    message(FATAL_ERROR "${IN}: not an instruction entry: ${fact}")
  endif()
  if(NOT CMAKE_MATCH_2 EQUAL next)
    message(FATAL_ERROR "${IN}: instruction ${CMAKE_MATCH_1} is number ${CMAKE_MATCH_2}, expected ${next}")
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" name)
  string(TOUPPER "${CMAKE_MATCH_6}" flow)
  string(TOUPPER "${CMAKE_MATCH_7}" reads)
  string(APPEND body "IX_OP(${CMAKE_MATCH_2}, ${name}, \"${CMAKE_MATCH_3}\", '${CMAKE_MATCH_4}', ${CMAKE_MATCH_5}, "
                     "FLOW_${flow}, READS_${reads})\n")
  math(EXPR next "${next} + 1")
endforeach()
if(next EQUAL 0)
  message(FATAL_ERROR "${IN}: no instruction entries")
endif()
# Written only when it changes: an edit of the list's comments recompiles
# nothing.
file(WRITE "${OUT}.new" "/* indexical_ops.def: written by the build from library/clpfd/ixops.pl\n"
                        " * (cmake/indexical_ops.cmake); edit that file, not this one. */\n${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
