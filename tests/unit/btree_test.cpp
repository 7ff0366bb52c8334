// The address B-tree: insertion with splits, range deletion with joins and
// balancing, and nearest-not-above search, each checked against a
// std::multimap model and a walker that verifies the tree's invariants.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "btree.h"
#include "datadefs.h"
#include "memman.h"

namespace btree_test {

namespace {

using model = std::multimap<std::uint32_t, TAGGED>;

// Keeps the tree and a multimap model in step: insert() and erase() apply each change to both,
// check() walks the whole tree and compares its entries with the model, and check_search()
// compares a lookup with the model's answer. Tests that call the btree functions directly on root
// must leave the model matching if they call check() afterwards. TearDown frees the tree before it
// reads the memory bin, so a node the tree lost track of shows up as a leak.
struct BTree : ::testing::Test {
  // Null stands for the empty tree. The operations take its address because a split or a delete
  // can change which node is the root.
  btree *root = nullptr;
  model ref;

  void SetUp() override { ASSERT_EQ(memman_init(), 0); }
  void TearDown() override
  {
    btree_free(&root);
    EXPECT_EQ(eglobal->mm.mm_bins[MM_BIN_BTREE], 0u) << "B-tree nodes left allocated";
    memman_deinit();
  }

  void insert(std::uint32_t key, TAGGED value)
  {
    btree_insert(&root, key, value);
    // The hint places the entry behind those with an equal key, so the model keeps equal keys in
    // insertion order, as the tree must.
    ref.emplace_hint(ref.upper_bound(key), key, value);
  }

  void erase(std::uint32_t a, std::uint32_t b)
  {
    btree_delete(&root, a, b);
    // The bounds may come in either order and both are inclusive: lower_bound(lo) to
    // upper_bound(hi) covers all duplicates of both end keys.
    std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    ref.erase(ref.lower_bound(lo), ref.upper_bound(hi));
  }

  // Walks the subtree, appending its entries in order; returns a complaint
  // or "" and the leaf depth through *depth.
  std::string walk(const btree *b, bool is_root, std::uint32_t lb, std::uint32_t ub, int level, int *leaf_depth,
                   std::vector<std::pair<std::uint32_t, TAGGED>> &out)
  {
    std::ostringstream why;
    if (btree_is_leaf(b)) {
      // A leaf may not be empty, unlike an inner node below the root. The comma expression writes
      // the complaint first and then returns its text.
      if (b->keynum < 1 || b->keynum > BTREE_LEAF_KEYS)
        return (why << "leaf with " << b->keynum << " keys", why.str());
      // A negative depth means no leaf has been seen; the first one sets the depth that all others
      // must share.
      if (*leaf_depth < 0)
        *leaf_depth = level;
      else if (*leaf_depth != level)
        return (why << "leaves at depths " << *leaf_depth << " and " << level, why.str());
      for (int i = 0; i < b->keynum; ++i) {
        std::uint32_t k = b->data.l.key[i];
        // Both ends are allowed, since equal keys can lie on either side of a separator with the
        // same value.
        if (k < lb || k > ub)
          return (why << "leaf key " << k << " outside [" << lb << ", " << ub << "]", why.str());
        if (i > 0 && k < b->data.l.key[i - 1])
          return (why << "leaf keys descend at " << i, why.str());
        out.emplace_back(k, b->data.l.val[i]);
      }
      return "";
    }
    // An inner root needs a separator, and so two children. Other inner nodes may have none and
    // then hold a single child.
    if (b->keynum < (is_root ? 1 : 0) || b->keynum > BTREE_INNER_KEYS)
      return (why << "inner node with " << b->keynum << " keys", why.str());
    for (int i = 0; i < b->keynum; ++i)
      if (i > 0 && b->data.n.key[i] < b->data.n.key[i - 1])
        return (why << "separators descend at " << i, why.str());
    for (int i = 0; i <= b->keynum; ++i) {
      if (b->data.n.ptr[i] == nullptr)
        return (why << "null child " << i, why.str());
      // Child i lies between separators i - 1 and i, and the outermost children inherit the node's
      // own bounds. With the single separator 128 at the root, child 0 gets [0, 128] and child 1
      // gets [128, 0xFFFFFFFF].
      std::uint32_t cl = i > 0 ? b->data.n.key[i - 1] : lb;
      std::uint32_t cu = i < b->keynum ? b->data.n.key[i] : ub;
      std::string s = walk(b->data.n.ptr[i], false, cl, cu, level + 1, leaf_depth, out);
      if (!s.empty())
        return s;
    }
    return "";
  }

