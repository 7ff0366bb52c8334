/* packable.h: the rectangles of the packable-length tables.
 *
 * An lhs is one rectangle {l, h, s}: a length, a height, and a task index
 * (or a count) beside them.  The slack filtering of the discrete-resource
 * engine (slack.cpp) sorts its tables of tasks and free profile steps as
 * lhs records.
 */
#ifndef TRELIX_CLPFD_PACKABLE_H
#define TRELIX_CLPFD_PACKABLE_H

struct lhs {
  long l, h, s;
};

#endif
