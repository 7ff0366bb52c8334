// The default memory source: its settings from the environment and the
// data-segment limit, the ceiling, the mapping quanta and the keep size.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "memman.h"

namespace memsource_test {

namespace {

const char *const source_env[] = {"PROLOGINITSIZE", "PROLOGINCSIZE", "PROLOGKEEPSIZE", "PROLOGMAXSIZE",
                                  "PROLOGRESERVESIZE"};

class MemSource : public ::testing::Test {
protected:
  su_state saved;
  struct region { void *mem; std::size_t size; };
  std::vector<region> mapped;
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

  void SetUp() override
  {
    saved = su_get_state();
    for (const char *name : source_env)
      unsetenv(name);
  }
  void TearDown() override
  {
    for (auto &r : mapped)
      SU_free_mem(r.mem, r.size, 1, nullptr);
    for (const char *name : source_env)
      unsetenv(name);
    su_set_state(saved);
  }
  void init(const char *init = nullptr, const char *inc = nullptr, const char *keep = nullptr,
            const char *max = nullptr)
  {
    const char *values[] = {init, inc, keep, max};
    for (int i = 0; i < 4; i++)
      values[i] ? setenv(source_env[i], values[i], 1) : unsetenv(source_env[i]);
    ASSERT_EQ(SU_init_alloc_mem(8, nullptr), 1);
  }
  /* Maps through the source; the size actually mapped, 0 when refused. */
  std::size_t map(std::size_t size, void **where = nullptr)
  {
    std::size_t actual = 0;
    void *p = SU_alloc_mem(size, &actual, nullptr);
    if (p == nullptr)
      return 0;
    mapped.push_back({p, actual});
    if (where)
      *where = p;
    return actual;
  }
  /* Initialises with the data-segment soft limit set to `limit` for the
     moment of reading it. */
  // What the source decides from a data-segment limit it read; the kernel
  // need not apply (or even accept) such a limit for this to hold.
  void init_with_data_limit(std::uint64_t limit, const char *max = nullptr)
  {
    if (max)
      setenv("PROLOGMAXSIZE", max, 1);
    ASSERT_EQ(su_init_with_data_limit(8, limit), 1);
  }
};

TEST_F(MemSource, DefaultsAndMinimums)
{
  init();
  su_state s = su_get_state();
  EXPECT_EQ(s.inc_size, page);
  EXPECT_EQ(s.init_size, 20480u);
  EXPECT_EQ(s.keep_size, 0u);
  EXPECT_EQ(s.quanta, page);
  EXPECT_EQ(s.bigmem_total, 0u);

  init("100", "100");
  s = su_get_state();
  EXPECT_EQ(s.init_size, 20480u) << "PROLOGINITSIZE is raised to 20480";
  EXPECT_EQ(s.inc_size, page) << "PROLOGINCSIZE is raised to the page size";
}

TEST_F(MemSource, MappingSizesFollowInitAndIncSizes)
{
  ASSERT_EQ(page, 4096u) << "the cases below assume 4 KiB pages";
  struct { const char *init, *inc; std::size_t first_ask, first, second_ask, second; } cases[] = {
    {nullptr, nullptr, 65544, 69632, 100, 4096},
    {nullptr, nullptr, 100, 20480, 100, 4096},      // the first mapping is at least InitSize
    {"1M", nullptr, 100, 1u << 20, 100, 4096},
    {nullptr, "64K", 100, 65536, 70000, 73728},
    {nullptr, "5000", 100, 20480, 100, 8192},      // IncSize is rounded to whole pages
  };
  for (auto &c : cases) {
    init(c.init, c.inc);
    EXPECT_EQ(map(c.first_ask), c.first) << (c.init ? c.init : "-") << " / " << (c.inc ? c.inc : "-");
    EXPECT_EQ(map(c.second_ask), c.second) << (c.init ? c.init : "-") << " / " << (c.inc ? c.inc : "-");
    EXPECT_EQ(su_get_state().bigmem_total, c.first + c.second);
    for (auto &r : mapped)
      SU_free_mem(r.mem, r.size, 1, nullptr);
    mapped.clear();
  }
}

TEST_F(MemSource, MappedMemoryIsWritableButNotExecutable)
{
  init();
  void *p = nullptr;
  ASSERT_NE(map(4096, &p), 0u);
  static_cast<char *>(p)[100] = 1;
  FILE *maps = std::fopen("/proc/self/maps", "r");
  ASSERT_NE(maps, nullptr);
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo, hi;
    char perms[8];
    if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 &&
        lo <= reinterpret_cast<unsigned long>(p) && reinterpret_cast<unsigned long>(p) < hi) {
      found = true;
      EXPECT_EQ(perms[0], 'r');
      EXPECT_EQ(perms[1], 'w');
      EXPECT_EQ(perms[2], '-') << line;
    }
  }
  std::fclose(maps);
  EXPECT_TRUE(found);
}

