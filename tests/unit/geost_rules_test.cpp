// geost's rule machine on a hand-built block and hand-written code: the
// value every reading and arithmetic instruction leaves in a register
// (observed through a box test that fires only at that value), division
// rounding for every sign, saturation at the sentinels, the choice and
// commit of a disjunction (abandoned regions, the join), intersections,
// the sign tests, code that does not fire (a failed test, a register that
// holds no region), the growth of the region store; and the code check
// that refuses what would read or jump outside its arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fd_init.h"
#include "geost_test_block.h"

namespace geost_rules_test {

namespace {

using code_t = std::vector<std::int32_t>;

struct GeostRules : GeostTestBlock<2, 3, 4> {
  std::vector<long> oid{10, 11, 12, 0, 0};
  // Shape 1: sboxes t(0,0) l(2,1) and t(0,1) l(1,1); shape 3: t(0,0)
  // l(0,2); shape 4: t(-2,3) l(1,1).  M = 2.
  std::vector<long> sid{1, 1, 3, 4, GEOST_PLUS_INF}, trans{0, 0, 0, 1, 0, 0, -2, 3}, size{2, 1, 1, 1, 0, 2, 1, 1};
  static constexpr int M = 2, BASE = 1;

  void SetUp() override
  {
    GeostTestBlock::SetUp();
    d.object.oid = oid.data();
    d.nsboxes_posted = 4;
    d.max_nsboxes = M;
    d.shape.sid = sid.data();
    d.shape.translation = trans.data();
    d.shape.size = size.data();
    // A region store of the engine's own memory, so that it can grow.
    d.nregions = 4;
    d.fr.obj = static_cast<int *>(fd_malloc(&env, 4 * sizeof(int)));
    d.fr.origin = static_cast<long *>(fd_malloc(&env, 4 * K * sizeof(long)));
    d.fr.end = static_cast<long *>(fd_malloc(&env, 4 * K * sizeof(long)));
    d.fr.heap = static_cast<long *>(fd_malloc(&env, 8 * sizeof(long)));
    d.fr.top_of_stack = BASE;
    d.opt = GEOST_RULES;
    // Object 0 (the one filtered): shape 1, origins 0..9 x 0..5.
    dvar_init_temp(geost_sdv(&d, 0), MakeSmall_checked(1), MakeSmall_checked(1));
    interval(0, 0, 0, 9);
    interval(0, 1, 0, 5);
    // Object 1: shapes {1, 3, 4}, origins 3..8 x -4..6.
    shapes(1, {{1, 1}, {3, 4}});
    interval(1, 0, 3, 8);
    interval(1, 1, -4, 6);
    dvar_init_temp(geost_sdv(&d, 2), MakeSmall_checked(4), MakeSmall_checked(4));
    interval(2, 0, 0, 0);
    interval(2, 1, 0, 0);
  }
  void TearDown() override
  {
    auto *api = env.dispatch_API_VOSTREL_H;
    api->pVR_free(d.fr.obj);
    api->pVR_free(d.fr.origin);
    api->pVR_free(d.fr.end);
    api->pVR_free(d.fr.heap);
    GeostTestBlock::TearDown();
  }
  void interval(int o, int j, long lo, long hi)
  {
    dvar_init_temp(geost_xdv(&d, o, j), MakeSmall_checked(lo), MakeSmall_checked(hi));
  }
  void shapes(int o, std::vector<std::pair<long, long>> ivs)
  {
    std::vector<std::pair<TAGGED, TAGGED>> t;
    for (auto [b, e] : ivs)
      t.emplace_back(MakeSmall_checked(b), MakeSmall_checked(e));
    dvar *dv = geost_sdv(&d, o);
    dv->min = t.front().first;
    dv->max = t.back().second;
    dv->set = heap_intervals(t);
    dv->cookie = 0;
    dv->attr_ref = dv->var_ref = nullptr;
    dv->flags = DV_SYNCED;
  }

