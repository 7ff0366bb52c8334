/* item_kinds.h: the kinds of propagation items, told apart by arity, in
 * one place.
 *
 * An item is what the suspension lists and the queues hold; its status
 * and Ent arguments sit at the same places in every kind:
 *     ix(...)/7                an indexical (indexical_interpreter.h)
 *     Op(X, Y, ..., Source)/6  a difference item (difference.h)
 *     Op(X, Y, ..., B, ...)/8  a reified difference item (difference.h)
 *     '#\\/'(Bs, ...)/9        at least one of the 0/1 variables Bs 1
 *                              (difference.h)
 *     'x+y+z='(X, Y, ..., Z, ...)/10  an equation of three unit terms
 *                              (sum3.h)
 *     sum(Terms, Op, ...)/10   a short linear sum (linsum.h)
 *     '|x-y+c|=z'(X, Y, ..., Z, C, ...)/10  an absolute difference
 *                              (abs_difference.h)
 *     iff(X, Y, ..., Z, Op, ...)/11  a Boolean connective Z = Op(X, Y)
 *                              over 0/1 variables (bool.h)
 *     global(...)/5            a global constraint, a $mutable first
 *     daemon(...)/5            a daemon, the global item first
 *     iff(Ix, B, Value, Ent)/4 a reification's checking indexical on a
 *                              val list (propagation.cpp)
 * The indexical, the difference items of every kind, the equations and
 * the connectives run from queue 0 and
 * count as indexical items to the loop; the wake-up path asks this on every item,
 * so each test is a comparison or two, inline.
 *
 * Callers: propagation.cpp, difference.cpp; the items' makers and checkers
 * (posting.cpp, globals.cpp, labeling.cpp, fd_checks.cpp) build and test
 * their functors.
 */
#ifndef TRELIX_CLPFD_ITEM_KINDS_H
#define TRELIX_CLPFD_ITEM_KINDS_H

#include "fd_attribute.h"
#include "fd_state.h"

constexpr unsigned FD_IX_ITEM_ARITY = 7;
constexpr unsigned FD_DIFFERENCE_ITEM_ARITY = 6;
constexpr unsigned FD_REIFIED_DIFFERENCE_ITEM_ARITY = 8;
constexpr unsigned FD_AT_LEAST_ONE_ITEM_ARITY = 9;
constexpr unsigned FD_SUM_ITEM_ARITY = 10;
constexpr unsigned FD_BOOL_ITEM_ARITY = 11;
constexpr unsigned FD_GLOBAL_ITEM_ARITY = 5; /* global/5 and daemon/5 */
constexpr unsigned FD_IFF_ITEM_ARITY = 4;

/* The items' functors. */
constexpr TAGGED fd_functor_ix = MakeFunctor(MakeAtom(atom_ix_enum), FD_IX_ITEM_ARITY);
constexpr TAGGED fd_functor_global = MakeFunctor(MakeAtom(atom_global_enum), FD_GLOBAL_ITEM_ARITY);
constexpr TAGGED fd_functor_daemon = MakeFunctor(MakeAtom(atom_daemon_enum), FD_GLOBAL_ITEM_ARITY);
constexpr TAGGED fd_functor_iff = MakeFunctor(MakeAtom(atom_iff_enum), FD_IFF_ITEM_ARITY);
/* A connective's item reads Z iff Op(X, Y); its arity tells it from iff/4. */
constexpr TAGGED fd_functor_bool_item = MakeFunctor(MakeAtom(atom_iff_enum), FD_BOOL_ITEM_ARITY);

/* An arity names one kind, but for global/5 and daemon/5, which their
   first argument tells apart. */
constexpr bool fd_item_arities_distinct()
{
  constexpr unsigned a[] = {FD_IX_ITEM_ARITY,           FD_DIFFERENCE_ITEM_ARITY, FD_REIFIED_DIFFERENCE_ITEM_ARITY,
                            FD_AT_LEAST_ONE_ITEM_ARITY, FD_SUM_ITEM_ARITY,        FD_BOOL_ITEM_ARITY,
                            FD_GLOBAL_ITEM_ARITY,       FD_IFF_ITEM_ARITY};
  constexpr unsigned n = sizeof a / sizeof a[0];
  for (unsigned i = 0; i < n; i++)
    for (unsigned j = i + 1; j < n; j++)
      if (a[i] == a[j])
        return false;
  return true;
}
static_assert(fd_item_arities_distinct(), "each item kind has an arity of its own");
static_assert(FD_NE_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY && FD_NE_ITEM_OFFSETS == FD_DIFFERENCE_ITEM_ARITY,
              "an X \\= Y + C item's offsets are its last argument");

