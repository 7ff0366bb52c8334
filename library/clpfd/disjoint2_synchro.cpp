/* disjoint2_synchro.cpp: the synchronisation of tasks made of unit parts
 * for disjoint2 (synchronization(true) without margins; see disjoint2.h).
 *
 * The structure looked for: one dimension (the assignment dimension,
 * adim) in which every rectangle has length 1 and the origins span a
 * small range, so that its values act as machines or slots; the other is
 * the time dimension (tdim).  Rectangles whose time origin and time length
 * are the very same variables (the same term, or the same integer) form a
 * task of several parts: they run at the same time, so their slots must
 * be pairwise different.  For each such task the time is swept upwards and
 * downwards: at every date, the slots surely taken by a fixed part of
 * another task that surely runs then are hidden, and a bipartite matching
 * of the task's parts to the remaining slots of their domains says whether
 * the task can start then.  The earliest and the latest such date bound
 * the task's time origin.
 *
 * The matching is repaired as the sweep goes: a part whose slot is hidden
 * rejoins the list of unmatched parts, the slots of the last complete
 * matching are tried first (hints), and after a search that failed its
 * tree is kept: until a slot that the search met as hidden is freed,
 * nothing can succeed (the parts it reached still lack a slot), and when
 * one is freed, the path to it in the tree is an augmenting path.
 *
 * Tasks are grouped at the first run after a change of the active items
 * (or backtracking): the items are sorted by the words of their time
 * origin and length variables, so identical ones become neighbours.  A
 * unification of two time variables later is seen through the depth of
 * the variable's attribute forwarding chain, which then grows: the depths
 * are kept per task head and a change regroups.  The frame keeps only
 * item numbers and small counts between runs.
 *
 * Arithmetic: dates and slots are 64-bit (a window on a circle is shifted
 * by a period); the slot arrays are sized by the slot range, which the
 * first run bounds (5n + 10) and which only shrinks later.
 *
 * Callers: the entry and the propagation loop of disjoint2.cpp; the
 * destructor frees the frame.
 */
#include "disjoint2.h"

#include <algorithm>
#include <cstring>

#include "fd_attribute.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "initial_atoms.h"

using std::int64_t;

/* The matching of one task's parts to its slots, and the events of its
   sweeps; present only during wake_sweep_synchro.  Parts are numbered
   1..nb_part_cur, slots 1..nb_resource_cur (slot j is the value
   min_resource_cur + j - 1); 0 means none. */
struct matching_frame {
  int *assign;         /* per part, its item */
  char *hidden;        /* per slot, 1 while another task surely occupies it */
  int *rmate;          /* per part, its slot */
  int *ymate;          /* per slot, its part */
  char *mark;          /* per slot, 1 reached through a matched part, 2 reached but hidden */
  int *father;         /* per slot, the part it was reached from */
  int first_free_var;  /* the unmatched parts (or parts whose slot is hidden) */
  int *next_free_var, *prev_free_var;
  int *queue_of_nodes; /* the search queue of parts */
  int *sort_event;     /* event numbers being sorted */
  int *type_event1;    /* increasing sweep: 0 the slot becomes occupied, 1 free */
  int64_t *date_event1;
  int *ress_event1;
  int *type_event2; /* decreasing sweep */
  int64_t *date_event2;
  int *ress_event2;
  int *count_forbid; /* per slot, how many other tasks occupy it now */
};

struct synchro_frame {
  int adim, tdim;
  long min_resource, max_resource;
  int nb_resource;
  int max_nb_part;
  long min_resource_cur, max_resource_cur;
  int nb_resource_cur, nb_part_cur;
  int *ori_depth, *len_depth; /* per task head, -1 for a fixed variable */
  int *sort_task;
  int first_task;
  int *next_task;
  int *last_part, *next_part;
  long *hint; /* per part, its slot value in the task's last complete matching */
  int result_of_previous_call; /* -1 reset, 1 complete matching, 0 failed */
  int forest_is_valid;
  int have_a_source;
  int have_a_root;
  int nactive;
  matching_frame *matching_table;
};

