/* geost.h: the global constraint geost/2,3,4 (k-dimensional placement of
 * objects made of shifted boxes, several candidate shapes per object) and
 * what its files share.
 *
 * Vocabulary.  k dimensions 0..k-1.  An sbox (shifted box) has a shape id,
 * an offset t and a length l per dimension; an object placed at origin x
 * covers x[j] + t[j] .. x[j] + t[j] + l[j] - 1 with it in every dimension
 * j.  A shape is the set of sboxes with one shape id; an sbox with a
 * length 0 in some dimension covers nothing.  An object has an id (the
 * user's), a shape variable and k origin variables; objects are numbered
 * 0..N-1 in the user's order.  Object number N is the virtual object (a
 * scratch copy of an object with one candidate shape fixed), N+1 a
 * scratch slot for the virtual object's accumulated witnesses.  A target
 * is an object that is not ground; target[0 .. ntargets-1] are the
 * targets, the ground objects follow.
 *
 * Record geost_data: one per posted constraint, allocated with its
 * persistent arrays as the constraint's data block; the shape hash and
 * the scratch buffers are allocations of their own, and the region store
 * is allocated at the start of each run and freed at its end (it grows by
 * expand_regions).
 *
 * Caches: object o's k + 1 dvar caches are consecutive, dvars[o*(k+1)]:
 * first the shape variable, then x[0] .. x[k-1] (geost_dv, geost_sdv,
 * geost_xdv).  The Fix, volume, Lower and Upper caches live in the same
 * array after the N + 2 object slots, so that one index numbers every
 * cache (for the rings of shared variables, share_next).
 *
 * Arithmetic: coordinates, offsets, lengths and ids are small integers
 * (|v| <= 2^28 - 1), kept as plain long (32 bits) in the arrays; regions
 * are inclusive bounds, also long, with the sentinels GEOST_MINUS_INF /
 * GEOST_PLUS_INF (no minimum / maximum found) and GEOST_HOLE_LO /
 * GEOST_HOLE_HI (a domain gap reaching to infinity), never added to.
 * Every product, volume or sum of volumes is int64_t.
 *
 * Heap: the block keeps no term word between runs: variables and the
 * witness stores are held by global references (refbase), shape and
 * object ids as plain integers; the caches are filled afresh at every run
 * and settled before the first write-back.
 *
 * Files: geost.cpp (posting, entry, end of a run, daemon, destructor,
 * shape lookup, shared variables), geost_run.cpp (the propagation loop),
 * geost_regions.cpp (the region store, relative regions),
 * geost_absolute.cpp (absolute regions), geost_sweep.cpp (the sweep-point
 * filter), geost_volume.cpp (volumes, demand accounting),
 * geost_intervals.cpp (generalized task intervals), geost_rules.cpp (the
 * machine that runs the compiled rules, the check of their code),
 * geost_holes.cpp (hole tests at a sweep point, the vis-a-vis
 * pre-filter), geost_longest_hole.cpp (packable-length tables, the border
 * check, floating vis-a-vis), geost_avoid_holes.cpp (hole avoidance at
 * the first check), geost_pallet.cpp (pallet loading).
 *
 * Rules: with option bit GEOST_RULES each object has a list of compiled
 * procedures (geost_proc, checked when the State is read); the sweep runs
 * them after the forbidden regions, and an object is filtered again when
 * an object its procedures read changed.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_geost/3, the daemons of the variables.
 */
#ifndef TRELIX_CLPFD_GEOST_H
#define TRELIX_CLPFD_GEOST_H

#include <cstdint>

#include "bounds.h"
#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

struct sw_on_key;
struct task;
struct diff_constraint;
struct geost_event;

void prolog_fd_geost_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

/* The option word (built by the front end; one bit per option). */
enum : int {
  GEOST_LEX = 0x1,
  GEOST_DISJUNCTIVE = 0x2,
  GEOST_CUMULATIVE = 0x10,
  GEOST_POLYMORPHISM = 0x20,
  GEOST_PARCONFLICT = 0x40,
  GEOST_VISAVIS_INIT = 0x80,
  GEOST_VISAVIS = 0x100,
  GEOST_CORNERS = 0x200,
  GEOST_TASK_INTERVALS = 0x400,
  GEOST_DYNAMIC_PROGRAMMING = 0x800,
  GEOST_LONGEST_HOLE = 0x1000,
  GEOST_LONGEST_HOLE_ALL = 0x2000,
  GEOST_VISAVIS_FLOATING = 0x4000,
  GEOST_PALLET_LOADING = 0x8000,
  GEOST_RULES = 0x10000,
  GEOST_OVERLAP = 0x20000,
  GEOST_VOLUME = 0x40000
};

/* An object's flags. */
enum : int {
  GEOST_DIRTY = 1,     /* some variable of it changed: to be filtered */
  GEOST_PRUNED = 2,    /* narrowed in this run: written back at the end */
  GEOST_CHAIN_MARK = 4 /* a target, while the lexicographic bounds are computed */
};

