// The classic benchmark programs (tests/bench/programs/*.pl), each loaded
// into a module of its own and run as a failure-driven loop, so that every
// iteration gives its heap back and no garbage collector is needed.  The
// time of an empty loop is subtracted.  Not a test:
//
//   bench_programs [--cpu] [seconds]      (default 1 second per program)
//
// prints, per program, the iterations run and the time per iteration, and
// LIPS for the programs that state their logical inferences.  The time is
// wall-clock time, or with --cpu the process's processor time, which a busy
// machine disturbs less.
//
//   bench_programs --run PROGRAM N [E]
//
// loads PROGRAM alone and runs exactly N iterations of it, then E (default
// 0) iterations of the empty loop, untimed: for tools/count-insns, which
// counts the machine instructions of `--run P N1 N2` and `--run P N2 N1` and
// divides the difference by N2 - N1, so that start-up, loading and the loop
// itself cancel out; it exits 1 when a loop did not succeed (a program
// that checks its answer throws on a wrong one).  With
// TRELIX_BENCH_MAPS=FILE set, it copies /proc/self/maps to FILE at the end
// (where the shared libraries lie, for the profile of tools/count-insns
// --profile).  With TRELIX_PLAIN_FORMS set, the programs are compiled with
// every compile_forms switch off (the plain instruction forms), for
// comparing with the specialised ones.
//
// TRELIX_BENCH_PROGRAMS=DIR takes the programs from DIR instead, in either
// mode: tests/bench/fd_programs holds the finite-domain ones (each loads
// library(clpfd) into its module), kept apart so that the classic
// programs' figures stay comparable from build to build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <vector>

#include "atoms.h"
#include "compiler.h"
#include "library.h"
#include "modules.h"
#include "predicates.h"
#include "query.h"
#include "runtime_boot.h"
#include "terms.h"
#include "worker.h"
#include "run_mode.h"

#ifndef TRELIX_BENCH_DIR
#define TRELIX_BENCH_DIR "tests/bench/programs"
#endif

namespace {

worker *w = nullptr;
bool cpu_time = false;
bool loop_failed = false; // a loop threw (a program's wrong answer): --run exits 1

double now()
{
  if (cpu_time) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char *loop_text =
    "run(N) :- N > 0, !, (bench, fail ; true), N1 is N - 1, run(N1).\n"
    "run(_).\n"
    "empty(N) :- N > 0, !, (dummy, fail ; true), N1 is N - 1, empty(N1).\n"
    "empty(_).\n"
    "dummy.\n";

// Seconds for `name`(N) in module m.
double timed(mod_def *m, const char *name, long n)
{
  definition *d = insert_definition(m, init_atom_check(name, 0), 1, 0);
  TAGGED arg = MakeSmall_checked(n);
  const double t0 = now();
  query q;
  int res = query_open(w, &q, d, &arg);
  query_close(w, &q);
  const double t1 = now();
  if (res != 1) {
    std::fprintf(stderr, "%s: the loop did not succeed (%d)\n", name, res);
    loop_failed = true;
  }
  return t1 - t0;
}

long inferences(mod_def *m)
{
  definition *d = insert_definition(m, init_atom_check("inferences", 0), 1, 0);
  if (d == nullptr)
    return 0;
  TAGGED *h = w->global_top++;
  *h = PointerToTerm(h);
  TAGGED arg = *h;
  query q;
  int res = query_open(w, &q, d, &arg);
  query_close(w, &q);
  TAGGED v = deref(*h);
  return res == 1 && IsSmall(v) ? GetSmall(v) : 0;
}

} // namespace

int main(int argc, char **argv)
{
  const bool exact = argc > 1 && std::string(argv[1]) == "--run";
  if (exact && argc < 4) {
    std::fprintf(stderr, "usage: %s --run PROGRAM N [E]\n", argv[0]);
    return 2;
  }
  int a = 1;
  if (!exact && argc > a && std::string(argv[a]) == "--cpu") {
    cpu_time = true;
    a++;
  }
  const double seconds = argc > a && !exact ? std::atof(argv[a]) : 1.0;
  if (!exact)
    print_run_mode();
  setenv("GLOBALSTKSIZE", "16M", 0);
  if (runtime_start(0, nullptr) != 1)
    return 1;
  // TRELIX_BENCH_FORMS (fused, head, unify, comma separated; the others
  // off) chooses the compiler's instruction forms for the programs.
  if (const char *forms = std::getenv("TRELIX_BENCH_FORMS")) {
    const std::string f = forms;
    compile_forms.fused_forms = f.find("fused") != std::string::npos;
    compile_forms.head_registers = f.find("head") != std::string::npos;
    compile_forms.inline_unify = f.find("unify") != std::string::npos;
  }
  if (std::getenv("TRELIX_PLAIN_FORMS") != nullptr)
    compile_forms = {false, false, false};
  w = self;
  std::vector<std::string> errors;
  std::vector<std::filesystem::path> files;
  const char *dir = std::getenv("TRELIX_BENCH_PROGRAMS");
  for (const auto &entry : std::filesystem::directory_iterator(dir != nullptr ? dir : TRELIX_BENCH_DIR))
    if (entry.path().extension() == ".pl")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  bool ran = false;
  for (const auto &path : files) {
    const std::string name = path.stem().string();
    if (exact && name != argv[2])
      continue;
    mod_def *m = find_module(init_atom_check(("bench_" + name).c_str(), 0), 1);
    errors.clear();
    consult_file(w, path.c_str(), m, &errors);
    consult_text(w, loop_text, m, &errors);
    for (const std::string &e : errors)
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.c_str());
    if (!errors.empty())
      continue;
    if (exact) {
      timed(m, "run", std::atol(argv[3]));
      timed(m, "empty", argc > 4 ? std::atol(argv[4]) : 0);
      std::printf("%s: ran\n", name.c_str());
      ran = true;
      continue;
    }
    // Grow the count until one run takes a tenth of the time asked for.
    long n = 1;
    double t = timed(m, "run", n);
    while (t < seconds / 10 && n < (1L << 26)) {
      n *= 4;
      t = timed(m, "run", n);
    }
    n = static_cast<long>(n * (seconds / t));
    if (n < 1)
      n = 1;
    t = timed(m, "run", n) - timed(m, "empty", n);
    const double per = t / static_cast<double>(n);
    const long li = inferences(m);
    if (li > 0)
      std::printf("%-8s %9ld iterations  %10.3f us each  %6.1f million LIPS\n", name.c_str(), n, per * 1e6,
                  static_cast<double>(li) / per / 1e6);
    else
      std::printf("%-8s %9ld iterations  %10.3f us each\n", name.c_str(), n, per * 1e6);
  }
  if (const char *maps = std::getenv("TRELIX_BENCH_MAPS"); exact && maps != nullptr) {
    std::ifstream in("/proc/self/maps");
    std::ofstream out(maps);
    out << in.rdbuf();
  }
  runtime_stop();
  if (exact && !ran) {
    std::fprintf(stderr, "no benchmark program %s ran\n", argv[2]);
    return 1;
  }
  return exact && loop_failed ? 1 : 0;
}
