// Decision-diagram tables: growth, resets at a heap point, registering
// stored nodes, the upkeep after a collection and after a heap move.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "array_stacks.h"
#include "bdd.h"
#include "instance.h"
#include "memman.h"
#include "worker.h"

namespace bdd_test {

namespace {

constexpr TAGGED B0 = MakeSmall_checked(0), B1 = MakeSmall_checked(1);

struct Bdd : ::testing::Test {
  array_stacks stacks;
  worker w{};
  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    stacks.attach(w, 200000, 4096, 1 << 16);
    bdd_begin(&w);
  }
  void TearDown() override
  {
    bdd_end(&w);
    memman_deinit();
  }
  TAGGED lit(int v) { return bdd_build_node(&w, functor_Dbdd_pos, MakeSmall_checked(v), B1, B0); }
};

TEST_F(Bdd, TablesStartWith32SlotsAndDoubleAtTheSixteenthEntry)
{
  for (bdd_hash *t : {w.bdd_node_table, w.bdd_univ_table, w.bdd_subst_table})
    EXPECT_EQ(t->mask, 31u);
  for (int v = 0; v < 15; v++)
    lit(v);
  EXPECT_EQ(w.bdd_node_table->mask, 31u);
  EXPECT_EQ(w.bdd_node_table->count, 15);
  lit(15);
  EXPECT_EQ(w.bdd_node_table->mask, 63u);
  EXPECT_EQ(w.bdd_node_table->count, 16);
  // Every entry is still found after the growth, and the chain is intact.
  const TAGGED *top = w.global_top;
  for (int v = 0; v < 16; v++)
    lit(v);
  EXPECT_EQ(w.global_top, top);
  int chain = 0;
  for (bdd_hash_node *e = w.bdd_current_node; e != nullptr; e = e->previous)
    chain++;
  EXPECT_EQ(chain, 16);
}

TEST_F(Bdd, TheSameNodeTwiceIsTheSameTerm)
{
  const TAGGED x = lit(3), y = lit(5);
  const TAGGED n = bdd_build_node(&w, functor_Dbdd_pos, MakeSmall_checked(1), x, y);
  EXPECT_EQ(bdd_build_node(&w, functor_Dbdd_pos, MakeSmall_checked(1), x, y), n);
  EXPECT_NE(bdd_build_node(&w, functor_Dbdd_neg, MakeSmall_checked(1), x, y), n);
}

TEST_F(Bdd, ResetDropsTheEntriesAboveTheHeapPoint)
{
  const TAGGED x = lit(0);
  TAGGED *mark = w.global_top;
  const TAGGED y = lit(1);
  lit(2);
  EXPECT_EQ(w.bdd_node_table->count, 3);
  // Backtracking to the mark: building again finds x but makes y anew.
  w.global_top = mark;
  EXPECT_EQ(lit(0), x);
  EXPECT_EQ(w.bdd_node_table->count, 1);
  EXPECT_EQ(lit(1), y); // rebuilt at the same heap point
  EXPECT_EQ(w.bdd_node_table->count, 2);
}

TEST_F(Bdd, AStoredNodeIsRegisteredOrReplacedByTheExistingOne)
{
  const TAGGED x = lit(7);
  TAGGED *copy = w.global_top;
  copy[0] = functor_Dbdd_pos;
  copy[1] = MakeSmall_checked(7);
  copy[2] = B1;
  copy[3] = B0;
  copy[4] = functor_Dbdd_pos;
  copy[5] = MakeSmall_checked(8);
  copy[6] = B1;
  copy[7] = B0;
  w.global_top += 8;
  EXPECT_EQ(bdd_lookup_external(&w, MakeSTR(copy)), x);
  EXPECT_EQ(bdd_lookup_external(&w, MakeSTR(copy + 4)), MakeSTR(copy + 4));
  EXPECT_EQ(lit(8), MakeSTR(copy + 4));
}

TEST_F(Bdd, ACollectionReentersTheSurvivorsWhereTheyNowAre)
{
  const TAGGED keep = lit(0);
  TAGGED *from = w.global_top;
  lit(1); // garbage
  const TAGGED moved = lit(2);
  lit(3); // garbage
  // Compact by hand as the collector does: lit(2) slides down to `from`.
  std::memmove(from, TagToSTR(moved), 4 * sizeof(TAGGED));
  w.global_top = from + 4;
  bdd_garbage_collect(&w, from, w.global_top, 1);
  EXPECT_EQ(w.bdd_node_table->count, 2);
  EXPECT_EQ(lit(0), keep);
  EXPECT_EQ(lit(2), MakeSTR(from));
  EXPECT_NE(lit(1), MakeSTR(from)); // a new node, above the survivors
  EXPECT_EQ(w.bdd_node_table->count, 3);
}

// A collection that kept no node of the segment scans nothing, but the
// entries of the segment's dead nodes still go and the older ones stay.
TEST_F(Bdd, ACollectionThatKeptNoNodeDropsTheSegmentsEntries)
{
  const TAGGED keep = lit(0);
  TAGGED *from = w.global_top;
  lit(1); // garbage
  lit(2); // garbage
  w.global_top = from;
  bdd_garbage_collect(&w, from, w.global_top, 0);
  EXPECT_EQ(w.bdd_node_table->count, 1);
  EXPECT_EQ(lit(0), keep);
  EXPECT_EQ(lit(1), MakeSTR(from)); // made again, where the old one was
  EXPECT_EQ(w.bdd_node_table->count, 2);
}

TEST_F(Bdd, AHeapMoveRelocatesAndRehashes)
{
  std::vector<TAGGED> nodes;
  for (int v = 0; v < 20; v++)
    nodes.push_back(lit(v));
  TAGGED *top = w.global_top;
  // Move the whole heap up by 64 words.
  const int delta = 64 * sizeof(TAGGED);
  std::memmove(w.heap_start + 64, w.heap_start, (top - w.heap_start) * sizeof(TAGGED));
  for (TAGGED *p = w.heap_start + 64; p < top + 64; p++)
    if (IsStructure(*p))
      *p += delta;
  w.global_top = top + 64;
  bdd_heap_overflow(&w, delta, w.global_top);
  EXPECT_EQ(w.bdd_node_table->count, 20);
  for (int v = 0; v < 20; v++)
    EXPECT_EQ(lit(v), nodes[v] + delta);
  EXPECT_EQ(w.global_top, top + 64);
}

} // namespace

} // namespace bdd_test