/* Plain-integer sentinels (never added to). */
constexpr long GEOST_MINUS_INF = -2147483647L;    /* 0x80000001 */
constexpr long GEOST_PLUS_INF = 2147483647L;      /* 0x7fffffff */
constexpr long GEOST_HOLE_LO = -2147483646L;      /* 0x80000002 */
constexpr long GEOST_HOLE_HI = 2147483646L;       /* 0x7ffffffe */
/* The largest k accepted (the per-dimension stack arrays hold this many). */
constexpr int GEOST_MAX_DIMS = 256;
/* The inclusion table is kept only up to this many sboxes (S*S bytes);
   beyond it geost_included computes the answer. */
constexpr int GEOST_MAX_INCLUDED = 2048;

/* A continuation of a region producer: region is the slot the region was
   written into; true asks the producer to stop at once. */
struct geost_data;
struct geost_proc;
typedef bool (*geost_cont)(VREnv *env, geost_data *d, int *region);

struct geost_data {
  daemon_frame frame; /* geost_destructor, geost_daemon */
  VREnv *vrenv;
  VR_globref refbase; /* nrefs references; object o: pairs o*(k+2) .. o*(k+2)+k+1 */
  long stamp;         /* the State's stamp when the block was last brought up to date */
  long tick;          /* runs of geost_init so far (0 before the first check) */
  std::int64_t exact_slack, slack, target_avail, rest_volume;
  int kdims, nobjects;
  int nsboxes_posted;    /* S */
  int nsboxes_allocated; /* Sa = max(S + max(N, 1), 2k) */
  int max_nsboxes;       /* M */
  int nregions;          /* capacity of the region store (this run) */
  int ntargets;
  int nrefs;
  int opt;
  int overflow;  /* the bounding-box volume does not fit: redundant reasoning off */
  int prunedsid; /* some shape variable changed since the last run */
  long query_count;
  sw_on_key *shape_hash; /* shape id (tagged) -> 1 + first sbox; see geost_first_sbox */
  int current_object;
  long current_sid;
  long *current, *next;        /* [k] the sweep point and its jump vector */
  long *dvar_min, *dvar_max;   /* [k] least min / greatest max of the targets' origins */
  int *pruneddim;              /* [k] */
  int *target;                 /* [N] */
  int *byclass;                /* [N] members of the chain being bounded */
  dvar *dvars;                 /* [(N + 2)(k + 1) + 2 + 2k] all caches (above) */
  int ncaches;                 /* the length of dvars */
  int *share_next;             /* [ncaches] next cache on the same variable (a ring), -1 when alone */
  bool shared;                 /* some variable is held by two caches */
  dvar *fix_dvar, *volume_dvar, *lower_dvar, *upper_dvar; /* into dvars; lower/upper [k] */
  bool has_bbox; /* bounding_box/2 given; else lower/upper are inf..sup and bound nothing */

  struct {
    int *flags;                    /* [N + 2] GEOST_DIRTY etc. */
    int *lex_prev, *lex_next;      /* [N + 2] -1 when none */
    long *oid;                     /* [N + 2] */
    long *min_vol_sid, *max_vol_sid; /* [N + 2] */
    long *minwit, *maxwit;         /* [(N + 2) k k] see geost_minwit */
    long *low, *up;                /* [(N + 2) k] lexicographic bound vectors */
    geost_proc **proc;             /* [N + 2] rule procedures (list), null when none; slot N shares o's */
  } object;

  struct {
    long *max_size, *max_trans_size, *min_trans; /* [k] */
    long *sid;                     /* [Sa] ascending; sid[S] = GEOST_PLUS_INF */
    long *translation, *size;      /* [Sa k] entry s*k + j */
    int *min, *max, *cur;          /* [Sa] per candidate shape: first, one-past-last, current useful sbox */
    int *bmin, *bmax, *bcur;       /* [2k] the same for the boundary lists of relative_fr */
    char *useful;                  /* [Sa] */
    std::int64_t *volume;          /* [Sa] per sbox: the product of its lengths */
    std::int64_t *svolume, *tvolume; /* [Sa] at a shape's first sbox: union volume, sum of volumes */
    long *boundaries;              /* [2k Sa] */
    char *included;                /* [S S] a*S + b: sbox a inside sbox b; null beyond GEOST_MAX_INCLUDED */
  } shape;

  struct {
    int end_bb, end_relative, end_absolute, top_of_stack, round_robin;
    int *obj;                      /* [R] owner */
    long *origin, *end;            /* [R k] inclusive bounds, entry r*k + j */
    long *heap;                    /* [2R] */
  } fr;

  size_mem mem[3]; /* scratch buffers, 1024 bytes at first, grown on demand */

  /* The fix-all placement (geost_fixall.cpp).  order: the patterns laid
     end to end, k + 1 entries each (entry 0 the shape, then the origins
     from the most significant; -p least value first, +p greatest first,
     p = 1 the shape, p = j + 2 origin j), read once when posted; memo
     [npatterns]: the last object placed with each pattern.  The per-object
     arrays are allocated at the first placement (one allocation, arrays
     points at it) and freed with the block (fixall_free). */
  struct {
    int *order;    /* [norder] */
    int norder;    /* a positive multiple of k + 1 once loaded */
    int *memo;     /* [norder / (k + 1)] */
    void *arrays;  /* the allocation below, null until the first placement */
    int *seq;      /* [N] the targets in placement order */
    int *placed;   /* [N] the objects placed in this pass, in order */
    int *dom;      /* [N] the dominator: the previous object of the same pattern */
    long *start;   /* [N k] where each object's search started */
    long *jump;    /* [N k] its jump vector when the search stopped */
    long *lo, *hi; /* [N k] its origin bounds before it was placed */
  } fixall;