TEST_F(MemSource, MaxSizeIsRaisedToOneMegabyteAndEnforced)
{
  init(nullptr, nullptr, nullptr, "100000");
  EXPECT_EQ(su_get_state().max_size, 1048576u);
  EXPECT_EQ(map(600000), 602112u) << "whole pages";
  EXPECT_EQ(map(600000), 0u) << "beyond the ceiling";
  EXPECT_EQ(map(1048576 - 602112), 1048576u - 602112) << "up to the ceiling exactly";
  EXPECT_EQ(map(1), 0u);
  EXPECT_EQ(su_get_state().bigmem_total, 1048576u);

  // A ceiling below the first mapping's least size lowers that size.
  init("2M", nullptr, nullptr, "1M");
  EXPECT_EQ(su_get_state().init_size, 1048576u);
}

TEST_F(MemSource, DataSegmentLimitGivesTheDefaultCeiling)
{
  struct { rlim64_t limit; std::size_t want; const char *why; } cases[] = {
    {RLIM64_INFINITY, 0, "unlimited: no ceiling"},
    {5ull << 30, 0, "beyond 32 bits: no ceiling, not its low bits (1 GiB)"},
    {1ull << 32, 0, "exactly 2^32: no ceiling, not 0 raised to 1 MiB"},
    {3ull << 30, 3u << 30, "a real limit"},
    {100000, 1048576, "a small limit is raised to the minimum"},
  };
  for (auto &c : cases) {
    init_with_data_limit(c.limit);
    EXPECT_EQ(su_get_state().max_size, c.want) << c.why;
  }
  // Without a ceiling a large request is not refused by the arithmetic.
  init_with_data_limit(RLIM64_INFINITY);
  EXPECT_EQ(map(2u << 20), 2u << 20);
  // An explicit setting still applies and is raised to the minimum.
  init_with_data_limit(RLIM64_INFINITY, "1000");
  EXPECT_EQ(su_get_state().max_size, 1048576u);
}

TEST_F(MemSource, KeepSizeRefusesUnforcedReleases)
{
  init(nullptr, nullptr, "1048576");
  void *p = nullptr;
  ASSERT_EQ(map(1572864, &p), 1572864u);
  mapped.clear();  // released piecewise below
  char *c = static_cast<char *>(p);
  EXPECT_EQ(SU_free_mem(c, 262144, 0, nullptr), 1) << "1310720 stay mapped, above the keep size";
  EXPECT_EQ(su_get_state().bigmem_total, 1310720u);
  EXPECT_EQ(SU_free_mem(c + 262144, 1048576, 0, nullptr), 0) << "only 262144 would stay mapped";
  EXPECT_EQ(su_get_state().bigmem_total, 1310720u);
  c[262144] = 1;  // still mapped
  EXPECT_EQ(SU_free_mem(c + 262144, 1310720, 1, nullptr), 1) << "a forced release always unmaps";
  EXPECT_EQ(su_get_state().bigmem_total, 0u);
}

