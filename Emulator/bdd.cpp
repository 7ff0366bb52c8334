/* bdd.cpp: the decision-diagram tables, their maintenance across heap
 * collections and stack moves, and the $bdd_ built-ins (see bdd.h).
 */
#include "bdd.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "atom_text.h"
#include "gc.h"
#include "initial_atoms.h"
#include "instance.h"
#include "memman.h"
#include "stack_growth.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

// Finds and builds decision-diagram nodes on a worker's heap, takes single if-then-else and
// substitution steps on them, and keeps the lookup tables right when the heap shrinks or moves.
// The built-ins dereference and test their arguments, then obtain nodes through build or negate,
// which reach the node table by way of bdd_build_node. Shared state is the worker's three tables,
// the newest-first chain of each, and global_top, where new nodes and keys are written. bdd_begin
// has to make the tables first. Entries above global_top are dropped before a node is built or an
// if-then-else result is looked up.
int bdd_total_marked = 0;

namespace {

constexpr TAGGED B0 = MakeSmall_checked(0);
constexpr TAGGED B1 = MakeSmall_checked(1);
constexpr TAGGED functor_pos = functor_Dbdd_pos;
constexpr TAGGED functor_neg = functor_Dbdd_neg;
constexpr TAGGED functor_key = MakeFunctor(MakeAtom(atom_Dbdd_key_enum), 3);
// The node functors differ in just these bits, so one XOR turns either into the other. The
// constants differ in the single bit 8 and are exchanged by B0 ^ B1 in the same way.
constexpr TAGGED COMPLEMENT_BITS = functor_pos ^ functor_neg; /* bits 3 and 4 */
static_assert(COMPLEMENT_BITS == 0x18 && (B0 ^ B1) == 8);
// Has to be a power of two, because probe reduces an index with slots - 1: 32 slots give the mask
// 31.
constexpr std::uint32_t START_SLOTS = 32;

// 8 bytes for mask and count plus 16 for a slot, so 32 slots take 520 bytes. free_table works out
// the same size again from mask + 1.
inline std::size_t table_bytes(std::uint32_t slots) { return 8 + 16 * static_cast<std::size_t>(slots); }

inline bool is_const(TAGGED t) { return t == B0 || t == B1; }
inline bool is_node(TAGGED t) { return IsStructure(t) && is_bdd_functor(*TagToSTR(t)); }
inline bool is_bdd(TAGGED t) { return is_const(t) || is_node(t); }
inline TAGGED *cells(TAGGED t) { return TagToSTR(t); }
inline TAGGED node_var(TAGGED t) { return cells(t)[1]; }
inline bool is_neg(TAGGED t) { return cells(t)[0] == functor_neg; }
inline std::uintptr_t addr(TAGGED t) { return reinterpret_cast<std::uintptr_t>(TagToSTR(t)); }

// Unsigned arithmetic, so overflow just wraps. Branches that are nodes enter as tagged addresses,
// hence a stored hash is good only while those nodes stay where they are.
inline TAGGED hash_of(TAGGED f, TAGGED x, TAGGED y, TAGGED z) { return y + x / 2 + f / 4 + 2 * z; }
inline TAGGED hash_of_key(TAGGED key)
{
  const TAGGED *p = cells(key);
  return hash_of(p[0], p[1], p[2], p[3]);
}

/* The empty slot of the probe sequence of `hash`, or the entry whose key
   matches (match non-null). */
bdd_hash_node *probe(bdd_hash *tab, TAGGED hash, const TAGGED *match)
{
  std::uint32_t j = hash & tab->mask;
  // The step grows by one at each collision. On a power-of-two table such a sequence comes to
  // every slot in the end, so the loop stops provided one slot is empty; the growth rule in
  // bdd_lookup_internal sees to that.
  std::uint32_t i = 0x55555555u;
  for (;;) {
    bdd_hash_node *slot = &tab->node[j];
    if (slot->keyref == 0)
      return slot;
    // Comparing the whole hash first spares a read of the heap for entries that merely share a
    // slot. With a null match occupied slots are passed over, which suits a rehash, where the keys
    // are known to be distinct.
    if (match != nullptr && slot->hashcode == hash) {
      const TAGGED *k = cells(slot->keyref);
      if (k[0] == match[0] && k[1] == match[1] && k[2] == match[2] && k[3] == match[3])
        return slot;
    }
    j = (j + i + 1) & tab->mask;
    i++;
  }
}

void fill(bdd_hash *tab, bdd_hash_node **current, bdd_hash_node *slot, TAGGED hash, TAGGED key, TAGGED value)
{
  slot->hashcode = hash;
  slot->keyref = key;
  slot->valueref = value;
  slot->previous = *current;
  *current = slot;
  tab->count++;
}

void empty_slot(bdd_hash *tab, bdd_hash_node *e)
{
  e->hashcode = 0;
  e->keyref = 0;
  e->valueref = 0;
  e->previous = nullptr;
  tab->count--;
}

void free_table(bdd_hash *tab)
{
  if (tab != nullptr)
    checkdealloc(tab, table_bytes(tab->mask + 1), mm_code(MM_BIN_BDD));
}

/* Newest entries go until one whose key lies below h and still has the
   key functor (functor 0: either node functor). */
void reset_newest(bdd_hash *tab, bdd_hash_node **current, TAGGED *h, TAGGED functor)
{
  if (tab == nullptr)
    return;
  bdd_hash_node *e = *current;
  while (e != nullptr) {
    const TAGGED *p = cells(e->keyref);
    // The address is tested first, so a word at or above h is not read. Stopping at the first
    // entry that passes relies on older entries having lower keys.
    if (p < h && (functor == 0 ? is_bdd_functor(*p) : *p == functor))
      break;
    bdd_hash_node *older = e->previous;
    // Emptying the slot outright leaves no gap in a probe sequence here: an entry that was placed
    // by probing past this one is newer, and is therefore already gone.
    empty_slot(tab, e);
    e = older;
  }
  *current = e;
}

TAGGED negate(worker *w, TAGGED t)
{
  if (is_const(t))
    return t ^ (B0 ^ B1);
  const TAGGED *p = cells(t);
  // The branches are kept and only the functor changes, so a node and its complement share their
  // whole substructure. Going through the node table makes negating a registered node twice give
  // the identical term.
  return bdd_build_node(w, p[0] ^ COMPLEMENT_BITS, p[1], p[2], p[3]);
}

/* The node of var with these branches, normalised as $bdd_build does. */
TAGGED build(worker *w, TAGGED var, TAGGED then, TAGGED else_)
{
  // With equal branches the function does not depend on var, and a node for it would break the
  // rule that equal functions are identical terms.
  if (then == else_)
    return then;
  // A Then branch of 0 is not allowed, so the complement is stored instead: for var, 0, 1 the
  // result is $bdd_neg(var, 1, 0), which reads as "not var".
  if (then == B0)
    return bdd_build_node(w, functor_neg, var, B1, negate(w, else_));
  // Complementing both branches and the node itself leaves the function unchanged and makes the
  // Then branch a $bdd_pos node.
  if (is_node(then) && is_neg(then))
    return bdd_build_node(w, functor_neg, var, negate(w, then), negate(w, else_));
  return bdd_build_node(w, functor_pos, var, then, else_);
}

/* The branches of a node as functions (complemented for $bdd_neg). */
void branches(worker *w, TAGGED t, TAGGED *then, TAGGED *else_)
{
  const TAGGED *p = cells(t);
  if (p[0] == functor_neg) {
    *then = negate(w, p[2]);
    *else_ = negate(w, p[3]);
  } else {
    *then = p[2];
    *else_ = p[3];
  }
}

/* Complements: the two constants, or nodes differing only in functor. */
bool complements(TAGGED a, TAGGED b)
{
  // Settles each pair that holds a constant, so that the code below reads cells of nodes only. A
  // constant and a node are not complements.
  if (is_const(a) || is_const(b))
    return (a ^ b) == (B0 ^ B1) && is_const(a) && is_const(b);
  const TAGGED *p = cells(a), *q = cells(b);
  // Comparing the branch words is enough, without descending, because equal subdiagrams are the
  // same term.
  return p[0] != q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == q[3];
}

/* 1: b is a with its variable negated; -1: the complement of that; 0. */
int transv(TAGGED a, TAGGED b)
{
  if (!is_node(a) || !is_node(b))
    return 0;
  const TAGGED *p = cells(a), *q = cells(b);
  if (p[1] != q[1])
    return 0;
  const bool same = p[0] == q[0];
  const bool exchanged = p[2] == q[3] && p[3] == q[2];
  // Exchanging the branches can bring 0 or a $bdd_neg node into the Then place, and build then
  // stores the complement. So $bdd_pos(x, 1, 0) with x negated is $bdd_neg(x, 1, 0), whose
  // branches are the exchanged ones complemented and whose functor differs: result 1.
  const bool exchanged_compl = complements(p[2], q[3]) && complements(p[3], q[2]);
  if ((exchanged && same) || (exchanged_compl && !same))
    return 1;
  if ((exchanged && !same) || (exchanged_compl && same))
    return -1;
  return 0;
}

/* The top variable of a node, compared as unsigned words. */
inline TAGGED top(TAGGED t) { return node_var(t); }

/* A literal: a node whose branches are the constants; sets *positive. */
bool literal(TAGGED t, bool *positive)
{
  if (!is_node(t))
    return false;
  const TAGGED *p = cells(t);
  // The pair 0, 1 needs no test, since a stored Then branch is not 0; "not x" has the branches 1,
  // 0 as well and differs in the functor.
  if (p[2] == B1 && p[3] == B0) {
    *positive = p[0] == functor_pos;
    return true;
  }
  return false;
}

/* The cofactor of t for var = value, var not below t's top variable. */
TAGGED cofactor(worker *w, TAGGED t, TAGGED var, bool value)
{
  if (!is_node(t) || top(t) != var)
    return t;
  TAGGED then, else_;
  branches(w, t, &then, &else_);
  return value ? then : else_;
}

TAGGED bind_output(worker *w, TAGGED x, TAGGED value)
{
  // The output has to be unbound: a bound argument makes the built-in fail even if it equals the
  // value.
  x = deref(x);
  if (!IsVar(x))
    return 0;
  return static_cast<TAGGED>(cunify(w, x, value));
}

bool room_for_steps(const worker *w)
{
  // The distance is in bytes, not words, because both pointers are cast to char first.
  return (reinterpret_cast<const char *>(w->stack_start) - reinterpret_cast<const char *>(w->global_top)) > 543;
}

/* ---- one step of if-then-else ---- */

struct univ_result {
  // 1: r is the finished result. 11 to 17: a table miss, with r, y and t holding the normalised f,
  // g and h. 0 stays internal: two_operands asks univ_case to start again with the restart triple.
  int code;
  TAGGED r, y, t;
};

univ_result done(TAGGED r) { return {1, r, atom_nil, atom_nil}; }

/* The computed table for the normalised triple; on a miss the code names
   which of f, g, h carry the smallest top variable. */
univ_result consult(worker *w, TAGGED f, TAGGED g, TAGGED h)
{
  // After global_top has been lowered, keys above it may have been overwritten, so they must leave
  // the table before probe compares against them.
  bdd_reset_univ(w, w->global_top);
  if (w->bdd_univ_table != nullptr) {
    const TAGGED match[4] = {functor_key, f, g, h};
    bdd_hash_node *slot = probe(w->bdd_univ_table, hash_of(functor_key, f, g, h), match);
    if (slot->keyref != 0)
      return done(slot->valueref);
  }
  // Starts at the largest word, so the first node met replaces it. The callers pass at least one
  // node, so set is not 0 below.
  TAGGED m = ~static_cast<TAGGED>(0);
  for (TAGGED x : {f, g, h})
    if (is_node(x) && top(x) < m)
      m = top(x);
  const int set = (is_node(f) && top(f) == m ? 1 : 0) | (is_node(g) && top(g) == m ? 2 : 0) |
                  (is_node(h) && top(h) == m ? 4 : 0);
  // Indexed by the bits f = 1, g = 2, h = 4. One operand on top gives 11, 12 or 13, the pairs fg,
  // fh and gh give 14, 15 and 16, and all three give 17; fg is index 3 and h alone index 4, hence
  // 14 before 13.
  static const int codes[8] = {0, 11, 12, 14, 13, 15, 16, 17};
  return {codes[set], f, g, h};
}

/* a AND b (conjunction) or a OR b, both nodes. */
univ_result two_operands(worker *w, TAGGED a, TAGGED b, bool conj, TAGGED *restart)
{
  if (a == b)
    return done(a);
  if (complements(a, b))
    return done(conj ? B0 : B1);
  // Both operations are commutative, so ordering the operands by address lets a, b and b, a share
  // one computed-table entry.
  if (addr(a) > addr(b))
    std::swap(a, b);
  for (int k = 0; k < 2; k++) {
    const TAGGED lit = k == 0 ? a : b, other = k == 0 ? b : a;
    bool positive;
    // A literal at or above the other operand's top variable settles the step without recursion:
    // "x and g" is x ? g with x = 1 : 0, and cofactor gives that g directly. If the literal lay
    // lower, x would not be the right variable for the root.
    if (literal(lit, &positive) && top(lit) <= top(other)) {
      const TAGGED x = top(lit);
      TAGGED then, else_;
      if (conj) {
        then = positive ? cofactor(w, other, x, true) : B0;
        else_ = positive ? B0 : cofactor(w, other, x, false);
      } else {
        then = positive ? B1 : cofactor(w, other, x, true);
        else_ = positive ? cofactor(w, other, x, false) : B1;
      }
      return {1, build(w, x, then, else_), then, else_};
    }
  }
  // If a is x ? T : E and b is x ? E : T, then x drops out: a and b is T and E, a or b is T or E.
  // The triple is then (T, E, 0) or (T, 1, E).
  if (top(a) == top(b) && transv(a, b) == 1) {
    TAGGED then, else_;
    branches(w, a, &then, &else_);
    restart[0] = then;
    restart[1] = conj ? else_ : B1;
    restart[2] = conj ? B0 : else_;
    return {0, 0, 0, 0};
  }
  return conj ? consult(w, a, b, B0) : consult(w, a, B1, b);
}

univ_result univ_case(worker *w, TAGGED f, TAGGED g, TAGGED h)
{
  for (;;) {
    if (f == B0)
      return done(h);
    if (f == B1 || g == h)
      return done(g);
    if (g == B1 && h == B0)
      return done(f);
    if (g == B0 && h == B1)
      return done(negate(w, f));
    /* f is a node from here on. */
    if (f == g) {
      // Where f is tested as true, g = f is 1. These rewrites bring equivalent triples to one
      // form, and the loop repeats because the new triple may match one of the simple cases above.
      g = B1; /* F or H */
      continue;
    }
    if (f == h) {
      h = B0; /* F and G */
      continue;
    }
    if (complements(f, g)) {
      g = B0; /* not F and H */
      continue;
    }
    if (complements(f, h)) {
      h = B1; /* not F or G */
      continue;
    }
    TAGGED restart[3];
    univ_result r;
    if (h == B0)
      r = two_operands(w, f, g, true, restart);
    else if (g == B0)
      r = two_operands(w, negate(w, f), h, true, restart);
    else if (g == B1)
      r = two_operands(w, f, h, false, restart);
    else if (h == B1)
      r = two_operands(w, negate(w, f), g, false, restart);
    else {
      /* General case: g and h nodes, g lower on the heap. */
      if (addr(g) > addr(h)) {
        // f ? g : h equals (not f) ? h : g, so the exchange has to negate f too. It gives both
        // spellings the same key.
        f = negate(w, f);
        std::swap(g, h);
      }
      bool positive;
      // With f a literal x above g and h, the result is x ? g : h, or x ? h : g for "not x". Each
      // side is reduced by the value of x in case x is also its top variable.
      if (literal(f, &positive) && top(f) <= top(g) && top(f) <= top(h)) {
        const TAGGED x = top(f);
        const TAGGED then = cofactor(w, positive ? g : h, x, true);
        const TAGGED else_ = cofactor(w, positive ? h : g, x, false);
        return {1, build(w, x, then, else_), then, else_};
      }
      return consult(w, f, g, h);
    }
    if (r.code != 0)
      return r;
    // The branches may be constants, equal or complementary, so the new triple runs through all
    // the tests again.
    f = restart[0];
    g = restart[1];
    h = restart[2];
  }
}

/* ---- marking for $bdd_vector_size ---- */

inline bool marked_functor(TAGGED x) { return (x & 1) == 0 && is_bdd_functor(x | 1); }

// Flips bit 0 of each functor word as the mark, so a shared node is counted once and needs no
// separate set. The same walk with mark false restores the words. In between, these nodes are not
// recognised by is_bdd_functor, so no other diagram code may run. The explicit stack keeps deep
// diagrams off the C++ stack.
int toggle_reachable(TAGGED root, bool mark)
{
  int n = 0;
  std::vector<TAGGED> todo{root};
  while (!todo.empty()) {
    const TAGGED t = todo.back();
    todo.pop_back();
    if (!IsStructure(t))
      continue;
    TAGGED *p = cells(t);
    if (mark ? !is_bdd_functor(p[0]) : !marked_functor(p[0]))
      continue;
    p[0] ^= 1;
    n++;
    todo.push_back(p[2]);
    todo.push_back(p[3]);
  }
  return n;
}

} // namespace