  /* The parallel-conflict test (geost_parallel.cpp): its own two growing
     buffers, made at the first use and freed with the block
     (geost_parallel_free).  rows: the boxes handed to parallel_conflict;
     scratch: parallel_conflict's working arrays. */
  struct {
    size_mem rows, scratch;
  } parconflict;

  /* The cumulative and disjunctive reasoning (geost_cumulative.cpp): the
     arrays are allocated at the first check that needs them (nm = N M),
     freed with the block (geost_cumul_free). */
  struct {
    task *tasks;                 /* [nm] handed to the resource engine */
    char *cut;                   /* [nm] task i is a ground sbox cut to region 1 */
    int curdim;                  /* the dimension the engine works on */
    int *cumulative_sbox;        /* [M] the sboxes of one object taking part */
    int *check_cumulative_set;   /* [nm + 1] the relevant sboxes of the last check */
    int check_cumulative_set_count;
    sw_on_key **dp_hash;         /* [k] knapsack memo per dimension, null when absent */
    int *dp_records;             /* [k] records in each memo */
    long *dp_sig;                /* [k (nm + 2)] task count, capacity, heights the memo was made for */
    geost_event *events;         /* [2 nm] */
    int *active;                 /* [2 nm] object, sbox pairs of the disjunctive sweep */
    diff_constraint *dc;         /* [nm] lexicographic precedences */
    dvar *diffvar;               /* [nm] */
    size_mem mem[3];             /* the engine's scratch */
  } cumul;

  /* Pallet loading (geost_pallet.cpp): filled by pl_post at the first
     check when the instance is N identical rectangles in region 1; the
     lists are freed with the block (geost_pallet_free).  Only read while
     option bit GEOST_PALLET_LOADING is on (pl_post clears it otherwise). */
  struct {
    int sbox;                 /* the rectangle: object 0's first candidate sbox */
    long bborig[2], bbend[2]; /* the pallet: region 1 at the first check */
    char *islin;              /* [islin_len] 1 when v is a sum of multiples of the sides; null when absent */
    long islin_len;           /* the pallet's larger side + 1 (0 without islin) */
    long pslack;              /* empty cells when fewer than one rectangle's area and holes known; else -1 */
    long nholes;              /* holes[0 .. nholes-1]: those not covered yet (State argument 16) */
    long nholes_total;        /* entries of holes */
    struct geost_lpair *holes; /* [nholes_total] candidate empty cells, relative to bborig */
  } pl;

  /* The packable-length tables (geost_longest_hole.cpp), two dimensions
     only: built at the first check, freed with the block (geost_lh_free).
     Table d has nrows rows of maxeps[d] entries, row r for the slack
     sigma0 + r; inv[d] has nrows rows of max_val_in_lmax entries.  Per
     dimension one allocation holds open, closed and the running maximum,
     another the inverse. */
  struct {
    long maxbacks;          /* the exact search's budget; -1 none */
    int nrows;              /* 0 until built */
    std::int64_t sigma0;
    long maxeps[2];         /* widths tabled per dimension */
    long bblength[2];       /* region 1's extent along the dimension when built */
    long max_val_in_lmax;
    long *open[2], *closed[2], *runmax[2], *inv[2];
  } lh;

  /* The hole avoidance at the first check (geost_avoid_holes.cpp): one
     allocation made by init_avoid_holes and given back before it returns
     (geost_avoid_holes_free frees it and scratch, kept for the block's
     life).  byarea: the objects by decreasing shape area; sizes, earliest, latest:
     two rows of nobjects * max_nsboxes boxes for parallel_conflict. */
  struct {
    void *mem;
    int *byarea;               /* [N] */
    long *sizes, *earliest, *latest; /* [2 rowlen] each */
    int rowlen;
    size_mem scratch;          /* parallel_conflict's working arrays */
  } avoid;

  /* The hole tests (geost_holes.cpp): solo [nsboxes_posted], made at the
     first use and freed with the block (geost_holes_free): 1 when the
     sbox overlaps no other sbox of its shape (its least cover of a gap can
     be added to the others'). */
  struct {
    char *solo;
  } holes;
};

/* The block of the running constraint (set by every run). */
inline geost_data *geost_current(VREnv *env) { return static_cast<geost_data *>(fd_state_of(env)->gdata); }

/* ---- Caches ---- */

