/* bool.cpp: the Boolean connective constraint bool/4 (see bool.h).
 *
 * The decision is a table of 216 entries indexed by the operator and the
 * states of X, Y and Z (0, 1, or 2 for undecided):
 *     e = ((Op * 3 + sx) * 3 + sy) * 3 + sz.
 * An entry fixes some undecided arguments and gives the run's outcome
 * (entailed, suspended or failed).  With no two undecided arguments the
 * same variable, each entry is the complete propagation of Z = Op(X, Y)
 * over {0, 1}: the values common to all solutions are fixed, and the
 * outcome is entailment when every remaining assignment is a solution.
 * Those entries stay sound when arguments are aliased, but miss what the
 * aliasing implies; the entries that can gain from it carry a list of
 * alias tests (X and Y the same unbound variable, and so on), tried in
 * order, the first that holds deciding.  A fix that gives one variable two
 * values (aliased arguments fixed differently) fails when the second cache
 * is written back.
 *
 * Values outside 0..1 would select a wrong entry: the wrapper restricts
 * every argument to 0..1 before posting, and a run still reading another
 * integer fails rather than index the table.
 */
#include "bool.h"

#include "difference.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "globals.h"
#include "invariants.h"
#include "item_kinds.h"
#include "post_results.h"
#include "propagation.h"
#include "telling.h"

