/* profile.cpp: resource profiles (see profile.h): the cell pool, the
 * update that adds a rectangle, the queries, and the random generator that
 * picks a witness point where a profile is 0.
 *
 * The update walks the old segments once, from the first up to the one
 * that reaches past the rectangle's end; each old cell goes back to the
 * pool as soon as it has been read, so the new segments are made in the
 * old cells, and the segments after the rectangle are linked in as they
 * are.  Single-threaded: nothing here locks.
 */
#include "profile.h"

#include <cmath>
#include <cstdint>

namespace {

/* Heights are 32-bit; a sum beyond that saturates rather than wraps (the
   bounds are symmetric, so a saturated height can still be negated). */
constexpr int64_t HEIGHT_MAX = 2147483647;
constexpr int64_t HEIGHT_MIN = -2147483647;

long height_sum(long y, long h)
{
  const int64_t s = static_cast<int64_t>(y) + h;
  return static_cast<long>(s > HEIGHT_MAX ? HEIGHT_MAX : s < HEIGHT_MIN ? HEIGHT_MIN : s);
}

inline void pool_push(fd_state *fd, profile *cell)
{
  cell->next = fd->profile_pool;
  fd->profile_pool = cell;
}

/* The output of an update, built behind a dummy head whose end no piece
   can start at, so that the first piece is never merged into it. */
struct emitter {
  VREnv *env;
  worker *w;
  profile head{2147483647, 2147483647, 0, nullptr};
  profile *last = &head;

  /* Appends the piece s..t-1 at height v: extends the last segment when
     the piece continues it at the same height, drops a piece of height
     0. */
  void emit(long s, long t, long v)
  {
    if (s == last->end && v == last->erg) {
      last->end = t;
    } else if (v != 0) {
      profile *cell = fd_profile_cons(env, w, s, t, v, nullptr);
      last->next = cell;
      last = cell;
    }
  }
};

/* The generator's state, shared by the whole process. */
long rand_x = 27134, rand_y = 9213, rand_z = 17773;

} // namespace

void fd_init_profile(VREnv *env)
{
  fd_state_of(env)->profile_pool = nullptr;
  rand_x = 27134;
  rand_y = 9213;
  rand_z = 17773;
}

PROFILE fd_profile_cons(VREnv *env, worker *w, long begin, long end, long erg, PROFILE next)
{
  fd_state *fd = fd_state_of(env);
  profile *cell = fd->profile_pool;
  if (cell != nullptr)
    fd->profile_pool = cell->next;
  else
    cell = reinterpret_cast<profile *>(fd_numstack_words(env, w, sizeof(profile) / sizeof(TAGGED)));
  cell->begin = begin;
  cell->end = end;
  cell->erg = erg;
  cell->next = next;
  return cell;
}

void fd_profile_dispose(VREnv *env, PROFILE p)
{
  if (p == nullptr)
    return;
  fd_state *fd = fd_state_of(env);
  profile *last = p;
  while (last->next != nullptr)
    last = last->next;
  last->next = fd->profile_pool;
  fd->profile_pool = p;
}

PROFILE fd_profile_update(VREnv *env, worker *w, PROFILE p, long b, long e, long h)
{
  fd_state *fd = fd_state_of(env);
  emitter out{env, w};
  long c = b; /* the rectangle is placed up to c */
  while (p != nullptr) {
    const long b1 = p->begin, e1 = p->end, y1 = p->erg;
    profile *const rest = p->next;
    pool_push(fd, p);
    if (e1 <= c) { /* wholly before what is left of the rectangle */
      out.emit(b1, e1, y1);
      p = rest;
      continue;
    }
    profile *tail;
    if (b1 >= e) { /* wholly after it */
      out.emit(c, e, h);
      out.emit(b1, e1, y1);
      tail = rest;
    } else {
      if (b1 < c) {
        out.emit(b1, c, y1);
      } else if (c < b1) {
        out.emit(c, b1, h);
        c = b1;
      }
      if (e1 < e) {
        out.emit(c, e1, height_sum(y1, h));
        c = e1;
        p = rest;
        continue;
      }
      out.emit(c, e, height_sum(y1, h));
      if (e < e1)
        out.emit(e, e1, y1);
      tail = rest;
    }
    /* The segments after this one are shared.  When the rectangle ended
       exactly where the first of them begins, the last piece may have
       reached that segment's height: merge the two, or the result would
       hold two touching segments of one height. */
    if (tail != nullptr && tail->begin == out.last->end && tail->erg == out.last->erg) {
      out.last->end = tail->end;
      profile *const after = tail->next;
      pool_push(fd, tail);
      tail = after;
    }
    out.last->next = tail;
    return out.head.next;
  }
  out.emit(c, e, h);
  out.last->next = nullptr;
  return out.head.next;
}

PROFILE fd_profile_copy(VREnv *env, worker *w, PROFILE p)
{
  profile head{0, 0, 0, nullptr};
  profile *last = &head;
  for (; p != nullptr; p = p->next) {
    last->next = fd_profile_cons(env, w, p->begin, p->end, p->erg, nullptr);
    last = last->next;
  }
  return head.next;
}

long fd_profile_get(PROFILE p, long x)
{
  for (; p != nullptr && p->begin <= x; p = p->next)
    if (x < p->end)
      return p->erg;
  return 0;
}

long fd_profile_max(PROFILE p, long b, long e)
{
  long m = 0;
  for (; p != nullptr; p = p->next) {
    if (p->begin < e && b < p->end && p->erg > m)
      m = p->erg;
    if (p->begin >= e)
      break;
  }
  return m;
}

bool fd_profile_at_most(PROFILE p, long limit)
{
  for (; p != nullptr; p = p->next)
    if (p->erg > limit)
      return false;
  return true;
}

bool fd_profile_next(PROFILE p, long *b, long *e, long *h, PROFILE *next)
{
  if (p == nullptr)
    return false;
  *b = p->begin;
  *e = p->end;
  *h = p->erg;
  *next = p->next;
  return true;
}

bool fd_profile_zero_at(PROFILE p, long b, long e, long *wit)
{
  /* Reservoir sampling over the gaps, met in order: the k-th replaces the
     choice with probability 1/k, so each is equally likely. */
  long k = 0;
  long gap_begin = 0, gap_end = 0;
  auto meet = [&](long s, long t) {
    k++;
    if (1.0 / static_cast<double>(k) > crandom()) {
      gap_begin = s;
      gap_end = t;
    }
  };
  long s = b; /* the first point not yet known to be covered */
  for (; p != nullptr && s < e; p = p->next) {
    if (p->end <= s)
      continue;
    if (p->begin >= e)
      break;
    if (s < p->begin)
      meet(s, p->begin);
    s = p->end;
  }
  if (s < e)
    meet(s, e);
  if (k == 0)
    return false;
  const int64_t len = static_cast<int64_t>(gap_end) - gap_begin;
  int64_t offset = 0;
  if (len > 1) {
    offset = static_cast<int64_t>(static_cast<double>(len) * crandom());
    if (offset >= len) /* a draw close enough to 1 could round up */
      offset = len - 1;
  }
  *wit = static_cast<long>(gap_begin + offset);
  return true;
}

double crandom()
{
  rand_x = 171 * rand_x % 30269;
  rand_y = 172 * rand_y % 30307;
  rand_z = 170 * rand_z % 30323;
  const double t = rand_x * (1.0 / 30269) + rand_y * (1.0 / 30307) + rand_z * (1.0 / 30323);
  return t - std::trunc(t);
}