/* ---- tables ---- */

bdd_hash *bdd_make_table(std::uint32_t size)
{
  bdd_hash *tab = static_cast<bdd_hash *>(checkalloc(table_bytes(size), mm_code(MM_BIN_BDD)));
  // Zero is the empty state: keyref 0 marks a free slot for probe.
  std::memset(tab, 0, table_bytes(size));
  tab->mask = size - 1;
  tab->count = 0;
  return tab;
}

void bdd_begin(worker *w)
{
  w->bdd_node_table = bdd_make_table(START_SLOTS);
  w->bdd_univ_table = bdd_make_table(START_SLOTS);
  w->bdd_subst_table = bdd_make_table(START_SLOTS);
  w->bdd_current_node = w->bdd_current_univ = w->bdd_current_subst = nullptr;
  bdd_total_marked = 0;
}

void bdd_end(worker *w)
{
  free_table(w->bdd_node_table);
  free_table(w->bdd_univ_table);
  free_table(w->bdd_subst_table);
  // The null pointers matter afterwards: the built-ins that need a table test for them and fail,
  // and the collector and shifter hooks return at once.
  w->bdd_node_table = w->bdd_univ_table = w->bdd_subst_table = nullptr;
  w->bdd_current_node = w->bdd_current_univ = w->bdd_current_subst = nullptr;
}

