/* gcc.h: the global constraint global_cardinality/3 (its cost option and
 * companion constraint in gcc_cost.cpp) and the variable-value network
 * that it shares with local_cardinality/2 and nvalue/2.
 *
 * global_cardinality(Xs, Vals): Vals holds one pair Key-Count per value;
 * every variable of Xs takes one of the keys and Count is the number of
 * variables that take Key.
 *
 * The network (namespace card).  nnodes = nvars + nvals + 2 vertices:
 *   0                          the source (START_VERTEX)
 *   1 .. nvals                 one per key, in ascending key order; its
 *                              view (when values have views) is the key's
 *                              Count variable
 *   nvals+1 .. nvals+nvars     one per variable of Xs, in list order
 *   nvals+nvars+1              the sink (TARGET_VERTEX)
 * Every vertex has one list in `edge`: its out-neighbours, then its
 * in-neighbours, each part in ascending vertex order:
 *   source    all values, then the sink        (out nvals, in 1)
 *   value k   its variables, then the source   (out: its edges, in 1)
 *   var x     the sink, then its values        (out 1, in: its edges)
 *   sink      the source, then all variables   (out 1, in nvars)
 * An edge joins value k and variable x when Key_k is in x's domain; it is
 * kept in both lists.  A list's room is fixed when the network is made:
 * a variable's is its edge count at the first run plus one, a value's the
 * number of variables that can take it plus one (domains only shrink
 * while the network lives), so the whole storage is twice the edges at
 * posting, never nvars x nvals.
 *
 * Active prefixes: valtarget[0 .. nvaltargets) and vartarget[0 ..
 * nvartargets) are the vertices not yet retired.  Retiring moves a vertex
 * behind the prefix without changing the others' order, so an older
 * prefix length (kept in the State term) names exactly the vertices that
 * were active then.  A run marks its active vertices in `live` and lists
 * them in `activeset` (source, values, variables, sink, each ascending).
 * Retired vertices keep their lists; the source's and the sink's lists
 * always name every value and every variable, so a search skips the
 * vertices that are not live.
 *
 * Changes of the edges travel as deltas (variable vertex, value vertex);
 * net_refresh brings the lists up to the domains, net_remove takes edges
 * out of both lists.
 *
 * The values either come with views (global_cardinality,
 * local_cardinality: the keys of Key-Count pairs, each vertex viewing its
 * Count) or are a plain list of values without views (nvalue/2: the union
 * of the domains at posting).
 *
 * Callers: global_cardinality (gcc.cpp, gcc_cost.cpp), local_cardinality
 * (lcc.cpp), nvalue (nvalue.cpp).
 */
#ifndef TRELIX_CLPFD_GCC_H
#define TRELIX_CLPFD_GCC_H

#include <cstdint>

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

void prolog_fd_gcc_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
/* global_cardinality_helper(X, Cost), the companion of the cost option
   (gcc_cost.cpp): State f(I, X, StateMutable, Handle, Stamp). */
void prolog_fd_gcc_helper_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

