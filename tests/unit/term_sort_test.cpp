// The native sorts at scale: a million scrambled integers sorted in
// O(n log n) time (checked by how the time grows from n/16 to n, and
// printed), ordered and reversed input in one run, keysort stable over
// a long list with few keys, and a sort whose copy would pass the top of
// the address space.  Behaviour in the small is tested in
// tests/prolog/sorting.pl.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "heavy_tests.h"
#include "runtime_fixture.h"
#include "term_sort.h"
#include "terms.h"
#include "unify.h"

namespace sorting_test {

namespace {

struct Sorting : RuntimeFixture {
  // The list of values (small integers) at the heap top.
  TAGGED list_of(const std::vector<VR_INTEGER> &values)
  {
    const long n = static_cast<long>(values.size());
    if (heap_short(w, 2 * n + 1024))
      call_overflow(w, static_cast<int>(2 * n + 1024), 0);
    TAGGED *h = w->global_top;
    TAGGED list = atom_nil;
    for (long i = n - 1; i >= 0; --i) {
      h[2 * i] = MakeSmall_checked(values[static_cast<std::size_t>(i)]);
      h[2 * i + 1] = list;
      list = MakeLST(h + 2 * i);
    }
    w->global_top = h + 2 * n;
    return list;
  }
  // The pairs Key-Index at the heap top.
  TAGGED pairs_of(const std::vector<VR_INTEGER> &keys)
  {
    const long n = static_cast<long>(keys.size());
    if (heap_short(w, 5 * n + 1024))
      call_overflow(w, static_cast<int>(5 * n + 1024), 0);
    const TAGGED minus = MakeFunctor(init_atom_check("-", 0), 2);
    TAGGED *h = w->global_top;
    TAGGED list = atom_nil;
    for (long i = n - 1; i >= 0; --i) {
      TAGGED *p = h + 5 * i;
      p[0] = minus;
      p[1] = MakeSmall_checked(keys[static_cast<std::size_t>(i)]);
      p[2] = MakeSmall_checked(i);
      p[3] = MakeSTR(p);
      p[4] = list;
      list = MakeLST(p + 3);
    }
    w->global_top = h + 5 * n;
    return list;
  }
  // Runs the sort on list; the result, or 0 when the sort failed.
  TAGGED sort(int (*fn)(worker *), TAGGED list, double *seconds = nullptr)
  {
    TAGGED *v = w->global_top++;
    *v = PointerToTerm(v);
    w->term[0] = list;
    w->term[1] = *v;
    const std::clock_t start = std::clock();
    const int ok = fn(w);
    if (seconds != nullptr)
      *seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return ok ? deref(w->term[1]) : 0;
  }
  static std::vector<VR_INTEGER> scrambled(long n, std::uint32_t seed)
  {
    std::vector<VR_INTEGER> v(static_cast<std::size_t>(n));
    for (auto &x : v) {
      seed = seed * 1103515245u + 12345u;
      x = static_cast<VR_INTEGER>(seed >> 4) - (1 << 27);
    }
    return v;
  }
  static std::vector<VR_INTEGER> values_of(TAGGED list)
  {
    std::vector<VR_INTEGER> v;
    for (TAGGED l = deref(list); IsList(l); l = deref(TagToLST(l)[1]))
      v.push_back(GetSmall(deref(TagToLST(l)[0])));
    return v;
  }
  // The list of lists [0, ..., 0, V], prefix zeros then V, one per value,
  // every one in its own cells.
  TAGGED long_lists_of(const std::vector<VR_INTEGER> &values, long prefix)
  {
    const long n = static_cast<long>(values.size()), per = 2 * (prefix + 1);
    // Room for the lists and for a sort's copy.
    const long room = n * (per + 2) + 8 * n + 4096;
    if (heap_short(w, room))
      call_overflow(w, static_cast<int>(room), 0);
    TAGGED *h = w->global_top;
    TAGGED outer = atom_nil;
    for (long i = n - 1; i >= 0; --i) {
      TAGGED inner = atom_nil;
      for (long k = prefix; k >= 0; --k) {
        h[0] = MakeSmall_checked(k == prefix ? values[static_cast<std::size_t>(i)] : 0);
        h[1] = inner;
        inner = MakeLST(h);
        h += 2;
      }
      h[0] = inner;
      h[1] = outer;
      outer = MakeLST(h);
      h += 2;
    }
    w->global_top = h;
    return outer;
  }
  // The fastest of three sorts of the list build() makes, made anew for
  // each (a sort may collect, which would move a list kept here).
  template <typename Build> double best_time(Build build)
  {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const std::ptrdiff_t mark = w->global_top - w->heap_start;
      double t;
      EXPECT_NE(sort(prolog_sort, build(), &t), 0u);
      best = std::min(best, t);
      w->global_top = w->heap_start + mark;
    }
    return best;
  }
};

TEST_F(Sorting, ScrambledIntegersInNLogNTime)
{
  const long n = heavy_list_length;
  const std::vector<VR_INTEGER> big = scrambled(n, 1), small = scrambled(n / 16, 2);
  std::vector<VR_INTEGER> want = big;
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  double t_big;
  const TAGGED sorted = sort(prolog_sort, list_of(big), &t_big);
  ASSERT_NE(sorted, 0u);
  EXPECT_EQ(values_of(sorted), want);

  // n log n: sixteen times the elements take about 20 times as long (up
  // to 40 where the large list leaves the caches, as under the emulator);
  // a quadratic sort would take 256 times.  The bound sits far from both.
  const double t1 = best_time([&] { return list_of(small); }), t16 = best_time([&] { return list_of(big); });
  std::printf("sorting %ld scrambled integers: %.3f s; %ld: %.4f s (ratio %.2f)\n", n, t16, n / 16, t1,
              t1 > 0 ? t16 / t1 : 0.0);
  RecordProperty("seconds_for_n", std::to_string(t16));
  if (t1 > 0.002) {
    EXPECT_LT(t16 / t1, 100.0) << "sorting time grows faster than n log n";
  }
}

TEST_F(Sorting, OrderedAndReversedInputIsOneRun)
{
  const long n = heavy_list_length;
  std::vector<VR_INTEGER> up(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i)
    up[static_cast<std::size_t>(i)] = i;
  std::vector<VR_INTEGER> down(up.rbegin(), up.rend());
  EXPECT_EQ(values_of(sort(prolog_sort, list_of(up))), up);
  EXPECT_EQ(values_of(sort(prolog_sort, list_of(down))), up);

  // One run and no merge: n comparisons (2n reversed, each element tried
  // at both ends) where scrambled input takes about n log2 n.  Each
  // element is a long list that differs from the others only at its end,
  // so comparing dominates copying and the counts show in the times: over
  // 2048 elements scrambled input takes 11 times the ordered comparisons
  // and 5.5 times the reversed ones.  A merge sort without runs would
  // take half the scrambled count on either; the bound sits between.
  const long m = 2048, prefix = 200;
  std::vector<VR_INTEGER> small_up(up.begin(), up.begin() + m);
  std::vector<VR_INTEGER> small_down(small_up.rbegin(), small_up.rend());
  const std::vector<VR_INTEGER> small_scrambled = scrambled(m, 3);
  const double t_up = best_time([&] { return long_lists_of(small_up, prefix); }),
               t_down = best_time([&] { return long_lists_of(small_down, prefix); }),
               t_scrambled = best_time([&] { return long_lists_of(small_scrambled, prefix); });
  std::printf("sorting %ld long lists: ordered %.4f s, reversed %.4f s, scrambled %.4f s\n", m, t_up, t_down,
              t_scrambled);
  if (t_scrambled > 0.02) {
    EXPECT_LT(t_up, t_scrambled / 2.5);
    EXPECT_LT(t_down, t_scrambled / 2.5);
  }
}

TEST_F(Sorting, KeysortIsStableOverALongListWithFewKeys)
{
  const long n = heavy_list_length / 2;
  std::vector<VR_INTEGER> keys = scrambled(n, 4);
  for (auto &k : keys)
    k = (k & 0xFFFF) % 7;
  const TAGGED sorted = sort(prolog_keysort, pairs_of(keys));
  ASSERT_NE(sorted, 0u);
  long count = 0;
  VR_INTEGER last_key = -1, last_index = -1;
  for (TAGGED l = sorted; IsList(l); l = deref(TagToLST(l)[1]), ++count) {
    const TAGGED *p = TagToSTR(deref(TagToLST(l)[0]));
    const VR_INTEGER k = GetSmall(deref(p[1])), i = GetSmall(deref(p[2]));
    ASSERT_TRUE(k > last_key || (k == last_key && i > last_index))
        << "pair " << count << ": " << k << "-" << i << " after " << last_key << "-" << last_index;
    last_key = k;
    last_index = i;
  }
  EXPECT_EQ(count, n);
}

// A memory source that maps every block of 4 MB or more as high in the
// address space as it can, the way an address space filled from below
// leaves only its top free; smaller blocks go where the system puts them.
namespace top_source {

constexpr std::uintptr_t BIG = 4u << 20;
constexpr std::uint64_t TOP = 0xFFFFF000ull; /* below the last page */

void *map_at(std::uintptr_t at, std::size_t size)
{
  void *p = mmap(reinterpret_cast<void *>(at), size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int init(std::size_t, void *) { return 1; }
void deinit(void *) {}
void *alloc(std::size_t size, std::size_t *actual, void *)
{
  const std::size_t s = (size + 0xFFFF) & ~static_cast<std::size_t>(0xFFFF);
  void *p = nullptr;
  if (s >= BIG) {
    /* The highest free place, in steps of a megabyte; a hint the system
       moves by a page or two still counts as that place. */
    for (std::uint64_t end = TOP; end > s + (256u << 20) && p == nullptr; end -= 1u << 20) {
      const auto at = static_cast<std::uintptr_t>(end - s);
      p = map_at(at, s);
      if (p != nullptr && (reinterpret_cast<std::uintptr_t>(p) > at || reinterpret_cast<std::uintptr_t>(p) + (1u << 16) < at)) {
        munmap(p, s);
        p = nullptr;
      }
    }
  }
  if (p == nullptr)
    p = map_at(0, s);
  if (p != nullptr)
    *actual = s;
  return p;
}
int free_(void *mem, std::size_t size, int, void *) { return munmap(mem, size) == 0; }

} // namespace top_source

// The runtime with its heap-and-local block (32 MB of heap to start with)
// just below the top of the address space.  The process's own stack lies
// up there too, at a place that changes from run to run by some 8 MB: the
// block goes above it or below it, so what lies between the heap and 2^32
// besides the heap itself may be that much.  A heap of 32 MB outweighs it
// every time; one of 8 MB, below the stack, did not (the case then could
// not be made).
struct SortingAtTheTop : Sorting {
  memman_hooks saved{};
  int saved_set = 0;

  void SetUp() override
  {
    saved = memman_get_hooks();
    saved_set = memman_user_hooks_set;
    vr_memman_set_hooks(0, top_source::init, top_source::deinit, top_source::alloc, top_source::free_, nullptr);
    setenv("GLOBALSTKSIZE", "32M", 1);
    Sorting::SetUp();
  }
  void TearDown() override
  {
    Sorting::TearDown();
    unsetenv("GLOBALSTKSIZE");
    memman_set_hooks_raw(saved.hints, saved.init, saved.deinit, saved.alloc, saved.free_, saved.cookie);
    memman_user_hooks_set = saved_set;
  }
};

// A list that fills the heap, sorted: its copy needs more words than lie
// between the heap top and 2^32, so a room check that adds the length to
// the heap top wraps, finds room, and writes past the block.  The sort
// must grow the heap instead.
TEST_F(SortingAtTheTop, CopyThatWouldPassTheTopOfTheAddressSpace)
{
  const auto end = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w->heap_end));
  if (end < 0xFF000000ull)
    GTEST_SKIP() << "the heap could not be placed at the top of the address space (it ends at " << std::hex << end << ")";
  const long n = static_cast<long>(w->heap_warn - w->global_top - 2048) / 2;
  std::vector<VR_INTEGER> down(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i)
    down[static_cast<std::size_t>(i)] = n - i;
  const TAGGED list = list_of(down);
  const std::uint64_t to_top = 0x100000000ull - reinterpret_cast<std::uintptr_t>(w->global_top);
  ASSERT_GT(8 * static_cast<std::uint64_t>(n), to_top) << "the case needs a copy that passes 2^32";
  const TAGGED sorted = sort(prolog_sort, list);
  ASSERT_NE(sorted, 0u);
  std::vector<VR_INTEGER> want(down.rbegin(), down.rend());
  EXPECT_EQ(values_of(sorted), want);
}

} // namespace

} // namespace sorting_test