TAGGED bdd_lookup_internal(worker *w, bdd_hash **table, bdd_hash_node **current, TAGGED func, TAGGED var,
                           TAGGED then, TAGGED else_, TAGGED value, TAGGED insert)
{
  bdd_hash *tab = *table;
  const TAGGED hash = hash_of(func, var, then, else_);
  const TAGGED match[4] = {func, var, then, else_};
  bdd_hash_node *slot = probe(tab, hash, match);
  // A hit returns the stored value and ignores the one passed in, so storing a key again does not
  // replace its result.
  if (slot->keyref != 0)
    return slot->valueref;
  if (insert == 0)
    return 0;
  TAGGED key = insert;
  if (insert == 1) {
    // The key is written straight at global_top, so four free words must already be there.
    TAGGED *h = w->global_top;
    h[0] = func;
    h[1] = var;
    h[2] = then;
    h[3] = else_;
    w->global_top = h + 4;
    key = MakeSTR(h);
  }
  const TAGGED result = value != 0 ? value : key;
  // The count before the insertion decides on growth. With 32 slots the mask 31 is below 2 * 15 +
  // 2 = 32 for the 16th entry, and the table goes to 64. slot points into the old table, which
  // bdd_rehash frees, so the result is taken beforehand.
  const std::int32_t old = tab->count;
  fill(tab, current, slot, hash, key, result);
  if (tab->mask < 2 * static_cast<std::uint32_t>(old) + 2)
    bdd_rehash(2 * (tab->mask + 1), table, current);
  return result;
}