/* Object o's k + 1 caches: [0] the shape variable, [1 + j] origin j. */
inline dvar *geost_dv(const geost_data *d, int o) { return d->dvars + o * (d->kdims + 1); }
inline dvar *geost_sdv(const geost_data *d, int o) { return geost_dv(d, o); }
inline dvar *geost_xdv(const geost_data *d, int o, int j) { return geost_dv(d, o) + 1 + j; }
/* A cache's bounds as plain integers (inf/sup as -2^28 - 1 / 2^28). */
inline long geost_vmin(const dvar *v) { return fd_order(v->min); }
inline long geost_vmax(const dvar *v) { return fd_order(v->max); }
inline bool geost_fixed(const dvar *v) { return v->min == v->max; }
inline long geost_xmin(const geost_data *d, int o, int j) { return geost_vmin(geost_xdv(d, o, j)); }
inline long geost_xmax(const geost_data *d, int o, int j) { return geost_vmax(geost_xdv(d, o, j)); }
/* The shape variable's value when fixed. */
inline bool geost_shape_fixed(const geost_data *d, int o) { return geost_fixed(geost_sdv(d, o)); }
inline bool object_is_ground(const geost_data *d, int o)
{
  const dvar *v = geost_dv(d, o);
  for (int j = 0; j <= d->kdims; j++)
    if (!geost_fixed(v + j))
      return false;
  return true;
}

/* ---- Witnesses and lexicographic vectors ---- */

/* The k coordinates of object o's min (max) witness of dimension dim. */
inline long *geost_minwit(const geost_data *d, int o, int dim)
{
  return d->object.minwit + (o * d->kdims + dim) * d->kdims;
}
inline long *geost_maxwit(const geost_data *d, int o, int dim)
{
  return d->object.maxwit + (o * d->kdims + dim) * d->kdims;
}
inline long *geost_low(const geost_data *d, int o) { return d->object.low + o * d->kdims; }
inline long *geost_up(const geost_data *d, int o) { return d->object.up + o * d->kdims; }

/* ---- Sboxes ---- */

inline long *geost_t(const geost_data *d, int s) { return d->shape.translation + s * d->kdims; }
inline long *geost_l(const geost_data *d, int s) { return d->shape.size + s * d->kdims; }
/* Whether sbox s covers no cell (a length 0 somewhere). */
inline bool geost_sbox_empty(const geost_data *d, int s)
{
  const long *l = geost_l(d, s);
  for (int j = 0; j < d->kdims; j++)
    if (l[j] <= 0)
      return true;
  return false;
}
/* Sbox a lies inside sbox b in every dimension. */
inline bool geost_included(const geost_data *d, int a, int b)
{
  if (d->shape.included != nullptr)
    return d->shape.included[a * d->nsboxes_posted + b] != 0;
  const long *ta = geost_t(d, a), *la = geost_l(d, a), *tb = geost_t(d, b), *lb = geost_l(d, b);
  for (int j = 0; j < d->kdims; j++)
    if (tb[j] > ta[j] || ta[j] + la[j] > tb[j] + lb[j])
      return false;
  return true;
}

/* ---- Regions ---- */

inline long *geost_fr_origin(const geost_data *d, int r) { return d->fr.origin + r * d->kdims; }
inline long *geost_fr_end(const geost_data *d, int r) { return d->fr.end + r * d->kdims; }

/* ---- geost.cpp ---- */

void geost_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);
void geost_destructor(void *block);
/* The first sbox of shape sid, -1 when sid is no shape.  The sboxes of the
   shape are those from there on while shape.sid equals sid.  Without a
   shape_hash (a block built by hand) the sorted ids are searched. */
int geost_first_sbox(VREnv *env, const geost_data *d, long sid);
/* After a pruning of cache c (an index into d->dvars, e.g. geost_dv(d, o) +
   j - d->dvars): when its variable is held by other caches too, brings them
   all to the intersection of their domains and marks the objects owning a
   narrowed one dirty and pruned (pruneddim, prunedsid as for a pruning).
   false when a domain became empty.  Cheap when nothing is shared. */
bool geost_sync_cache(VREnv *env, geost_data *d, worker *w, int c);
/* The same for all k + 1 caches of object o (o < N; nothing for the
   virtual slots). */
bool geost_sync_object(VREnv *env, geost_data *d, worker *w, int o);

/* ---- geost_run.cpp ---- */

/* One propagation run on the prepared block: 0 at its end (the targets
   left are target[0 .. ntargets-1]), -1 on failure, 1 stopped short of
   the fixpoint for pending work with the item queued again (the targets
   as they were, the dirty ones still to be swept). */
int geost_propagate(VREnv *env, geost_data *d, worker *w);
/* The consistency check of the placement space; false on failure. */
bool geost_init(VREnv *env, geost_data *d, worker *w, int entry);

/* ---- geost_regions.cpp ---- */

/* Region bb := empty (origin GEOST_PLUS_INF, end GEOST_MINUS_INF). */
void bb_init(geost_data *d, int bb);
/* Widens region bb by every placement of every candidate shape of object
   (sboxes of length 0 aside), cut to Lower's min .. Upper's max - 1. */
void bb_add_object(VREnv *env, geost_data *d, int bb, int object);
/* Sbox s placed anywhere in its origin domains (origins: x[0..k-1], i.e.
   geost_xdv(d, o, 0)) can meet region fr; never for an sbox of length 0. */