int noop_init(std::size_t, void *) { return 1; }
// Growing a block in place of a copy: the stacks' block grows so, and a
// copy would hold the old block and the new one at once.  Per case: the
// ceiling, the first size, the new size, whether the source grants it.
TEST_F(MemSource, RemapKeepsTheContentsAndTheCount)
{
  struct remap_case { const char *max; std::size_t from, to; bool granted; };
  const std::size_t mb = 1024 * 1024;
  const remap_case cases[] = {
      {nullptr, 4 * page, 64 * page, true},   // grows
      {nullptr, 64 * page, 4 * page, true},   // shrinks
      {nullptr, 3 * page + 5, 9 * page + 7, true},  // rounds up to the quanta
      {"2M", mb, 3 * mb, false},                // past the ceiling: the old block stays
      {"2M", mb, 2 * mb - page, true},          // up to the ceiling
  };
  for (const remap_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " max " << (c.max ? c.max : "none"));
    init(nullptr, nullptr, nullptr, c.max);
    void *p = nullptr;
    const std::size_t got = map(c.from, &p);
    ASSERT_GE(got, c.from);
    const std::size_t words = std::min(got, c.to) / sizeof(std::uint32_t);
    auto *w = static_cast<std::uint32_t *>(p);
    for (std::size_t i = 0; i < words; i++)
      w[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const std::size_t total = su_get_state().bigmem_total;
    std::size_t actual = 0;
    void *q = SU_remap_mem(p, got, c.to, &actual, nullptr);
    if (!c.granted) {
      EXPECT_EQ(q, nullptr);
      EXPECT_EQ(su_get_state().bigmem_total, total);
      EXPECT_EQ(w[words - 1], static_cast<std::uint32_t>((words - 1) * 2654435761u));
      continue;
    }
    ASSERT_NE(q, nullptr);
    mapped.back() = {q, actual};
    EXPECT_GE(actual, c.to);
    EXPECT_EQ(actual % page, 0u);
    EXPECT_EQ(su_get_state().bigmem_total, total - got + actual);
    auto *v = static_cast<std::uint32_t *>(q);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < words; i++)
      wrong += v[i] != static_cast<std::uint32_t>(i * 2654435761u);
    EXPECT_EQ(wrong, 0u);
    v[actual / sizeof(std::uint32_t) - 1] = 1; // the whole block is writable
  }
}

