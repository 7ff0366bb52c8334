/* runtime_boot.h: the one way the programs of this project (the Prolog
 * test runner, prolog_main, the benchmarks, the tests that need a whole
 * runtime, the interface test) start and stop a runtime with its library.
 *
 * Start: vr_glue_initialize without a boot state (option bit 0 clear),
 * then the runtime's saved state vrrt.sav through vr_qload_or_restore
 * (the embedded resource, else the file the build wrote; see
 * runtime_boot.cpp), so nothing is compiled; with the environment
 * variable TRELIX_DEVSYS set, the development system's set-up
 * (setup_dsrt, its value the option word: 1 installs the development
 * system's built-ins only, 0 runs its start-up goals too).  Only the
 * state builder compiles the library from source (runtime_load_library).
 * Stop: VR_deinitialize, after which the runtime may be started again
 * (runtime_stop_for_exit: vr_deinitialize_for_exit, for a program about to
 * end).
 *
 * C linkage: a program that reaches the runtime only through the dispatch
 * structure finds runtime_start and runtime_stop by name (the
 * further-instance library exports them beside VR_get_dispatch_40103).
 * Engine thread only.
 */
#ifndef TRELIX_RUNTIME_BOOT_H
#define TRELIX_RUNTIME_BOOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the runtime started and its library loaded; 0 after a message on
   standard error, with the runtime stopped again. */
int runtime_start(int argc, char **argv);
/* VR_deinitialize's result. */
int runtime_stop(void);
/* runtime_stop for a program that returns from main right after it
   (vr_deinitialize_for_exit): the same output and result, the engine's
   memory left to the process's end; no start may follow. */
int runtime_stop_for_exit(void);

#ifdef __cplusplus
}
#endif

#endif