bool sbox_intersects_region(const geost_data *d, const dvar *origins, int s, int fr);
bool fr_intersects_object(VREnv *env, geost_data *d, int fr, int object);
/* Relative region a..b in dimension j can forbid something to a target. */
bool useful_relative_fr(const geost_data *d, long a, long b, int j);
/* Keeps the region written into slot new_slot, owned by object: merged
   into slot new_slot - 1 (same segment, above end_relative) when equal to
   it or when the two differ in one dimension only and touch there.  The
   next free slot, always below nregions (the store grows first). */
int store_region(VREnv *env, geost_data *d, int new_slot, int object);
/* Doubles nregions; every array keeps its content. */
void expand_regions(VREnv *env, geost_data *d);
/* The relative regions of object (common to all its candidate shapes),
   each written into *region and handed to cont; true when cont asked to
   stop.  Sets current_object. */
bool relative_fr(VREnv *env, geost_data *d, int object, int *region, geost_cont cont);
bool relative_cont(VREnv *env, geost_data *d, int *region);
/* All objects' relative regions into end_bb .. end_relative - 1 (fixall:
   the ground ones only); end_absolute, top_of_stack, round_robin follow. */
void all_relative_fr(VREnv *env, geost_data *d, bool fixall);
/* Greater origin first, then smaller end, dimension by dimension (the
   running block from geost_current). */
int cmp_region(VREnv *env, int a, int b);

/* ---- geost_absolute.cpp ---- */

/* The absolute regions of object with shape sid (Lower/Upper bounds, the
   other objects' compulsory parts, lex chains, task intervals) from slot
   *region on; true when a continuation asked to stop or the task
   intervals found a failure.  Sets current_object and current_sid. */
bool absolute_fr(VREnv *env, geost_data *d, worker *w, int object, long sid, int *region, geost_cont cont);
/* Keeps the region (store_region, owner current_object); false. */
bool absolute_cont(VREnv *env, geost_data *d, int *region);
/* Leaves the region in its slot; false. */
bool inside_forbidden_cont(VREnv *env, geost_data *d, int *region);
/* Clips region fr in dimension j to origins[j]'s bounds; whether it is
   still non-empty there. */
bool useful_absolute_fr(geost_data *d, int fr, const dvar *origins, int j);
/* Object o's shape variable is fixed. */
bool decomposable(const geost_data *d, int o);
/* The origins lexicographically below object's low vector or above its up
   vector. */
bool absolute_lex_chain_fr(VREnv *env, geost_data *d, int object, int *region, geost_cont cont);

/* ---- geost_sweep.cpp ---- */

/* Filters target[0 .. ntodo-1]: 0 nothing, 1 narrowed, 2 or 3 failure. */
int filter_geost(VREnv *env, geost_data *d, worker *w, int ntodo, bool enable_hole_polymorphic);
/* -1 no placement, 0 nothing narrowed, 1 narrowed. */
int filter_object_for_shape(VREnv *env, geost_data *d, worker *w, int object, long sid,
                            bool enable_hole_polymorphic, bool monomorphic);
bool inside_forbidden(VREnv *env, geost_data *d, worker *w, const long *point, int object, long sid, int flag,
                      int *region);
bool point_in_some_fr(VREnv *env, geost_data *d, worker *w, int object, long sid, int flag, const long *point,
                      int *region);
bool valid_witness(VREnv *env, geost_data *d, worker *w, int object, long sid, bool enable_hole_polymorphic,
                   const long *point);
bool lex_le(int k, const long *u, const long *w, int tie1, int tie2, int d);
bool point_in_witness(VREnv *env, geost_data *d, const long *p, long sid, const long *origin);
bool point_in_ground_object(VREnv *env, geost_data *d, const long *p, int exception);

/* ---- geost_fixall.cpp ---- */

/* The most entries a State's fix-all order may hold (its patterns are
   checked by fixall_load). */
constexpr long GEOST_FIXALL_MAX_ORDER = 1L << 20;
/* Keeps the fix-all order t (checked) in the block: when it is not a
   whole number of well-formed patterns, the single pattern "least shape,
   least origins, dimension 0 most significant" stands for it. */
void fixall_load(VREnv *env, geost_data *d, TAGGED t);
/* Frees what the fix-all placement allocated (the destructor). */
void fixall_free(VREnv *env, geost_data *d);
/* Places every target in turn (see geost_fixall.cpp): -1 when some target
   has no feasible point or a fixing fails, 0 when every target was ground
   already (each one checked), 1 when something was fixed. */
int fixall_geost(VREnv *env, geost_data *d, worker *w);
/* Whether the origin entries of the pattern at fixix run d0, d0 + 1, ...
   (cyclically) all in the direction of the first: then *witness is
   object's min (least first) or max witness of d0. */
bool fixall_can_use_witness(const geost_data *d, int object, int fixix, const long **witness);
/* The shapes whose first sboxes are domsbox and objsbox have as many
   sboxes, and each sbox of the second lies inside the sbox at the same
   position of the first. */
bool is_shape_included(const geost_data *d, int domsbox, int objsbox);

/* ---- geost_parallel.cpp ---- */

