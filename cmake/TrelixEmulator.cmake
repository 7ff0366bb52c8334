# How the build runs the 32-bit programs it makes.
#
# Every target is 32-bit x86.  Some 64-bit kernels are built without IA-32
# emulation and refuse such programs ("Exec format error"); some of those
# have a user-mode emulator registered for them (binfmt_misc, as Debian's
# qemu-user-binfmt does), and then the kernel starts every 32-bit program
# inside it without a word.  At configure time we compile a probe program
# (cmake/emulation_probe.c) and run it:
#   - it runs and finds itself a real 32-bit process: the programs run
#     natively and nothing changes;
#   - it does not run, or runs but finds itself inside an emulator: every
#     program the build makes runs through the user-mode emulator
#     `qemu-i386`, called by name, by CMake's own mechanism:
#     CMAKE_CROSSCOMPILING_EMULATOR initialises each executable's
#     CROSSCOMPILING_EMULATOR property, which add_test, GoogleTest discovery
#     and `trelix_command` (for custom commands that run our own build-time
#     tools) all honour.  Either way TRELIX_EMULATED is ON, and the tests
#     that cannot pass under an emulator (signal delivery, ptrace, the
#     sanitizers' leak checker) skip.  Calling the emulator by name where the
#     kernel would start it anyway keeps one way of running for both cases
#     and lets the sanitizer build pass its options; where it is not
#     installed under a name we know, the programs run as they are, through
#     the kernel's handler.
#
# -DTRELIX_EMULATOR=qemu-i386 forces the emulator on a machine that runs
# 32-bit programs natively, so the emulated path can be checked anywhere;
# -DTRELIX_EMULATOR=OFF forces native execution.
#
# Results for the rest of the build:
#   TRELIX_EMULATED          ON when programs run under the emulator
#   TRELIX_EMULATOR_COMMAND  the command list that runs a program (empty natively)
#   trelix_command(VAR target args...)  the command line that runs a built tool
#   trelix_program_settings(target)   the one place sanitizer options are set
#   trelix_runtime_program(target)    a program a user starts (the launcher,
#                                     prolog_main): the C++ runtime linked in

set(TRELIX_EMULATOR "" CACHE STRING
    "Run built programs through this emulator (empty: probe; OFF: native)")

# Builds the probe and runs it as the kernel runs any program: RESULT is
# "native", "emulated" (it ran inside an emulator: the reason in
# TRELIX_PROBE_REASON) or "refused" (exit status or error in
# TRELIX_PROBE_REASON).
function(_trelix_probe result)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/trelix_probe)
  try_compile(compiled ${dir}/build ${CMAKE_SOURCE_DIR}/cmake/emulation_probe.c
              COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32
              COPY_FILE ${dir}/probe32
              OUTPUT_VARIABLE compile_log)
  if(NOT compiled)
    message(FATAL_ERROR "trelix: cannot build a 32-bit x86 program "
            "(is g++-multilib installed?)\n${compile_log}")
  endif()
  execute_process(COMMAND ${dir}/probe32 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE said OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A program the kernel refuses is handed to /bin/sh, as execvp does: the
  # status is then the shell's (2), whatever it means.
  if(NOT rc EQUAL 0)
    set(${result} refused PARENT_SCOPE)
    set(TRELIX_PROBE_REASON "${rc}" PARENT_SCOPE)
  elseif(said MATCHES "^emulated: (.*)")
    set(${result} emulated PARENT_SCOPE)
    set(TRELIX_PROBE_REASON "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${result} native PARENT_SCOPE)
    set(TRELIX_PROBE_REASON "${said}" PARENT_SCOPE)
  endif()
  set(TRELIX_PROBE_PROGRAM ${dir}/probe32 PARENT_SCOPE)
endfunction()

_trelix_probe(probe)
set(TRELIX_EMULATED OFF)
set(TRELIX_EMULATOR_COMMAND "")
if(TRELIX_EMULATOR STREQUAL "OFF")
  if(probe STREQUAL "refused")
    message(FATAL_ERROR "trelix: TRELIX_EMULATOR=OFF, but this machine cannot "
            "run 32-bit x86 programs (the probe could not start)")
  elseif(probe STREQUAL "emulated")
    message(STATUS "trelix: 32-bit programs run natively (forced by TRELIX_EMULATOR=OFF), "
            "though the kernel starts them in its registered emulator (the probe saw "
            "${TRELIX_PROBE_REASON}): tests of signals and tracing will fail")
  else()
    message(STATUS "trelix: 32-bit programs run natively (forced by TRELIX_EMULATOR=OFF)")
  endif()
elseif(TRELIX_EMULATOR STREQUAL "" AND probe STREQUAL "native")
  message(STATUS "trelix: 32-bit programs run natively (the probe ran as a 32-bit process)")
else()
  if(TRELIX_EMULATOR STREQUAL "")
    set(emulator_names qemu-i386 qemu-i386-static)
    if(probe STREQUAL "refused")
      set(why "the kernel does not run 32-bit programs: the probe could not start")
    else()
      string(CONCAT why "the kernel runs 32-bit programs only through its registered emulator; "
             "the probe saw ${TRELIX_PROBE_REASON}")
    endif()
  else()
    set(emulator_names ${TRELIX_EMULATOR})
    set(why "forced by TRELIX_EMULATOR=${TRELIX_EMULATOR}")
  endif()
  find_program(TRELIX_EMULATOR_PROGRAM NAMES ${emulator_names})
  if(TRELIX_EMULATOR_PROGRAM)
    set(TRELIX_EMULATOR_COMMAND ${TRELIX_EMULATOR_PROGRAM})
    if(TRELIX_SANITIZE)
      # AddressSanitizer's shadow mapping assumes the guest never maps above
      # 0xC0000000; without the limit the emulator hands out such addresses
      # and ASan reports them as wild pointers.
      list(APPEND TRELIX_EMULATOR_COMMAND -R 0xc0000000)
    endif()
    execute_process(COMMAND ${TRELIX_EMULATOR_COMMAND} ${TRELIX_PROBE_PROGRAM}
                    RESULT_VARIABLE emulated_rc OUTPUT_QUIET ERROR_QUIET)
    string(JOIN " " shown ${TRELIX_EMULATOR_COMMAND})
    if(NOT emulated_rc EQUAL 0)
      message(FATAL_ERROR "trelix: the probe program fails under ${shown}: ${emulated_rc}")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELIX_EMULATOR_COMMAND})
    message(STATUS "trelix: 32-bit programs run under ${shown} (${why})")
  elseif(probe STREQUAL "emulated" AND TRELIX_EMULATOR STREQUAL "")
    # The kernel's handler is the only emulator at hand: programs run as
    # they are, and TRELIX_EMULATED still tells the tests where they run.
    if(TRELIX_SANITIZE)
      message(FATAL_ERROR "trelix: the sanitizer build must run its programs under qemu-i386 "
              "with options of its own (${why}), but qemu-i386 is not installed: "
              "install Debian's qemu-user")
    endif()
    message(STATUS "trelix: 32-bit programs run under the kernel's registered emulator "
            "(${why}; no qemu-i386 on the PATH to call by name)")
  else()
    list(GET emulator_names 0 emulator_name)
    message(FATAL_ERROR "trelix: 32-bit programs must run under ${emulator_name} "
            "(${why}), but it is not installed: install Debian's qemu-user")
  endif()
  set(TRELIX_EMULATED ON)