void bdd_rehash(std::uint32_t newsize, bdd_hash **table, bdd_hash_node **current)
{
  bdd_hash *old = *table;
  // A growing table can reuse the stored hashes, since the keys have not moved. A call with the
  // same size means that the terms were relocated, and the hashes are computed from the keys
  // again.
  const bool grows = newsize != old->mask + 1;
  /* Reverse the chain so that it runs oldest first. */
  bdd_hash_node *oldest = nullptr;
  for (bdd_hash_node *e = *current; e != nullptr;) {
    bdd_hash_node *next = e->previous;
    e->previous = oldest;
    oldest = e;
    e = next;
  }
  bdd_hash *tab = bdd_make_table(newsize);
  bdd_hash_node *newest = nullptr;
  // Refilling oldest first rebuilds the chain in its former order; after the reversal above,
  // previous leads to the next newer entry.
  for (bdd_hash_node *e = oldest; e != nullptr; e = e->previous) {
    const TAGGED hash = grows ? e->hashcode : hash_of_key(e->keyref);
    fill(tab, &newest, probe(tab, hash, nullptr), hash, e->keyref, e->valueref);
  }
  free_table(old);
  *table = tab;
  *current = newest;
}

TAGGED bdd_build_node(worker *w, TAGGED func, TAGGED var, TAGGED then, TAGGED else_)
{
  // A dropped node must not be found as an equal one, so the table is cut back to the current heap
  // before the lookup.
  bdd_reset_node(w, w->global_top);
  return bdd_lookup_internal(w, &w->bdd_node_table, &w->bdd_current_node, func, var, then, else_, 0, 1);
}

