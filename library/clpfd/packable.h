/* packable.h: packable-length tables.
 *
 * A set of rectangles (tasks of fixed length l and height h) and a free
 * area sigma (the slack) are given.  For a strip of height eps, the
 * packable length is the greatest length len such that the rectangles,
 * stacked cumulatively (at every column the heights of the rectangles
 * there add up to at most eps), fill the strip [0, len) x [0, eps)
 * leaving at most sigma cells of it empty.  Closed: the strip is closed
 * at one end, no rectangle starts before column 0, but a rectangle may run
 * on past len (a strip closed at its right end is the mirror image and
 * has the same length).  Open: a rectangle may stick out of the strip at
 * either end (only its part inside counts).  Both lengths are downward
 * closed: cutting a filled strip short leaves a filled strip.  The
 * closed length is what a stretch of a schedule that no task crosses on
 * one side can be filled to (its other side is another stretch, which a
 * task may well cross); it also bounds a stretch closed on both sides.
 *
 * fd_lh_init fills one row of two tables, `lh_table` (open) and
 * `lch_table` (closed): for each height 1..bbheight a fast upper bound
 * (lh_eval), replaced, within a budget, by the exact value found by a
 * branch and bound (clh1).  Every entry is an upper bound of the packable
 * length among the lengths up to bblength (entries are capped at
 * bblength): a caller may only conclude that a stretch of that height
 * longer than the entry cannot be filled.  The exact search's result
 * equals the true value when its budget suffices.
 *
 * Layout: rows of bbheight entries; the entry for row r and height eps is
 * at index r * bbheight + eps - 1; row r belongs to the slack sigma0 + r.
 *
 * Sizes and sums: lengths and heights are positive 32-bit values; areas,
 * slacks and sums of lengths are formed in 64 bits; an entry fits 32 bits
 * since it is at most bblength.  The work of one fd_lh_init call is
 * bounded (LH_WORK_LIMIT); past it the remaining heights get the plain
 * area bound.
 *
 * Callers: cumulative (cumulative.cpp) builds one row when its global
 * option is on and answers the engine's lh_method from it; the slack
 * filtering of the engine reads lengths through that callback.
 */
#ifndef TRELIX_CLPFD_PACKABLE_H
#define TRELIX_CLPFD_PACKABLE_H

#include <cstdint>

#include "fd_state.h"

/* One rectangle.  In the callers' arrays s is free (the caller's own
   number); inside lh_eval's items it is the shortened flag. */
struct lhs {
  long l;
  long h;
  long s;
};
static_assert(sizeof(lhs) == 12);

/* A bound on the total work of one fd_lh_init call (about one unit per
   rectangle visited).  Past it the exact search stops and the remaining
   heights get (sigma + the area of the rectangles not higher than eps) /
   eps. */
constexpr std::int64_t LH_WORK_LIMIT = 2000000;

/* Fills row `row` of both tables (see above): sorts lhs[0..ntask) by
   decreasing h, ties by decreasing l; for eps = 1..bbheight stores the
   lh_eval bounds and, when maxbacks >= 0, replaces them by clh1 (budget
   maxbacks backtracks per height and table) until maxfails consecutive
   heights of a table ran out of budget.  The rows below `row` must be
   filled (they raise the exact search's lower bound).  nrows is not
   read.  Nothing is done when bbheight <= 0. */
void fd_lh_init(VREnv *env, worker *w, std::int64_t sigma0, int row, int nrows, long bblength, long bbheight,
                int ntask, lhs *lhs_array, long *lh_table, long *lch_table, long maxbacks, long maxfails);

/* The fast bounds for height eps and slack sigma: out[0] open, out[1]
   closed.  lhs sorted as fd_lh_init sorts it; s the index of a rectangle
   to leave out, -1 none; lh_row the open row being filled, whose entries
   for the heights below eps are final. */
void lh_eval(VREnv *env, worker *w, long eps, std::int64_t sigma, int s, int ntask, const lhs *lhs_array,
             const long *lh_row, std::int64_t out[2]);

/* The exact packable length of height eps (closed or open) by branch and
   bound, for the row `row` of the tables (lh_table and lch_table are the
   tables' bases; the row's entries for the heights below eps are final,
   those for eps hold the bounds to improve, and in the open search the
   closed entry for eps is already final).  *budget is decremented per
   backtrack; when it falls below 0 the search stops and the current
   entry is returned.  enable: 1 the chain closure, 2 the hole and window
   rules (fd_lh_init passes 3).  lhs sorted as fd_lh_init sorts it. */
long clh1(VREnv *env, long eps, std::int64_t sigma, long *budget, int ntask, const lhs *lhs_array,
          const long *lh_table, const long *lch_table, int row, long bbheight, int closed, int enable, worker *w);

/* The least slack x in low..up whose packable length reaches len, by
   bisection (packable lengths never shrink as the slack grows): low when
   low already reaches it, none when low > up or not even up does.
   length(x) answers the packable length for slack x. */
template <typename Length>
std::int64_t packable_minloss(Length length, std::int64_t len, std::int64_t low, std::int64_t up, std::int64_t none)
{
  if (low > up)
    return none;
  if (length(low) >= len)
    return low;
  if (length(up) < len)
    return none;
  /* length(lo) < len <= length(hi) */
  std::int64_t lo = low, hi = up;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (length(mid) >= len)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

#endif
