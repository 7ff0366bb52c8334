# instance_tls.cmake: the runtime instance library's thread-local words
# (its PT_TLS segment) stay within LIMIT bytes.  The library is built from
# position-dependent objects, so each thread-local word it holds takes room
# in the static TLS block that the C library sets aside, in every thread, for
# libraries loaded later (some 1.5 KB in all, shared by every such library);
# each instance loaded takes its segment from it again.  When the room runs
# out, loading a further instance fails, and well before that the address
# sanitizer's thread start, which assumes the whole room is still free,
# takes the new thread's first frame for thread-local storage and stops
# the process (two instances of 256 bytes did).  Per-run scratch that only
# the engine thread uses is a plain static: each instance has statics of
# its own, and a runtime runs its Prolog on one thread.
#   cmake -DREADELF=readelf -DLIB=libvrrt4-1-3-instance-02.so -DLIMIT=32
#         -P instance_tls.cmake
execute_process(COMMAND ${READELF} -lW ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${LIB}")
endif()
set(memsz 0)
# TLS  Offset VirtAddr PhysAddr FileSiz MemSiz Flg Align
if(out MATCHES "\n +TLS +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x([0-9a-f]+)")
  math(EXPR memsz "0x${CMAKE_MATCH_1}")
elseif(NOT out MATCHES "Program Headers")
  message(FATAL_ERROR "no program headers read from ${LIB}")
endif()
if(memsz GREATER LIMIT)
  message(FATAL_ERROR "${LIB} holds ${memsz} bytes of thread-local storage, more than ${LIMIT}: "
                      "make per-run scratch of the engine thread a plain static")
endif()
message(STATUS "${LIB} holds ${memsz} bytes of thread-local storage (at most ${LIMIT})")