// Returns the registered node equal to t, or registers t itself without copying it. Branches are
// compared as words, so they must be the registered terms already, which means going bottom up.
TAGGED bdd_lookup_external(worker *w, TAGGED t)
{
  const TAGGED *p = cells(t);
  return bdd_lookup_internal(w, &w->bdd_node_table, &w->bdd_current_node, p[0], p[1], p[2], p[3], 0, t);
}

void bdd_reset_node(worker *w, TAGGED *h) { reset_newest(w->bdd_node_table, &w->bdd_current_node, h, 0); }

void bdd_reset_univ(worker *w, TAGGED *h) { reset_newest(w->bdd_univ_table, &w->bdd_current_univ, h, functor_key); }

void bdd_reset_subst(worker *w, TAGGED *h)
{
  if (w->bdd_subst_table == nullptr)
    return;
  for (bdd_hash_node **link = &w->bdd_current_subst; *link != nullptr;) {
    bdd_hash_node *e = *link;
    // An old node may have a result built much later, so the value's address counts as well as the
    // key's. For the same reason the walk covers the whole chain and does not stop at the first
    // low key.
    const bool above = cells(e->keyref) >= h || (IsStructure(e->valueref) && TagToSTR(e->valueref) >= h);
    if (above) {
      *link = e->previous;
      empty_slot(w->bdd_subst_table, e);
    } else {
      link = &e->previous;
    }
  }
}