namespace {

/* Global references of an item (see disjoint2.cpp): 8i + 4d + 0/1 the
   origin's attribute and variable, + 2/3 the length's. */
constexpr int REFS_PER_ITEM = 8;

/* The most slots the first run accepts for n items. */
inline int64_t slot_limit(int64_t n) { return 5 * n + 10; }

inline VR_globref item_ref(const disjoint2_data *d, int i, int k, int which)
{
  return d->refbase + REFS_PER_ITEM * i + 4 * k + which;
}

/* The dereferenced word of a variable of item i: its time origin
   (which 1) or time length (which 3). */
inline TAGGED var_word(const disjoint2_data *d, int i, int k, int which) { return deref(item_ref(d, i, k, which)->term); }

/* How many times the attribute of a variable has been forwarded to
   another's (one per unification with another domain variable); -1 when
   the variable is fixed. */
int unification_depth(const disjoint2_data *d, int i, int k, int which)
{
  if (!IsVar(var_word(d, i, k, which)))
    return -1;
  TAGGED attr = deref(item_ref(d, i, k, which - 1)->term);
  int depth = 0;
  for (;;) {
    const TAGGED dom = fd_mutable_value(TagToSTR(attr)[FD_ATTR_DOM]);
    if (!IsStructure(dom) || *TagToSTR(dom) != fd_functor_v4) {
      if (IsStructure(dom) && deref(TagToSTR(dom)[FD_DOM_SIZE]) == MakeSmall_checked(1))
        return -1;
      return depth;
    }
    depth++;
    attr = dom;
  }
}

inline int ori_unification_depth(const disjoint2_data *d, int i, int tdim) { return unification_depth(d, i, tdim, 1); }
inline int len_unification_depth(const disjoint2_data *d, int i, int tdim) { return unification_depth(d, i, tdim, 3); }

inline bool same_origins(const disjoint2_data *d, int a, int b, int tdim)
{
  return var_word(d, a, tdim, 1) == var_word(d, b, tdim, 1);
}
inline bool same_lengths(const disjoint2_data *d, int a, int b, int tdim)
{
  return var_word(d, a, tdim, 3) == var_word(d, b, tdim, 3);
}

/* Whether value lies in item i's origin domain in dimension k (a settled
   item: its fixed origin). */
bool isindom_origin(disjoint2_data *d, int i, int k, int64_t value)
{
  if (d2_target(d, i))
    return value >= d2_min(d, k, i) && value <= d2_max(d, k, i) && d2_contains(&d->origin[k][i], static_cast<long>(value));
  return value == d2_min(d, k, i);
}

/* The least value of item i's origin domain in dimension k above value;
   value + 1 when there is none (which lies above the maximum). */
int64_t nextval_origin(disjoint2_data *d, int i, int k, int64_t value)
{
  if (d2_target(d, i)) {
    if (value >= d2_max(d, k, i))
      return value + 1;
    const long next = dvar_successor_l(&d->origin[k][i], static_cast<long>(std::max<int64_t>(value, -2147483647)));
    return next == 2147483647L ? value + 1 : next;
  }
  return d2_max(d, k, i) > value ? d2_max(d, k, i) : value + 1;
}

/* ---- The matching ---- */

inline void free_list_remove(matching_frame *mt, int p)
{
  const int prev = mt->prev_free_var[p], next = mt->next_free_var[p];
  if (prev != 0)
    mt->next_free_var[prev] = next;
  else
    mt->first_free_var = next;
  if (next != 0)
    mt->prev_free_var[next] = prev;
  mt->next_free_var[p] = mt->prev_free_var[p] = 0;
}

inline void free_list_push_front(matching_frame *mt, int p)
{
  mt->prev_free_var[p] = 0;
  mt->next_free_var[p] = mt->first_free_var;
  if (mt->first_free_var != 0)
    mt->prev_free_var[mt->first_free_var] = p;
  mt->first_free_var = p;
}

inline void reset_matching_state(synchro_frame *sf)
{
  sf->result_of_previous_call = -1;
  sf->forest_is_valid = 0;
  sf->have_a_source = 0;
  sf->have_a_root = 0;
}

/* Slot j becomes occupied: the part holding it (which keeps it, hidden)
   goes to the front of the unmatched parts. */
void hide_resource_sweep_synchro(synchro_frame *sf, int j)
{
  matching_frame *mt = sf->matching_table;
  mt->hidden[j] = 1;
  const int p = mt->ymate[j];
  if (p != 0)
    free_list_push_front(mt, p);
}

/* Slot j becomes free again.  When the kept tree of a failed search met
   it hidden, it is released and becomes the end of an augmenting path
   (the tree then no longer describes the state); otherwise the part
   holding it is matched again. */
void restore_resource_sweep_synchro(synchro_frame *sf, int j)
{
  matching_frame *mt = sf->matching_table;
  mt->hidden[j] = 0;
  const int p = mt->ymate[j];
  if (sf->forest_is_valid && mt->mark[j] == 2) {
    if (p != 0) {
      mt->rmate[p] = 0;
      mt->ymate[j] = 0;
    }
    sf->have_a_source = j;
    sf->forest_is_valid = 0;
  } else if (p != 0) {
    free_list_remove(mt, p);
  }
}

/* Slot j, free and visible, goes to the part it was reached from, that
   part's old slot to the part that one was reached from, and so on; the
   path ends at a part that held no slot or a hidden one (which it
   releases), and that part is matched now. */
void augment(synchro_frame *sf, int j)
{
  matching_frame *mt = sf->matching_table;
  for (;;) {
    const int p = mt->father[j];
    const int old = mt->rmate[p];
    mt->rmate[p] = j;
    mt->ymate[j] = p;
    if (old == 0 || mt->hidden[old]) {
      if (old != 0)
        mt->ymate[old] = 0;
      free_list_remove(mt, p);
      return;
    }
    j = old;
  }
}

/* The slot index of value v for the current task. */
inline int slot_of(const synchro_frame *sf, int64_t v) { return static_cast<int>(v - sf->min_resource_cur + 1); }

/* The greedy start over the parts still unmatched, in list order: with
   hints (when the first two parts' differ) each takes its hinted slot
   when it can, else each takes the least slot of its domain above the one
   tried for the part before; a slot is taken only when it is neither
   hidden nor held (after a failed search the matched parts keep theirs). */
void greedy_start(disjoint2_data *d, synchro_frame *sf)
{
  matching_frame *mt = sf->matching_table;
  const int adim = sf->adim;
  const bool hints = sf->nb_part_cur >= 2 && sf->hint[mt->assign[1]] != sf->hint[mt->assign[2]];
  bool tried = false;
  int64_t last = 0;
  for (int p = mt->first_free_var; p != 0;) {
    const int next = mt->next_free_var[p];
    const int i = mt->assign[p];
    int64_t v;
    if (hints) {
      v = sf->hint[i];
      if (!isindom_origin(d, i, adim, v)) {
        p = next;
        continue;
      }
    } else {
      if (!tried) {
        v = d2_min(d, adim, i);
      } else {
        if (d2_max(d, adim, i) <= last) {
          p = next;
          continue;
        }
        v = nextval_origin(d, i, adim, last);
      }
      tried = true;
      last = v;
    }
    const int j = slot_of(sf, v);
    if (!mt->hidden[j] && mt->ymate[j] == 0) {
      /* A part still unmatched may hold a hidden slot: it lets it go. */
      if (mt->rmate[p] != 0)
        mt->ymate[mt->rmate[p]] = 0;
      mt->rmate[p] = j;
      mt->ymate[j] = p;
      free_list_remove(mt, p);
    }
    p = next;
  }
}

/* Whether every part of task r can have a slot of its domain that is not
   hidden, all different (see the file's head); keeps the matching, or the
   failed search's tree, for the next call. */
int synchronize_parts_of_a_task(disjoint2_data *d, int r)
{
  synchro_frame *sf = d->synchro_table;
  matching_frame *mt = sf->matching_table;
  const int np = sf->nb_part_cur, nv = sf->nb_resource_cur, adim = sf->adim;
  if (sf->result_of_previous_call != 0) {
    int p = 1;
    for (int i = r; i >= 0; i = sf->next_part[i], p++) {
      mt->assign[p] = i;
      mt->rmate[p] = 0;
      mt->prev_free_var[p] = p - 1;
      mt->next_free_var[p] = p < np ? p + 1 : 0;
    }
    mt->first_free_var = 1;
    for (int j = 1; j <= nv; j++) {
      mt->ymate[j] = 0;
      mt->mark[j] = 0;
      if (sf->result_of_previous_call < 0)
        mt->hidden[j] = 0;
    }
    greedy_start(d, sf);
  } else {
    if (sf->forest_is_valid)
      return 0;
    const int root = sf->have_a_root;
    if (mt->rmate[root] != 0 && !mt->hidden[mt->rmate[root]])
      greedy_start(d, sf);
    else if (sf->have_a_source != 0)
      augment(sf, sf->have_a_source);
  }
  /* Augmenting paths from each part still unmatched, each search from a
     clean slate: the marks of an earlier search would hide slots that
     this one may need. */
  while (mt->first_free_var != 0) {
    const int p0 = mt->first_free_var;
    std::memset(mt->mark + 1, 0, static_cast<std::size_t>(nv));
    int head = 0, tail = 0;
    mt->queue_of_nodes[tail++] = p0;
    bool found = false;
    while (head < tail && !found) {
      const int p = mt->queue_of_nodes[head++];
      const int i = mt->assign[p];
      const int64_t hi = d2_max(d, adim, i);
      for (int64_t v = d2_min(d, adim, i); v <= hi; v = nextval_origin(d, i, adim, v)) {
        const int j = slot_of(sf, v);
        if (mt->mark[j] != 0)
          continue;
        mt->father[j] = p;
        if (mt->hidden[j]) {
          mt->mark[j] = 2;
        } else if (mt->ymate[j] == 0) {
          augment(sf, j);
          found = true;
          break;
        } else {
          mt->mark[j] = 1;
          mt->queue_of_nodes[tail++] = mt->ymate[j];
        }
      }
    }
    if (!found) {
      sf->result_of_previous_call = 0;
      sf->forest_is_valid = 1;
      sf->have_a_root = p0;
      sf->have_a_source = 0;
      return 0;
    }
  }
  for (int p = 1; p <= np; p++)
    sf->hint[mt->assign[p]] = sf->min_resource_cur + mt->rmate[p] - 1;
  sf->result_of_previous_call = 1;
  sf->forest_is_valid = 0;
  sf->have_a_source = 0;
  sf->have_a_root = 0;
  return 1;
}


/* ---- Grouping ---- */

void qsort_rectangles(disjoint2_data *d, int *a, int n)
{
  const int tdim = d->synchro_table->tdim;
  auto cmp_rectangles = [d, tdim](const int &x, const int &y) {
    const auto ox = static_cast<unsigned long>(var_word(d, x, tdim, 1));
    const auto oy = static_cast<unsigned long>(var_word(d, y, tdim, 1));
    if (ox != oy)
      return ox < oy ? -1 : 1;
    const auto lx = static_cast<unsigned long>(var_word(d, x, tdim, 3));
    const auto ly = static_cast<unsigned long>(var_word(d, y, tdim, 3));
    return lx < ly ? -1 : lx > ly ? 1 : 0;
  };
  fd_qsort(a, n, cmp_rectangles);
}

/* The tasks: items with identical time origin and length variables, the
   one with the least number at the head, chained in sorted order. */
void group_tasks(disjoint2_data *d)
{
  synchro_frame *sf = d->synchro_table;
  const int n = sf->nactive, tdim = sf->tdim;
  std::memcpy(sf->sort_task, d->act.target, static_cast<std::size_t>(n) * sizeof(int));
  qsort_rectangles(d, sf->sort_task, n);
  for (int k = 0; k < n; k++) {
    const int i = sf->sort_task[k];
    sf->next_task[i] = k + 1 < n ? sf->sort_task[k + 1] : -1;
    sf->last_part[i] = i;
    sf->next_part[i] = -1;
    sf->hint[i] = 0;
  }
  sf->first_task = n > 0 ? sf->sort_task[0] : -1;
  int prev_head = -1; /* the task before the current one in the chain */
  int head = sf->first_task;
  for (int k = 1; k < n; k++) {
    const int i = sf->sort_task[k];
    const int after = sf->next_task[i];
    if (!(same_origins(d, i, head, tdim) && same_lengths(d, i, head, tdim))) {
      prev_head = head;
      head = i;
      continue;
    }
    if (i < head) {
      /* i becomes the head: the old head's parts after i. */
      sf->next_part[i] = head;
      sf->last_part[i] = sf->last_part[head];
      sf->next_task[i] = after;
      if (prev_head >= 0)
        sf->next_task[prev_head] = i;
      else
        sf->first_task = i;
      head = i;
    } else {
      sf->next_part[sf->last_part[head]] = i;
      sf->last_part[head] = i;
      sf->next_task[head] = after;
    }
  }
}

/* ---- The sweep of one task ---- */

void qsort_events_increasing_order(matching_frame *mt, int ne)
{
  const int64_t *date = mt->date_event1;
  const int *type = mt->type_event1;
  auto cmp_events_increasing_order = [date, type](const int &a, const int &b) {
    if (date[a] != date[b])
      return date[a] < date[b] ? -1 : 1;
    return type[a] - type[b];
  };
  fd_qsort(mt->sort_event, ne, cmp_events_increasing_order);
}

void qsort_events_decreasing_order(matching_frame *mt, int ne)
{
  const int64_t *date = mt->date_event2;
  const int *type = mt->type_event2;
  auto cmp_events_decreasing_order = [date, type](const int &a, const int &b) {
    if (date[a] != date[b])
      return date[a] > date[b] ? -1 : 1;
    return type[a] - type[b];
  };
  fd_qsort(mt->sort_event, ne, cmp_events_decreasing_order);
}

/* One direction of the sweep over the task's events: the first date
   (in the pass's order) at which the task's parts can all have a slot;
   false when there is none. */
bool sweep_pass(disjoint2_data *d, int r, int ne, bool increasing, int64_t *answer)
{
  synchro_frame *sf = d->synchro_table;
  matching_frame *mt = sf->matching_table;
  for (int e = 0; e < ne; e++)
    mt->sort_event[e] = e;
  if (increasing)
    qsort_events_increasing_order(mt, ne);
  else
    qsort_events_decreasing_order(mt, ne);
  const int64_t *date = increasing ? mt->date_event1 : mt->date_event2;
  const int *type = increasing ? mt->type_event1 : mt->type_event2;
  const int *ress = increasing ? mt->ress_event1 : mt->ress_event2;
  for (int j = 1; j <= sf->nb_resource_cur; j++)
    mt->count_forbid[j] = 0;
  for (int k = 0; k < ne;) {
    const int64_t now = date[mt->sort_event[k]];
    bool changed = false;
    for (; k < ne && date[mt->sort_event[k]] == now; k++) {
      const int e = mt->sort_event[k];
      const int j = ress[e];
      if (type[e] == 0) {
        if (mt->count_forbid[j]++ == 0) {
          hide_resource_sweep_synchro(sf, j);
          changed = true;
        }
      } else if (--mt->count_forbid[j] == 0) {
        restore_resource_sweep_synchro(sf, j);
        changed = true;
      }
    }
    if (changed && synchronize_parts_of_a_task(d, r)) {
      *answer = now;
      return true;
    }
  }
  return false;
}

inline void add_event(int *type, int64_t *date, int *ress, int *ne, int t, int64_t when, int j)
{
  type[*ne] = t;
  date[*ne] = when;
  ress[*ne] = j;
  ++*ne;
}

/* Task r (two parts or more, not settled, of positive length in time):
   its time origin bounded by the first and the last date at which its
   parts can all have a slot. */
bool sweep_synchronization(disjoint2_data *d, int r, int *change)
{
  synchro_frame *sf = d->synchro_table;
  matching_frame *mt = sf->matching_table;
  const int adim = sf->adim, tdim = sf->tdim;
  int64_t lo = D2_BIG, hi = -D2_BIG;
  int np = 0;
  for (int q = r; q >= 0; q = sf->next_part[q], np++) {
    lo = std::min(lo, d2_min(d, adim, q));
    hi = std::max(hi, d2_max(d, adim, q));
  }
  sf->min_resource_cur = static_cast<long>(lo);
  sf->max_resource_cur = static_cast<long>(hi);
  sf->nb_resource_cur = static_cast<int>(hi - lo + 1);
  sf->nb_part_cur = np;
  reset_matching_state(sf);
  if (!synchronize_parts_of_a_task(d, r))
    return false;

  /* The windows of time in which a fixed part of another task surely runs
     beside r: its slot is occupied there. */
  const int64_t min_t = d2_min(d, tdim, r), max_t = d2_max(d, tdim, r), dur_t = d2_dur(d, tdim, r);
  const bool twrap = d2_wraps(d, tdim), awrap = d2_wraps(d, adim);
  const int64_t pt = twrap ? d2_period(d, tdim) : 0, pa = awrap ? d2_period(d, adim) : 0;
  int ne1 = 0, ne2 = 0;
  bool min_affected = false, max_affected = false;
  for (int i = twrap ? -1 : 0; i <= (twrap ? 1 : 0); i++)
    for (int o = sf->first_task; o >= 0; o = sf->next_task[o]) {
      const int64_t dur_o = d2_dur(d, tdim, o);
      if (o == r || dur_o <= 0)
        continue;
      const int64_t R = std::max(d2_max(d, tdim, o) + i * pt - dur_t + 1, min_t);
      const int64_t J = std::min(d2_min(d, tdim, o) + i * pt + dur_o - 1, max_t);
      if (R > J)
        continue;
      for (int m = awrap ? -1 : 0; m <= (awrap ? 1 : 0); m++)
        for (int q = o; q >= 0; q = sf->next_part[q]) {
          const int64_t a = std::max<int64_t>(d2_max(d, adim, q) + m * pa, sf->min_resource_cur);
          const int64_t b = std::min<int64_t>(d2_min(d, adim, q) + m * pa, sf->max_resource_cur);
          if (a > b)
            continue;
          const int j = slot_of(sf, a);
          add_event(mt->type_event1, mt->date_event1, mt->ress_event1, &ne1, 0, R, j);
          if (J < max_t)
            add_event(mt->type_event1, mt->date_event1, mt->ress_event1, &ne1, 1, J + 1, j);
          add_event(mt->type_event2, mt->date_event2, mt->ress_event2, &ne2, 0, J, j);
          if (R > min_t)
            add_event(mt->type_event2, mt->date_event2, mt->ress_event2, &ne2, 1, R - 1, j);
          if (R == min_t)
            min_affected = true;
          if (J == max_t)
            max_affected = true;
        }
    }
  if (ne1 == 0 || !(min_affected || max_affected))
    return true;
  if (min_affected) {
    int64_t first;
    if (!sweep_pass(d, r, ne1, true, &first))
      return false;
    if (first > min_t) {
      *change = 1;
      if (!prune_item2d(d, r, first, d2_max(d, tdim, r), tdim))
        return false;
    }
    reset_matching_state(sf);
    if (!synchronize_parts_of_a_task(d, r))
      return false;
  }
  if (max_affected) {
    int64_t last;
    if (!sweep_pass(d, r, ne2, false, &last))
      return false;
    if (last < max_t) {
      *change = 1;
      if (!prune_item2d(d, r, d2_min(d, tdim, r), last, tdim))
        return false;
    }
  }
  return true;
}

} // namespace

