/* fd_checks.h: what the solver's foreign predicates check of the terms
 * Prolog hands them.
 *
 * Module clpfd passes its foreign predicates terms the library made
 * itself: mutables, attributes, queue items and the handles of FD
 * predicates and of their indexicals.  Every predicate is reachable as
 * clpfd:'$fd_...'(...) from any program too, so each one checks the shape
 * it is about to read before it reads a word of it, and raises
 * instantiation_error for an unbound argument or domain_error(Kind,
 * Culprit) for a term of another shape, Kind naming what was expected.  A
 * handle is an integer (a record's address + 3), so its type says
 * nothing: a handle the solver did not give out, or no longer holds, is
 * refused by looking it up among the records it holds.
 *
 * The checks stop at the shape a predicate reads itself; what lies inside
 * a well-formed term beyond that (the arguments of a suspension list's
 * items that only a run of the item reads, say) is the library's own
 * making.  Chains of forwarding mutables and
 * attributes are followed a bounded number of steps, so that a cyclic one
 * is refused rather than followed for ever.
 *
 * Callers: the built-ins of posting.cpp, propagation.cpp, telling.cpp and
 * indexical_store.cpp.
 */
#ifndef TRELIX_CLPFD_FD_CHECKS_H
#define TRELIX_CLPFD_FD_CHECKS_H

#include "fd_state.h"
#include "modules.h"

/* $mutable(Value, Stamp). */
bool fd_is_mutable(TAGGED t);
/* A mutable whose value, through forwarding mutables, is
   dom(Set, Min, Max, Size) with Set a well-formed FD set. */
bool fd_is_dom_mutable(fd_state *fd, TAGGED t);
/* A mutable whose value, through forwarding mutables, is
   $fdlists(Count, Mask, Dom, Min, Max, MinMax, Val) with Count and Mask
   small integers. */
bool fd_is_lists_mutable(fd_state *fd, TAGGED t);
/* The cells of the five suspension lists of a lists mutable (passing
   fd_is_lists_mutable) when the wake-up walks may read them, -1 when not:
   each list proper (a cyclic one would be walked for ever), each element
   of Dom, Min, Max and MinMax an item of arity 5 to 10, each of Val a
   pair Vars-Item with Vars a proper list and Item such an item or an
   iff/4 whose first argument is an item of queue 0 (arity 6 to 10), every
   item's status a mutable holding a small integer not below 0, and the
   offsets of an item of arity 6 in Val no cyclic list (a val list's
   weights walk them).  The walks' room is made for the cells found, not
   for the term's Count. */
long fd_suspension_cells(fd_state *fd, TAGGED lists_mutable);
/* v(_, _, DomMutable, Lists), through forwarding attributes (a DomMutable
   holding another v/4): the last one's DomMutable passes
   fd_is_dom_mutable, its Lists passes fd_is_lists_mutable or is a small
   integer (an integer's pseudo-attribute). */
bool fd_is_attribute(fd_state *fd, TAGGED t);
/* Whether p is an X-Attribute pair (X an unbound variable or a small
   integer, Attribute passing fd_is_attribute), as the constraints' front
   ends give them. */
bool fd_is_pair(fd_state *fd, TAGGED p);
/* The length of l when it is a proper list of pairs passing fd_is_pair;
   -1 otherwise. */
long fd_pair_list_length(fd_state *fd, TAGGED l);
/* The length of l when it is a proper list; -1 for a partial, improper or
   cyclic one (a state built by hand may hold any of them). */
long fd_proper_list_length(TAGGED l);
/* The number of list cells a walk along l's tails passes before it meets
   a tail that is no list cell (stored in *end when end is given) or one it
   has passed (*end is then 0): a partial or improper list's length, and
   for a cyclic list at least the number of its distinct cells, so that a
   walk of that many steps sees each of them. */