  // The tree holds exactly the model's entries in the model's order.
  void check(const char *when)
  {
    if (ref.empty()) {
      EXPECT_EQ(root, nullptr) << when << ": an empty tree must have a null handle";
      return;
    }
    ASSERT_NE(root, nullptr) << when << ": " << ref.size() << " entries expected";
    std::vector<std::pair<std::uint32_t, TAGGED>> got;
    int depth = -1;
    // -1 tells walk that no leaf depth is known yet. A failed ASSERT leaves only this function, so
    // looping callers test HasFatalFailure() themselves.
    std::string s = walk(root, true, 0, 0xFFFFFFFFu, 0, &depth, got);
    ASSERT_EQ(s, "") << when;
    std::vector<std::pair<std::uint32_t, TAGGED>> want(ref.begin(), ref.end());
    ASSERT_EQ(got.size(), want.size()) << when;
    // Keys and values are compared by position, which also catches equal keys whose values changed
    // places.
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << when << ": entry " << i;
  }

  // The model's answer: the last entry not above key, within distance.
  const TAGGED *expected(std::uint32_t key, std::uint32_t distance) const
  {
    // upper_bound finds the first entry above key, so one step back is the last one not above it,
    // and the newest among equals. If it is already the first entry, nothing qualifies. The
    // subtraction can't wrap, as the found key is at most key.
    auto it = ref.upper_bound(key);
    if (it == ref.begin())
      return nullptr;
    --it;
    return key - it->first <= distance ? &it->second : nullptr;
  }

  void check_search(std::uint32_t key, std::uint32_t distance)
  {
    const TAGGED *want = expected(key, distance);
    TAGGED *got = btree_search(&root, key, distance);
    if (want == nullptr) {
      // The message is evaluated only when the expectation fails, so got is not null where it is
      // dereferenced.
      EXPECT_EQ(got, nullptr) << "search " << key << " within " << distance << ": expected none, found " << *got;
    } else if (got == nullptr)
      ADD_FAILURE() << "search " << key << " within " << distance << ": expected value " << *want << ", found none";
    else {
      EXPECT_EQ(*got, *want) << "search " << key << " within " << distance;
    }
  }
};

TEST_F(BTree, SearchDistanceAndBounds)
{
  for (std::uint32_t k = 100; k <= 1000; k += 100)
    insert(k, k + 1);
  // The keys are 100 to 1000 in steps of 100, each with value key + 1. From 550 the nearest key
  // below is 500, so distance 50 finds 501 and 49 finds nothing.
  struct {
    std::uint32_t key, distance;
    bool found;
    TAGGED value;
  } cases[] = {
      {500, 0, true, 501},    // exact key, distance 0
      {1010, 8, false, 0},    // 10 above the greatest key, too far
      {1010, 16, true, 1001}, // within reach
      {99, 0xFFFFFFFFu, false, 0}, // below every key
      {0, 0, false, 0},
      {550, 49, false, 0},
      {550, 50, true, 501},
      {0xFFFFFFFFu, 0xFFFFFFFFu, true, 1001},
  };
  for (const auto &c : cases) {
    TAGGED *v = btree_search(&root, c.key, c.distance);
    if (!c.found) {
      EXPECT_EQ(v, nullptr) << "key " << c.key << " distance " << c.distance;
    } else {
      ASSERT_NE(v, nullptr) << "key " << c.key << " distance " << c.distance;
      EXPECT_EQ(*v, c.value) << "key " << c.key;
    }
  }
  btree *empty = nullptr;
  EXPECT_EQ(btree_search(&empty, 5, 100), nullptr);
}

TEST_F(BTree, ThirtyTwoAscendingKeysSplitTheRootOnce)
{
  for (std::uint32_t k = 0; k < 31; ++k)
    insert(k * 8, k);
  ASSERT_TRUE(btree_is_leaf(root));
  EXPECT_EQ(root->keynum, 31);
  insert(31 * 8, 31);
  ASSERT_FALSE(btree_is_leaf(root)) << "the 32nd key must split the root leaf";
  EXPECT_EQ(root->keynum, 1);
  EXPECT_EQ(root->data.n.ptr[0]->keynum, 16);
  EXPECT_EQ(root->data.n.ptr[1]->keynum, 16);
  // Keys 0 to 120 stay on the left and 128 to 248 go right. The separator is a copy: 128 also
  // remains in the right leaf, which still has 16 keys.
  EXPECT_EQ(root->data.n.key[0], 16u * 8) << "the right leaf's first key goes up";
  check("after 32 keys");
}

TEST_F(BTree, InsertOrdersAgainstModel)
{
  struct order {
    const char *name;
    std::vector<std::uint32_t> keys;
  };
  std::mt19937 rng(20240611);
  std::vector<order> orders;
  {
    order asc{"ascending", {}}, desc{"descending", {}}, rnd{"random", {}}, dup{"few distinct keys", {}},
        inward{"alternating ends", {}};
    for (std::uint32_t i = 0; i < 6000; ++i) {
      asc.keys.push_back(i * 8);
      desc.keys.push_back((6000 - i) * 8);
      rnd.keys.push_back(rng());
      // Only 97 distinct keys for 6000 entries, about 62 of each, so runs of equal keys are longer
      // than a leaf.
      dup.keys.push_back(rng() % 97 * 16);
      // Even steps climb from 0 and odd steps descend from the top, so each new key lands between
      // the two groups.
      inward.keys.push_back(i % 2 == 0 ? i * 4 : 0xFFFFFFFFu - i * 4);
    }
    orders = {asc, desc, rnd, dup, inward};
  }
  for (const order &o : orders) {
    SCOPED_TRACE(o.name);
    TAGGED v = 0;
    for (std::uint32_t k : o.keys)
      insert(k, ++v);
    check(o.name);
    for (int i = 0; i < 2000; ++i) {
      // Half the probes fall on a key or up to 19 above it, and the rest anywhere in the 32-bit
      // range.
      std::uint32_t probe = i % 2 == 0 ? o.keys[rng() % o.keys.size()] + rng() % 20 : rng();
      check_search(probe, i % 3 == 0 ? 0xFFFFFFFFu : 12);
    }
    // Tree and model must be emptied together, or the next order would be compared with leftovers.
    btree_free(&root);
    ref.clear();
  }
}

TEST_F(BTree, DuplicatesStayInInsertionOrderAndSearchFindsTheLast)
{
  // 200 equal keys straddle several leaves; the newest must be found.
  for (TAGGED v = 1; v <= 200; ++v) {
    insert(4096, v);
    // Spreads other keys around the run. At v = 64 this key is 4096 too, so value 10064 joins the
    // run, but 200 is still inserted last.
    insert(v * 64, 10000 + v);
  }
  check("duplicates");
  TAGGED *v = btree_search(&root, 4096, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 200u) << "the last inserted of equal keys";
  erase(4096, 4096);
  check("duplicates removed");
  check_search(4096, 0);
}

TEST_F(BTree, RandomRangeDeletesDownToEmpty)
{
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Round 1 fills with evenly spaced ascending keys, the others with random keys that may
    // repeat. Round 2 then deletes narrow ranges, so the tree shrinks in small steps.
    for (TAGGED v = 0; v < 5000; ++v)
      insert(round == 1 ? v * 8 : rng() % 100000, v);
    check("filled");
    int steps = 0;
    while (!ref.empty()) {
      std::uint32_t a = rng() % 100000, width = rng() % (round == 2 ? 50 : 3000);
      // Either order of the bounds.
      if (steps % 2 == 0)
        erase(a, a + width);
      else
        erase(a + width, a);
      check("after a range delete");
      if (HasFatalFailure())
        return;
      for (int i = 0; i < 20; ++i)
        check_search(rng() % 100000, rng() % 400);
      // Sparse leftovers would take long to hit at random.
      if (++steps == 300) {
        // Also ends the loop, because the full range empties the model.
        erase(0, 0xFFFFFFFFu);
        check("after clearing the rest");
      }
    }
    EXPECT_EQ(root, nullptr);
  }
}

TEST_F(BTree, SingleKeyDeletesInRandomOrder)
{
  std::mt19937 rng(99);
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    keys.push_back(i * 4);
    insert(i * 4, i);
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    erase(keys[i], keys[i]);
    // check() walks the whole tree, so it runs on every 37th delete, and on each of the last 39,
    // where the tree shrinks to nothing.
    if (i % 37 == 0 || keys.size() - i < 40) {
      check("after a single delete");
      if (HasFatalFailure())
        return;
    }
  }
  EXPECT_EQ(root, nullptr);
}

