/* main_standin.cpp: the runtime's process entry, vr_main_internal, which
 * main calls: it returns the launcher body's result unchanged.  The kernel
 * defines none, so the build links this one into every launcher
 * (cmake/TrelixLauncher.cmake links it only while the kernel has none).
 */

int user_main(int argc, char **argv);

int vr_main_internal(int argc, char **argv) { return user_main(argc, argv); }
