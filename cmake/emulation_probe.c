/* emulation_probe.c: run at configure time (cmake/TrelixEmulator.cmake) and
 * by tools/install-build-deps, built as a 32-bit x86 program, to tell how
 * the kernel runs such programs.  It prints one line and exits 0:
 *
 *   native                   the process is a real 32-bit process
 *   emulated: <why>          it runs inside a user-mode emulator, which the
 *                            kernel started for it through a registered
 *                            binfmt handler (or which ran it by hand)
 *
 * A kernel that cannot run it at all never gets here (exec fails).
 *
 * The emulator hides much of itself from the guest: it answers for
 * /proc/self/exe, /proc/self/maps, /proc/self/auxv and /proc/self/cmdline
 * with the guest's view, and uname(2) with the guest's machine.  It does
 * not rewrite /proc/self/status, which describes the host process, and
 * there three things give it away, each alone enough:
 *   - VmPeak or VmSize above 4 GiB: the emulator, a 64-bit program,
 *     reserves the guest's whole address space and maps its own code and
 *     translation cache on top; a native 32-bit process cannot map that
 *     much (a smaller reservation, as with -R, defeats this one);
 *   - VmExe above 512 KiB: the text of the process's executable, which is
 *     the emulator's (over a megabyte), where this probe's is a few KiB;
 *   - more than one thread: the emulator runs a helper thread, and this
 *     probe starts none.
 * The machine name from uname is printed for the configure log only: an
 * emulated i386 reports i686, as a 32-bit kernel (or the linux32
 * personality) does natively.
 *
 * Where /proc is not mounted the probe answers native: a guess that keeps
 * the old behaviour of a probe that ran.
 */
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

struct status {
  long long vm_kib;  /* the larger of VmPeak and VmSize, -1 when not read */
  long long exe_kib; /* VmExe */
  int threads;
};

static int read_status(struct status *s)
{
  s->vm_kib = s->exe_kib = -1;
  s->threads = -1;
  FILE *f = fopen("/proc/self/status", "r");
  if (f == NULL)
    return 0;
  char line[256];
  while (fgets(line, sizeof line, f) != NULL) {
    long long kib;
    int n;
    if ((sscanf(line, "VmPeak: %lld kB", &kib) == 1 || sscanf(line, "VmSize: %lld kB", &kib) == 1) &&
        kib > s->vm_kib)
      s->vm_kib = kib;
    else if (sscanf(line, "VmExe: %lld kB", &kib) == 1)
      s->exe_kib = kib;
    else if (sscanf(line, "Threads: %d", &n) == 1)
      s->threads = n;
  }
  fclose(f);
  return 1;
}

int main(void)
{
  if (sizeof(void *) != 4) {
    puts("not a 32-bit program");
    return 1;
  }
  struct utsname u;
  const char *machine = uname(&u) == 0 ? u.machine : "unknown";
  struct status s;
  if (!read_status(&s)) {
    printf("native: /proc/self/status unreadable, machine %s\n", machine);
    return 0;
  }
  const char *why = NULL;
  if (s.vm_kib > 4LL * 1024 * 1024)
    why = "more memory mapped than a 32-bit process can have";
  else if (s.exe_kib > 512)
    why = "an emulator's text as the executable's";
  else if (s.threads > 1)
    why = "a second thread, which the probe did not start";
  printf("%s%s: %lld MiB mapped, %lld KiB of text, %d threads, machine %s\n",
         why ? "emulated: " : "native", why ? why : "", s.vm_kib / 1024, s.exe_kib, s.threads,
         machine);
  return 0;
}
