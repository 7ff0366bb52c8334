/* fd_attribute.h: the FD attribute of a domain variable, its suspension
 * lists and the timestamped mutable terms they live in.
 *
 * Every domain variable carries one attribute under module clpfd:
 *   v(1, 0, $mutable(dom(Set, Min, Max, Size), Stamp),
 *           $mutable($fdlists(Count, Mask, DomL, MinL, MaxL, MinMaxL, ValL), Stamp))
 * Set is the domain (an FD set), Min/Max its bounds, Size its number of
 * values (sup when infinite).  Count is the number of live suspensions,
 * Mask the lists that received an element since last found empty (1 dom,
 * 2 min, 4 max, 8 minmax, 16 val).  ValL holds pairs Vars-Item.  When a
 * DomMutable holds another v/4 term instead of a dom/4 term, the variable's
 * domain and lists are that attribute's ("forwarding"); every reader follows
 * such chains (fd_last_attribute).
 *
 * A $mutable(Value, Stamp) is changed in place; fd_update_mutable trails
 * its old value at most once per choicepoint segment (the engine's
 * three-word mutable trail entry), so backtracking restores it.
 *
 * Heap room is the caller's duty before fd_check_argument and fd_link (the
 * built-ins here make it with call_overflow).  Callers: the posting,
 * telling and propagation code, the domain-variable caches, the
 * constraints.
 */
#ifndef TRELIX_CLPFD_FD_ATTRIBUTE_H
#define TRELIX_CLPFD_FD_ATTRIBUTE_H

#include "attributes.h"
#include "bounds.h"
#include "fd_state.h"
#include "initial_atoms.h"
#include "modules.h"

#include <cstdint>

/* The functor -/2: the pairs X-Attr of the constraints' states, the
   Vars-Item elements of val lists. */
constexpr TAGGED functor_minus2 = MakeFunctor(MakeAtom(atom_minus_enum), 2);

/* The image of a fresh attribute (26 words).  Words that are neither small
   integers nor constants hold word offsets from the image's start.  The
   library's initialisation stores the dom/4 functor into word
   FD_ATTR_DOM_FUNCTOR and the $fdlists/7 functor into FD_ATTR_LISTS_FUNCTOR. */
constexpr int FD_ATTRIBUTE_WORDS = 26;
constexpr int FD_ATTR_DOM_FUNCTOR = 11;
constexpr int FD_ATTR_LISTS_FUNCTOR = 16;
extern TAGGED fd_attribute[FD_ATTRIBUTE_WORDS];

/* The attribute term v(1, 0, DomMutable, ListsMutable). */
constexpr unsigned FD_ATTR_ARITY = 4;
constexpr TAGGED fd_functor_v4 = MakeFunctor(MakeAtom(atom_v_enum), FD_ATTR_ARITY);

namespace fd_image {
constexpr TAGGED S0 = MakeSmall_checked(0);
constexpr TAGGED S1 = MakeSmall_checked(1);
/* A template word that points at word k of the image (relocated on copy). */
constexpr TAGGED str_at(int k) { return static_cast<TAGGED>(4 * k) + STR_TAG; }
constexpr TAGGED lst_at(int k) { return static_cast<TAGGED>(4 * k) + LST_TAG; }
} // namespace fd_image

/* Words 11 and 16 get their functors at initialisation. */
#define FD_ATTRIBUTE_IMAGE                                                                                         \
  {                                                                                                                \
    fd_functor_v4, fd_image::S1, fd_image::S0, fd_image::str_at(5), fd_image::str_at(8), /* v(1, 0, Dom, Lists) */ \
        functor_Dmutable, fd_image::str_at(11), fd_image::S0,       /* $mutable(dom(...), 0) */                    \
        functor_Dmutable, fd_image::str_at(16), fd_image::S0,       /* $mutable($fdlists(...), 0) */               \
        0, fd_image::lst_at(24), atom_inf, atom_sup, atom_sup,      /* dom(Set, inf, sup, sup) */                  \
        0, fd_image::S0, fd_image::S0, atom_nil, atom_nil, atom_nil, atom_nil, atom_nil, /* $fdlists(0, 0, [], ...) */ \
        fd_image::lst_at(13), atom_nil                              /* Set = [[Min|Max]] */                        \
  }

