/* main_standin.cpp: the runtime's process entry, vr_main_internal, which
 * main calls: it returns the launcher body's result unchanged.  The kernel
 * defines none, so the build links this one into every launcher
 * (cmake/TrelixLauncher.cmake links it only while the kernel has none).
 * The body runs through the runtime's vr_run_process_entry, which knows
 * the process ends when the body returns: the body's VR_deinitialize then
 * flushes and closes every stream and unloads the foreign resources
 * without handing the engine's memory back record by record.
 */

int user_main(int argc, char **argv);
int vr_run_process_entry(int (*body)(int, char **), int argc, char **argv);

int vr_main_internal(int argc, char **argv) { return vr_run_process_entry(user_main, argc, argv); }
