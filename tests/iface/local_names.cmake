# local_names.cmake: "one name, one definition" in a static library.  No
# two of its members define an external function or object of the same
# name (compared without parameter lists, so that an overload in another
# file counts too: helpers that two files name alike, sort comparators say,
# stay file-local), and the members OBJECT (one or a list: the files of
# one unit) define no external name but those in EXPORTS and, when
# NAMESPACE is given, the names of that namespace (what the unit's files
# share among themselves).  The compiler's own helpers
# (__x86.get_pc_thunk.*) and weak definitions (inline functions, templates)
# are not counted.
#   cmake -DNM=nm -DLIBRARY=libx.a "-DOBJECT=a.cpp.o;b.cpp.o" [-DNAMESPACE=ns]
#         "-DEXPORTS=name;name" -P local_names.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${NM} -C --defined-only --extern-only -f posix -A ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(seen "")
set(clashes "")
set(exported "")
set(nobject 0)
foreach(line ${lines})
  # member: name type value [size]; the name may hold spaces.
  if(NOT line MATCHES "^[^[]*\\[([^]]+)\\]: (.*) ([TDBR]) [0-9a-f]+( [0-9a-f]+)?$")
    continue()
  endif()
  set(member "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^__x86\\.get_pc_thunk")
    continue()
  endif()
  string(REGEX REPLACE "\\(.*$" "" base "${name}")
  if(member IN_LIST OBJECT)
    math(EXPR nobject "${nobject} + 1")
    if(NOT base IN_LIST EXPORTS AND NOT (NAMESPACE AND base MATCHES "^${NAMESPACE}::"))
      list(APPEND exported "${base}")
    endif()
  endif()
  set(key "${base}@${member}")
  foreach(other ${seen})
    string(REGEX REPLACE "@.*$" "" other_base "${other}")
    string(REGEX REPLACE "^.*@" "" other_member "${other}")
    if(other_base STREQUAL base AND NOT other_member STREQUAL member)
      list(APPEND clashes "${base} (${member}, ${other_member})")
    endif()
  endforeach()
  list(APPEND seen "${key}")
endforeach()
if(nobject EQUAL 0)
  message(FATAL_ERROR "no external definition read from ${OBJECT} in ${LIBRARY}")
endif()
if(clashes)
  message(FATAL_ERROR "names defined by two members of ${LIBRARY}: ${clashes}")
endif()
if(exported)
  message(FATAL_ERROR "${OBJECT} defines external names besides ${EXPORTS}: ${exported}")
endif()
message(STATUS "${OBJECT} defines ${EXPORTS} alone; no name is defined twice in ${LIBRARY}")