namespace fd_image {
/* The words of the image that point into it, one bit each: a copy adds
   its own address to those alone (every variable's first attribute is
   such a copy, so the copy is kept short). */
constexpr TAGGED attribute_image[FD_ATTRIBUTE_WORDS] = FD_ATTRIBUTE_IMAGE;
constexpr std::uint32_t attribute_links = [] {
  std::uint32_t m = 0;
  for (int i = 0; i < FD_ATTRIBUTE_WORDS; i++)
    if (IsComplex(attribute_image[i]))
      m |= std::uint32_t{1} << i;
  return m;
}();
} // namespace fd_image

/* Words of the pseudo-attribute of an integer. */
constexpr int FD_PSEUDO_ATTRIBUTE_WORDS = 15;

/* Argument positions (1-based, as in TagToSTR(t)[i]). */
enum : int {
  FD_ATTR_DOM = 3,     /* v/4: DomMutable */
  FD_ATTR_LISTS = 4,   /* v/4: ListsMutable */
  FD_DOM_SET = 1,      /* dom/4 */
  FD_DOM_MIN = 2,
  FD_DOM_MAX = 3,
  FD_DOM_SIZE = 4,
  FD_LISTS_COUNT = 1,  /* $fdlists/7 */
  FD_LISTS_MASK = 2,
  FD_LISTS_DOM = 3,
  FD_LISTS_MIN = 4,
  FD_LISTS_MAX = 5,
  FD_LISTS_MINMAX = 6,
  FD_LISTS_VAL = 7
};

/* Suspension-list bits of Mask. */
enum : int { FD_MASK_DOM = 1, FD_MASK_MIN = 2, FD_MASK_MAX = 4, FD_MASK_MINMAX = 8, FD_MASK_VAL = 16 };

/* Forwarding is rare (two domain variables unified): the readers below
   take the one-link case inline and call the *_chained walks only when a
   link forwards.  Nothing is cached, so nothing can go stale across
   backtracking or a collection. */
inline bool fd_is_mutable_term(TAGGED t) { return IsStructure(t) && *TagToSTR(t) == functor_Dmutable; }
inline bool fd_is_v4_term(TAGGED t) { return IsStructure(t) && *TagToSTR(t) == fd_functor_v4; }

/* The walks past the first forwarding link (v: a $mutable, or a v/4 term). */
TAGGED fd_mutable_value_chained(TAGGED v);
TAGGED fd_last_mutable_chained(TAGGED v);
TAGGED fd_last_attribute_chained(TAGGED v);
TAGGED fd_attribute_dom_chained(TAGGED v);

/* The value of a $mutable, following mutables that forward to others. */
inline TAGGED fd_mutable_value(TAGGED mutable_)
{
  const TAGGED v = fd_deref_word(TagToSTR(fd_deref_word(mutable_))[1]);
  return fd_is_mutable_term(v) ? fd_mutable_value_chained(v) : v;
}
/* The last mutable of mutable_'s forwarding chain (the one holding the
   value). */
inline TAGGED fd_last_mutable(TAGGED mutable_)
{
  const TAGGED m = fd_deref_word(mutable_);
  const TAGGED v = fd_deref_word(TagToSTR(m)[1]);
  return fd_is_mutable_term(v) ? fd_last_mutable_chained(v) : m;
}
/* The last attribute of attr's forwarding chain (the one whose DomMutable
   holds a dom/4 term). */
inline TAGGED fd_last_attribute(TAGGED attr)
{
  attr = fd_deref_word(attr);
  const TAGGED d = fd_mutable_value(TagToSTR(attr)[FD_ATTR_DOM]);
  return fd_is_v4_term(d) ? fd_last_attribute_chained(d) : attr;
}
/* dom/4 and $fdlists/7 of an attribute, forwarding followed. */
inline TAGGED fd_attribute_dom(TAGGED attr)
{
  const TAGGED d = fd_mutable_value(TagToSTR(fd_deref_word(attr))[FD_ATTR_DOM]);
  return fd_is_v4_term(d) ? fd_attribute_dom_chained(d) : d;
}
inline TAGGED fd_attribute_lists(TAGGED attr)
{
  return fd_mutable_value(TagToSTR(fd_last_attribute(attr))[FD_ATTR_LISTS]);
}

/* Whether v is an unbound constrained variable (one with attributes or
   goals): its cell lies on the heap behind the constrained-cell marker. */
inline bool fd_is_cva(const worker *w, TAGGED v)
{
  return IsVar(v) && TagToRef(v) >= w->heap_start && TagToRef(v) < w->global_top && TagToRef(v)[-1] == CVA_MARKER &&
         *TagToRef(v) == v;
}

/* An attribute for term: a domain variable's own, a fresh one (bounds min
   max size) attached to any other unbound variable, the 15-word
   pseudo-attribute of a small integer; 0 for anything else. */