/* The arguments (1-based) every kind keeps at the same place: the status
   mutable and Ent, bound once the item is entailed. */
constexpr int FD_ITEM_STATUS = 3, FD_ITEM_ENT = 4;

inline unsigned fd_item_arity(TAGGED item) { return Arity(*TagToSTR(item)); }

/* The tests on an arity already read (the wake-up path reads it once).
   The kinds that run from queue 0 have the arities 6 to 11, so that one
   comparison tells them from the others. */
static_assert(FD_IX_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY + 1 &&
                  FD_REIFIED_DIFFERENCE_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY + 2 &&
                  FD_AT_LEAST_ONE_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY + 3 &&
                  FD_SUM_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY + 4 &&
                  FD_BOOL_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY + 5,
              "the queue-0 kinds' arities are consecutive");
/* The greatest arity of a queue-0 kind. */
constexpr unsigned FD_LAST_QUEUE0_ITEM_ARITY = FD_BOOL_ITEM_ARITY;
constexpr bool fd_is_ix_arity(unsigned arity) { return arity == FD_IX_ITEM_ARITY; }
constexpr bool fd_is_difference_arity(unsigned arity) { return arity == FD_DIFFERENCE_ITEM_ARITY; }
constexpr bool fd_is_reified_difference_arity(unsigned arity) { return arity == FD_REIFIED_DIFFERENCE_ITEM_ARITY; }
constexpr bool fd_is_at_least_one_arity(unsigned arity) { return arity == FD_AT_LEAST_ONE_ITEM_ARITY; }
constexpr bool fd_is_sum_arity(unsigned arity) { return arity == FD_SUM_ITEM_ARITY; }
constexpr bool fd_is_bool_arity(unsigned arity) { return arity == FD_BOOL_ITEM_ARITY; }
constexpr bool fd_is_indexical_arity(unsigned arity)
{
  return arity - FD_DIFFERENCE_ITEM_ARITY <= FD_LAST_QUEUE0_ITEM_ARITY - FD_DIFFERENCE_ITEM_ARITY;
}

/* An ix/7, a difference item of either kind, an at-least-one item, a
   compact sum or a connective: run from queue 0. */
inline bool fd_is_indexical_item(TAGGED item) { return fd_is_indexical_arity(fd_item_arity(item)); }
inline bool fd_is_difference_item(TAGGED item) { return fd_is_difference_arity(fd_item_arity(item)); }
inline bool fd_is_reified_difference_item(TAGGED item)
{
  return fd_is_reified_difference_arity(fd_item_arity(item));
}
inline bool fd_is_iff_item(TAGGED item) { return fd_item_arity(item) == FD_IFF_ITEM_ARITY; }

/* Of an item of arity 5: global/5 holds a $mutable first, daemon/5 the
   global item. */
inline bool fd_global_not_daemon(TAGGED item) { return fd_is_mutable_term(deref(TagToSTR(item)[1])); }

/* The dom/4 words of v, a dereferenced unbound variable of a queue-0 item
   (a difference item's side, a three-term equation's), its
   attribute in *attr and the DomMutable holding them in *dm (0 when the
   attribute forwards).  v is a domain variable since the posting, and
   stays one: binding it makes the item's side an integer, a unification
   with another variable leaves the side dereferencing to one that carries
   the joined domain before any item runs again (a domain variable's
   attribute may forward to another's; a variable with goals alone is
   given the attribute), and backtracking restores an earlier such state.  So v is a constrained heap cell whose vector holds an attribute
   in clpfd's slot, and is read without the bounds and marker tests that a
   variable of unknown kind needs (fd_var_attribute), which give no
   attribute only where this read cannot be. */
[[gnu::always_inline]] inline const TAGGED *fd_item_var_dom(const fd_state *fd, TAGGED v, TAGGED *attr, TAGGED *dm)
{
  const TAGGED vec = fd_deref_word(TagToRef(v)[1]);
  const TAGGED a = fd_deref_word(TagToSTR(vec)[fd->fd_module->attr_no]);
  *attr = a;
  const TAGGED m = fd_deref_word(TagToSTR(a)[FD_ATTR_DOM]);
  const TAGGED d = fd_deref_word(TagToSTR(m)[1]);
  if (__builtin_expect(IsStructure(d) && *TagToSTR(d) == fd->functor_dom4, 1)) {
    *dm = m;
    return TagToSTR(d);
  }
  *dm = 0;
  return TagToSTR(fd_attribute_dom(a));
}

#endif
