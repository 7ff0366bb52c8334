// fd_acyclic, the solver's own cycle test for the readers of users' terms
// (fd_checks.h): it tells cyclic terms from acyclic ones through compound
// terms and list cells alike, takes shared subterms for what they are (no
// cycle, walked once, so that a term whose tree is exponential in its
// cells is answered at once), and walks terms too deep for any recursion.
#include <gtest/gtest.h>

#include "fd_checks.h"
#include "fd_kernel_fixture.h"

namespace fd_acyclic_test {

namespace {

struct FdAcyclic : FdKernel {
  // The term A of the text "A-B" read, A and B unified (a variable of A
  // bound to B makes the cycle).
  TAGGED unified(const char *pair)
  {
    const TAGGED p = t(term(pair));
    EXPECT_TRUE(cunify(w, TagToSTR(p)[1], TagToSTR(p)[2])) << pair;
    return deref(TagToSTR(p)[1]);
  }
  // n cells f(f(...f(End)...)) on the heap, End a new variable (*end).
  TAGGED chain(long n, TAGGED **end)
  {
    fd_heap_room(&env, w, 2 * n + 1);
    TAGGED *h = w->global_top;
    w->global_top += 2 * n + 1;
    h[0] = PointerToTerm(h);
    *end = h;
    TAGGED inner = h[0];
    for (long i = 0; i < n; i++) {
      h += i == 0 ? 1 : 2;
      h[0] = functor("f", 1);
      h[1] = inner;
      inner = MakeSTR(h);
    }
    return inner;
  }
};

TEST_F(FdAcyclic, TellsCyclicTermsThroughCompoundsAndListCells)
{
  struct row {
    const char *pair;
    bool acyclic;
  };
  const row rows[] = {
      {"X-1", true},
      {"X-a", true},
      {"X-Y", true},
      {"X-(1 + Y)", true},
      {"X-f(Y, g(Y, [Y, Z]))", true},
      {"X-(1 + X)", false},
      {"X-(X + 1)", false},
      {"X-(-X)", false},
      {"X-f(a, b, g(c, h(X)))", false},
      {"X-[1, 2|X]", false},
      {"X-[f(X)]", false},
      {"X-and(F, or(B, F))", true},
      {"F-and(F, _)", false},
      {"X-(1.5 + 100000000000000000000 + \"s\")", true},
  };
  for (const row &r : rows)
    EXPECT_EQ(fd_acyclic(unified(r.pair)), r.acyclic) << r.pair;
}

TEST_F(FdAcyclic, SharedSubtermsAreNoCycleAndAreWalkedOnce)
{
  // g(T, T) sixty levels deep: 2^60 leaves as a tree, sixty cells.
  fd_heap_room(&env, w, 3 * 60);
  TAGGED *h = w->global_top;
  w->global_top += 3 * 60;
  TAGGED s = MakeSmall_checked(1);
  for (int i = 0; i < 60; i++, h += 3) {
    h[0] = functor("g", 2);
    h[1] = s;
    h[2] = s;
    s = MakeSTR(h);
  }
  EXPECT_TRUE(fd_acyclic(s));
  // The same, one level's right argument leading back to the top.
  TAGGED *end;
  const TAGGED c = chain(1, &end);
  *end = s;
  TagToSTR(s)[2] = c;
  EXPECT_FALSE(fd_acyclic(s));
}

TEST_F(FdAcyclic, WalksTermsTooDeepForRecursion)
{
  for (const long n : {5000L, 300000L}) {
    TAGGED *end;
    const TAGGED c = chain(n, &end);
    EXPECT_TRUE(fd_acyclic(c)) << n << " cells, open at the end";
    *end = c;
    EXPECT_FALSE(fd_acyclic(c)) << n << " cells, the last one leading back to the first";
    *end = TagToSTR(c)[1];
    EXPECT_FALSE(fd_acyclic(c)) << n << " cells, the last one leading back to the second";
    *end = MakeSmall_checked(0);
    EXPECT_TRUE(fd_acyclic(c)) << n << " cells, closed";
  }
}

} // namespace

} // namespace fd_acyclic_test