TAGGED fd_check_argument(VREnv *env, worker *w, TAGGED term, TAGGED min, TAGGED max, TAGGED size);
/* The heap words a fresh attribute may take with the variable's first
   attribute vector. */
constexpr long FD_FRESH_ATTRIBUTE_ROOM = 414;
/* A fresh attribute (bounds min max size, no suspensions) attached to the
   unbound variable var (dereferenced), which has none of this module's;
   the room is the caller's. */
TAGGED fd_fresh_attribute(VREnv *env, worker *w, TAGGED var, TAGGED min, TAGGED max, TAGGED size);

/* A fresh attribute (bounds min max size) written at h: the run-time image
   (functors in place) copied as a block, a few wide moves, then its six
   links relocated from the constant copy, each an immediate added to the
   base; word by word the constant words cost a store each. */
[[gnu::always_inline]] inline void fd_write_attribute(TAGGED *h, TAGGED min, TAGGED max, TAGGED size)
{
  const TAGGED base = PointerToTerm(h);
  __builtin_memcpy(h, fd_attribute, sizeof fd_attribute);
#pragma GCC unroll 32
  for (int i = 0; i < FD_ATTRIBUTE_WORDS; i++)
    if ((fd_image::attribute_links >> i & 1) != 0)
      h[i] = fd_image::attribute_image[i] + base;
  h[13] = min;
  h[14] = max;
  h[15] = size;
}

/* Whether the solver knows how many slots the engine gives a plain
   variable's attribute vector (fd_fresh_attribute_plain may be used). */
inline bool fd_fresh_vector_known(const fd_state *st)
{
  const long k = st->fd_module->attr_no;
  return k > 0 && k <= st->vector_slots;
}

/* fd_fresh_attribute for var, dereferenced, unbound and with no attribute
   or goal (not a constrained variable), when fd_fresh_vector_known: the
   attribute, then the variable's first attributes as put_attributes makes
   them, the vector (every slot but this module's a new variable) and the
   constrained cell after it, the variable bound to the cell and the
   binding trailed when a choicepoint still sees the variable unbound.  A
   module that registers later finds the vector one slot short of it, as
   on any variable made before it registered, and the engine then makes a
   longer one.  The room is the caller's. */
[[gnu::always_inline]] inline TAGGED fd_fresh_attribute_plain(VREnv *env, worker *w, fd_state *st, TAGGED var,
                                                              TAGGED min, TAGGED max, TAGGED size)
{
  TAGGED *h = w->global_top;
  fd_write_attribute(h, min, max, size);
  const TAGGED attr = MakeSTR(h);
  TAGGED value;
  w->global_top = lay_first_attributes(h + FD_ATTRIBUTE_WORDS, static_cast<int>(st->vector_slots),
                                       static_cast<int>(st->fd_module->attr_no), attr, &value);
  TAGGED *cell = TagToRef(var);
  *cell = value;
  const bool on_heap_block = cell >= w->heap_start && cell < w->stack_start;
  if (on_heap_block ? cell < w->global_uncond : cell < w->local_uncond) {
    *w->trail_top++ = var;
    fd_trail_room(env, w);
  }
  return attr;
}
/* Links item into var's suspension list named by key (dom/1, min/1,
   max/1, minmax/1, any other functor: val), making var a domain variable
   when needed and dropping dead leading elements of that list. */
void fd_link(VREnv *env, worker *w, TAGGED var, TAGGED key, TAGGED item);
/* The same for a domain variable whose attribute the caller holds. */
void fd_link_attribute(VREnv *env, worker *w, TAGGED attr, TAGGED key, TAGGED item);
/* The $fdlists/7 term l of the last lists mutable lm, copied past the
   newest choicepoint and stored into lm when it is older (copy-on-write,
   once per choicepoint segment); the term to change in place. */
TAGGED *fd_lists_for_update(VREnv *env, worker *w, TAGGED lm, const TAGGED *l);

/* Whether a suspension-list element's item is dead (its Ent, the fourth
   argument of every item kind, bound); val-list elements are Vars-Item
   pairs. */
inline bool fd_element_dead(TAGGED e, bool val)
{
  e = deref(e);
  if (val && IsStructure(e) && *TagToSTR(e) == functor_minus2)
    e = deref(TagToSTR(e)[2]);
  return IsStructure(e) && !IsVar(deref(TagToSTR(e)[4]));
}

