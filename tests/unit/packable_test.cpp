// Packable-length tables: the fast bounds (lh_eval) and the branch and
// bound (clh1) through fd_lh_init, against the true packable lengths of
// tiny rectangle sets computed by a column-by-column search over every
// cumulative placement; the design's edge cases (no rectangle low enough,
// only rectangles of the strip's height, no exact search, the exact search
// switched off after two heights out of budget); the faults fixed (64-bit
// areas and slacks, two rules of the open search that lost packings
// sticking out on the left, a closed strip cutting through a rectangle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fd_kernel_fixture.h"
#include "packable.h"
#include "profile.h"

namespace packable_test {

namespace {

using wide = std::int64_t;

struct rect {
  long l, h;
};

std::string show(const std::vector<rect> &rs, long eps, wide sigma)
{
  std::ostringstream o;
  o << "eps " << eps << " sigma " << sigma << " rects";
  for (const rect &r : rs)
    o << " " << r.l << "x" << r.h;
  return o.str();
}

/* ---- The truth ----

   A packing is built column by column.  Before column x each rectangle is
   not started (0), running with r columns left including x (1..l, l at
   most 6), or done (7); a rectangle not started may start at x.  The
   heights running in a column add up to at most eps, and the column leaves
   eps minus that sum empty.  Both kinds let a rectangle still run after
   the strip's last column.  Closed: nothing runs before column 0.  Open:
   a rectangle may already be running at column 0 (started before it, so
   with at most l - 1 columns left).  Shut: closed, and nothing is left
   running after the strip either (no caller asks for it; it shows what
   the closed length is not).
   Outside the strip no height is checked: a rectangle sticking out on the
   left covers column -1 and column 0, so the heights there are a part of
   those at column 0 anyway. */
struct truth {
  wide closed = 0, open = 0, shut = 0;
};

/* Lengths up to 6: a rectangle's state is 3 bits. */
bool is_running(unsigned r) { return r >= 1 && r <= 6; }

truth packable(const std::vector<rect> &rs, long eps, wide sigma)
{
  const int n = static_cast<int>(rs.size());
  const auto running = is_running;
  auto get = [](unsigned s, int i) { return (s >> (3 * i)) & 7u; };
  auto set = [](unsigned s, int i, unsigned v) { return (s & ~(7u << (3 * i))) | (v << (3 * i)); };
  std::map<unsigned, wide> cur;
  /* The open starts: every rectangle not started or running with 1..l-1
     columns left. */
  std::vector<unsigned> starts{0};
  for (int i = 0; i < n; i++) {
    std::vector<unsigned> next;
    for (unsigned s : starts)
      for (long r = 0; r < rs[i].l; r++)
        next.push_back(set(s, i, static_cast<unsigned>(r)));
    starts = next;
  }
  truth t;
  for (int pass = 0; pass < 2; pass++) {
    const bool open = pass == 1;
    cur.clear();
    if (open)
      for (unsigned s : starts)
        cur[s] = 0;
    else
      cur[0] = 0;
    wide best = 0, shut = 0;
    for (wide x = 0; !cur.empty(); x++) {
      std::map<unsigned, wide> next;
      for (const auto &[s, w] : cur) {
        std::vector<int> idle;
        for (int i = 0; i < n; i++)
          if (get(s, i) == 0)
            idle.push_back(i);
        for (unsigned sub = 0; sub < (1u << idle.size()); sub++) {
          unsigned s2 = s;
          for (std::size_t j = 0; j < idle.size(); j++)
            if (sub >> j & 1)
              s2 = set(s2, idle[j], static_cast<unsigned>(rs[idle[j]].l));
          wide load = 0;
          for (int i = 0; i < n; i++) {
            const unsigned r = get(s2, i);
            if (running(r))
              load += rs[i].h;
          }
          if (load > eps)
            continue;
          const wide w2 = w + eps - load;
          if (w2 > sigma)
            continue;
          unsigned s3 = s2;
          for (int i = 0; i < n; i++) {
            const unsigned r = get(s2, i);
            if (running(r))
              s3 = set(s3, i, r == 1 ? 7u : r - 1);
          }
          auto it = next.find(s3);
          if (it == next.end() || it->second > w2)
            next[s3] = w2;
        }
      }
      for (const auto &[s, w] : next) {
        bool busy = false;
        for (int i = 0; i < n; i++)
          busy |= is_running(get(s, i));
        best = x + 1;
        if (!busy)
          shut = x + 1;
      }
      cur.swap(next);
    }
    (open ? t.open : t.closed) = best;
    if (!open)
      t.shut = shut;
  }
  return t;
}

/* ---- The tables ---- */

struct tables {
  std::vector<long> open, closed;
};

struct Packable : FdKernel {
  void SetUp() override
  {
    FdKernel::SetUp();
    w->numstack_end = nullptr;
    fd_init_profile(&env);
  }