/* ---- maintenance ---- */

void bdd_garbage_collect(worker *w, TAGGED *oldh, TAGGED *newh, int count)
{
  if (w->bdd_node_table == nullptr)
    return;
  // Entries from oldh up refer to the segment that was collected. Dropped if-then-else and
  // substitution results are only lost work, but nodes have to be registered again, or an equal
  // one would be built twice.
  bdd_reset_node(w, oldh);
  bdd_reset_univ(w, oldh);
  bdd_reset_subst(w, oldh);
  /* The scan below inserts without growing the table, so make room for
     every survivor first: a full table would never end a probe. */
  std::uint32_t slots = w->bdd_node_table->mask + 1;
  const std::uint32_t need =
      static_cast<std::uint32_t>(w->bdd_node_table->count) + static_cast<std::uint32_t>(count < 0 ? 0 : count);
  // With 10 entries kept and 20 nodes counted, need is 30: 31 is below 62, so 32 slots become 64,
  // and 63 is enough.
  while (slots - 1 < 2 * need + 2)
    slots *= 2;
  if (slots != w->bdd_node_table->mask + 1)
    bdd_rehash(slots, &w->bdd_node_table, &w->bdd_current_node);
  /* The scan below registers again the nodes that a compacting
     collection moved; it reads every word kept, and a solver's
     collections, most of them, keep no node.  So it runs only when the
     collection counted some (count 0: it kept none; -1: it left the
     segment in place, which it does only with every table empty, so that
     no node there has an entry to take again). */
  if (count <= 0)
    return;
  bdd_hash *tab = w->bdd_node_table;
  for (TAGGED *p = oldh; p < newh;) {
    const TAGGED x = *p;
    if (x == CVA_MARKER) {
      p += 4;
    } else if (IsBoxHeader(x) && (x & 7) == 7) {
      // The contents of a box are raw data that could look like a functor, so they are stepped
      // over whole.
      p += BoxWords(x) + 1;
    } else if (IsFunctor(x)) {
      if (is_bdd_functor(x)) {
        const TAGGED t = MakeSTR(p);
        const TAGGED hash = hash_of(p[0], p[1], p[2], p[3]);
        // Going up through the segment registers lower nodes first, which keeps the highest
        // address at the head of the chain, as reset_newest needs.
        bdd_hash_node *slot = probe(tab, hash, p);
        if (slot->keyref == 0)
          fill(tab, &w->bdd_current_node, slot, hash, t, t);
      }
      p += Arity(x) + 1;
    } else {
      ++p;
    }
  }
}

void bdd_heap_overflow(worker *w, int reloc, TAGGED *newh)
{
  if (w->bdd_node_table == nullptr)
    return;
  const struct {
    bdd_hash **table;
    bdd_hash_node **current;
  } tables[3] = {{&w->bdd_node_table, &w->bdd_current_node},
                 {&w->bdd_univ_table, &w->bdd_current_univ},
                 {&w->bdd_subst_table, &w->bdd_current_subst}};
  for (const auto &t : tables)
    for (bdd_hash_node *e = *t.current; e != nullptr; e = e->previous) {
      // The distance is added to the tagged word itself; a negative one works by unsigned
      // wraparound. Constant values are not addresses and stay.
      e->keyref += static_cast<TAGGED>(reloc);
      if (IsStructure(e->valueref))
        e->valueref += static_cast<TAGGED>(reloc);
    }
  // Comes after the relocation, because newh is an address in the moved heap.
  bdd_reset_node(w, newh);
  bdd_reset_univ(w, newh);
  /* Entries above the top are stale and may lie beyond a shrunk heap:
     rehashing reads their keys, so they go too. */
  bdd_reset_subst(w, newh);
  // The size stays but the rehash is still needed: hashes are made from branch addresses, so after
  // a move an entry would sit in the wrong slot.
  for (const auto &t : tables)
    if ((*t.table)->count > 0)
      bdd_rehash((*t.table)->mask + 1, t.table, t.current);
}

void install_bdd_hooks(void)
{
  worker_hooks.bdd_begin = bdd_begin;
  worker_hooks.bdd_end = bdd_end;
  bdd_garbage_collect_hook = bdd_garbage_collect;
  bdd_heap_overflow_hook = bdd_heap_overflow;
  bdd_hooks.reset_node = bdd_reset_node;
  bdd_hooks.lookup_external = bdd_lookup_external;
}