/* A key and a box number, sorted by ascending key (equal keys in no
   particular order). */
struct value_index {
  std::int64_t value;
  int index;
};
int cmp_value_index(const value_index &a, const value_index &b);
void qsort_value_index(value_index *a, int n);
/* Whether n boxes in k dimensions cannot all be placed without overlap,
   box i confined in dimension j to earliest .. latest and of length
   sizes (entry j * sizrowlen + i of each array; lengths at least 1): 1
   when a necessary condition for a packing fails, else 0 (the test may
   miss an impossible packing, never reports a possible one).  heavy_check
   adds a stronger, quadratic count.  Scratch from *mem, given back. */
int parallel_conflict(VREnv *env, worker *w, int k, int n, bool heavy_check, const long *sizes,
                      const long *earliest, const long *latest, int sizrowlen, size_mem *mem);
/* The consistency check's test over the sboxes of every object of fixed
   shape that meets region 1 (heavy at the first check): true on a
   conflict. */
bool check_wrt_parallel_conflict(VREnv *env, geost_data *d, worker *w);
/* The task-interval box bb: the sboxes of the fixed-shape objects (object
   itself with shape sid) that must overlap bb, cut to it: true when they
   cannot all go in. */
bool gti_parallel_conflict(VREnv *env, geost_data *d, worker *w, int object, long sid, int bb);
/* Frees the test's buffers (the destructor). */
void geost_parallel_free(VREnv *env, geost_data *d);

/* ---- geost_volume.cpp ---- */

/* A volume is exact below GEOST_VOL_CAP and held there beyond; a sum of
   volumes is exact below GEOST_SUM_CAP and held there.  Both lie far above
   every value a volume is compared with (see geost_volume.cpp). */
constexpr std::int64_t GEOST_VOL_CAP = std::int64_t(1) << 56;
constexpr std::int64_t GEOST_SUM_CAP = std::int64_t(1) << 62;
/* a + b for volumes and sums of volumes (0 <= b <= GEOST_SUM_CAP). */
inline std::int64_t geost_vol_add(std::int64_t a, std::int64_t b)
{
  return a > GEOST_SUM_CAP - b ? GEOST_SUM_CAP : a + b;
}

/* The volume of the union of shape sid's sboxes placed at object's origin
   minima and cut to region bb; bb = -1: the shape alone. */
std::int64_t intersection_volume(VREnv *env, geost_data *d, int bb, int object, long sid);
/* volume, svolume, tvolume of the shape whose first sbox is ix. */
void shape_volume(VREnv *env, geost_data *d, int ix);
std::int64_t min_intersection_volume(VREnv *env, geost_data *d, int bb, int object);
void compute_minmax_vol_sid(VREnv *env, geost_data *d, int object);
/* V against the shape volumes of the targets (and, unless overlap or
   overflow, against the room target_avail + rest_volume); removes the
   shapes V cannot hold or reach.  false on failure; its narrowings never
   empty a domain. */
bool filter_volume(VREnv *env, geost_data *d, worker *w);
/* The demand accounting of geost_init: target_avail := (minus the parts
   of non-targets inside region 1); *total and *fixed the demand of every
   object meeting region 1 and of those with a fixed shape.  Nothing is
   summed while overflow is set. */
void volume_demand(VREnv *env, geost_data *d, std::int64_t *total, std::int64_t *fixed);
/* After the ground compaction (target[ntargets .. old_ntargets-1] stopped
   being targets): rest_volume grows by their volumes (false when it passes
   V's maximum, so the State always carries a small integer); then, unless
   objects may overlap, the room checks per dimension; false on failure. */
bool volume_after_compaction(VREnv *env, geost_data *d, worker *w, int old_ntargets);

/* ---- geost_intervals.cpp ---- */

/* The least overlap of the interval ro..re with an interval of length l
   placed anywhere inside a..b (b - a + 1 >= l): 0 when it can miss it. */
inline std::int64_t geost_min_overlap(std::int64_t ro, std::int64_t re, std::int64_t a, std::int64_t b,
                                      std::int64_t l)
{
  const std::int64_t w = re - ro + 1;
  std::int64_t m = w < l ? w : l;
  const std::int64_t right = ro + l + w - b - 1; /* placed at its right end */
  const std::int64_t left = l + w + a - re - 1;  /* placed at its left end */
  m = right < m ? right : m;
  m = left < m ? left : m;
  return m > 0 ? m : 0;
}

bool absolute_fr_gti(VREnv *env, geost_data *d, worker *w, int object, long sid, int *region, geost_cont cont);
bool gti_underfull_frs(VREnv *env, geost_data *d, int bbfr, const dvar *origins, int s, std::int64_t limit,
                       long *minov, long *maxov, int *region, geost_cont cont);
bool gti_overfull_frs(VREnv *env, geost_data *d, int bbfr, const dvar *origins, int s, std::int64_t limit,
                      long *minov, long *maxov, int *region, geost_cont cont);