TEST_F(BTree, WholeRangeDeleteEmptiesTheTree)
{
  for (TAGGED v = 0; v < 4000; ++v)
    insert(v * 12 + 8, v);
  erase(0xFFFFFFFFu, 0);
  EXPECT_EQ(root, nullptr);
  // Read before TearDown frees anything, so the delete itself must have released every node.
  EXPECT_EQ(eglobal->mm.mm_bins[MM_BIN_BTREE], 0u);
  erase(0, 10);  // deleting from an empty tree is harmless
  EXPECT_EQ(root, nullptr);
}

// A separator stays behind when the entries it was copied from are
// deleted; a key just above it must still find the entry of the previous
// leaf instead of nothing.
TEST_F(BTree, SearchBelowAStaleSeparatorFindsThePreviousLeaf)
{
  for (std::uint32_t k = 0; k < 60; ++k)
    insert(k * 10, k);
  ASSERT_FALSE(btree_is_leaf(root));
  const std::uint32_t sep = root->data.n.key[root->keynum - 1];
  // Two entries are about to go. The leaf must stay full enough not to be joined or balanced,
  // which could change the separator.
  ASSERT_GT(root->data.n.ptr[root->keynum]->keynum, 20) << "the last leaf must stay above underfull";
  erase(sep, sep + 10);
  ASSERT_EQ(root->data.n.key[root->keynum - 1], sep) << "the separator is expected to stay";
  // The separator leads to the last leaf, whose keys now start at sep + 20. The answer is the
  // previous leaf's last key, sep - 10, at distance 15. Values are key / 10, hence the expected
  // value below.
  TAGGED *v = btree_search(&root, sep + 5, 100);
  ASSERT_NE(v, nullptr) << "expected the entry at " << sep - 10 << ", found none";
  EXPECT_EQ(*v, (sep - 10) / 10);
  check("after deleting the start of a leaf");
}

} // namespace

} // namespace btree_test
