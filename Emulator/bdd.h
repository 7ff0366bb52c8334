/* bdd.h: reduced ordered binary decision diagrams as heap terms.
 *
 * A diagram is the small integer 0 or 1, or a node $bdd_pos(Var, Then,
 * Else) / $bdd_neg(Var, Then, Else) (the complement of the $bdd_pos
 * node).  Var is a small integer; variables are ordered by their tagged
 * words, smaller ones nearer the root.  Nodes are hash-consed: an equal
 * function is the identical heap term.  The Then branch of a stored node
 * is never 0 and never a $bdd_neg node.
 *
 * Each worker owns three open-addressing tables (unique nodes, computed
 * if-then-else results keyed by $bdd_key(F, G, H), substitution results
 * keyed by node), whose entries are chained newest first so that
 * backtracking and the collector can drop the newest ones cheaply.  The
 * collector, the stack shifter and get_instance keep them right through
 * the hooks installed by install_bdd_hooks.  The built-ins ($bdd_...) take
 * single steps; library(bdd) runs the recursion.
 */
#ifndef VOSTREL_BDD_H
#define VOSTREL_BDD_H

#include <cstddef>
#include <cstdint>

#include "termdefs.h"

struct worker;

struct bdd_hash_node {
  TAGGED hashcode;
  TAGGED keyref;   /* the key term; 0: an empty slot */
  TAGGED valueref; /* the value term */
  bdd_hash_node *previous; /* the entry inserted before this one */
};
static_assert(sizeof(bdd_hash_node) == 16);

struct bdd_hash {
  std::uint32_t mask;  /* slots - 1, slots a power of two */
  std::int32_t count;  /* live entries */
  bdd_hash_node node[1]; /* really mask + 1 slots */
};
static_assert(offsetof(bdd_hash, node) == 8);

/* Process-wide; only used within one $bdd_vector_size call. */
extern int bdd_total_marked;

bdd_hash *bdd_make_table(std::uint32_t size);
void bdd_begin(worker *w);
void bdd_end(worker *w);

/* Looks up func(var, then, else_) in table; on a miss inserts it (insert 1:
   a new key term built on the heap; another nonzero insert: that term is
   the key) with value `value` (0: the key itself), or returns 0 when
   insert is 0. */
TAGGED bdd_lookup_internal(worker *w, bdd_hash **table, bdd_hash_node **current, TAGGED func, TAGGED var,
                           TAGGED then, TAGGED else_, TAGGED value, TAGGED insert);
void bdd_rehash(std::uint32_t newsize, bdd_hash **table, bdd_hash_node **current);
TAGGED bdd_build_node(worker *w, TAGGED func, TAGGED var, TAGGED then, TAGGED else_);
TAGGED bdd_lookup_external(worker *w, TAGGED t);
void bdd_reset_node(worker *w, TAGGED *h);
void bdd_reset_univ(worker *w, TAGGED *h);
void bdd_reset_subst(worker *w, TAGGED *h);

void bdd_garbage_collect(worker *w, TAGGED *oldh, TAGGED *newh, int count);
void bdd_heap_overflow(worker *w, int reloc, TAGGED *newh);

/* Sets the worker hooks, the collector's, the stack shifter's and the
   instance hooks to the functions above; clear_bdd_hooks undoes it. */
void install_bdd_hooks(void);
void clear_bdd_hooks(void);

int prolog_bdd_build(worker *w);
int prolog_bdd_parts(worker *w);
int prolog_bdd_store(worker *w);
int prolog_bdd_negate(worker *w);
int prolog_bdd_equiv(worker *w);
int prolog_bdd_antiv(worker *w);
int prolog_bdd_transv(worker *w);
int prolog_bdd_type(worker *w);
int prolog_bdd_univ_case(worker *w);
int prolog_bdd_subst_case(worker *w);
int prolog_bdd_subst_reset(worker *w);
int prolog_bdd_subst_store(worker *w);
int prolog_bdd_vector_size(worker *w);

#endif