  std::vector<lhs> to_lhs(const std::vector<rect> &rs)
  {
    std::vector<lhs> v;
    for (const rect &r : rs)
      v.push_back(lhs{r.l, r.h, 0});
    return v;
  }

  /* Rows 0..nrows-1 for the slacks sigma0.. . */
  tables build(const std::vector<rect> &rs, wide sigma0, long bbheight, long bblength, long maxbacks,
               long maxfails, int nrows = 1)
  {
    tables t;
    t.open.assign(static_cast<std::size_t>(bbheight * nrows), -7);
    t.closed.assign(static_cast<std::size_t>(bbheight * nrows), -7);
    std::vector<lhs> v = to_lhs(rs);
    for (int row = 0; row < nrows; row++)
      fd_lh_init(&env, w, sigma0, row, nrows, bblength, bbheight, static_cast<int>(v.size()), v.data(),
                 t.open.data(), t.closed.data(), maxbacks, maxfails);
    return t;
  }
};

std::vector<rect> random_rects(std::mt19937 &rng)
{
  std::uniform_int_distribution<int> count(1, 5), len(1, 4), height(1, 4);
  std::vector<rect> rs(static_cast<std::size_t>(count(rng)));
  for (rect &r : rs)
    r = rect{len(rng), height(rng)};
  return rs;
}

/* The truth against itself: cases worked by hand. */
TEST_F(Packable, TheBruteForceAgreesWithCasesWorkedByHand)
{
  struct worked {
    std::vector<rect> rs;
    long eps;
    wide sigma;
    wide closed, open, shut;
  } cases[] = {
      {{{3, 2}}, 2, 0, 3, 3, 3},          // one full-height rectangle
      {{{3, 1}}, 2, 0, 0, 0, 0},          // half a strip wastes every column
      {{{3, 1}}, 2, 3, 3, 3, 3},          // ... which the slack pays for
      {{{2, 1}, {3, 1}}, 2, 0, 2, 2, 0},  // only sticking out fills the strip
      {{{1, 2}, {3, 1}}, 2, 1, 2, 2, 1},  // the tall one, then the low one runs on
      {{{4, 1}, {4, 1}, {2, 2}}, 2, 0, 6, 6, 6},
      {{{2, 3}}, 2, 5, 2, 2, 2},          // too high: only empty columns
      {{{3, 1}, {2, 1}, {1, 1}}, 2, 0, 3, 3, 3},
      {{{2, 1}, {2, 1}, {2, 1}}, 2, 1, 3, 3, 2},  // the third one runs on past 3
  };
  for (const worked &c : cases) {
    const truth t = packable(c.rs, c.eps, c.sigma);
    EXPECT_EQ(t.closed, c.closed) << show(c.rs, c.eps, c.sigma);
    EXPECT_EQ(t.open, c.open) << show(c.rs, c.eps, c.sigma);
    EXPECT_EQ(t.shut, c.shut) << show(c.rs, c.eps, c.sigma);
  }
}

/* The bounds alone never go below the truth; the exact search equals it
   with a budget that suffices; rows for larger slacks likewise (they read
   the rows below). */
TEST_F(Packable, BoundsNeverBelowAndTheSearchExactOnTinySets)
{
  std::mt19937 rng(51117);
  std::uniform_int_distribution<int> slack(0, 8);
  const long H = 6, BIG = 1000;
  int instances = 0, below = 0, inexact = 0;
  for (int it = 0; it < 400; it++) {
    const std::vector<rect> rs = random_rects(rng);
    const wide sigma0 = slack(rng);
    const int nrows = it % 4 == 0 ? 3 : 1;
    const tables fast = build(rs, sigma0, H, BIG, -1, 2, nrows);
    const tables exact = build(rs, sigma0, H, BIG, 1000000, 1000000, nrows);
    for (int row = 0; row < nrows; row++)
      for (long eps = 1; eps <= H; eps++) {
        const wide sigma = sigma0 + row;
        const truth t = packable(rs, eps, sigma);
        const std::size_t at = static_cast<std::size_t>(row * H + eps - 1);
        instances++;
        if (fast.open[at] < t.open || fast.closed[at] < t.closed) {
          below++;
          ADD_FAILURE() << "bounds below the truth: " << show(rs, eps, sigma) << " open " << fast.open[at]
                        << " < " << t.open << " or closed " << fast.closed[at] << " < " << t.closed;
        }
        if (exact.open[at] != t.open || exact.closed[at] != t.closed) {
          inexact++;
          ADD_FAILURE() << "search not exact: " << show(rs, eps, sigma) << " open " << exact.open[at] << " vs "
                        << t.open << ", closed " << exact.closed[at] << " vs " << t.closed;
        }
      }
    if (below + inexact > 10)
      break;
  }
  EXPECT_GT(instances, 2000);
}

/* Entries capped at a short bblength: never below the truth among the
   lengths up to the cap (the closed lengths need not be contiguous). */
TEST_F(Packable, EntriesCappedAtTheBoundingLengthStayAbove)
{
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> slack(0, 8), cap(1, 6);
  for (int it = 0; it < 150; it++) {
    const std::vector<rect> rs = random_rects(rng);
    const wide sigma = slack(rng);
    const long bblength = cap(rng);
    for (long maxbacks : {-1L, 1000000L}) {
      const tables tb = build(rs, sigma, 6, bblength, maxbacks, 1000000);
      for (long eps = 1; eps <= 6; eps++) {
        /* Open lengths are downward closed: the truth up to the cap is
           min(open, cap).  A closed length beyond the cap says nothing
           about shorter ones, so only a closed truth within it is
           checked. */
        const truth t = packable(rs, eps, sigma);
        const wide open_cap = std::min<wide>(t.open, bblength);
        EXPECT_GE(tb.open[static_cast<std::size_t>(eps - 1)], open_cap) << show(rs, eps, sigma);
        EXPECT_LE(tb.open[static_cast<std::size_t>(eps - 1)], bblength);
        EXPECT_LE(tb.closed[static_cast<std::size_t>(eps - 1)], bblength);
        if (t.closed <= bblength) {
          EXPECT_GE(tb.closed[static_cast<std::size_t>(eps - 1)], t.closed) << show(rs, eps, sigma);
        }
      }
    }
  }
}

/* The true lengths grow with the slack, and so do the exact tables. */
TEST_F(Packable, ExactTablesAreMonotoneInTheSlack)
{
  std::mt19937 rng(99);
  for (int it = 0; it < 80; it++) {
    const std::vector<rect> rs = random_rects(rng);
    tables prev;
    for (wide sigma = 0; sigma <= 8; sigma++) {
      const tables tb = build(rs, sigma, 6, 1000, 1000000, 1000000);
      if (sigma > 0)
        for (std::size_t e = 0; e < 6; e++) {
          EXPECT_GE(tb.open[e], prev.open[e]) << show(rs, static_cast<long>(e + 1), sigma);
          EXPECT_GE(tb.closed[e], prev.closed[e]) << show(rs, static_cast<long>(e + 1), sigma);
        }
      prev = tb;
    }
  }
}

/* The design's edge cases. */
TEST_F(Packable, HeightsBelowEveryRectangleGetTheSlackOverTheHeight)
{
  const tables tb = build({{3, 4}, {2, 5}}, 11, 6, 1000, 1000, 2);
  for (long eps = 1; eps <= 3; eps++) {
    EXPECT_EQ(tb.open[static_cast<std::size_t>(eps - 1)], 11 / eps) << eps;
    EXPECT_EQ(tb.closed[static_cast<std::size_t>(eps - 1)], 11 / eps) << eps;
  }
  /* capped at bblength */
  const tables capped = build({{3, 4}}, 11, 2, 4, 1000, 2);
  EXPECT_EQ(capped.open[0], 4);
  EXPECT_EQ(capped.closed[1], 4);
}

TEST_F(Packable, OnlyRectanglesOfTheStripsHeightAddTheirLengths)
{
  for (long maxbacks : {-1L, 1000L}) {
    const tables tb = build({{3, 2}, {4, 2}, {1, 5}}, 5, 2, 1000, maxbacks, 2);
    EXPECT_EQ(tb.open[1], 3 + 4 + 5 / 2) << maxbacks;
    EXPECT_EQ(tb.closed[1], 3 + 4 + 5 / 2) << maxbacks;
  }
}

TEST_F(Packable, WithoutTheExactSearchTheTablesHoldTheFastBounds)
{
  const std::vector<rect> rs{{3, 2}, {2, 3}, {4, 1}, {1, 4}};
  const long H = 6;
  const tables tb = build(rs, 3, H, 1000, -1, 2);
  std::vector<lhs> v = to_lhs(rs);
  std::sort(v.begin(), v.end(), [](const lhs &a, const lhs &b) { return a.h != b.h ? a.h > b.h : a.l > b.l; });
  std::vector<long> row(static_cast<std::size_t>(H), 0);
  for (long eps = 1; eps <= H; eps++) {
    wide out[2];
    lh_eval(&env, w, eps, 3, -1, static_cast<int>(v.size()), v.data(), row.data(), out);
    row[static_cast<std::size_t>(eps - 1)] = static_cast<long>(out[0]);
    EXPECT_EQ(tb.open[static_cast<std::size_t>(eps - 1)], out[0]) << eps;
    EXPECT_EQ(tb.closed[static_cast<std::size_t>(eps - 1)], std::min(out[0], out[1])) << eps;
  }
}

/* With a budget of ten backtracks per height the exact search gives up on
   heights 8 and 9 here (their entries stay above the truth); two in a row
   switch it off for the rest of the row, whose entries keep their fast
   bounds: height 10, searched with the same budget, would get its true
   closed length 2. */
TEST_F(Packable, TwoHeightsOutOfBudgetSwitchTheExactSearchOff)
{
  const std::vector<rect> rs{{2, 8}, {4, 4}, {3, 3}, {5, 4}, {3, 1}};
  const long H = 10;
  const wide sigma = 2;
  const tables fast = build(rs, sigma, H, 1000, -1, 2);
  const tables off = build(rs, sigma, H, 1000, 10, 2);
  const tables on = build(rs, sigma, H, 1000, 10, 1000);
  const tables three = build(rs, sigma, H, 1000, 10, 3);
  EXPECT_GT(on.closed[7], packable(rs, 8, sigma).closed);
  EXPECT_GT(on.closed[8], packable(rs, 9, sigma).closed);
  EXPECT_EQ(packable(rs, 10, sigma).closed, 2);
  EXPECT_EQ(on.closed[9], 2);
  EXPECT_EQ(three.closed[9], 2);
  EXPECT_EQ(off.closed[9], fast.closed[9]);
  EXPECT_EQ(off.closed[9], 4);
}

/* The budget counter: decremented per backtrack; below 0 the search stops
   and answers the entry it was to improve. */
TEST_F(Packable, ASearchOutOfBudgetAnswersTheBoundItHad)
{
  const std::vector<rect> rs{{3, 2}, {2, 3}, {4, 1}, {1, 4}, {2, 2}};
  std::vector<lhs> v = to_lhs(rs);
  std::sort(v.begin(), v.end(), [](const lhs &a, const lhs &b) { return a.h != b.h ? a.h > b.h : a.l > b.l; });
  const long H = 6;
  const tables fast = build(rs, 2, H, 1000, -1, 2);
  int gave_up = 0;
  for (long eps = 2; eps <= H; eps++) {
    long budget = 0;
    const long r = clh1(&env, eps, 2, &budget, static_cast<int>(v.size()), v.data(), fast.open.data(),
                        fast.closed.data(), 0, H, 1, 3, w);
    if (budget < 0) {
      gave_up++;
      EXPECT_EQ(r, fast.closed[static_cast<std::size_t>(eps - 1)]) << eps;
    }
    long plenty = 1000000;
    const long exact = clh1(&env, eps, 2, &plenty, static_cast<int>(v.size()), v.data(), fast.open.data(),
                            fast.closed.data(), 0, H, 1, 3, w);
    EXPECT_GE(plenty, 0);
    EXPECT_EQ(exact, packable(rs, eps, 2).closed) << eps;
  }
  EXPECT_GT(gave_up, 0);
}

/* Fault: areas l x h and the slack in 32 bits.  Two rectangles of length
   2e9 side by side fill a strip of height 3 with no slack; a slack of 5e9
   gives any height a strip as long as the cap. */
TEST_F(Packable, AreasAndSlacksPastTwoToThe31)
{
  const long big = 2000000000;
  const tables tb = build({{big, 1}, {big, 2}}, 0, 3, 2100000000, 1000, 2);
  EXPECT_GE(tb.closed[2], big);
  EXPECT_GE(tb.open[2], big);
  EXPECT_LE(tb.open[2], 2100000000);
  const wide sigma = 5000000000;
  const tables slack = build({{3, 2}}, sigma, 4, 2100000000, 1000, 2);
  for (long eps = 1; eps <= 4; eps++) {
    const wide empty = std::min<wide>(sigma / eps, 2100000000);
    EXPECT_GE(slack.open[static_cast<std::size_t>(eps - 1)], empty) << eps;
    EXPECT_GE(slack.closed[static_cast<std::size_t>(eps - 1)], empty) << eps;
  }
}

/* Faults of two rules of the open search, each of which lost the best
   packing here (the open length came out below the truth):
   - changing places: a rectangle placed earlier that sticks out on the
     left (starts before 0) was taken for a lower and shorter one that t
     could replace; but t there loses more of its area outside the strip;
   - the column at delta: a column left of the strip (delta < 0) was
     charged to the slack, though only the strip's columns count. */
TEST_F(Packable, TheOpenSearchKeepsPackingsThatStickOutOnTheLeft)
{
  struct fault {
    std::vector<rect> rs;
    long eps;
    wide sigma;
  } cases[] = {
      {{{2, 1}, {2, 2}, {3, 4}}, 6, 1},                // swap with a rectangle at -1
      {{{2, 1}, {3, 2}, {2, 6}}, 8, 5},                // idem
      {{{1, 6}, {4, 2}, {4, 3}, {5, 3}}, 7, 7},        // idem
      {{{4, 1}, {3, 3}, {1, 3}, {1, 5}}, 5, 3},        // a column left of the strip
      {{{5, 3}, {2, 1}, {4, 6}, {1, 2}}, 6, 2},        // idem
  };
  for (const fault &c : cases) {
    const tables tb = build(c.rs, c.sigma, c.eps, 1000, 1000000, 1000000);
    const truth t = packable(c.rs, c.eps, c.sigma);
    EXPECT_EQ(tb.open[static_cast<std::size_t>(c.eps - 1)], t.open) << show(c.rs, c.eps, c.sigma);
    EXPECT_EQ(tb.closed[static_cast<std::size_t>(c.eps - 1)], t.closed) << show(c.rs, c.eps, c.sigma);
  }
}

/* A closed strip is closed at one end only: a rectangle may run on past
   its other end, as a task runs on past the end of a stretch of a
   schedule into the next one.  The closed entries once counted only
   strips holding every rectangle used (the shut length), which is too
   short a bound for a stretch at the start or end of a schedule: these
   cases have a closed length above the shut one. */
TEST_F(Packable, AClosedStripMayEndInsideARectangle)
{
  struct worked {
    std::vector<rect> rs;
    long eps;
    wide sigma;
  } cases[] = {
      {{{5, 3}, {2, 1}, {4, 6}, {1, 2}}, 5, 2},
      {{{5, 3}, {2, 1}, {4, 6}, {1, 2}}, 9, 2},
      {{{1, 2}, {5, 4}, {3, 4}}, 8, 5},
  };
  for (const worked &c : cases) {
    const truth t = packable(c.rs, c.eps, c.sigma);
    EXPECT_GT(t.closed, t.shut) << show(c.rs, c.eps, c.sigma);
    for (long maxbacks : {-1L, 1000000L}) {
      const tables tb = build(c.rs, c.sigma, c.eps, 1000, maxbacks, 1000000);
      const std::size_t at = static_cast<std::size_t>(c.eps - 1);
      if (maxbacks < 0) {
        EXPECT_GE(tb.closed[at], t.closed) << show(c.rs, c.eps, c.sigma);
      } else {
        EXPECT_EQ(tb.closed[at], t.closed) << show(c.rs, c.eps, c.sigma);
      }
    }
  }
}


} // namespace

} // namespace packable_test
