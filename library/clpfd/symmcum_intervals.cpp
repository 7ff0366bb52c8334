/* symmcum_intervals.cpp: the energy reasoning of cumulatives over the
 * targets' windows, run with task_intervals(true) whenever the run's queue
 * has run empty (see symmcum.h).
 *
 * Not built yet: the option is parsed and kept in the flags, and this
 * entry point, called from the run's loop in symmcum.cpp, reasons about
 * nothing and adds nothing to the queue.  The block keeps the fields the
 * reasoning will use (sum_max_length_inter ... hcontribution), null until
 * then.
 *
 * Callers: symmcum.cpp.
 */
#include "symmcum.h"

bool symmcum_task_intervals(symmcum_data *)
{
  return true;
}