bool gti_fail(VREnv *env, geost_data *d, int object, int *region, geost_cont cont);
long min_intersection(const geost_data *d, int r1, int r2, const long *size1, const long *size2, int dim);
long max_intersection(const geost_data *d, int r1, int r2, const long *size1, const long *size2, int dim);
long sbox_max_intersection(const geost_data *d, const dvar *origins, int sbox, int r0, int r1, const long *size1,
                           int dim);
/* The task-interval boxes into regions 4 .. end_bb - 1. */
void init_relevant_intervals_1(VREnv *env, geost_data *d);

/* ---- geost_cumulative.cpp ---- */

/* The sboxes of object taking part in the resource of dimension dim into
   cumul.cumulative_sbox; their number.  A fixed shape: its sboxes that
   can meet region bb (pairwise disjoint ones only, for a shape whose
   sboxes overlap).  Several candidate shapes of one sbox each: the part
   common to all of them, as the synthetic sbox nsboxes_posted + object,
   with the least cross-section across dim; otherwise none. */
int cumulable(VREnv *env, geost_data *d, int object, int bb, int dim);
/* The disjunctive and cumulative reasoning of one pass: 0 nothing
   pruned, 1 pruned (run the pass again), 2 or 3 failure. */
int check_cumulative(VREnv *env, geost_data *d, worker *w);
/* The packable-length callbacks of the engine: geost_lh_method answers
   from the longest-hole tables (geost_longest_hole.cpp), geost_lh_dummy
   "no bound". */
long geost_lh_method(VREnv *env, long loss, long h, int closed);
long geost_lh_dummy(VREnv *env, long loss, long h, int closed);
/* The knapsack memo of dimension curdim: op 1 lookup, op 2 store. */
int geost_dp_hash_method(VREnv *env, int op, long *support, int n, long lslack, long rslack, long sslack);
/* Frees every memo table and its records. */
void dispose_dp_hash(VREnv *env, geost_data *d);
/* Frees everything of the reasoning (the destructor). */
void geost_cumul_free(VREnv *env, geost_data *d);

/* ---- geost_holes.cpp ---- */

/* Whether placing object (shape fixed) at point leaves a hole no object
   can fill (the vis-a-vis test, with the longest-hole and corner
   refinements by option); then the point is written as a one-point region
   at top_of_stack and *region is that slot.  Never for an unfixed shape. */
bool point_makes_hole(VREnv *env, geost_data *d, worker *w, int object, const long *point, int *region);
/* The same for object with shape sid at point when some cell around it
   can be covered by nothing (the polymorphic pass). */
bool point_makes_hole_polymorphic(VREnv *env, geost_data *d, worker *w, int object, long sid, const long *point,
                                  int *region);
/* The vis-a-vis pre-filter of object with shape sid (each sbox must be
   supported, in every dimension, by a border or another sbox): -1 failure,
   0 nothing narrowed, 1 narrowed. */
int visavis_prefilter(VREnv *env, geost_data *d, worker *w, int object, long sid, bool monomorphic);
/* How the gap in region slot vav (extents size) can be filled along dim
   by the fixed-shape targets (all objects when all) other than sbox
   cursbox of curobj: the count of sboxes that fit; *min and *max the
   volume they must and can cover (max bounded by vol). */
int visavis_fill(VREnv *env, geost_data *d, int vav, const long *size, int dim, int curobj, int cursbox, bool all,
                 std::int64_t *min, std::int64_t *max, std::int64_t vol);
/* The corner test's table: whether a placed box whose corner cells are
   closed as in borderset b, whose coverable sides are edgeset e and whose
   sides needing one same neighbour are eqpreciousset q can be surrounded
   (see geost_holes.cpp). */
bool geost_corner_answer(int b, int e, int q);
/* Frees what the hole tests allocated (the destructor). */
void geost_holes_free(VREnv *env, geost_data *d);

/* ---- geost_longest_hole.cpp ---- */

/* A packable length without bound. */
constexpr long GEOST_NO_LH_BOUND = 0x3fffffff;
/* The packable length of a strip of width epsilon along dim with free
   area sigma (open or closed); GEOST_NO_LH_BOUND for a width outside
   1 .. maxeps[dim] or without tables.  A negative sigma means no room (a
   state without solutions): it reads the row of slack 0; a sigma above
   the last row reads the last row.  Never an index outside the tables. */
long get_longest_hole(VREnv *env, const geost_data *d, int dim, std::int64_t sigma, long epsilon, bool closed);
/* The largest open packable length over the widths 1 .. epsilon. */
long get_longest_hole_max(VREnv *env, const geost_data *d, int dim, std::int64_t sigma, long epsilon);
/* The least width whose running maximum reaches len, less one; -1 none
   (also for len outside 1 .. max_val_in_lmax). */
long get_longest_hole_inv(const geost_data *d, int dim, std::int64_t sigma, long len);
/* The least slack in low .. up whose packable length for width eps
   reaches len; up + 1 when none does. */
std::int64_t geost_get_minloss(VREnv *env, const geost_data *d, long len, std::int64_t low, std::int64_t up, long eps,
                         bool closed, int dim);
/* Builds the tables at the first check; false when the objects cannot be
   packed within the slack (the run fails). */
