// The discrete-resource engine's shared pieces: the working record's one
// block (every array inside it, aligned, apart from the others, the
// optional ones only when asked for), its map from the owner's task
// numbers, a kept buffer reused and grown across calls, and sizes that
// cannot be addressed; the bound-update rule; the sort of event pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "death_tests.h"
#include "discrete.h"
#include "fd_kernel_fixture.h"

namespace discrete_test {

namespace {

struct Discrete : FdKernel {
  std::vector<task> make_tasks(const std::vector<int> &diffids)
  {
    std::vector<task> tasks(diffids.size());
    for (std::size_t i = 0; i < diffids.size(); i++) {
      tasks[i].diffid = diffids[i];
      tasks[i].id = static_cast<int>(i);
    }
    return tasks;
  }
};

/* One array of the record: where it is and what it should be. */
struct span {
  const char *name;
  const void *at;
  std::size_t bytes;
  std::size_t align;
  bool reserved; /* expected non-null */
};

template <typename T> span of(const char *name, const T *at, std::size_t count, bool reserved)
{
  return {name, at, count * sizeof(T), alignof(T), reserved};
}

std::vector<span> spans_of(const unary_data *p, std::size_t n, std::size_t nbtotal, int flags)
{
  const bool ti = (flags & DISCRETE_TASK_INTERVALS) != 0;
  const bool edges = (flags & DISCRETE_ALLOC_EDGES) != 0;
  return {
      of("event", p->event_, 5 * n, true),
      of("eventp", p->eventp, 5 * n, true),
      of("cp", p->cp, 2 * n + 2, true),
      of("cp2", p->cp2, 2 * n + 2, true),
      of("minloss", p->minloss, 2 * n + 2, true),
      of("maxloss", p->maxloss, 2 * n + 2, true),
      of("id_map", p->id_map, nbtotal, true),
      of("tree", p->tree, 2 * n, true),
      of("est_rank", p->est_rank, n, true),
      of("lct_rank", p->lct_rank, n, true),
      of("aux_rank", p->aux_rank, n, true),
      of("tt_map", p->tt_map, n, true),
      of("lb", p->lb, n, true),
      of("ub", p->ub, n, true),
      of("degree", p->degree, n, true),
      of("edge", p->edge, n * n, edges),
      of("pred", p->pred, n, true),
      of("succ", p->succ, n, true),
      of("est", p->est, n, ti),
      of("lct", p->lct, n, ti),
      of("obltasks", p->obltasks, n, ti),
      of("ti_tasks", p->ti_tasks, n, ti),
      of("ti_index", p->ti_index_, 5 * n, ti),
      of("task_interval", p->task_interval_, n * n, ti),
  };
}

TEST_F(Discrete, EveryArrayLiesAlignedInsideTheBlockApartFromTheOthers)
{
  const int flag_sets[] = {0, DISCRETE_TASK_INTERVALS, DISCRETE_ALLOC_EDGES,
                           DISCRETE_TASK_INTERVALS | DISCRETE_ALLOC_EDGES | DISCRETE_FIXED};
  for (int n : {0, 1, 2, 7})
    for (int nbtotal : {0, n, 3 * n + 1})
      for (int flags : flag_sets) {
        SCOPED_TRACE("n=" + std::to_string(n) + " nbtotal=" + std::to_string(nbtotal) +
                     " flags=" + std::to_string(flags));
        /* A kept buffer shows the block's size afterwards. */
        size_mem sm{4, api->pVR_malloc(4)};
        std::vector<task> tasks = make_tasks(std::vector<int>(n, 0));
        unary_data *p = unary_alloc(&env, w, tasks.data(), n, nbtotal, flags, &sm);
        ASSERT_EQ(static_cast<void *>(p), sm.mem);
        EXPECT_EQ(p->nbtasks, n);
        EXPECT_EQ(p->flags, flags);
        EXPECT_EQ(p->tasks, tasks.data());
        /* Arrays of the later steps set their own. */
        EXPECT_EQ(p->profile_, nullptr);
        EXPECT_EQ(p->contrib, nullptr);
        EXPECT_EQ(p->knaphash, nullptr);
        EXPECT_EQ(p->cache, nullptr);

        const auto *lo = reinterpret_cast<const char *>(p) + sizeof(unary_data);
        const auto *hi = reinterpret_cast<const char *>(p) + sm.size;
        const std::vector<span> spans = spans_of(p, n, nbtotal, flags);
        for (const span &s : spans) {
          if (!s.reserved) {
            EXPECT_EQ(s.at, nullptr) << s.name << " reserved without being asked for";
            continue;
          }
          ASSERT_NE(s.at, nullptr) << s.name;
          const auto *a = static_cast<const char *>(s.at);
          EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % s.align, 0u) << s.name << " misaligned";
          EXPECT_TRUE(a >= lo && a + s.bytes <= hi) << s.name << " outside the block";
          for (const span &o : spans) {
            if (&o == &s || o.at == nullptr || o.bytes == 0 || s.bytes == 0)
              continue;
            const auto *b = static_cast<const char *>(o.at);
            EXPECT_TRUE(a + s.bytes <= b || b + o.bytes <= a) << s.name << " overlaps " << o.name;
          }
        }
        unary_free(&env, p, &sm); /* kept: still ours */
        api->pVR_free(sm.mem);
      }
}

// id_map: -1 everywhere, then each task's index at its diffid; a diffid
// outside 0..nbtotal-1 stays unmapped instead of being written outside the
// map.  A kept buffer is reused while big enough and grown when not, and
// its next use starts from a clean map.
TEST_F(Discrete, IdMapAndAKeptBufferThatGrows)
{
  size_mem sm{16, api->pVR_malloc(16)};

  std::vector<task> first = make_tasks({5, 0, 7, -1, 2});
  unary_data *p = unary_alloc(&env, w, first.data(), 5, 6, 0, &sm);
  ASSERT_EQ(static_cast<void *>(p), sm.mem);
  const std::vector<long> want1 = {1, -1, 4, -1, -1, 0};
  EXPECT_EQ(std::vector<long>(p->id_map, p->id_map + 6), want1);
  const std::size_t grown = sm.size;
  EXPECT_GT(grown, 16u);
  std::fill(p->lb, p->lb + 5, 99); /* scribble on the record's arrays */
  unary_free(&env, p, &sm);

  /* The same buffer, painted: apart from the record and id_map, nothing
     in it is written, whatever the diffids. */
  std::vector<task> second = make_tasks({3, 1, 4, -1, 1000});
  std::fill_n(static_cast<unsigned char *>(sm.mem), sm.size, 0xab);
  p = unary_alloc(&env, w, second.data(), 5, 4, 0, &sm);
  EXPECT_EQ(static_cast<void *>(p), sm.mem);
  EXPECT_EQ(sm.size, grown) << "big enough: not reallocated";
  const std::vector<long> want2 = {-1, 1, -1, 0};
  EXPECT_EQ(std::vector<long>(p->id_map, p->id_map + 4), want2);
  const auto *bytes = static_cast<const unsigned char *>(sm.mem);
  const auto *map_lo = reinterpret_cast<const unsigned char *>(p->id_map);
  const auto *map_hi = reinterpret_cast<const unsigned char *>(p->id_map + 4);
  for (std::size_t k = sizeof(unary_data); k < sm.size; k++) {
    if (bytes + k < map_lo || bytes + k >= map_hi) {
      ASSERT_EQ(bytes[k], 0xab) << "byte " << k << " of the block written";
    }
  }
  unary_free(&env, p, &sm);

  std::vector<int> ids(300);
  for (int i = 0; i < 300; i++)
    ids[i] = 299 - i;
  std::vector<task> third = make_tasks(ids);
  p = unary_alloc(&env, w, third.data(), 300, 300, DISCRETE_TASK_INTERVALS, &sm);
  EXPECT_EQ(static_cast<void *>(p), sm.mem);
  EXPECT_GT(sm.size, grown);
  for (int k = 0; k < 300; k++)
    ASSERT_EQ(p->id_map[k], 299 - k) << k;
  /* The whole of the biggest array is writable. */
  std::fill(p->task_interval_, p->task_interval_ + 300 * 300, task_interval{1, 2, 3, 4});
  unary_free(&env, p, &sm);
  api->pVR_free(sm.mem);

  /* Size 0: a fresh block every time, released by unary_free. */
  size_mem fresh{0, nullptr};
  p = unary_alloc(&env, w, first.data(), 5, 8, DISCRETE_ALLOC_EDGES, &fresh);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fresh.size, 0u);
  EXPECT_EQ(p->id_map[7], 2);
  std::fill(p->edge, p->edge + 25, 3L);
  unary_free(&env, p, &fresh);
}