// A block mapped in a reservation grows and shrinks where it stands while
// the reservation lasts, its contents kept and only its accessible pages
// counted; past the reservation it moves like any other block and is an
// ordinary block from then on.  The ceiling is enforced the same way.
TEST_F(MemSource, ReservedBlockResizesInPlaceUntilItOutgrowsTheReservation)
{
  const std::size_t mb = 1024 * 1024;
  struct step { std::size_t to; bool granted; bool in_place; };
  struct reserve_case { const char *name, *reserve, *max; std::vector<step> steps; };
  const reserve_case cases[] = {
      {"grows, shrinks and grows again in place", "4M", nullptr,
       {{mb, true, true}, {3 * mb, true, true}, {64 * 1024, true, true}, {4 * mb, true, true}}},
      {"past the reservation it moves, then it is an ordinary block", "1M", nullptr,
       {{512 * 1024, true, true}, {2 * mb, true, false}, {3 * mb, true, false}}},
      {"the ceiling refuses a growth the reservation has room for", "4M", "2M",
       {{mb, true, true}, {3 * mb, false, true}, {2 * mb - page, true, true}}},
  };
  for (const reserve_case &c : cases) {
    SCOPED_TRACE(c.name);
    setenv("PROLOGRESERVESIZE", c.reserve, 1);
    init(nullptr, nullptr, nullptr, c.max);
    std::size_t size = 0;
    void *p = SU_alloc_reserved(64 * 1024, &size, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(su_reserved_bytes(p), size);
    mapped.push_back({p, size});
    std::fill_n(static_cast<std::uint32_t *>(p), size / 4, 0xA5A5A5A5u);
    std::size_t kept = size; // bytes whose contents are known
    for (const step &st : c.steps) {
      SCOPED_TRACE(testing::Message() << size << " -> " << st.to);
      const std::size_t total = su_get_state().bigmem_total;
      std::size_t actual = 0;
      void *q = SU_remap_mem(p, size, st.to, &actual, nullptr);
      if (!st.granted) {
        EXPECT_EQ(q, nullptr);
        EXPECT_EQ(su_get_state().bigmem_total, total);
        continue;
      }
      ASSERT_NE(q, nullptr);
      /* Past the reservation the kernel may move the block or, with the
         reservation's rest given back, grow it where it is. */
      if (st.in_place) {
        EXPECT_EQ(q, p);
      }
      EXPECT_EQ(su_reserved_bytes(q) != 0, st.in_place);
      EXPECT_GE(actual, st.to);
      EXPECT_EQ(su_get_state().bigmem_total, total - size + actual) << "only accessible pages count";
      kept = std::min(kept, actual);
      auto *v = static_cast<std::uint32_t *>(q);
      EXPECT_EQ(std::count(v, v + kept / 4, 0xA5A5A5A5u), static_cast<std::ptrdiff_t>(kept / 4));
      /* The whole block is writable; what the growth added reads 0. */
      if (actual > kept) {
        EXPECT_EQ(v[actual / 4 - 1], 0u);
      }
      std::fill_n(v, actual / 4, 0xA5A5A5A5u);
      kept = actual;
      p = q;
      size = actual;
      mapped.back() = {p, size};
    }
    /* Freeing gives back the block and its reservation. */
    const std::size_t total = su_get_state().bigmem_total;
    EXPECT_EQ(SU_free_mem(p, size, 1, nullptr), 1);
    mapped.pop_back();
    EXPECT_EQ(su_get_state().bigmem_total, total - size);
    EXPECT_EQ(su_reserved_bytes(p), 0u);
  }
}

// No reservation where it would gain nothing: turned off, or no larger than
// the block; the ceiling bounds the default.
TEST_F(MemSource, ReservationSizeSettings)
{
  struct setting_case { const char *reserve, *max; std::size_t block, expected; };
  const std::size_t mb = 1024 * 1024;
  const setting_case cases[] = {
      {nullptr, nullptr, 64 * 1024, 256 * mb}, // the default
      {nullptr, "8M", 64 * 1024, 8 * mb},      // bounded by the ceiling
      {"0", nullptr, 64 * 1024, 0},            // off
      {"1M", nullptr, 2 * mb, 0},              // the block is larger
  };
  for (const setting_case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.reserve ? c.reserve : "default") << " max " << (c.max ? c.max : "none"));
    c.reserve ? setenv("PROLOGRESERVESIZE", c.reserve, 1) : unsetenv("PROLOGRESERVESIZE");
    init(nullptr, nullptr, nullptr, c.max);
    std::size_t actual = 0;
    void *p = SU_alloc_reserved(c.block, &actual, nullptr);
    ASSERT_NE(p, nullptr);
    mapped.push_back({p, actual});
    EXPECT_EQ(su_reserved_bytes(p), c.expected);
    EXPECT_EQ(su_get_state().bigmem_total, actual);
  }
}

void *noop_alloc(std::size_t, std::size_t *, void *) { return nullptr; }

TEST_F(MemSource, UserHooksAreNotReplacedByTheDefault)
{
  memman_hooks before = memman_get_hooks();
  int saved_flag = memman_user_hooks_set;
  memman_user_hooks_set = 0;
  set_memalloc_default();
  EXPECT_EQ(memman_get_hooks().alloc, &SU_alloc_mem);
  vr_memman_set_hooks(0, noop_init, nullptr, noop_alloc, nullptr, nullptr);
  set_memalloc_default();
  EXPECT_EQ(memman_get_hooks().alloc, &noop_alloc);
  memman_user_hooks_set = saved_flag;
  memman_set_hooks_raw(before.hints == 1 ? 0 : before.hints, before.init, before.deinit, before.alloc,
                       before.free_, before.cookie);
}

}  // namespace

} // namespace memsource_test