  // Runs code (checked first) for object 0 with shape sid at (p0, p1):
  // the region reported, -1 when the procedure does not fire.
  int run(const code_t &code, int nreg, int nstack, int dest, long p0, long p1 = 0, long shape = 1)
  {
    EXPECT_TRUE(geost_rule_code_ok(K, N, M, dest, nreg, nstack, code.data(), static_cast<int>(code.size())));
    geost_proc p{};
    p.self = 0;
    p.dest = dest;
    p.nreg = nreg;
    p.nstack = nstack;
    p.ncode = static_cast<int>(code.size());
    p.code = const_cast<std::int32_t *>(code.data());
    const long point[2] = {p0, p1};
    int region = -7;
    return emulate_rule(&env, &d, &p, 0, shape, point, &region) ? region : -1;
  }
  // Whether the code leaves exactly v in register 2: a box test on it in
  // dimension 0 (dimension 1 unbounded) fires at v and not next to it.
  bool yields(code_t code, long v, long shape = 1)
  {
    code.insert(code.end(), {15, 3, 2, 2, 0, 1});
    bool ok = run(code, 4, 0, 3, v, 0, shape) == BASE;
    if (v > GEOST_MINUS_INF)
      ok = ok && run(code, 4, 0, 3, v - 1, 0, shape) == -1;
    if (v < GEOST_PLUS_INF)
      ok = ok && run(code, 4, 0, 3, v + 1, 0, shape) == -1;
    return ok;
  }
  std::vector<long> box(int r) const
  {
    const long *o = geost_fr_origin(&d, r), *e = geost_fr_end(&d, r);
    return {o[0], e[0], o[1], e[1]};
  }
};

constexpr std::int32_t MIN32 = -2147483647, MAX32 = 2147483647;

TEST_F(GeostRules, EachReadingAndArithmeticInstructionYieldsItsValue)
{
  struct Case {
    const char *name;
    code_t code;
    long value;
    long shape;
  } cases[] = {
      {"0 constant", {0, 2, -7}, -7, 1},
      {"0 constant beyond the sentinel", {0, 2, INT32_MIN}, GEOST_MINUS_INF, 1},
      {"1 least origin of another object", {1, 2, 1, 1}, -4, 1},
      {"2 greatest origin of another object", {2, 2, 1, 0}, 8, 1},
      {"4 least length over shapes {1,3,4}", {4, 2, 1, 0, 0}, 0, 1},
      {"5 greatest length over shapes", {5, 2, 1, 0, 0}, 2, 1},
      {"4 sbox 1 exists in shape 1 only", {4, 2, 1, 1, 1}, 1, 1},
      {"4 over a fixed shape without sbox 1", {4, 2, 2, 1, 0}, GEOST_PLUS_INF, 1},
      {"5 over a fixed shape without sbox 1", {5, 2, 2, 1, 0}, GEOST_MINUS_INF, 1},
      {"7 least offset over shapes", {7, 2, 1, 0, 0}, -2, 1},
      {"8 greatest offset over shapes", {8, 2, 1, 0, 1}, 3, 1},
      {"6 length in the current shape", {6, 2, 0, 0}, 2, 1},
      {"6 length of sbox 1 of the current shape", {6, 2, 1, 1}, 1, 1},
      {"9 offset in the current shape 4", {9, 2, 0, 1}, 3, 4},
      {"10 sum", {0, 2, 5, 0, 3, -9, 10, 2, 2, 3}, -4, 1},
      {"11 difference", {0, 2, 5, 0, 3, -9, 11, 2, 2, 3}, 14, 1},
      {"12 product", {0, 2, 7, 12, 2, 2, -3}, -21, 1},
      {"10 sum saturates above", {0, 2, MAX32, 10, 2, 2, 2}, GEOST_PLUS_INF, 1},
      {"11 difference saturates below", {11, 2, 0, 1}, GEOST_MINUS_INF, 1},
      {"12 product saturates above", {0, 2, -70000, 12, 2, 2, -70000}, GEOST_PLUS_INF, 1},
      {"12 product saturates below", {0, 2, 70000, 12, 2, 2, -70000}, GEOST_MINUS_INF, 1},
      {"12 sentinel times a large constant", {12, 2, 0, MAX32}, GEOST_MINUS_INF, 1},
      {"13 floor of -7 / 2", {0, 2, -7, 13, 2, 2, 2}, -4, 1},
      {"14 ceiling of -7 / 2", {0, 2, -7, 14, 2, 2, 2}, -3, 1},
      {"14 ceiling of 7 / -2", {0, 2, 7, 14, 2, 2, -2}, -3, 1},
      {"13 the least register over -1", {13, 2, 0, -1}, GEOST_PLUS_INF, 1},
      {"21 join copies its third operand", {0, 3, 6, 0, 2, 9, 21, 2, 2, 3}, 6, 1},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(yields(c.code, c.value, c.shape)) << c.name;
}

TEST_F(GeostRules, ThePointIsReadInEveryDimension)
{
  // reg2 := 2 p[1]; box: dimension 0 free, dimension 1 up to reg2, so
  // it holds for p[1] >= 0 only.
  const code_t code{3, 2, 1, 12, 2, 2, 2, 15, 3, 0, 1, 0, 2};
  EXPECT_EQ(run(code, 4, 0, 3, 4, 5), BASE);
  EXPECT_EQ(run(code, 4, 0, 3, 4, 0), BASE);
  EXPECT_EQ(run(code, 4, 0, 3, 4, -3), -1);
}

TEST_F(GeostRules, DivisionRoundsDownAndUpForEverySign)
{
  struct Case {
    long a, c, floor, ceil;
  } cases[] = {
      {7, 2, 3, 4},   {-7, 2, -4, -3}, {7, -2, -4, -3}, {-7, -2, 3, 4},  {6, 3, 2, 2},   {-6, 3, -2, -2},
      {6, -3, -2, -2}, {0, 5, 0, 0},   {0, -5, 0, 0},   {-1, 2, -1, 0},  {1, -2, -1, 0}, {1, 2, 0, 1},
      {-1, -2, 0, 1}, {MIN32, -1, MAX32, MAX32},        {MAX32, -1, -MAX32, -MAX32},
      {MIN32, 2, -1073741824, -1073741823},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(geost_rule_floor_div(c.a, c.c), c.floor) << c.a << " / " << c.c;
    EXPECT_EQ(geost_rule_ceil_div(c.a, c.c), c.ceil) << c.a << " / " << c.c;
  }
  EXPECT_EQ(geost_rule_saturate(std::int64_t(1) << 40), GEOST_PLUS_INF);
  EXPECT_EQ(geost_rule_saturate(-(std::int64_t(1) << 40)), GEOST_MINUS_INF);
  EXPECT_EQ(geost_rule_saturate(INT32_MIN), GEOST_MINUS_INF);
}

TEST_F(GeostRules, BoxTestBuildsTheRegionWithinTheObjectsBounds)
{
  // reg2 = 2, reg3 = 12: dimension 0 within 2..12, dimension 1 free.
  const code_t code{0, 2, 2, 0, 3, 12, 15, 4, 2, 3, 0, 1};
  EXPECT_EQ(run(code, 5, 0, 4, 1), -1);
  EXPECT_EQ(run(code, 5, 0, 4, 13), -1);
  ASSERT_EQ(run(code, 5, 0, 4, 5, 3), BASE);
  EXPECT_EQ(box(BASE), (std::vector<long>{2, 9, 0, 5}));
  // A point off the object's bounds stays inside the region.
  ASSERT_EQ(run(code, 5, 0, 4, 11, 7), BASE);
  EXPECT_EQ(box(BASE), (std::vector<long>{2, 11, 0, 7}));
}

TEST_F(GeostRules, SignTestsAndIntersection)
{
  // 16 on 0 fails, 17 on 0 succeeds with the whole origin box.
  EXPECT_EQ(run({0, 2, 0, 16, 3, 2}, 4, 0, 3, 0), -1);
  ASSERT_EQ(run({0, 2, 0, 17, 3, 2}, 4, 0, 3, 0), BASE);
  EXPECT_EQ(box(BASE), (std::vector<long>{0, 9, 0, 5}));
  EXPECT_EQ(run({0, 2, -1, 16, 3, 2}, 4, 0, 3, 0), BASE);
  // A box 3..12 x -inf..+inf meets the whole box: the third region.
  const code_t meet{0, 2, 3, 0, 3, 12, 15, 4, 2, 3, 0, 1, 17, 5, 0, 18, 6, 4, 5};
  ASSERT_EQ(run(meet, 7, 0, 6, 4, 2), BASE + 2);
  EXPECT_EQ(box(BASE + 2), (std::vector<long>{3, 9, 0, 5}));
}

TEST_F(GeostRules, DisjunctionDiscardsTheFailedAlternativeAndJoins)
{
  // 19 Lb; A: 17 r2 (region), box 5..5 in dim 0 (r3); 20 Lj; Lb: B: box
  // 0..1 in dim 0 (r4); Lj: 21 r5 r3 r4.
  code_t code{0, 6, 5, 0, 7, 0, 0, 8, 1,
              19, 0,                    // at 9, Lb patched below
              17, 2, 0,                 // 11
              15, 3, 6, 6, 0, 1,        // 14
              20, 0,                    // 20, Lj patched below
              15, 4, 7, 8, 0, 1,        // 22: Lb
              21, 5, 3, 4};             // 28: Lj
  code[10] = 22;
  code[21] = 28;
  // A fails at the box test: its region is abandoned, B's takes its slot.
  ASSERT_EQ(run(code, 9, 1, 5, 1, 2), BASE);
  EXPECT_EQ(box(BASE), (std::vector<long>{0, 1, 0, 5}));
  // A holds: the commit copies r3 into r5 and skips B.
  ASSERT_EQ(run(code, 9, 1, 5, 5, 2), BASE + 1);
  EXPECT_EQ(box(BASE + 1), (std::vector<long>{5, 5, 0, 5}));
  // Neither: nothing fires.
  EXPECT_EQ(run(code, 9, 1, 5, 3, 2), -1);
}

TEST_F(GeostRules, ARegisterThatHoldsNoRegionDoesNotFire)
{
  // The result register holds a constant, a region abandoned, or is
  // intersected while holding a constant.
  EXPECT_EQ(run({0, 2, BASE}, 3, 0, 2, 0), -1);
  EXPECT_EQ(run({0, 2, 0}, 3, 0, 2, 0), -1);
  EXPECT_EQ(run({0, 2, -1, 17, 3, 2, 18, 4, 3, 2}, 5, 0, 4, 0), -1);
  EXPECT_EQ(run({0, 2, 1000000, 18, 3, 2, 2}, 4, 0, 3, 0), -1);
  // A commit with no choice pending fails.
  EXPECT_EQ(run({0, 2, -1, 17, 3, 2, 20, 8, 21, 3, 3, 3}, 4, 0, 3, 0), -1);
}

TEST_F(GeostRules, TheRegionStoreGrowsForManyRegions)
{
  code_t code{0, 2, -1};
  for (int i = 0; i < 10; i++)
    code.insert(code.end(), {16, 3, 2});
  code.insert(code.end(), {0, 4, 2, 0, 5, 3, 15, 6, 4, 5, 0, 1, 18, 7, 3, 6});
  ASSERT_EQ(run(code, 8, 0, 7, 2, 4), BASE + 11);
  EXPECT_GE(d.nregions, BASE + 13);
  EXPECT_EQ(box(BASE + 11), (std::vector<long>{2, 3, 0, 5}));
  EXPECT_EQ(box(BASE + 9), (std::vector<long>{0, 9, 0, 5}));
}

TEST(GeostRuleCode, RefusesWhatWouldLeaveItsArrays)
{
  constexpr int K = 2, N = 3, M = 2;
  // A valid disjunction: 19 Lb; 16 r2 r0; 20 Lj; Lb: 17 r3 r0; Lj: 21 r4 r2 r3.
  const code_t good{19, 7, 16, 2, 0, 20, 10, 17, 3, 0, 21, 4, 2, 3};
  ASSERT_TRUE(geost_rule_code_ok(K, N, M, 4, 5, 1, good.data(), static_cast<int>(good.size())));
  EXPECT_TRUE(geost_rule_code_ok(K, N, M, 0, 2, 0, nullptr, 0));
  struct Case {
    const char *name;
    code_t code;
    int dest = 4, nreg = 5, nstack = 1;
  } cases[] = {
      {"opcode 22", {22, 2, 0}},
      {"negative opcode", {-1, 2, 0}},
      {"instruction cut short", {1, 2, 0}},
      {"box test cut short for k = 2", {15, 2, 0, 1, 0}},
      {"register = nreg", {0, 5, 0}},
      {"negative register", {10, 2, -1, 0}},
      {"source register = nreg", {10, 2, 0, 5}},
      {"box bound register out of range", {15, 2, 0, 1, 0, 9}},
      {"object = N", {1, 2, 3, 0}},
      {"negative object", {4, 2, -1, 0, 0}},
      {"dimension = k", {3, 2, 2}},
      {"sbox index = M", {6, 2, 2, 0}},
      {"sbox index of another object = M", {8, 2, 0, 2, 0}},
      {"division by zero", {13, 2, 0, 0}},
      {"ceiling division by zero", {14, 2, 0, 0}},
      {"choice jumping backwards", {0, 2, 0, 19, 0}},
      {"choice to itself", {19, 0}},
      {"choice past the end", {19, 9, 0, 2, 0}},
      {"choice into an instruction", {19, 3, 0, 2, 0}},
      {"commit to something other than a join", {20, 2, 0, 2, 0}},
      {"commit past the end", {20, 2}},
      {"commit backwards", {21, 2, 0, 1, 20, 0}},
      {"two choices, stack of one", {19, 4, 19, 4, 0, 2, 0}},
      {"choice with no stack", {19, 2}, 4, 5, 0},
      {"dest = nreg", {0, 2, 0}, 5, 5, 1},
      {"fewer than two registers", {}, 0, 1, 0},
      {"too many registers", {}, 0, GEOST_RULE_MAX_REGS + 1, 0},
      {"negative stack", {}, 0, 2, -1},
  };
  for (const Case &c : cases)
    EXPECT_FALSE(geost_rule_code_ok(K, N, M, c.dest, c.nreg, c.nstack, c.code.data(), static_cast<int>(c.code.size())))
        << c.name;
  // With k = 0 the box test is two words and always holds.
  const code_t k0{15, 2};
  EXPECT_TRUE(geost_rule_code_ok(0, N, M, 2, 3, 0, k0.data(), 2));
}

} // namespace

} // namespace geost_rules_test