// Sizes whose n x n arrays cannot be addressed are a memory fault, not a
// short block written past its end.
TEST_F(Discrete, ArraysTooBigToAddressAreAMemoryFault)
{
  use_fresh_process_death_tests();
  std::vector<task> tasks = make_tasks(std::vector<int>(40000, 0));
  const struct {
    int n;
    int flags;
  } rows[] = {{20000, DISCRETE_TASK_INTERVALS}, {40000, DISCRETE_ALLOC_EDGES}};
  for (const auto &r : rows) {
    size_mem fresh{0, nullptr};
    EXPECT_EXIT(unary_alloc(&env, w, tasks.data(), r.n, r.n, r.flags, &fresh), ::testing::ExitedWithCode(255),
                "insufficient memory")
        << "n=" << r.n << " flags=" << r.flags;
  }
}

/* ---- The bound-update rule ---- */

int propagate_calls;
int answer_of_part(VREnv *, task *t)
{
  propagate_calls++;
  return t->part;
}

TEST(DiscreteRule, BoundUpdate)
{
  const struct row {
    const char *why;
    long est, lct, lctmax, dur;
    int enable, answer;
    int rc;
    long lct_after;
    int calls;
  } rows[] = {
      {"lct comes down to lctmax; the owner answers", 0, 10, 8, 3, 2, 1, 1, 8, 1},
      {"lctmax above lct leaves lct", 0, 10, 12, 3, 2, 0, 0, 10, 1},
      {"exactly fits", 5, 10, 10, 5, 2, 1, 1, 10, 1},
      {"a required task too long for its window fails, owner not asked", 6, 10, 10, 5, 2, 1, 2, 10, 0},
      {"shortened by lctmax until it no longer fits", 2, 10, 6, 5, 2, 1, 2, 6, 0},
      {"an optional task never fails here: its owner shortens it", 6, 10, 10, 5, 1, 1, 1, 10, 1},
      {"a task switched off goes to its owner", 6, 10, 10, 5, 0, 0, 0, 10, 1},
      {"the owner's failure passes through", 0, 10, 10, 3, 2, 2, 2, 10, 1},
      {"est + dur past 2^31 (a duration as wide as sup - inf) does not wrap", 2, FD_SUP_L, FD_SUP_L,
       FD_SUP_L - FD_INF_L, 2, 0, 2, FD_SUP_L, 0},
  };
  for (const row &r : rows) {
    task t{};
    t.est = r.est;
    t.lct = r.lct;
    t.lctmax = r.lctmax;
    t.dur = r.dur;
    t.enable = r.enable;
    t.part = r.answer;
    t.propagate = answer_of_part;
    propagate_calls = 0;
    EXPECT_EQ(task_bound_update(nullptr, &t), r.rc) << r.why;
    EXPECT_EQ(t.lct, r.lct_after) << r.why;
    EXPECT_EQ(propagate_calls, r.calls) << r.why;
    EXPECT_EQ(t.est, r.est) << r.why;
    EXPECT_EQ(t.lctmax, r.lctmax) << r.why;
  }
}