namespace card {

/* The val entries of the vertices that are not values. */
constexpr std::int32_t START_VERTEX = 0x7FFFFFFD;
constexpr std::int32_t VAR_VERTEX = 0x7FFFFFFE;
constexpr std::int32_t TARGET_VERTEX = 0x7FFFFFFF;

struct network {
  int nvars, nvals, nnodes;
  int nvartargets, nvaltargets; /* active variables and values */
  int nactive;                  /* entries of activeset this run */
  bool value_views;             /* the values view their counts */
  VR_globref refbase;           /* vertex v: 2v its attribute, 2v+1 its variable (none at source and sink,
                                   nor at values without views) */
  dvar *dv;                     /* one view per vertex (source and sink, values without views: unused) */
  std::int32_t *val;            /* a value's key (untagged); the marks above for the others */
  int *out_degree;
  int *in_degree;
  std::int32_t *neighs; /* start of each vertex's list in edge */
  int *edge;
  int *valtarget; /* [nvals] */
  int *vartarget; /* [nvars] */
  int *activeset; /* [nnodes] */
  unsigned char *live;
  void *mem; /* the allocation holding everything above but refbase */
};

struct delta {
  int var; /* variable vertex */
  int val; /* value vertex */
};

inline int source(const network *) { return 0; }
inline int sink(const network *g) { return g->nnodes - 1; }
inline bool is_value(const network *g, int v) { return v >= 1 && v <= g->nvals; }
inline bool is_var(const network *g, int v) { return v > g->nvals && v < g->nnodes - 1; }
/* The values on variable x's list, ascending. */
inline int *values_of(const network *g, int x) { return g->edge + g->neighs[x] + 1; }
/* The variables on value k's list, ascending. */
inline int *vars_of(const network *g, int k) { return g->edge + g->neighs[k]; }
inline int *list_of(const network *g, int v) { return g->edge + g->neighs[v]; }
inline int list_length(const network *g, int v) { return g->out_degree[v] + g->in_degree[v]; }

/* The State's shape at posting: Xs a proper list of unbound variables and
   small integers; Pairs a proper list of Key-(Count-Attr), Key small
   integers strictly ascending, Count an unbound variable or a small
   integer, Attr the solver's attribute. */
bool proper_vars(TAGGED xs);
bool proper_pairs(VREnv *env, TAGGED pairs);

/* Makes the network of the State in register 0 (Xs its argument xs_arg,
   Pairs its argument pairs_arg, checked by the two above): the global
   references (giving the variables of Xs attributes where they lack
   them), the views, the lists with their room, every vertex active and
   only the source's, the sink's and the structural entries in the lists
   (the first net_refresh, not incremental, adds the edges).  May collect:
   the caller holds no heap word across it. */
void net_make(VREnv *env, worker *w, network *g, int nvars, int nvals, int xs_arg, int pairs_arg);
/* Makes the network, its values without views, of the State in register
   0 whose argument pairs_arg is the proper list of the nvars X-Attr pairs
   of the variables (fd_is_pair), over the values of vals: a finite FD set
   holding no heap cell (fd_localize), possibly empty.  Otherwise as
   net_make; never collects. */
void net_make_values(VREnv *env, worker *w, network *g, int nvars, int pairs_arg, TAGGED vals);
/* Releases the global references and the arrays. */
void net_release(VREnv *env, network *g);

/* The start of a run: after backtracking (not incremental) the active
   counts come back from the State; activeset (source, values, variables,
   sink: the active variables ascending at activeset + 1 + nvaltargets)
   and live are filled and the views of the active vertices read afresh. */
void net_begin_run(network *g, bool incremental, int nvartargets, int nvaltargets);

/* Brings the edges of the active variables up to their domains: after
   backtracking every one, otherwise those whose domain is smaller than
   their list.  An edge about to go is first handed to cancel (when not
   null).  False when an active variable is left without a value. */
bool net_refresh(VREnv *env, worker *w, network *g, bool incremental, void (*cancel)(void *ctx, int k, int x),
                 void *ctx);

/* Takes the n edges (in any order, each present once) out of both lists. */
void net_remove(VREnv *env, worker *w, network *g, const delta *d, long n);

/* Every active variable's domain becomes the keys on its list; false when
   one becomes empty.  *entailed: every active variable has one value. */
bool net_write_back(VREnv *env, worker *w, network *g, bool *entailed);

/* Settles every changed view of the active vertices, then writes them
   back (variables first, then counts).  A view outside the network
   (first, when not null) is settled before them and written back before
   them. */
void net_export(VREnv *env, worker *w, network *g, dvar *first = nullptr);

/* Retires the active values all of whose variables have only them left,
   then the active variables whose one value was retired. */
void net_retire(network *g);

/* One propagation of a constraint on the network (global_cardinality,
   local_cardinality), whose State holds the active variable and value
   counts at arguments 1 and 2, Xs at 3 and Pairs at 4: on the first run
   the State is checked (proper) and the block made (post); a run with
   active counts that do not fit the block fails; the counts left active
   go back into the State; entailment frees the block. */
template <typename Block, typename Proper, typename Post, typename Run>
void net_entry(VREnv *env, VR_term_ref new_state, VR_term_ref actions, Proper proper, Post post, Run run)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  Block *d;
  if (IsVar(handle)) {
    if (!proper(env, s)) {
      fd_refuse_state(env, s);
      return;
    }
    const int nvars = static_cast<int>(fd_list_length(deref(TagToSTR(s)[3])));
    const int nvals = static_cast<int>(fd_list_length(deref(TagToSTR(s)[4])));
    d = post(env, w, handle, nvars, nvals);
    d->stamp = stamp - 1; /* the first run is never incremental */
  } else {
    d = static_cast<Block *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  s = deref(w->term[0]);
  const TAGGED nv = deref(TagToSTR(s)[1]), nk = deref(TagToSTR(s)[2]);
  fd_run_outcome code = FD_RUN_FAIL;
  if (IsSmall(nv) && IsSmall(nk) && GetSmall(nv) >= 0 && GetSmall(nv) <= d->net.nvars && GetSmall(nk) >= 0 &&
      GetSmall(nk) <= d->net.nvals)
    code = run(env, w, d, stamp, static_cast<int>(GetSmall(nv)), static_cast<int>(GetSmall(nk)));
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-backs may have collected */
    TagToSTR(s)[1] = MakeSmall_checked(d->net.nvartargets);
    TagToSTR(s)[2] = MakeSmall_checked(d->net.nvaltargets);
  }
  fd_global_done(env, w, actions, code);
}

} // namespace card

#endif
