/* covering.h: a covering array of few rows (the foreign resource
 * covering): the counting behind rows built one at a time, and a local
 * search that makes a covering smaller.
 *
 * The pairs to cover are given as (variable, value, variable, value).
 * Rows built one at a time (library(covering)'s construction, driven by
 * the generator) ask which values of a variable form the most pairs not
 * covered yet with the values a row has so far, and mark a finished row's
 * pairs covered.  The local search keeps N rows, each a valid
 * configuration made of parts from the pool, and moves one row at a time
 * towards a pair no row holds, taking the move that leaves the fewest
 * pairs uncovered among a few candidates, a worse one with a probability
 * that falls as the run goes on (simulated annealing).  Random numbers
 * come from fixed seeds: the same calls give the same answers.
 *
 * The foreign predicates ($cover_begin/4 ... of module covering) are
 * declared by library(covering) and loaded through the entry function
 * vr_main_VRENV_covering.  Engine thread only.
 */
#ifndef TRELIX_COVERING_H
#define TRELIX_COVERING_H

#include "vostrel/vostrel_foreign.h"

/* What a call that cannot do what was asked answers, in place of a count
   (or of a list, as an integer): library(covering) fails on CV_FAILED and
   raises the error the others name, naming the predicate its user
   called.  Counts are never negative. */
constexpr long CV_FAILED = -1;            // as documented for each call
constexpr long CV_NOT_CONFIGURATION = -2; // not nvars integers, each a value of its variable's pairs
constexpr long CV_NO_PROBLEM = -3;        // no cover_begin since the last cover_end
constexpr long CV_BAD_LIST = -4;          // not a proper list of integers (open cells allowed in a row)
constexpr long CV_NO_SUCH_ROW = -5;       // a row number that is no row of the search
constexpr long CV_NO_ROWS = -6;           // no search has rows yet

/* The variables, the pairs (a flat list I, A, J, B, ... with I < J, the
   variables numbered from 1) and the most configurations the pool may
   hold.  1; CV_FAILED when a variable has more than 255 values, there
   are more than 4096 variables or the pairs' table would pass 2^28
   entries.  Every pair starts not covered. */
long cv_begin(long nvars, VR_term_ref pairs, long cap);
/* The components: links is a flat list of node numbers N1, M1, N2, M2,
   ..., each two nodes linked (the variables are nodes 1..nvars, other
   nodes any larger numbers); variables that no chain of links joins
   take their values independently.  The number of components;
   CV_FAILED once a configuration has been added. */
long cv_components(VR_term_ref links);
/* A configuration (the values of the variables in order) into the pool:
   the configurations in the pool after it, CV_FAILED when the pool is
   full (the configuration is not kept). */
long cv_add(VR_term_ref config);
/* N rows to search with: those of the last search, less the rows that
   hold the fewest pairs alone, or else the first N of the pool (the pool's
   own first configurations repeated when it holds fewer).  The pairs no
   row holds then, or CV_FAILED when there is nothing to search with;
   resource_error(memory) at once, the last search left as it was, when
   the heap cannot hold the N rows as a list. */
long cv_start(long n);
/* The search's rows are the configurations of the list Rows (of the
   pool or not): the pairs no row holds; CV_FAILED when the list is
   empty. */
long cv_set_rows(VR_term_ref rows);
/* At most Moves moves, and no more once they have compared Work cells
   and looked up Work pairs in all (Work 0: no such bound), fewer when no
   pair is left uncovered; the pairs no row holds after them.  A move's
   cost in Work grows with the component it changes; Moves and Work both
   count effort, not time, so the same calls give the same rows. */
long cv_run(long moves, long work, long temperature_permille);
/* The rows, each a list of values. */
VR_term_ref cv_rows(void);
/* The search's state, for repairs made with the solver: the pairs no row
   holds, at most Most of them, flat (I, A, J, B, ...); the pairs each row
   holds alone, a list; row R (from 1) put in the construction's place:
   the pairs every other row holds count as covered there (R = 0: those
   any row holds), so that cv_seed, cv_values, cv_next and cv_gain work
   towards what row R alone, or no row, holds; and row R replaced by a
   configuration (the pairs no row holds after).  cv_focus takes a row, 0
   or a list of rows: the pairs the other rows hold count as covered. */
VR_term_ref cv_uncovered(long most);
/* Per pair, in the order cv_begin was given them, the first of Rows (a
   list of configurations, from 1) that holds it; [] when some pair is in
   none of them. */
VR_term_ref cv_first_rows(VR_term_ref rows);
VR_term_ref cv_alone(void);
long cv_focus(VR_term_ref rows);
long cv_replace(long r, VR_term_ref config);
void cv_end(void);
/* 1 when config is a configuration of the problem's values, else 0. */
long cv_check(VR_term_ref config);

/* Rows built one at a time.  The pairs not covered yet. */
long cv_left(void);
VR_term_ref cv_open_pairs(long most);
/* A pair not covered yet, drawn at random: [I, A, J, B]; [] when none. */
VR_term_ref cv_seed(void);
/* Any pair, covered or not, drawn at random: [I, A, J, B]; [] when there
   is none. */
VR_term_ref cv_any_pair(void);
/* The values variable K (from 1) takes in the pairs, the ones that form
   the most pairs not covered yet with the integers of Row (a list of the
   variables' values so far, unbound where open) first, ties broken by the
   value's pairs not covered in all, then at random. */
VR_term_ref cv_values(long k, VR_term_ref row);
/* A row is begun (cv_row_begin) and then, at each step, cv_next(Row)
   names the open variable whose best value forms the most pairs not
   covered yet with the integers of Row (ties: the value with more such
   pairs in all, then at random), and gives its values in that order:
   [K, V1, V2, ...], or [] once every variable of Row is an integer.  Row
   may lose integers between calls (the builder backtracked). */
void cv_row_begin(void);
VR_term_ref cv_next(VR_term_ref row);
/* The pairs not covered yet that a complete Row holds; cv_take also
   marks them covered. */
long cv_gain(VR_term_ref row);
long cv_take(VR_term_ref row);
/* A random order of 1..N; resource_error(memory) at once, drawing
   nothing, when the heap cannot hold it as a list. */
VR_term_ref cv_shuffle(long n);

/* Independent of any problem: the largest set of the pairs (a flat list
   I, A, J, B, ...) that exclude each other two by two (no two of them can
   share a row, as a value of the one forms no valid pair with a value of
   the other), of more than floor pairs, found by an exact search within
   effort words of bit sets passed over: [Set, Proved, Work], Set the
   places of its pairs in the list (from 1, ascending), [] when none of
   more than floor is found; Proved 1 when the search ended (no larger set
   exists), 0 when the effort ran out first.  resource_error(memory) when
   the values squared plus the pairs squared pass 2^31 (the bits of its
   two matrices). */
VR_term_ref cv_clique(VR_term_ref pairs, long floor, long effort);

void cv_init(int when);
void cv_deinit(int when);

/* The resource's entry function (vostrel_foreign.h). */
extern "C" int vr_main_VRENV_covering(VR_MAINFUN_PARAMS *params);

/* Every call but cv_begin, cv_end and cv_row_begin answers
   CV_NO_PROBLEM when no problem is open; a list or row that is not one,
   CV_BAD_LIST or CV_NOT_CONFIGURATION. */

#endif