/* ---- The interface ---- */

synchro_frame *check_if_use_sweep_synchro(disjoint2_data *d)
{
  const int n = d->nitems;
  if (!(d->flags & D2_SYNCHRO) || (d->flags & D2_MARGIN) || n <= 1)
    return nullptr;
  bool qualifies[2] = {true, true};
  int c = 0;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 2; k++) {
      if (d->mindur[k][i] != 1 || d->maxdur_of[k][i] != 1)
        qualifies[k] = false;
      if (d->mindur[k][i] != d->maxdur_of[k][i])
        c++;
    }
  if (!qualifies[0] && !qualifies[1])
    return nullptr;
  for (int k = 0; k < 2; k++) {
    if (!qualifies[k])
      continue;
    int64_t lo = D2_BIG, hi = -D2_BIG;
    for (int i = 0; i < n; i++) {
      lo = std::min(lo, d2_min(d, k, i));
      hi = std::max(hi, d2_max(d, k, i));
    }
    if (hi - lo > slot_limit(n))
      qualifies[k] = false;
  }
  if (!qualifies[0] && !qualifies[1])
    return nullptr;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 2; k++)
      if (d2_min(d, k, i) != d2_max(d, k, i))
        c++;
  if (c < 2)
    return nullptr;
  const std::size_t un = static_cast<std::size_t>(n);
  auto *sf = static_cast<synchro_frame *>(fd_malloc(d->vrenv, sizeof(synchro_frame)));
  std::memset(static_cast<void *>(sf), 0, sizeof *sf);
  sf->adim = qualifies[0] ? 0 : 1;
  sf->tdim = 1 - sf->adim;
  sf->ori_depth = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->len_depth = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->sort_task = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->next_task = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->last_part = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->next_part = static_cast<int *>(fd_malloc(d->vrenv, un * sizeof(int)));
  sf->hint = static_cast<long *>(fd_malloc(d->vrenv, un * sizeof(long)));
  sf->first_task = -1;
  reset_matching_state(sf);
  sf->nactive = n;
  sf->matching_table = nullptr;
  return sf;
}

