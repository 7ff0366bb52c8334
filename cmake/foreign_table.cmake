# Writes a foreign resource's predicate table as an X-macro list, from the
# one list of its predicates: the foreign/3 facts of the Prolog file that
# declares the resource (the facts the loader reads when it loads it).
# One line
#     FOREIGN(function, "name", arity, result, (parameter types))
# per fact, in the file's order: the predicate's name and arity (a
# fallback(Head, Name)'s Head's), and the function's C type as the stub
# calls it: +term is a VR_term_ref, +integer a long, [-integer] or a
# fallback's answer a long result, [-term] a VR_term_ref result, anything
# else void.  A fact of another shape, or an argument type not named here,
# stops the build.  Facts may share a function (one function under two
# predicates): it is declared once per fact, alike.  With -DNAMES_ONLY=ON
# the lines are FOREIGN(function, "name", arity), for a resource whose
# argument types have no C type here (its functions are declared by hand).
#   cmake -DIN=foreign.pl -DOUT=clpfd_foreign.def -P foreign_table.cmake
file(READ "${IN}" text)
# Brackets and semicolons would split or join list items.
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE ";" " " text "${text}")
# Comment lines go; a fact's continuation lines (indented) join its first.
string(REGEX REPLACE "\n *%[^\n]*" "" text "\n${text}")
string(REGEX REPLACE "\n +" " " text "${text}")
string(REGEX MATCHALL "\nforeign\\([^\n]*" facts "${text}")
set(body "")
set(count 0)

foreach(fact IN LISTS facts)
  string(STRIP "${fact}" fact)
  if(NOT fact MATCHES "^foreign\\(([a-z][a-z0-9_]*), c, (.*)\\)\\.$")
    message(FATAL_ERROR "${IN}: not a foreign/3 fact of language c: ${fact}")
  endif()
  set(function "${CMAKE_MATCH_1}")
  set(head "${CMAKE_MATCH_2}")
  set(result void)
  if(head MATCHES "^fallback\\((.*), [a-z][a-z0-9_]*\\)$")
    set(head "${CMAKE_MATCH_1}")
    set(result long)
  endif()
  if(head MATCHES "^'([^']+)'$")
    set(name "${CMAKE_MATCH_1}")
    set(args "")
  elseif(NAMES_ONLY AND head MATCHES "^'([^']+)'\\((.*)\\)$")
    # Only the arity: the top-level commas, once the arguments' own
    # parentheses are gone.
    set(name "${CMAKE_MATCH_1}")
    set(args "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "'[^']*'" "" args "${args}")
    while(args MATCHES "\\([^()]*\\)")
      string(REGEX REPLACE "\\([^()]*\\)" "" args "${args}")
    endwhile()
    string(REPLACE "," ";" args "${args}")
    list(LENGTH args arity)
    string(APPEND body "FOREIGN(${function}, \"${name}\", ${arity})\n")
    math(EXPR count "${count} + 1")
    continue()
  elseif(head MATCHES "^'([^']+)'\\(([^()]*)\\)$")
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" args "${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "${IN}: ${function}: not a predicate head: ${head}")
  endif()
  set(arity 0)
  set(params "")
  foreach(arg IN LISTS args)
    string(STRIP "${arg}" arg)
    math(EXPR arity "${arity} + 1")
    if(arg STREQUAL "+term")
      list(APPEND params VR_term_ref)
    elseif(arg STREQUAL "+integer")
      list(APPEND params long)
    elseif(arg STREQUAL "<-integer>")
      set(result long)
    elseif(arg STREQUAL "<-term>")
      set(result VR_term_ref)
    else()
      message(FATAL_ERROR "${IN}: ${function}: argument type ${arg} has no C type here")
    endif()
  endforeach()
  list(JOIN params ", " params)
  string(APPEND body "FOREIGN(${function}, \"${name}\", ${arity}, ${result}, (${params}))\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no foreign/3 facts")
endif()
get_filename_component(out_name "${OUT}" NAME)
get_filename_component(in_name "${IN}" NAME)
# Written only when it changes: an edit of the file's clauses or comments
# recompiles nothing.
file(WRITE "${OUT}.new" "/* ${out_name}: written by the build from the foreign/3 facts of ${in_name}\n"
                        " * (cmake/foreign_table.cmake); edit those, not this file. */\n${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