void clear_bdd_hooks(void)
{
  bdd_garbage_collect_hook = nullptr;
  bdd_heap_overflow_hook = nullptr;
  bdd_hooks = instance_bdd_hooks{};
}

/* ---- built-ins ---- */

int prolog_bdd_build(worker *w)
{
  const TAGGED var = deref(w->term[0]), then = deref(w->term[1]), else_ = deref(w->term[2]);
  // Only the types are tested. The caller must see to it that var comes before the top variables
  // of both branches.
  if (w->bdd_node_table == nullptr || !IsSmall(var) || !is_bdd(then) || !is_bdd(else_))
    return 0;
  return static_cast<int>(bind_output(w, w->term[3], build(w, var, then, else_)));
}

int prolog_bdd_parts(worker *w)
{
  const TAGGED t = deref(w->term[0]);
  if (!is_node(t) || w->bdd_node_table == nullptr)
    return 0;
  TAGGED then, else_;
  // For a $bdd_neg node these are the complements of the stored branches, so passing them back to
  // $bdd_build with the same variable gives the same node.
  branches(w, t, &then, &else_);
  return cunify(w, w->term[1], node_var(t)) && cunify(w, w->term[2], then) && cunify(w, w->term[3], else_);
}

int prolog_bdd_store(worker *w)
{
  const TAGGED f = deref(w->term[0]), g = deref(w->term[1]), h = deref(w->term[2]), r = deref(w->term[3]);
  if (w->bdd_univ_table == nullptr || !is_bdd(f) || !is_bdd(g) || !is_bdd(h) || !is_bdd(r))
    return 0;
  // Afterwards the new key at global_top is the highest one in the table, so the chain stays in
  // address order.
  bdd_reset_univ(w, w->global_top);
  bdd_lookup_internal(w, &w->bdd_univ_table, &w->bdd_current_univ, functor_key, f, g, h, r, 1);
  return 1;
}

int prolog_bdd_negate(worker *w)
{
  const TAGGED t = deref(w->term[0]);
  if (!is_bdd(t) || w->bdd_node_table == nullptr)
    return 0;
  return static_cast<int>(bind_output(w, w->term[1], negate(w, t)));
}

// Comparing two words decides equality of whole functions, because equal diagrams are the same
// term.
int prolog_bdd_equiv(worker *w) { return deref(w->term[0]) == deref(w->term[1]); }

int prolog_bdd_antiv(worker *w)
{
  const TAGGED a = deref(w->term[0]), b = deref(w->term[1]);
  return is_bdd(a) && is_bdd(b) && complements(a, b);
}

int prolog_bdd_transv(worker *w)
{
  const TAGGED a = deref(w->term[0]), b = deref(w->term[1]);
  return cunify(w, w->term[2], MakeSmall_checked(transv(a, b)));
}

int prolog_bdd_type(worker *w)
{
  const TAGGED a = deref(w->term[0]), b = deref(w->term[1]);
  int code;
  // -1: equal; 0: (1, 0); 1: (0, 1); 2: (1, other); 3: (0, other); 4 and 5: a against 0 and 1; 6:
  // complementary nodes; 7: two unrelated nodes.
  if (a == b)
    code = -1;
  else if (a == B0)
    code = b == B1 ? 1 : 3;
  else if (a == B1)
    code = b == B0 ? 0 : 2;
  else if (is_const(b))
    code = 4 + static_cast<int>(GetSmall(b));
  else if (is_node(a) && is_node(b))
    code = complements(a, b) ? 6 : 7;
  else
    return 0;
  return cunify(w, w->term[2], MakeSmall_checked(code));
}

int prolog_bdd_vector_size(worker *w)
{
  int n = 0;
  TAGGED list = deref(w->term[0]);
  // Both loops below follow the tails until a non-list, so a cyclic list would not end.
  if (list_length(list) == LIST_CYCLIC)
    return 0;
  for (TAGGED l = list; IsList(l); l = deref(TagToLST(l)[1]))
    n += toggle_reachable(deref(TagToLST(l)[0]), true);
  // Marks are removed only after the whole list is counted. With x = $bdd_pos(5, 1, 0) and y =
  // $bdd_pos(3, x, 0), the list [y, x] gives 2: x is already marked when its own turn comes.
  for (TAGGED l = list; IsList(l); l = deref(TagToLST(l)[1]))
    toggle_reachable(deref(TagToLST(l)[0]), false);
  bdd_total_marked = n;
  return cunify(w, w->term[1], MakeSmall_checked(n));
}