namespace {

void free_matching_table(VREnv *env, synchro_frame *sf)
{
  if (sf->matching_table != nullptr) {
    env->dispatch_API_VOSTREL_H->pVR_free(sf->matching_table);
    sf->matching_table = nullptr;
  }
}

/* Carves n elements of T from a buffer at *p. */
template <typename T> T *carve(char **p, std::size_t n)
{
  T *a = reinterpret_cast<T *>(*p);
  *p += n * sizeof(T);
  return a;
}

/* The matching table for parts 1..max_nb_part, slots 1..nb_resource and
   ne events. */
void alloc_matching_table(disjoint2_data *d, synchro_frame *sf, std::size_t ne)
{
  const std::size_t np = static_cast<std::size_t>(sf->max_nb_part) + 1;
  const std::size_t nv = static_cast<std::size_t>(sf->nb_resource) + 1;
  const std::size_t bytes = sizeof(matching_frame) + 2 * ne * sizeof(int64_t) + 5 * ne * sizeof(int) +
                            5 * np * sizeof(int) + 3 * nv * sizeof(int) + 2 * nv;
  char *p = static_cast<char *>(fd_malloc(d->vrenv, bytes));
  auto *mt = reinterpret_cast<matching_frame *>(p);
  p += sizeof(matching_frame);
  mt->date_event1 = carve<int64_t>(&p, ne);
  mt->date_event2 = carve<int64_t>(&p, ne);
  mt->sort_event = carve<int>(&p, ne);
  mt->type_event1 = carve<int>(&p, ne);
  mt->ress_event1 = carve<int>(&p, ne);
  mt->type_event2 = carve<int>(&p, ne);
  mt->ress_event2 = carve<int>(&p, ne);
  mt->assign = carve<int>(&p, np);
  mt->rmate = carve<int>(&p, np);
  mt->next_free_var = carve<int>(&p, np);
  mt->prev_free_var = carve<int>(&p, np);
  mt->queue_of_nodes = carve<int>(&p, np);
  mt->ymate = carve<int>(&p, nv);
  mt->father = carve<int>(&p, nv);
  mt->count_forbid = carve<int>(&p, nv);
  mt->hidden = carve<char>(&p, nv);
  mt->mark = carve<char>(&p, nv);
  mt->first_free_var = 0;
  sf->matching_table = mt;
}

} // namespace