/* The arity of an X \= Y + C item and its argument that lists the
   offsets of the constraints merged into it, [] when there are none
   (difference.h, item_kinds.h). */
constexpr int FD_NE_ITEM_ARITY = 6, FD_NE_ITEM_OFFSETS = 6;

/* How many constraints the dead val-list element e stands for, as the
   lists' Count counts them: one, or an X \= Y + C item's one and those
   merged into it. */
inline VR_INTEGER fd_val_element_weight(TAGGED e)
{
  e = deref(e);
  if (!IsStructure(e) || *TagToSTR(e) != functor_minus2)
    return 1;
  const TAGGED item = deref(TagToSTR(e)[2]);
  if (!IsStructure(item) || Arity(*TagToSTR(item)) != FD_NE_ITEM_ARITY)
    return 1;
  VR_INTEGER n = 1;
  for (TAGGED l = deref(TagToSTR(item)[FD_NE_ITEM_OFFSETS]); IsList(l); l = deref(TagToLST(l)[1]))
    n++;
  return n;
}

/* Links element into list index (FD_LISTS_DOM .. FD_LISTS_VAL) of the
   $fdlists/7 term that the lists mutable lm holds, as fd_link_attribute
   does once it has found them: a val-list element is a Vars-Item pair
   already.  The bit of list index in Mask is 1 << (index - FD_LISTS_DOM).
   Inline: the posting of a binary constraint links twice, and the call
   cost as much as the link. */
[[gnu::always_inline]] inline void fd_link_element(VREnv *env, worker *w, TAGGED lm, int index, TAGGED element)
{
  /* fd_last_mutable, its value read once when it does not forward. */
  lm = fd_deref_word(lm);
  TAGGED v = fd_deref_word(TagToSTR(lm)[1]);
  if (fd_is_mutable_term(v)) {
    lm = fd_last_mutable_chained(v);
    v = fd_deref_word(TagToSTR(lm)[1]);
  }
  TAGGED *l = TagToSTR(v);
  if (l < w->node_->global_top)
    l = fd_lists_for_update(env, w, lm, l);
  /* Dead leading elements go as the list grows, so that a list that only
     ever gains at its front does not keep every dead item. */
  TAGGED rest = fd_deref_word(l[index]);
  VR_INTEGER dropped = 0;
  while (IsList(rest) && fd_element_dead(TagToLST(rest)[0], index == FD_LISTS_VAL)) {
    dropped += index == FD_LISTS_VAL ? fd_val_element_weight(TagToLST(rest)[0]) : 1;
    rest = fd_deref_word(TagToLST(rest)[1]);
  }
  TAGGED *h = w->global_top;
  h[0] = element;
  h[1] = rest;
  w->global_top = h + 2;
  l[index] = MakeLST(h);
  l[FD_LISTS_COUNT] = MakeSmall_checked(GetSmall(fd_deref_word(l[FD_LISTS_COUNT])) + 1 - dropped);
  const TAGGED mask = fd_deref_word(l[FD_LISTS_MASK]);
  /* The list's mask bit as a small integer's bits, its tag left out. */
  const TAGGED bit = static_cast<TAGGED>(MakeSmall_checked(1) & ~TAGGED{7}) << (index - FD_LISTS_DOM);
  if (!(mask & bit))
    l[FD_LISTS_MASK] = mask | bit;
}
/* Stores value into the last mutable of mutable_'s chain, trailing the old
   value once per choicepoint segment. */
void fd_update_mutable(VREnv *env, worker *w, TAGGED value, TAGGED mutable_);
/* A heap copy of set d, reusing its cells that already lie on the heap;
   makes room for it plus pad words first (live: argument registers in use). */
TAGGED fd_globalize_unsafe(VREnv *env, worker *w, TAGGED d, long pad, int live);

/* ---- Built-ins (rows 12, 13, 14 and 17 of the resource's table) ---- */

/* $fd_arg_attribute(Var, Finite, Attr) */
void prolog_fd_arg_attribute_vrenv_multi_vr(VREnv *env, VR_term_ref var, long finite, VR_term_ref attr);
/* $fd_dvar_list(List, Finite) */
void prolog_fd_dvar_list_vrenv_multi_vr(VREnv *env, VR_term_ref list, long finite);
/* $fd_coref(List) */
void prolog_fd_coref_vrenv_multi_vr(VREnv *env, VR_term_ref list);
/* $fd_check_arguments(Goal, Attv) */
void prolog_fd_check_arguments_vrenv_multi_vr(VREnv *env, VR_term_ref goal, VR_term_ref attv);

#endif
