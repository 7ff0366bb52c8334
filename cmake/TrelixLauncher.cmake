# The build pipeline and launcher executables.
#
# state_builder (tools/) writes the runtime's state, vrrt.sav, once, and an
# application's state from its Prolog files on top of it;
# trelix_launcher() links a launcher around a runtime state and an
# application state, both embedded as data resources
# (cmake/embed_states.cmake).  Both steps run at build time through
# trelix_command, so they work under the emulator too.
#
#   trelix_app_state(VAR NAME FILE.pl...)   VAR: the path of NAME.sav
#   trelix_launcher(TARGET APP_STATE <state> [RUNTIME_STATE <state>])

# The launcher's three units, compiled once for every launcher (and in
# every configuration, so that they keep compiling).
add_library(trelix_launcher_units OBJECT
  ${CMAKE_SOURCE_DIR}/app/launcher_main.cpp
  ${CMAKE_SOURCE_DIR}/app/launcher.cpp
  ${CMAKE_SOURCE_DIR}/app/launcher_resources.cpp)
target_include_directories(trelix_launcher_units PRIVATE ${CMAKE_SOURCE_DIR}/include)

# The process entry vr_main_internal: the kernel defines none, so the
# launcher links app/main_standin.cpp's (should the kernel define one,
# that one is used instead).
file(GLOB _trelix_kernel_sources ${CMAKE_SOURCE_DIR}/Emulator/*.cpp)
set(TRELIX_KERNEL_HAS_MAIN_INTERNAL OFF)
foreach(source ${_trelix_kernel_sources})
  file(STRINGS ${source} hit REGEX "^int vr_main_internal\\(")
  if(hit)
    set(TRELIX_KERNEL_HAS_MAIN_INTERNAL ON)
  endif()
endforeach()
if(NOT TRELIX_KERNEL_HAS_MAIN_INTERNAL)
  target_sources(trelix_launcher_units PRIVATE ${CMAKE_SOURCE_DIR}/app/main_standin.cpp)
endif()

# The pipeline needs the saved-state writer ('$save'/3) and a start-up that
# restores states (the interface's VR_restore).
file(STRINGS ${CMAKE_SOURCE_DIR}/Emulator/pred_table.cpp _trelix_save REGEX "\"\\$save\"")
file(STRINGS ${CMAKE_SOURCE_DIR}/include/vostrel/vostrel_api.def _trelix_restore REGEX "^VR_API\\(113, VR_restore,")
if(_trelix_save AND _trelix_restore)
  set(TRELIX_PIPELINE ON)
  message(STATUS "trelix: the launcher is built with its embedded states")
else()
  set(TRELIX_PIPELINE OFF)
  message(STATUS "trelix: the launcher's units compile, but saved states or the start-up that "
                 "restores them are missing: no trelix executable")
endif()

if(TRELIX_PIPELINE)
  add_executable(state_builder ${CMAKE_SOURCE_DIR}/tools/state_builder.cpp)
  target_link_libraries(state_builder PRIVATE vostrel_core)
  trelix_program_settings(state_builder)

  set(TRELIX_RUNTIME_STATE ${CMAKE_BINARY_DIR}/states/vrrt.sav)
  file(GLOB TRELIX_RUNTIME_LIBRARY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Emulator/lib/*.pl)
  trelix_command(_trelix_run_builder state_builder runtime ${TRELIX_RUNTIME_STATE})
  add_custom_command(OUTPUT ${TRELIX_RUNTIME_STATE}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/states
                     COMMAND ${_trelix_run_builder}
                     BYPRODUCTS ${TRELIX_RUNTIME_STATE}.digest
                     DEPENDS state_builder ${TRELIX_RUNTIME_LIBRARY_SOURCES}
                     COMMENT "Saving the runtime's state vrrt.sav" VERBATIM)
  add_custom_target(trelix_runtime_state DEPENDS ${TRELIX_RUNTIME_STATE})

  # library(clpfd) precompiled (compiler/precompiled.h): the increment and
  # the manifest that use_module(library(clpfd)) takes while the sources
  # are unchanged, written anew whenever a source it was made from, the
  # writer or the runtime's state changes.  Every file the load reads is a
  # dependency: the library's own, those it includes and the libraries it
  # loads in turn.
  set(TRELIX_PRECOMPILED_DIR ${CMAKE_BINARY_DIR}/states/lib)
  file(GLOB TRELIX_CLPFD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/library/clpfd.pl
       ${CMAKE_SOURCE_DIR}/library/clpfd/*.pl ${CMAKE_SOURCE_DIR}/library/avl.pl
       ${CMAKE_SOURCE_DIR}/library/timeout.pl)
  trelix_command(_trelix_run_precompile state_builder library ${TRELIX_RUNTIME_STATE}
                 ${TRELIX_PRECOMPILED_DIR} clpfd)
  add_custom_command(OUTPUT ${TRELIX_PRECOMPILED_DIR}/clpfd.sav ${TRELIX_PRECOMPILED_DIR}/clpfd.stamp
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TRELIX_PRECOMPILED_DIR}
                     COMMAND ${_trelix_run_precompile}
                     BYPRODUCTS ${TRELIX_PRECOMPILED_DIR}/clpfd.sav.digest
                     DEPENDS state_builder ${TRELIX_RUNTIME_STATE} ${TRELIX_CLPFD_SOURCES}
                     COMMENT "Precompiling library(clpfd)" VERBATIM)
  add_custom_target(trelix_precompiled_libraries ALL
                    DEPENDS ${TRELIX_PRECOMPILED_DIR}/clpfd.sav ${TRELIX_PRECOMPILED_DIR}/clpfd.stamp)
  # The runtime's state is made by its own target only: a file dependency
  # alone would copy its rule into this target as well, and a parallel
  # build would then run two writers of vrrt.sav at once.
  add_dependencies(trelix_precompiled_libraries trelix_runtime_state)
  add_dependencies(prolog_tests trelix_precompiled_libraries)
  add_dependencies(prolog_main trelix_precompiled_libraries)
  # Loading the precompiled form leaves the program a load from the
  # sources leaves (tests/precompiled/compare_loads.cmake).
  trelix_command(_precompiled_prefix state_builder) # the emulator's words, if any
  list(REMOVE_AT _precompiled_prefix -1)
  string(REPLACE ";" "|" _precompiled_prefix "${_precompiled_prefix}")
  add_test(NAME precompiled.clpfd_same_program
           COMMAND ${CMAKE_COMMAND} "-DPREFIX=${_precompiled_prefix}" -DPROGRAM=$<TARGET_FILE:prolog_main>
                   -DFILE=${CMAKE_SOURCE_DIR}/tests/precompiled/loaded_library.pl -DDIR=${TRELIX_PRECOMPILED_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/precompiled_tests/same_program
                   -P ${CMAKE_SOURCE_DIR}/tests/precompiled/compare_loads.cmake)
  set_tests_properties(precompiled.clpfd_same_program PROPERTIES TIMEOUT 600)
endif()

function(trelix_app_state var name)
  # DEPENDS: the libraries the sources load, which the state holds too.
  cmake_parse_arguments(S "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/states/${name}.sav)
  trelix_command(run state_builder app ${TRELIX_RUNTIME_STATE} ${out} ${S_UNPARSED_ARGUMENTS})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${run}
                     DEPENDS state_builder ${TRELIX_RUNTIME_STATE} ${S_UNPARSED_ARGUMENTS} ${S_DEPENDS}
                     COMMENT "Saving the application state ${name}.sav" VERBATIM)
  set(${var} ${out} PARENT_SCOPE)
endfunction()

function(trelix_launcher target)
  cmake_parse_arguments(L "" "APP_STATE;RUNTIME_STATE" "" ${ARGN})
  if(NOT L_RUNTIME_STATE)
    set(L_RUNTIME_STATE ${TRELIX_RUNTIME_STATE})
  endif()
  set(unit ${CMAKE_BINARY_DIR}/launchers/${target}_states.cpp)
  add_custom_command(OUTPUT ${unit}
                     COMMAND ${CMAKE_COMMAND} -DOUTPUT=${unit} -DRUNTIME_STATE=${L_RUNTIME_STATE}
                             -DAPP_STATE=${L_APP_STATE} -P ${CMAKE_SOURCE_DIR}/cmake/embed_states.cmake
                     DEPENDS ${L_RUNTIME_STATE} ${L_APP_STATE} ${CMAKE_SOURCE_DIR}/cmake/embed_states.cmake
                     VERBATIM)
  # The assembler reads the states themselves.
  set_source_files_properties(${unit} PROPERTIES OBJECT_DEPENDS "${L_RUNTIME_STATE};${L_APP_STATE}")
  add_executable(${target} ${unit} $<TARGET_OBJECTS:trelix_launcher_units>)
  target_link_libraries(${target} PRIVATE vostrel_core)
  trelix_program_settings(${target})
  trelix_runtime_program(${target})
  if(TARGET trelix_runtime_state)
    add_dependencies(${target} trelix_runtime_state)
  endif()
endfunction()
