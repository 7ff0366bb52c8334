/* invariants.cpp: where a broken invariant (INVARIANT in invariants.h)
 * stops the program.  Out of line and cold, so a check costs its
 * comparison and a branch in the code it sits in. */
#include "invariants.h"

#include <cstdio>
#include <cstdlib>

void invariant_failed(const char *what, const char *file, int line)
{
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}
