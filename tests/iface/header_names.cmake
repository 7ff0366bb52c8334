# header_names.cmake: no header of one folder shares its name with a
# header of another.  The unit tests and the solver see the kernel's and
# the solver's folders on one include path, where a shared name resolves
# to whichever folder comes first: a test of one would silently compile
# against the other's header.
#   cmake "-DDIRS=dir;dir" -P header_names.cmake
set(seen "")
set(clashes "")
foreach(dir ${DIRS})
  file(GLOB headers RELATIVE ${dir} ${dir}/*.h)
  foreach(h ${headers})
    list(FIND seen ${h} at)
    if(NOT at EQUAL -1)
      list(APPEND clashes "${h} (${dir})")
    endif()
    list(APPEND seen ${h})
  endforeach()
endforeach()
if(clashes)
  message(FATAL_ERROR "header names shared between ${DIRS}: ${clashes}")
endif()