bool wake_sweep_synchro(disjoint2_data *d, bool incremental, int *change)
{
  synchro_frame *sf = d->synchro_table;
  const int tdim = sf->tdim, adim = sf->adim;
  /* A table left by a call that a memory fault ended. */
  free_matching_table(d->vrenv, sf);
  bool regroup = false;
  if (incremental && sf->first_task >= 0) {
    for (int r = sf->first_task; r >= 0; r = sf->next_task[r]) {
      const int od = ori_unification_depth(d, r, tdim), ld = len_unification_depth(d, r, tdim);
      if (od != sf->ori_depth[r] || ld != sf->len_depth[r])
        regroup = true;
      sf->ori_depth[r] = od;
      sf->len_depth[r] = ld;
    }
  } else {
    sf->nactive = d2_active(d);
    for (int p = 0; p < sf->nactive; p++)
      sf->ori_depth[d->act.target[p]] = sf->len_depth[d->act.target[p]] = 0;
    reset_matching_state(sf);
    regroup = true;
  }
  const int n = sf->nactive;
  if (n < 2)
    return true;
  int64_t lo = D2_BIG, hi = -D2_BIG;
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    lo = std::min(lo, d2_min(d, adim, i));
    hi = std::max(hi, d2_max(d, adim, i));
  }
  if (regroup)
    group_tasks(d);
  /* The first run bounded the range, and domains only narrow since. */
  if (hi - lo + 1 > slot_limit(d->nitems) + 1)
    return true;
  sf->min_resource = static_cast<long>(lo);
  sf->max_resource = static_cast<long>(hi);
  sf->nb_resource = static_cast<int>(hi - lo + 1);
  sf->max_nb_part = 0;
  for (int r = sf->first_task; r >= 0; r = sf->next_task[r]) {
    int np = 0;
    for (int q = r; q >= 0; q = sf->next_part[q])
      np++;
    sf->max_nb_part = std::max(sf->max_nb_part, np);
  }
  if (sf->max_nb_part < 2)
    return true;
  std::size_t copies = 1;
  for (int k = 0; k < 2; k++)
    if (d2_wraps(d, k))
      copies *= 3;
  alloc_matching_table(d, sf, 2 * static_cast<std::size_t>(n) * copies);
  bool ok = true;
  for (int r = sf->first_task; r >= 0 && ok; r = sf->next_task[r])
    if (sf->next_part[r] >= 0 && d2_target(d, r) && d2_dur(d, tdim, r) > 0)
      ok = sweep_synchronization(d, r, change);
  free_matching_table(d->vrenv, sf);
  return ok;
}

void disjoint2_synchro_free(VREnv *env, synchro_frame *frame)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  free_matching_table(env, frame);
  api->pVR_free(frame->ori_depth);
  api->pVR_free(frame->len_depth);
  api->pVR_free(frame->sort_task);
  api->pVR_free(frame->next_task);
  api->pVR_free(frame->last_part);
  api->pVR_free(frame->next_part);
  api->pVR_free(frame->hint);
  api->pVR_free(frame);
}