// Ascending keys, equal keys by ascending task address; keys at both ends
// of the sweep range order correctly.
TEST(DiscreteRule, EventPointersSortByKeyThenTask)
{
  std::mt19937 rng(49);
  for (int n : {0, 1, 5, 7, 41, 300}) {
    std::vector<task> tasks(n);
    std::vector<event> events(n);
    std::vector<event *> ptrs(n);
    std::uniform_int_distribution<int> kind(0, 11);
    for (int i = 0; i < n; i++) {
      const int k = kind(rng);
      events[i].key = k == 0 ? SWEEP_MIN : k == 1 ? SWEEP_MAX : k - 5;
      events[i].value.t = &tasks[(i * 37) % n];
      ptrs[i] = &events[i];
    }
    std::shuffle(ptrs.begin(), ptrs.end(), rng);
    qsort_asc_event_ptrs(nullptr, ptrs.data(), n);
    std::vector<event *> want(n);
    for (int i = 0; i < n; i++)
      want[i] = &events[i];
    std::sort(want.begin(), want.end(), [](const event *a, const event *b) {
      return a->key != b->key ? a->key < b->key : a->value.t < b->value.t;
    });
    EXPECT_EQ(ptrs, want) << "n=" << n;
  }
}

} // namespace

} // namespace discrete_test