long fd_list_cells(TAGGED l, TAGGED *end);
/* Whether t has no cycle: a walk over its compound terms and list cells,
   each entered once (shared subterms are not walked again), in time and
   memory linear in the number of distinct cells.  A reader of a user's
   term (an expression, a formula, a table) counts the cells it passes and
   asks this once when the count passes FD_CYCLE_CHECK_STEPS: a walk of an
   acyclic term then goes on to its end, and a cyclic one is refused
   instead of followed for ever, while a small term costs the count. */
bool fd_acyclic(TAGGED t);
constexpr long FD_CYCLE_CHECK_STEPS = 4096;
/* The attribute in slot k of the constrained cell's vector (the layout
   attributes.h gives: the cell, then the vector []/N, argument k the
   attribute or an unbound variable), or 0: get_attributes inline. */
inline TAGGED fd_attribute_in_slot(const TAGGED *cell, int k)
{
  const TAGGED vec = fd_deref_word(cell[1]);
  if (!IsStructure(vec) || k < 1 || k > static_cast<int>(Arity(*TagToSTR(vec))))
    return 0;
  const TAGGED a = fd_deref_word(TagToSTR(vec)[k]);
  return IsVar(a) ? 0 : a;
}
/* The attribute of module clpfd that the unbound variable v carries, 0
   when it has none.  Only a constrained variable (a heap cell after the
   marker word) has an attribute vector; the words around any other
   variable are not read. */
inline TAGGED fd_var_attribute(VREnv *env, const worker *w, TAGGED v)
{
  v = deref(v);
  if (!IsVar(v) || TagToRef(v) <= w->heap_start || TagToRef(v) >= w->global_top || TagToRef(v)[-1] != CVA_MARKER ||
      *TagToRef(v) != v)
    return 0;
  /* The vector is read in place: the engine's lookup through the support
     table cost a domain variable's readers twice as much. */
  const mod_def *m = fd_state_of(env)->fd_module;
  return m == nullptr ? 0 : fd_attribute_in_slot(TagToRef(v), m->attr_no);
}
inline TAGGED fd_var_attribute(VREnv *env, TAGGED v) { return fd_var_attribute(env, fd_current_worker(env), v); }
/* True when var is a constrained variable without goals whose only
   attribute is m's (w the current worker).  The engine's
   single_attribute's tests, made in line
   on the cell and its vector as fd_var_attribute reads them: every domain
   variable fixed by a propagator asks this once, and the call through the
   support table cost several times the tests. */
inline int fd_single_attribute(const worker *w, TAGGED var, mod_def *m)
{
  const TAGGED v = deref(var);
  if (!IsVar(v) || m == nullptr || m->attr_no <= 0)
    return 0;
  const TAGGED *cell = TagToRef(v);
  if (cell < w->heap_start || cell >= w->global_top || cell[-1] != CVA_MARKER || *cell != v)
    return 0;
  const TAGGED vec = fd_deref_word(cell[1]);
  if (!IsStructure(vec))
    return 0;
  const TAGGED *slots = TagToSTR(vec);
  const int arity = static_cast<int>(Arity(slots[0])), k = m->attr_no;
  if (k > arity || IsVar(fd_deref_word(slots[k])) || fd_deref_word(cell[2]) != atom_nil)
    return 0;
  for (int i = 1; i <= arity; i++)
    if (i != k && !IsVar(fd_deref_word(slots[i])))
      return 0;
  return 1;
}
/* A queue item of a global constraint: global(StateMutable, Constraint,
   StatusMutable, Ent, Source), the status a small integer. */
bool fd_is_global_item(TAGGED t);

/* The records behind handles.  An indexical record is held from its
   making to its freeing; an FD predicate while it has indexicals
   installed (counted as they are linked in and as they are retired). */
void fd_note_indexical(const void *ix, bool live);
void fd_note_installed(const void *definition, long records);
bool fd_holds_indexical(TAGGED handle);
bool fd_holds_definition(TAGGED handle);

#endif