endif()

# The command line that runs the built program TARGET with ARGS, for
# add_custom_command: through the emulator when there is one.
function(trelix_command var target)
  set(${var} ${TRELIX_EMULATOR_COMMAND} $<TARGET_FILE:${target}> ${ARGN} PARENT_SCOPE)
endfunction()

# Sanitizer options, set once for every program: compiled into the program
# (`__asan_default_options`), so tests, GoogleTest discovery and build tools
# all see them whatever environment they run in.  Leak detection does not
# work under user-mode emulation (the leak checker stops the world with
# ptrace, which the emulator lacks, and the process hangs at exit), so it is
# turned off there, and only there.
# ASan's alternate signal stack of each thread (its own, for reporting
# deadly signals) is off: under the emulator it left stack poison behind
# where a later thread's stack was mapped, and a two-thread run failed in
# ASan's own thread start (a stack-buffer-underflow in sigaltstack).  The
# runtime installs no alternate stack of its own.
set(TRELIX_ASAN_DEFAULTS "use_sigaltstack=0")
if(TRELIX_SANITIZE AND TRELIX_EMULATED)
  set(TRELIX_ASAN_DEFAULTS "${TRELIX_ASAN_DEFAULTS}:detect_leaks=0")
  message(STATUS "trelix: leak detection is off (it cannot run under the emulator)")
endif()
set(TRELIX_UBSAN_DEFAULTS "print_stacktrace=1")

function(trelix_program_settings target)
  if(TRELIX_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp
      PROPERTIES COMPILE_DEFINITIONS
      "TRELIX_ASAN_DEFAULTS=\"${TRELIX_ASAN_DEFAULTS}\";TRELIX_UBSAN_DEFAULTS=\"${TRELIX_UBSAN_DEFAULTS}\"")
  endif()
  if(TRELIX_EMULATED)
    target_compile_definitions(${target} PRIVATE TRELIX_EMULATED=1)
  endif()
endfunction()

# The C++ runtime linked into the program itself: loading it as a shared
# library binds some 3,000 of its symbols at every start (1.7 million
# instructions, more than a tenth of an empty program's run).  Only the
# programs a user starts take it; the test programs and the sanitizer
# build keep the shared one.
# The unwinder stays the shared one (no -static-libgcc): the C library's
# thread cancellation loads that one and unwinds with it, through the C++
# frames whose personality routine calls back into the unwinder.  A second,
# linked-in copy would be called with the shared one's state and is not
# even initialised before the program's first C++ throw: a library task
# cancelled in a blocking read then aborted the process.  The arithmetic
# helpers (64-bit division) still come from the static library, named after
# the program's own libraries so that it is searched before the shared one:
# called directly, not through the shared library's entry points.
function(trelix_runtime_program target)
  if(NOT TRELIX_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++)
    target_link_libraries(${target} PRIVATE gcc)
  endif()
endfunction()