bool lh_create(VREnv *env, geost_data *d, worker *w);
/* The border check of the corners option at the first check: a pruning
   code (negative: a domain became empty). */
int init_border_check(VREnv *env, geost_data *d, worker *w);
/* The floating vis-a-vis reasoning of a pass: -1 failure, 0 nothing
   pruned, 1 pruned. */
int floating_visavis(VREnv *env, geost_data *d, worker *w);
/* Frees the tables (the destructor). */
void geost_lh_free(VREnv *env, geost_data *d);

/* ---- geost_avoid_holes.cpp ---- */

/* The hole avoidance at the first check (option visavis_init): a pruning
   code, negative when a domain became empty. */
int init_avoid_holes(VREnv *env, geost_data *d, worker *w);
/* Frees what it allocated (the destructor). */
void geost_avoid_holes_free(VREnv *env, geost_data *d);

/* ---- geost_pallet.cpp ---- */

/* The recognition and first bounds of pallet loading at the first check:
   false fails the run; an instance that is not a pallet-loading problem
   only clears the option. */
bool pl_post(VREnv *env, geost_data *d, worker *w);
/* The checks of a pass: false fails the run. */
bool pl_wake(VREnv *env, geost_data *d, worker *w);
/* Frees the pallet's lists (the destructor). */
void geost_pallet_free(VREnv *env, geost_data *d);
/* A cell (column, row) of the pallet. */
struct geost_lpair {
  long x, y;
};
/* x ascending, then y ascending. */
int cmp_asc_pair(const geost_lpair &a, const geost_lpair &b);
void qsort_asc_pair(geost_lpair *a, long n);
/* The largest pallet side the tables are built for (islin entries). */
constexpr long GEOST_PL_MAX_SIDE = (1L << 21) - 1;
/* islin[0 .. len-1] for a rectangle of sides s, t (both >= 1). */
void pl_fill_islin(char *islin, long len, long s, long t);
/* x minus the largest fillable length <= x (x clamped to 0 .. len - 1). */
long pl_loss(long x, const char *islin, long len);
/* Keeps, in order, the holes (c, r) with islin[q + p r] set and every
   hole in the column of the last one kept; the count kept. */
long pl_reduce_holes2a(long nh, long p, long q, geost_lpair *holes, const char *islin);
/* True when nb_item rectangles a x b surely do not fit in an x x y pallet
   by the coloring argument; with data and a false answer, data's pslack,
   nholes and holes receive the candidate empty cells (when computed). */
bool pl_color(VREnv *env, std::int64_t nb_item, long x, long y, long a, long b, const char *islin, geost_data *data);
/* The counting bounds for n rectangles s x t (s <= t) in an e0 x e1
   pallet (e0 <= e1) with room left: false when one is below n. */
bool pl_check_bounds(std::int64_t n, long e0, long e1, long s, long t);
/* A perfect packing needs each side to divide an extent. */
bool pl_check_debruijn(long e0, long e1, long s, long t);
/* Whether count rectangles s x t (s <= t) may fit in the pallet M x m
   reduced to its fillable sides (no placed rectangle cut); islin covers
   0 .. max(M, m). */
bool pl_is_feasible(VREnv *env, std::int64_t count, long big, long small, long s, long t, const char *islin,
                    long len);
/* The pallet holes as absolute regions of object with the shape whose
   first sbox is first: the origins at which it would cover a hole, once
   every empty cell is known; true when cont asked to stop. */
bool pl_absolute_fr(VREnv *env, geost_data *d, int object, int first, int *region, geost_cont cont);

/* ---- geost_rules.cpp ---- */

/* A compiled rule of object self: one allocation holds the record, then
   code [ncode], then dep [ndep]; objects 0..N-1 own their lists, the
   virtual object borrows the list of the object it copies. */
struct geost_proc {
  geost_proc *next;
  int self, dest, nreg, nstack, ncode, ndep;
  std::int32_t *code;
  int *dep; /* objects whose change makes self need filtering */
};
constexpr int GEOST_RULE_OPS = 22;
/* Bounds on a procedure (its scratch is nreg + 2 nstack words). */
constexpr int GEOST_RULE_MAX_REGS = 1 << 16;
constexpr int GEOST_RULE_MAX_STACK = 1 << 16;
constexpr int GEOST_RULE_MAX_CODE = 1 << 22;
/* Whether the code of a procedure is safe to run (see geost_rules.cpp):
   M the largest number of sboxes of a shape. */
bool geost_rule_code_ok(int k, int nobjects, int max_nsboxes, int dest, int nreg, int nstack,
                        const std::int32_t *code, int ncode);
/* Clamps to GEOST_MINUS_INF .. GEOST_PLUS_INF. */
long geost_rule_saturate(std::int64_t v);
/* a / c rounded down and up (c != 0), saturated. */
long geost_rule_floor_div(long a, long c);
long geost_rule_ceil_div(long a, long c);
/* Runs procedure p for object (shape sid) at point: true when it fires,
   with *region the slot (at or above top_of_stack) of a region holding
   the point. */
bool emulate_rule(VREnv *env, geost_data *d, const geost_proc *p, int object, long sid, const long *point,
                  int *region);

#endif