namespace {

constexpr signed char __ = -1; /* leave the argument alone */

enum alias_pair : unsigned char { XY, XZ, YZ };

struct bool_outcome {
  signed char fix[3]; /* X, Y, Z: the value to fix, or __ */
  signed char code; /* an fd_run_outcome */
};

struct bool_entry {
  bool_outcome out;
  unsigned char alias; /* 0, or 1 + the index of its tests in alias_tests */
};

struct alias_test {
  alias_pair pair;
  bool_outcome out;
};

struct alias_list {
  unsigned char count;
  alias_test tests[3];
};

/* Indexed as the comment above says; the rows read X Y Z states. */
constexpr bool_entry bool_table[216] = {
    /* Op 0: Z = X and Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 ? ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* ? 1 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? 0 */ {{{__, __, __}, FD_RUN_GO_ON}, 1},
    /* ? ? 1 */ {{{ 1,  1, __}, FD_RUN_EXIT}, 0},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* Op 1: Z = X and not Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 ? ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 2},
    /* ? 0 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* ? ? 0 */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? 1 */ {{{ 1,  0, __}, FD_RUN_EXIT}, 0},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 3},
    /* Op 2: Z = not (X and Y) */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 ? 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 4},
    /* ? 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* ? 1 0 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 5},
    /* ? ? 0 */ {{{ 1,  1, __}, FD_RUN_EXIT}, 0},
    /* ? ? 1 */ {{{__, __, __}, FD_RUN_GO_ON}, 6},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 7},
    /* Op 3: Z = X or Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 ? 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* ? 0 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* ? ? 0 */ {{{ 0,  0, __}, FD_RUN_EXIT}, 0},
    /* ? ? 1 */ {{{__, __, __}, FD_RUN_GO_ON}, 8},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* Op 4: Z = X or not Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 9},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 ? 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* ? 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* ? 1 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? 0 */ {{{ 0,  1, __}, FD_RUN_EXIT}, 0},
    /* ? ? 1 */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 10},
    /* Op 5: Z = not (X or Y) */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 11},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 ? ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* ? 0 0 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 12},
    /* ? 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* ? 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* ? ? 0 */ {{{__, __, __}, FD_RUN_GO_ON}, 13},
    /* ? ? 1 */ {{{ 0,  0, __}, FD_RUN_EXIT}, 0},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 14},
    /* Op 6: Z = X xor Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 15},
    /* ? 0 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? 1 0 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 16},
    /* ? ? 0 */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? 1 */ {{{__, __, __}, FD_RUN_GO_ON}, 17},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 18},
    /* Op 7: Z = X equivalent to Y */
    /* 0 0 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 0 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 0 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 0 1 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 0 1 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 0 1 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 0 ? 0 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 0 ? 1 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 0 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 19},
    /* 1 0 0 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 0 1 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 0 ? */ {{{__, __,  0}, FD_RUN_EXIT}, 0},
    /* 1 1 0 */ {{{__, __, __}, FD_RUN_FAIL}, 0},
    /* 1 1 1 */ {{{__, __, __}, FD_RUN_EXIT}, 0},
    /* 1 1 ? */ {{{__, __,  1}, FD_RUN_EXIT}, 0},
    /* 1 ? 0 */ {{{__,  0, __}, FD_RUN_EXIT}, 0},
    /* 1 ? 1 */ {{{__,  1, __}, FD_RUN_EXIT}, 0},
    /* 1 ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? 0 0 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 1 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 0 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 20},
    /* ? 1 0 */ {{{ 0, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 1 */ {{{ 1, __, __}, FD_RUN_EXIT}, 0},
    /* ? 1 ? */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? 0 */ {{{__, __, __}, FD_RUN_GO_ON}, 21},
    /* ? ? 1 */ {{{__, __, __}, FD_RUN_GO_ON}, 0},
    /* ? ? ? */ {{{__, __, __}, FD_RUN_GO_ON}, 22},
};

/* The tests of the entries whose alias field is not 0; when none holds
   the code is 0 and nothing is fixed. */
constexpr alias_list alias_tests[] = {
    /* 1 */ {1, {{XY, {{ 0, __, __}, FD_RUN_EXIT}}}},
    /* 2 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 3 */ {2, {{XY, {{__, __,  0}, FD_RUN_EXIT}}, {YZ, {{ 0,  0, __}, FD_RUN_EXIT}}}},
    /* 4 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 5 */ {1, {{XZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 6 */ {1, {{XY, {{ 0, __, __}, FD_RUN_EXIT}}}},
    /* 7 */ {2, {{XZ, {{ 1,  0, __}, FD_RUN_EXIT}}, {YZ, {{ 0,  1, __}, FD_RUN_EXIT}}}},
    /* 8 */ {1, {{XY, {{ 1, __, __}, FD_RUN_EXIT}}}},
    /* 9 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 10 */ {2, {{XY, {{__, __,  1}, FD_RUN_EXIT}}, {YZ, {{ 1,  1, __}, FD_RUN_EXIT}}}},
    /* 11 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 12 */ {1, {{XZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 13 */ {1, {{XY, {{ 1, __, __}, FD_RUN_EXIT}}}},
    /* 14 */ {2, {{XZ, {{ 0,  1, __}, FD_RUN_EXIT}}, {YZ, {{ 1,  0, __}, FD_RUN_EXIT}}}},
    /* 15 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 16 */ {1, {{XZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 17 */ {1, {{XY, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 18 */ {3, {{XY, {{__, __,  0}, FD_RUN_EXIT}}, {XZ, {{__,  0, __}, FD_RUN_EXIT}}, {YZ, {{ 0, __, __}, FD_RUN_EXIT}}}},
    /* 19 */ {1, {{YZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 20 */ {1, {{XZ, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 21 */ {1, {{XY, {{__, __, __}, FD_RUN_FAIL}}}},
    /* 22 */ {3, {{XY, {{__, __,  1}, FD_RUN_EXIT}}, {XZ, {{__,  1, __}, FD_RUN_EXIT}}, {YZ, {{ 1, __, __}, FD_RUN_EXIT}}}},
};

constexpr int alias_count = sizeof alias_tests / sizeof alias_tests[0];
static_assert(sizeof bool_table / sizeof bool_table[0] == 216);

/* The entries' alias fields name existing tests, in order of appearance. */
constexpr bool alias_fields_ok()
{
  int next = 1;
  for (const bool_entry &e : bool_table)
    if (e.alias != 0) {
      if (e.alias != next)
        return false;
      next++;
    }
  return next == alias_count + 1;
}
static_assert(alias_fields_ok());

/* Every fix is of an undecided argument, so that a run tells only open
   variables. */
constexpr bool fixes_open_only()
{
  for (int e = 0; e < 216; e++) {
    const int st[3] = {e / 9 % 3, e / 3 % 3, e % 3};
    const bool_entry &b = bool_table[e];
    for (int i = 0; i < 3; i++) {
      if (b.out.fix[i] != __ && st[i] != 2)
        return false;
      if (b.alias != 0)
        for (int k = 0; k < alias_tests[b.alias - 1].count; k++)
          if (alias_tests[b.alias - 1].tests[k].out.fix[i] != __ && st[i] != 2)
            return false;
    }
  }
  return true;
}
static_assert(fixes_open_only());

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }

/* 0 or 1 for a bound argument, 2 for an unbound one, -1 for any other
   integer (which the wrapper never lets through). */
int arg_state(const dvar *dv)
{
  const TAGGED t = deref(dv->var_ref->term);
  if (IsVar(t))
    return 2;
  if (t == MakeSmall_checked(0))
    return 0;
  if (t == MakeSmall_checked(1))
    return 1;
  return -1;
}

/* Whether the pair's two arguments, dereferenced in t, are one unbound
   variable. */
bool aliased(const TAGGED t[3], alias_pair pair)
{
  const TAGGED x = t[pair == YZ ? 1 : 0], y = t[pair == XY ? 1 : 2];
  return IsVar(x) && x == y;
}

/* The outcome for the states s (none -1) and the arguments t,
   dereferenced. */
[[gnu::always_inline]] inline bool_outcome decide(long op, const int s[3], const TAGGED t[3])
{
  if (op < 0 || op > 7)
    return {{__, __, __}, FD_RUN_GO_ON};
  const bool_entry &e = bool_table[((op * 3 + s[0]) * 3 + s[1]) * 3 + s[2]];
  if (e.alias == 0)
    return e.out;
  const alias_list &list = alias_tests[e.alias - 1];
  for (int i = 0; i < list.count; i++)
    if (aliased(t, list.tests[i].pair))
      return list.tests[i].out;
  return {{__, __, __}, FD_RUN_GO_ON};
}

/* Whether s has the shape bool/4's front end gives it: bool(X-XA, Y-YA,
   Z-ZA, Op, Handle, Stamp) with Op one of the table's eight. */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 6)
    return false;
  for (int i = 1; i <= 3; i++)
    if (!fd_is_pair(fd, arg(s, i)))
      return false;
  const TAGGED op = deref(arg(s, 4));
  return IsSmall(op) && GetSmall(op) >= 0 && GetSmall(op) <= 7;
}

} // namespace

void prolog_fd_bool_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  w->term[2] = atom_nil;
  TAGGED handle;
  int committed;
  const TAGGED s = fd_static_output_state(w, &handle, &committed);
  w->fli_stack_start[new_state].term = s;
  if (!proper_state(env, s)) {
    fd_refuse_state(env, s);
    return;
  }
  VR_globref refs = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(6);
  dvar dv[3];
  int st[3];
  TAGGED t[3];
  bool proper = true;
  for (int i = 0; i < 3; i++) {
    fd_get_var_and_attr(deref(arg(s, i + 1)), refs + 2 * i);
    dvar_init(&dv[i], refs + 2 * i, refs + 2 * i + 1);
    st[i] = arg_state(&dv[i]);
    t[i] = deref(dv[i].var_ref->term);
    proper = proper && st[i] >= 0;
  }
  const TAGGED op = deref(arg(s, 4));
  fd_run_outcome code = FD_RUN_FAIL;
  if (proper && IsSmall(op)) {
    const bool_outcome out = decide(GetSmall(op), st, t);
    code = static_cast<fd_run_outcome>(out.code);
    /* Every fix before the first write-back, which may collect the heap. */
    for (int i = 0; i < 3; i++)
      if (out.fix[i] != __) {
        const TAGGED v = MakeSmall_checked(out.fix[i]);
        dvar_fix_interval_t(&dv[i], v, v);
      }
    for (int i = 0; i < 3; i++)
      dvar_pruning_settle(env, w, &dv[i]);
    for (int i = 0; i < 3; i++)
      dvar_export_changed(env, w, &dv[i]);
  }
  dvar_export_done(env, w, actions, code);
  env->dispatch_API_VOSTREL_H->pVR_free_globrefs(refs);
}

/* ---- The compact item ---- */

namespace {

/* The item's arguments (item_kinds.h): X, Y, the status mutable, Ent, Z
   and the operator; the rest hold 0. */
enum : int { B_X = 1, B_Y = 2, B_Z = 5, B_OP = 6 };
static_assert(FD_ITEM_STATUS == 3 && FD_ITEM_ENT == 4);
constexpr int arg_of[3] = {B_X, B_Y, B_Z};


/* The state of argument t (dereferenced) of an item: 0 or 1 when fixed,
   2 when open, -1 for any other integer (the posting lets none through).
   A variable's domain is read from its dom words, its attribute left in
   *attr and its DomMutable in *dm (as fd_item_var_dom leaves them): it
   may be one value before the binding that follows. */
[[gnu::always_inline]] inline int item_state(const fd_state *fd, TAGGED t, TAGGED *attr, TAGGED *dm)
{
  if (!IsVar(t))
    return t == MakeSmall_checked(0) ? 0 : t == MakeSmall_checked(1) ? 1 : -1;
  const TAGGED *dom = fd_item_var_dom(fd, t, attr, dm);
  const TAGGED lo = fd_deref_word(dom[FD_DOM_MIN]);
  if (lo != fd_deref_word(dom[FD_DOM_MAX]))
    return 2;
  return lo == MakeSmall_checked(0) ? 0 : lo == MakeSmall_checked(1) ? 1 : -1;
}

/* Tells the open 0/1 variable t (attribute attr, DomMutable dm or 0) the
   value v, and wakes what the change concerns but the item in register
   0.  Both values are left, so v is the other one's removal. */
[[gnu::always_inline]] inline void tell(VREnv *env, worker *w, TAGGED t, TAGGED attr, TAGGED dm, int v)
{
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = t;
  fd_told_own(env, w,
              dm != 0 ? fd_tell_without_in(env, w, dm, MakeSmall_checked(1 - v))
                      : fd_tell_value(env, w, MakeSmall_checked(v)));
}

/* Fixes argument i of the item in register 0 to v after an earlier tell:
   true when it holds v already or is told it, false when it holds the
   other value (aliased arguments fixed differently).  A tell may
   collect: every read is made afresh. */
bool fix_arg(VREnv *env, worker *w, const fd_state *fd, int i, int v)
{
  const TAGGED t = deref(arg(deref(w->term[0]), arg_of[i]));
  TAGGED attr = 0, dm = 0;
  const int s = item_state(fd, t, &attr, &dm);
  if (s != 2)
    return s == v;
  tell(env, w, t, attr, dm, v);
  return true;
}

/* The end of a run that succeeded, entailed or not: fd_queue0_run_result's
   work, in line where the status holds no running or queued bit (the loop
   marks a queue-0 item's run in its context, and a queued item by its
   slot), as it mostly does: then only an entailment has anything to do,
   its Ent (a word of the item, which no local cell names) bound. */
[[gnu::always_inline]] inline ix_result run_ends(VREnv *env, worker *w, fd_state *fd, bool entailed)
{
  const TAGGED item = fd_deref_word(w->term[0]);
  const TAGGED s = fd_mutable_value(arg(item, FD_ITEM_STATUS));
  if (GetSmall(s) & (FD_STATUS_RUNNING | FD_STATUS_QUEUED))
    return fd_queue0_run_result(env, w, entailed ? 1 : 0);
  if (!entailed)
    return IX_SUCCEEDED;
  fd->entailments++;
  const TAGGED ent = deref(arg(item, FD_ITEM_ENT));
  if (IsVar(ent)) {
    TAGGED *cell = TagToRef(ent);
    *cell = MakeSmall_checked(1);
    if (cell < w->global_uncond)
      fd_trail_push(env, w, ent);
  }
  return IX_SUCCEEDED;
}

/* An argument the item takes: 0, 1, or a domain variable kept to 0..1. */
bool boolean_arg(VREnv *env, const worker *w, TAGGED t)
{
  if (!IsVar(t))
    return t == MakeSmall_checked(0) || t == MakeSmall_checked(1);
  const TAGGED attr = fd_var_attribute(env, w, t);
  if (attr == 0)
    return false;
  const TAGGED *dom = TagToSTR(fd_attribute_dom(attr));
  const TAGGED lo = deref(dom[FD_DOM_MIN]), hi = deref(dom[FD_DOM_MAX]);
  return IsSmall(lo) && IsSmall(hi) && GetSmall(lo) >= 0 && GetSmall(hi) <= 1;
}

} // namespace

long prolog_fd_post_bool_vrenv_multi_vr(VREnv *env, VR_term_ref op_, VR_term_ref x, VR_term_ref y, VR_term_ref z)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  const VR_term_ref args[3] = {x, y, z};
  const TAGGED op = deref(w->fli_stack_start[op_].term);
  if (!IsSmall(op) || GetSmall(op) < 0 || GetSmall(op) > 7)
    return FD_POST_NOT_BOOLEAN;
  for (const VR_term_ref r : args)
    if (!boolean_arg(env, w, deref(w->fli_stack_start[r].term)))
      return FD_POST_NOT_BOOLEAN;
  /* The item and a link a variable (each may copy a $fdlists/7 term). */
  fd_heap_room(env, w, 15 + 3 * 11 + 128);
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 15;
  fd_queue0_item_head(h, fd_functor_bool_item);
  for (int i = 0; i < 3; i++)
    h[3 + arg_of[i]] = deref(w->fli_stack_start[args[i]].term);
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[3 + B_OP] = op;
  for (int i = 3 + B_OP + 1; i < 15; i++)
    h[i] = MakeSmall_checked(0);
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_bool_arity(fd_item_arity(item)));
  /* Into each variable's minmax list: a 0/1 variable's bounds move only
     as it is fixed, and a unification of two of the item's variables
     wakes it too, so that the alias tests are read at once.  A variable
     twice is linked twice, as the links are counted. */
  for (int i = 0; i < 3; i++) {
    const TAGGED t = h[3 + arg_of[i]];
    if (IsVar(t))
      fd_link_element(env, w, TagToSTR(fd_last_attribute(fd_var_attribute(env, w, t)))[FD_ATTR_LISTS],
                      FD_LISTS_MINMAX, item);
  }
  /* The first run, which every constraint has. */
  fd_queue0_first_run(env, w, item);
  return FD_POST_QUEUED;
}

ix_result fd_run_bool(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  const TAGGED item = deref(w->term[0]);
  INVARIANT(fd_is_bool_arity(fd_item_arity(item)));
  int st[3];
  TAGGED t[3], attr[3], dm[3];
  for (int i = 0; i < 3; i++) {
    t[i] = deref(arg(item, arg_of[i]));
    st[i] = item_state(fd, t[i], &attr[i], &dm[i]);
    if (st[i] < 0)
      return fd_queue0_run_result(env, w, -1);
  }
  const bool_outcome out = decide(GetSmall(deref(arg(item, B_OP))), st, t);
  if (out.code == FD_RUN_FAIL)
    return fd_queue0_run_result(env, w, -1);
  /* The first fix from what was read (its argument is open: the table
     fixes only those); a later one after a tell, afresh. */
  bool told = false;
  for (int i = 0; i < 3; i++) {
    if (out.fix[i] == __)
      continue;
    if (!told) {
      tell(env, w, t[i], attr[i], dm[i], out.fix[i]);
      told = true;
    } else if (!fix_arg(env, w, fd, i, out.fix[i])) {
      return fd_queue0_run_result(env, w, -1);
    }
  }
  return run_ends(env, w, fd, out.code == FD_RUN_EXIT);
}