int prolog_bdd_univ_case(worker *w)
{
  const TAGGED f = deref(w->term[0]), g = deref(w->term[1]), h = deref(w->term[2]);
  if (w->bdd_univ_table == nullptr || !is_bdd(f) || !is_bdd(g) || !is_bdd(h))
    return 0;
  const univ_result r = univ_case(w, f, g, h);
  return cunify(w, w->term[3], MakeSmall_checked(r.code)) && cunify(w, w->term[4], r.r) &&
         cunify(w, w->term[5], r.y) && cunify(w, w->term[6], r.t);
}

int prolog_bdd_subst_case(worker *w)
{
  TAGGED subst = deref(w->term[0]);
  TAGGED n = deref(w->term[1]);
  if (w->bdd_subst_table == nullptr || !is_bdd(n))
    return 0;
  int sign = 0;
  // Codes before sign is added: 0 is a finished result in r, 10 and 20 ask the caller to
  // substitute in the branches first. The loop goes round again only while constants are being
  // substituted.
  int code = -1;
  TAGGED r = 0, value = atom_nil, then = atom_nil, else_ = atom_nil;
  while (code < 0) {
    if (is_const(n)) {
      code = 0;
      r = n;
      break;
    }
    // The work goes on with the $bdd_pos form, and sign remembers the complement. It is added to
    // the code at the end, so an odd code says that the result is still to be complemented.
    if (is_neg(n)) {
      sign ^= 1;
      n = negate(w, n);
    }
    const TAGGED x = node_var(n);
    TAGGED key = 0, val = 0;
    while (IsList(subst)) {
      const TAGGED pair = deref(TagToLST(subst)[0]);
      if (!IsStructure(pair) || Arity(*TagToSTR(pair)) != 2)
        return 0;
      key = deref(TagToSTR(pair)[1]);
      // The pairs must be in ascending order of variable. Those before x are skipped, as they
      // cannot occur in n: with x = 5 and keys 3 and 7, 3 is dropped and the search stops at 7.
      if (key >= x) {
        val = deref(TagToSTR(pair)[2]);
        break;
      }
      subst = deref(TagToLST(subst)[1]);
    }
    if (!IsList(subst)) {
      code = 0;
      r = n;
      break;
    }
    const TAGGED *p = cells(n);
    if (key == x) {
      // A constant simply selects a branch, so no step goes back to the caller. Each round may
      // build a node in negate, so when the heap is nearly full the general code below hands the
      // step back instead.
      if (is_const(val) && room_for_steps(w)) {
        n = val == B1 ? p[2] : p[3];
        subst = deref(TagToLST(subst)[1]);
        continue;
      }
      // n is just the variable x, so its replacement is the whole result.
      if (p[2] == B1 && p[3] == B0) {
        code = 0;
        r = val;
        break;
      }
    }
    // The key is the node alone and says nothing of the substitution, so the table must be emptied
    // between substitutions. Lookups here use the $bdd_pos form only.
    const TAGGED cached =
        bdd_lookup_internal(w, &w->bdd_subst_table, &w->bdd_current_subst, p[0], p[1], p[2], p[3], 0, 0);
    if (cached != 0) {
      code = 0;
      r = cached;
      break;
    }
    // 20 says that Else is the complement of Then, and so are their results; substituting in one
    // branch is enough.
    code = complements(p[2], p[3]) ? 20 : 10;
    r = n;
    then = p[2];
    else_ = p[3];
    if (key == x) {
      value = val;
      subst = deref(TagToLST(subst)[1]);
    } else {
      // x is not substituted and stands for itself, so its value is the literal x. The remaining
      // pairs are kept, since they concern variables further down.
      value = bdd_build_node(w, functor_pos, x, B1, B0);
    }
  }
  return cunify(w, w->term[2], MakeSmall_checked(code + sign)) && cunify(w, w->term[3], subst) &&
         cunify(w, w->term[4], r) && cunify(w, w->term[5], value) && cunify(w, w->term[6], then) &&
         cunify(w, w->term[7], else_);
}

int prolog_bdd_subst_reset(worker *w)
{
  // Passing the bottom of the heap makes each key count as above the limit, which empties the
  // table.
  bdd_reset_subst(w, w->heap_start);
  return 1;
}

int prolog_bdd_subst_store(worker *w)
{
  const TAGGED n = deref(w->term[0]), r = deref(w->term[1]);
  if (w->bdd_subst_table == nullptr || !is_node(n) || !is_bdd(r))
    return 0;
  const TAGGED *p = cells(n);
  // n itself serves as the key, so nothing is built on the heap.
  bdd_lookup_internal(w, &w->bdd_subst_table, &w->bdd_current_subst, p[0], p[1], p[2], p[3], r, n);
  return 1;
}
