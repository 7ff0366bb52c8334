// Sizes of the cases whose point is scale (million-element lists that must
// not recurse natively, clauses past a size limit).  The release build runs
// them at full size; the sanitizer build, many times slower (slower still
// under the emulator), runs them at a size that still overflows the machine
// stack if anything recurses per element, or skips the one case whose point
// is only the size and whose mechanism a smaller test covers there.
#pragma once
#include <gtest/gtest.h>

#ifdef TRELIX_SANITIZE
constexpr int heavy_list_length = 200000;
#define SKIP_SIZE_ONLY_CASE_UNDER_SANITIZERS(covered_by) \
  GTEST_SKIP() << "size-only case: runs in the release build; under the sanitizers " covered_by
#else
constexpr int heavy_list_length = 1000000;
#define SKIP_SIZE_ONLY_CASE_UNDER_SANITIZERS(covered_by) ((void)0)
#endif

// Rounds of the random sweeps checked against a brute force or a reference
// (the task engines', the float conversions'), and the counts of outcomes
// a sweep expects to have met.  The sanitizer build runs a
// quarter of them: what it adds is the memory checking of each round, which
// a quarter shows as well as the whole, at a quarter of the time.
#ifdef TRELIX_SANITIZE
constexpr int random_rounds(int n) { return n / 4; }
#else
constexpr int random_rounds(int n) { return n; }
#endif
