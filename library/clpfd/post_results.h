/* post_results.h: the answers of the native postings by name.
 *
 * The list is library/clpfd/post_results.pl, whose names the Prolog
 * callers test the answers against; the build writes it out as the X-macro
 * list post_results.def, one POST_RESULT(NAME, number) per answer, so that
 * a native and its caller take the numbers from one place.
 */
#ifndef TRELIX_CLPFD_POST_RESULTS_H
#define TRELIX_CLPFD_POST_RESULTS_H

enum fd_post_result : long {
#define POST_RESULT(name, number) FD_POST_##name = number,
#include "post_results.def"
#undef POST_RESULT
};

/* The foreign interface's fallback forms succeed on the answer 0 and hand
   any other to their predicate. */
static_assert(FD_POST_DONE == 0, "done is the answer a fallback form succeeds on");

#endif
