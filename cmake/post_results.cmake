# Writes the answers of the native postings as the X-macro list that
# post_results.h includes, from the one list the Prolog callers read too,
# library/clpfd/post_results.pl: one line
#     POST_RESULT(NAME, Number)
# per post_result/2 fact.  A fact of another shape, or a name twice, stop
# the build.
#   cmake -DIN=post_results.pl -DOUT=post_results.def -P post_results.cmake
cmake_policy(SET CMP0057 NEW)
file(READ "${IN}" text)
string(REGEX REPLACE "[][;]" " " text "${text}")
string(REGEX MATCHALL "\npost_result\\([^\n]*" facts "${text}")
set(body "")
set(names "")
foreach(fact IN LISTS facts)
  if(NOT fact MATCHES "^\npost_result\\(([a-z][a-z0-9_]*), ([0-9]+)\\)\\.( +%.*)?$")
    string(STRIP "${fact}" fact)
    message(FATAL_ERROR "${IN}: not a post_result/2 fact: ${fact}")
  endif()
  if("${CMAKE_MATCH_1}" IN_LIST names)
    message(FATAL_ERROR "${IN}: post_result ${CMAKE_MATCH_1} given twice")
  endif()
  list(APPEND names "${CMAKE_MATCH_1}")
  string(TOUPPER "${CMAKE_MATCH_1}" name)
  string(APPEND body "POST_RESULT(${name}, ${CMAKE_MATCH_2})\n")
endforeach()
if(body STREQUAL "")
  message(FATAL_ERROR "${IN}: no post_result/2 facts")
endif()
file(WRITE "${OUT}.new" "/* post_results.def: written by the build from library/clpfd/post_results.pl\n"
                        " * (cmake/post_results.cmake); edit that file, not this one. */\n${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
