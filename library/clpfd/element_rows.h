/* element_rows.h: the global constraint element_rows/2, many element
 * constraints with constant values over the rows of one matrix.
 *
 * element_rows(Columns, Rows): Columns is a list of N columns of R cells
 * each (integers or domain variables); every I-Ks of Rows names a row: I
 * (an integer or domain variable) is a row number from 1 to R in which the
 * cell of column C holds V, for every C=V of Ks.  I is kept to the rows
 * whose cells can still hold all of Ks' values (domain consistency, as
 * element/3 with a constant value keeps its index); once I is fixed, the
 * cells take the values.  The generator's pair constraints are one
 * instance: a row for every valid pair, Ks the two columns and values.
 *
 * One instance replaces an element/3 per column and row: the block holds
 * a reference per cell and per index, not one per cell of every element,
 * and one daemon per variable, not one per element constraint that reads
 * a cell, so a cell's change reaches exactly the rows that wanted another
 * value there.
 *
 * State element_rows(Cells, Indices, Spec, R, N, Handle, Stamp): Cells the
 * X-Attribute pairs of the cells, column by column; Indices the
 * I-Attribute pairs; Spec, per index, the number M of its columns, then M
 * pairs of a column number (from 1) and a value, all integers.  Cells,
 * Indices and Spec are read at posting and then replaced by [].
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_element_rows/3, and the daemons on the cells and indices.
 */
#ifndef TRELIX_CLPFD_ELEMENT_ROWS_H
#define TRELIX_CLPFD_ELEMENT_ROWS_H

#include "fd_state.h"

void prolog_fd_element_rows_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state,
                                           VR_term_ref actions);

/* Notes the changed cell, or the index that became fixed, for the next
   run and enqueues the constraint (attr_ref: the variable's attribute
   reference within the block). */
void element_rows_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);

/* Masks mode, the search's steps: $fd_rows_next(Handle, T, X, Row) gives
   the index to choose next as labeling's ff would (T its number from 1, X
   its variable, Row its lowest row), T = 0 when every index is fixed;
   $fd_rows_exclude(Handle, T, Row, Left) takes Row from index T's rows,
   fails when none would be left, and gives the one row left, else 0. */
void prolog_fd_rows_next_vrenv_multi_vr(VREnv *env, VR_term_ref handle, VR_term_ref index, VR_term_ref var,
                                        VR_term_ref row);
long prolog_fd_rows_exclude_vrenv_multi_vr(VREnv *env, VR_term_ref handle, long index, long row);

#endif
