/* covering.h: a covering array of few rows by local search (the foreign
 * resource covering).
 *
 * The rows are chosen from a pool of valid configurations that the Prolog
 * side enumerates (library(covering)); the pairs to cover are given as
 * (variable, value, variable, value).  The search keeps N rows and moves
 * one row at a time to a pool configuration that holds a pair no row
 * holds, taking the move that leaves the fewest pairs uncovered among a
 * few candidates, a worse one with a probability that falls as the run
 * goes on (simulated annealing).  Its random numbers come from a fixed
 * seed: the same calls give the same rows.
 *
 * The foreign predicates ($cover_begin/3, $cover_add/2, $cover_start/2,
 * $cover_run/3, $cover_rows/1, $cover_end/0 of module covering) are
 * declared by library(covering) and loaded through the entry function
 * vr_main_VRENV_covering.  Engine thread only.
 */
#ifndef TRELIX_COVERING_H
#define TRELIX_COVERING_H

#include "vostrel/vostrel_foreign.h"

/* The variables, the pairs (a flat list I, A, J, B, ... with I < J, the
   variables numbered from 1) and the most configurations the pool may
   hold.  1; -1 when a variable has more than 255 values, there are more
   than 4096 variables or the pairs' table would pass 2^28 entries; 0
   after raising an error. */
long cv_begin(long nvars, VR_term_ref pairs, long cap);
/* A configuration (the values of the variables in order) into the pool:
   the configurations in the pool after it, -1 when the pool is full (the
   configuration is not kept), 0 after raising an error. */
long cv_add(VR_term_ref config);
/* N rows to search with: those of the last search, less the rows that
   hold the fewest pairs alone, or else the first N of the pool (the pool's
   own first configurations repeated when it holds fewer).  The pairs no
   row holds then, or -1 after raising an error. */
long cv_start(long n);
/* At most Moves moves (fewer when no pair is left uncovered); the pairs
   no row holds after them. */
long cv_run(long moves, long temperature_permille);
/* The rows, each a list of values. */
VR_term_ref cv_rows(void);
void cv_end(void);
void cv_init(int when);
void cv_deinit(int when);

/* The resource's entry function (vostrel_foreign.h). */
extern "C" int vr_main_VRENV_covering(VR_MAINFUN_PARAMS *params);

#endif
