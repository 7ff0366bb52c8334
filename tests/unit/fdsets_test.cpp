// FD sets: every operation against a brute-force model on random small sets
// (fixed seed) whose ends may be inf and sup, the relation codes, the
// behaviour at the ends of the small-integer range, the moves between the
// heap and the number stack, iteration and building.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fdset_model.h"
#include "fdsets.h"

namespace fdsets_test {

namespace {

using namespace fdset_model;

// Runs each set operation on random sets and compares the result with a plain array of membership
// flags put through the same logic. A test draws models, turns them into heap sets, calls the
// operation and lets expect_set compare the canonical text and check that the result is well
// formed. Results may share cells with their operands and may lie on the number stack, so they are
// good only until the next round resets the stacks. Fixed tables cover what the small window
// cannot show: the ends of the integer range, the relation codes, and malformed sets.
struct FdSets : FdSetFixture {};

TEST_F(FdSets, SetAlgebraAgreesWithTheModelOnRandomSets)
{
  // Each round puts the heap top back here and resets the number stack, so 3000 rounds need only
  // the room of one. No term from an earlier round may be used after that.
  TAGGED *heap_mark = w->global_top;
  for (int round = 0; round < 3000; round++) {
    w->global_top = heap_mark;
    w->numstack_end = nullptr;
    const model ma = random_model(), mb = random_model();
    const TAGGED a = heap_set(ma), b = heap_set(mb);
    const std::string what = "a = " + text(a) + ", b = " + text(b);
    const long t = random_value(-10, 10);
    const TAGGED lo = random_bound(true), hi = random_bound(false);
    // The model of the interval lo..hi. When both ends are integers and lo is the greater, no v
    // passes both tests and the model is empty.
    const model mi = model::of([&](long v) {
      return (lo == atom_inf || v >= GetSmall(lo)) && (hi == atom_sup || v <= GetSmall(hi));
    });
    // Ends of the random sets lie within -9..9, so moving them by at most 3 keeps them within
    // -12..12, the window of the model. A larger shift would push ends out of it and the model
    // would give wrong answers.
    const long k = random_value(-3, 3);

    expect_set(fd_union(&env, w, a, b), model::of([&](long v) { return ma.has(v) || mb.has(v); }), "union " + what);
    expect_set(fd_intersection(&env, w, a, b), model::of([&](long v) { return ma.has(v) && mb.has(v); }),
               "intersection " + what);
    expect_set(fd_subtract(&env, w, a, b), model::of([&](long v) { return ma.has(v) && !mb.has(v); }),
               "subtract " + what);
    expect_set(fd_complement(&env, w, a), model::of([&](long v) { return !ma.has(v); }), "complement " + what);
    // Expected to equal the plain union; the checks at the end of the round show that merging left
    // both operands as they were.
    expect_set(fd_merge_into(&env, w, a, b), model::of([&](long v) { return ma.has(v) || mb.has(v); }),
               "merge_into " + what);

    const std::string iv = what + ", interval " + bound_text(lo) + ".." + bound_text(hi);
    // The interval operations are compared here only for intervals that hold something. A reversed
    // pair such as 5..4 has its own check in the test of the range's ends.
    if (!mi.empty()) {
      expect_set(fd_union_interval(&env, w, a, lo, hi), model::of([&](long v) { return ma.has(v) || mi.has(v); }),
                 "union_interval " + iv);
      expect_set(fd_intersection_interval(&env, w, a, lo, hi),
                 model::of([&](long v) { return ma.has(v) && mi.has(v); }), "intersection_interval " + iv);
      expect_set(fd_subtract_interval(&env, w, a, lo, hi),
                 model::of([&](long v) { return ma.has(v) && !mi.has(v); }), "subtract_interval " + iv);
      expect_set(fd_interval_subtract(&env, w, lo, hi, a),
                 model::of([&](long v) { return mi.has(v) && !ma.has(v); }), "interval_subtract " + iv);
      expect_set(fd_interval(&env, w, lo, hi), mi, "interval " + iv);
      expect_set(fd_compl_interval(&env, w, lo, hi), model::of([&](long v) { return !mi.has(v); }),
                 "compl_interval " + iv);
    }

    const std::string tv = what + ", t = " + std::to_string(t);
    expect_set(fd_delete(&env, w, a, S(t)), model::of([&](long v) { return ma.has(v) && v != t; }), "delete " + tv);
    expect_set(fd_insert_into(&env, w, S(t), a), model::of([&](long v) { return ma.has(v) || v == t; }),
               "insert_into " + tv);
    EXPECT_EQ(fd_member(S(t), a), ma.has(t)) << "member " << tv;
    // The second value may equal t, neighbour it or lie below it, so the pair can collapse: 4 and
    // 4 give [[4|4]], while 5 and 4 give [[4|5]].
    const long t2 = random_value(-10, 10);
    expect_set(fd_pair(&env, w, S(t), S(t2)), model::of([&](long v) { return v == t || v == t2; }),
               "pair " + std::to_string(t) + ", " + std::to_string(t2));

    const std::string kv = what + ", k = " + std::to_string(k);
    // The models ask where a result value came from. With k = 2, value 5 is in the shifted set
    // when 3 is in a, and in the negated set, which maps x to k - x, when -3 is in a.
    expect_set(fd_lsh(&env, w, a, S(k)), model::of([&](long v) { return ma.has(v - k); }), "lsh " + kv);
    expect_set(fd_neg_offset(&env, w, a, S(k)), model::of([&](long v) { return ma.has(k - v); }),
               "neg_offset " + kv);

    // Successor and predecessor: the nearest member above or below t.
    TAGGED succ = atom_sup, pred = atom_inf;
    // t is at most 10, so a set open towards sup still has 11 in the window to be found. Without a
    // member above t the answer stays sup.
    for (long v = t + 1; v <= L; v++)
      if (ma.has(v)) {
        succ = S(v);
        break;
      }
    // The mirror of the search above: t is at least -10, so an open lower end is met at -11 at the
    // latest.
    for (long v = t - 1; v >= -L; v--)
      if (ma.has(v)) {
        pred = S(v);
        break;
      }
    EXPECT_EQ(bound_text(fd_successor(a, S(t))), bound_text(succ)) << "successor " << tv;
    EXPECT_EQ(bound_text(fd_predecessor(a, S(t))), bound_text(pred)) << "predecessor " << tv;

    // Relation codes.
    bool out1 = false, out2 = false, shared = false;
    // Three facts decide the relation: a value only in a, a value only in b, and a value in both.
    // The window suffices for infinite sets, since its edges stand for everything beyond.
    for (long v = -L; v <= L; v++) {
      out1 = out1 || (ma.has(v) && !mb.has(v));
      out2 = out2 || (mb.has(v) && !ma.has(v));
      shared = shared || (ma.has(v) && mb.has(v));
    }
    // The order of the cases matters for empty sets. An empty b has nothing outside a, so a
    // nonempty a is its superset and not disjoint from it; two empty sets are equal.
    const int want = !out1 && !out2 ? FD_EQUAL : !out2 ? FD_SUPERSET : !out1 ? FD_SUBSET : shared ? FD_INTERSECT : FD_DISJOINT;
    EXPECT_EQ(fd_compare(a, b), want) << "compare " << what;
    if (!mi.empty()) {
      bool o1 = false, o2 = false, sh = false;
      for (long v = -L; v <= L; v++) {
        o1 = o1 || (ma.has(v) && !mi.has(v));
        o2 = o2 || (mi.has(v) && !ma.has(v));
        sh = sh || (ma.has(v) && mi.has(v));
      }
      const int wi = !o1 && !o2 ? FD_EQUAL : !o2 ? FD_SUPERSET : !o1 ? FD_SUBSET : sh ? FD_INTERSECT : FD_DISJOINT;
      EXPECT_EQ(fd_compare_interval(a, lo, hi), wi) << "compare_interval " << iv;
    }

    // Common values, for finite sets.
    if (ma.finite() && mb.finite()) {
      // Counting values makes sense only without infinite ends, hence the guard around this block.
      // The ascending scan leaves the least common value in front and the greatest at the back.
      std::vector<long> common;
      long count_a = 0;
      for (long v = -L; v <= L; v++) {
        if (ma.has(v) && mb.has(v))
          common.push_back(v);
        count_a += ma.has(v);
      }
      EXPECT_EQ(fd_size(a), count_a) << "size " << what;
      EXPECT_EQ(fd_intersection_size(a, b), static_cast<long>(common.size())) << "intersection_size " << what;
      // Starts at 1 although 0 is expected when there are fewer than two common values, so the
      // call has to write it in that case too.
      TAGGED second = 1;
      const TAGGED first = fd_intersection_min2(a, b, &second);
      EXPECT_EQ(fd_intersection_min(a, b), common.empty() ? 0 : S(common.front())) << what;
      EXPECT_EQ(fd_intersection_max(a, b), common.empty() ? 0 : S(common.back())) << what;
      EXPECT_EQ(first, common.empty() ? 0 : S(common[0])) << "min2 " << what;
      EXPECT_EQ(second, common.size() < 2 ? 0 : S(common[1])) << "min2 " << what;
    }

    // The operands are never changed by what shares their cells.
    EXPECT_EQ(text(a), canonical_text(ma)) << "operand a changed";
    EXPECT_EQ(text(b), canonical_text(mb)) << "operand b changed";
  }
}

TEST_F(FdSets, MinMaxSingletonFirstAndRest)
{
  TAGGED *heap_mark = w->global_top;
  for (int round = 0; round < 500; round++) {
    w->global_top = heap_mark;
    const model m = random_model();
    // An empty set has no first or last interval, and front() and back() below need one.
    if (m.empty())
      continue;
    const TAGGED d = heap_set(m);
    const auto ivs = intervals_of(m);
    EXPECT_EQ(fd_min(d), ivs.front().first) << text(d);
    EXPECT_EQ(fd_max(d), ivs.back().second) << text(d);
    EXPECT_EQ(fd_singleton(d), ivs.size() == 1 && ivs[0].first == ivs[0].second) << text(d);
    // Taking the first value off needs a set with a least integer. For 1..3 the first is 1 and the
    // rest must be [[2|3]]; for a set beginning with a single value the whole interval goes.
    if (ivs.front().first != atom_inf) {
      TAGGED first, rest;
      fd_first_and_rest(&env, w, d, &first, &rest);
      EXPECT_EQ(first, ivs.front().first);
      model mr = m;
      mr.set(GetSmall(first), false);
      expect_set(rest, mr, "first_and_rest of " + text(d));
    }
  }
}

// The destructive merges work on cells the caller owns: copies on the
// number stack.
TEST_F(FdSets, UnionDestAndUnionSortAgreeWithTheModel)
{
  TAGGED *heap_mark = w->global_top;
  for (int round = 0; round < 1000; round++) {
    w->global_top = heap_mark;
    w->numstack_end = nullptr;
    const model ma = random_model(), mb = random_model();
    // The merge may overwrite these copies, so a and b are not read again after it; the message of
    // the check names only the operation.
    const TAGGED a = fd_localize(&env, w, heap_set(ma)), b = fd_localize(&env, w, heap_set(mb));
    expect_set(fd_union_dest(a, b), model::of([&](long v) { return ma.has(v) || mb.has(v); }), "union_dest");

    // A list of random intervals in any order, overlapping or not.
    const int n = static_cast<int>(rng() % 40);
    // Collects the union of the intervals as they are drawn. With n = 0 both it and the list stay
    // empty, so sorting an empty list is covered as well.
    model mu;
    TAGGED list = fd_empty_set;
    std::string given;
    for (int i = 0; i < n; i++) {
      // A pair drawn in reverse is swapped to make a proper interval, since the merge is given
      // only intervals whose lower end does not exceed the upper.
      TAGGED lo = random_bound(true), hi = random_bound(false);
      if (IsSmall(lo) && IsSmall(hi) && GetSmall(hi) < GetSmall(lo))
        std::swap(lo, hi);
      if (lo == atom_sup || hi == atom_inf)
        continue;
      for (long v = -L; v <= L; v++)
        if ((lo == atom_inf || v >= GetSmall(lo)) && (hi == atom_sup || v <= GetSmall(hi)))
          mu.set(v, true);
      // Four words hold one element: the list cell in p[0] and p[1], and the interval's two ends
      // in p[2] and p[3]. Each element is put in front, so the list runs against the order in
      // which the intervals were drawn.
      TAGGED *p = fd_numstack_words(&env, w, 4);
      p[0] = MakeLST(p + 2);
      p[1] = list;
      p[2] = lo;
      p[3] = hi;
      list = MakeLST(p);
      given += " " + bound_text(lo) + ".." + bound_text(hi);
    }
    // The result must be ordered and merged: 4..6, 1..3 and 2..2 together have to come out as the
    // single interval [[1|6]].
    expect_set(fd_union_sort(list), mu, "union_sort of" + given);
  }
}

TEST_F(FdSets, IteratorsAndBuildersVisitEveryValueInOrder)
{
  TAGGED *heap_mark = w->global_top;
  for (int round = 0; round < 500; round++) {
    w->global_top = heap_mark;
    w->numstack_end = nullptr;
    model m = random_model();
    // Clearing the edges and everything outside -8..8 removes the open ends; a walk over all the
    // values of an infinite set would not end.
    m.set(-L, false); // finite sets only
    m.set(L, false);
    for (long v = -L; v < -8; v++)
      m.set(v, false);
    for (long v = 9; v <= L; v++)
      m.set(v, false);
    const TAGGED d = heap_set(m);
    std::vector<long> want;
    for (long v = -L; v <= L; v++)
      if (m.has(v))
        want.push_back(v);

    FDITER it;
    fditer_init(&it, d);
    std::vector<long> got;
    // cur already tells whether a value is left before it is taken, so an empty set skips the loop
    // and gives no values.
    while (it.cur != FDITER_END)
      got.push_back(GetSmall(fditer_next(&it)));
    EXPECT_EQ(got, want) << text(d);

    // Skipping to t yields next the least member above t, or nothing
    // changes when t lies below the next value.
    const long t = random_value(-10, 10);
    // The walk above used the iterator up, so it starts afresh before skipping.
    fditer_init(&it, d);
    const long start = want.empty() ? 0 : want[0];
    fditer_skip(&it, S(t));
    // Means that nothing is left; it lies outside the window and cannot be mistaken for a member.
    // With the values 1, 2 and 5, skipping to 2 leaves 5 next, skipping to 5 reaches the end, and
    // skipping to -3 leaves 1.
    long next_want = -100;
    for (long v : want)
      if (v > t) {
        next_want = v;
        break;
      }
    if (!want.empty() && t < start)
      next_want = start;
    EXPECT_EQ(it.cur == FDITER_END ? -100 : GetSmall(it.cur), next_want) << "skip to " << t << " in " << text(d);

    // Intervals one by one.
    fditer_init(&it, d);
    std::string by_interval = "[";
    while (it.cur != FDITER_END) {
      TAGGED lo, hi;
      fditer_next_interval(&it, &lo, &hi);
      if (by_interval.size() > 1)
        by_interval += ",";
      by_interval += "[" + bound_text(lo) + "|" + bound_text(hi) + "]";
    }
    EXPECT_EQ(by_interval + "]", canonical_text(m));

    // Building from the values, one by one and as intervals.
    FDCONS cons;
    // The values arrive in ascending order, and neighbours must grow the last interval instead of
    // opening a new one: 1, 2, 3, 5 give [[1|3],[5|5]] with size 4.
    fdcons_init(&cons);
    for (long v : want)
      fdcons_add(&env, &cons, w, S(v));
    expect_set(cons.head, m, "fdcons_add");
    EXPECT_EQ(cons.size, static_cast<long>(want.size()));
    // The second build needs a fresh builder, or it would go on from the first one's list and
    // size. Its size must again count values, although whole intervals are added.
    fdcons_init(&cons);
    for (auto [b, e] : intervals_of(m))
      fdcons_add_interval(&env, &cons, w, b, e);
    expect_set(cons.head, m, "fdcons_add_interval");
    EXPECT_EQ(cons.size, static_cast<long>(want.size()));
  }
}

TEST_F(FdSets, IntervalRelationCodes)
{
  struct row {
    TAGGED b1, e1, b2, e2;
    int code;
  };
  // The codes describe the first interval as seen from the second, and each of the thirteen
  // appears at least once. "Just before" means that no integer lies between: 1..3 and 4..9 touch,
  // while 1..2 and 5..6 are merely "before".
  const row rows[] = {
      {S(1), S(3), S(4), S(9), FD_IV_JUST_BEFORE},
      {S(4), S(9), S(1), S(3), FD_IV_JUST_AFTER},
      {atom_inf, S(5), atom_inf, atom_sup, FD_IV_SAME_START_SHORTER},
      {S(7), S(7), S(7), S(7), FD_IV_EQUAL},
      {S(1), S(2), S(5), S(6), FD_IV_BEFORE},
      {S(1), S(5), S(3), S(9), FD_IV_OVERLAPS_START},
      {S(1), S(9), S(3), S(9), FD_IV_CONTAINS_SAME_END},
      {S(1), S(9), S(3), S(5), FD_IV_CONTAINS},
      {S(3), S(9), S(3), S(5), FD_IV_SAME_START_LONGER},
      {S(4), S(5), S(3), S(9), FD_IV_INSIDE},
      {S(4), S(9), S(3), S(9), FD_IV_INSIDE_SAME_END},
      {S(4), S(12), S(3), S(9), FD_IV_OVERLAPS_END},
      {S(14), S(20), S(3), S(9), FD_IV_AFTER},
      // The successor of the greatest small integer is sup.
      {S(SMALL_MAX - 3), S(SMALL_MAX), atom_sup, atom_sup, FD_IV_JUST_BEFORE},
      {S(5), S(5), S(6), S(6), FD_IV_JUST_BEFORE},
      {S(7), S(7), S(5), S(5), FD_IV_AFTER},
  };
  for (const row &r : rows)
    EXPECT_EQ(fd_interval_cmp(r.b1, r.e1, r.b2, r.e2), r.code)
        << bound_text(r.b1) << ".." << bound_text(r.e1) << " vs " << bound_text(r.b2) << ".." << bound_text(r.e2);
  // Swapping the intervals mirrors the code.
  for (int i = 0; i < 2000; i++) {
    TAGGED b1 = random_bound(true), e1 = random_bound(false), b2 = random_bound(true), e2 = random_bound(false);
    // Only two integers can be the wrong way round; inf is drawn only as a lower end and sup only
    // as an upper one.
    if (IsSmall(b1) && IsSmall(e1) && GetSmall(e1) < GetSmall(b1))
      std::swap(b1, e1);
    if (IsSmall(b2) && IsSmall(e2) && GetSmall(e2) < GetSmall(b2))
      std::swap(b2, e2);
    // The two codes of a swapped pair add up to 12. An interval compared with its equal must
    // therefore give the middle code, 6.
    EXPECT_EQ(fd_interval_cmp(b1, e1, b2, e2), 12 - fd_interval_cmp(b2, e2, b1, e1))
        << bound_text(b1) << ".." << bound_text(e1) << " vs " << bound_text(b2) << ".." << bound_text(e2);
  }
}

TEST_F(FdSets, SetRelationCodes)
{
  const model empty;
  const model m12 = model::of([](long v) { return v >= 1 && v <= 2; });
  const model m56 = model::of([](long v) { return v >= 5 && v <= 6; });
  const model m15 = model::of([](long v) { return v >= 1 && v <= 5; });
  const model m39 = model::of([](long v) { return v >= 3 && v <= 9; });
  // The rows hold references, so the models above have to live as long as the table does.
  struct row {
    const model &a, &b;
    int code;
    const char *why;
  };
  const row rows[] = {
      {empty, empty, FD_EQUAL, "both empty are equal"},
      {m12, empty, FD_SUPERSET, "a set strictly contains the empty set"},
      {empty, m12, FD_SUBSET, "the empty set lies strictly inside"},
      {m12, m56, FD_DISJOINT, "disjoint"},
      {m15, m39, FD_INTERSECT, "overlap"},
      {m15, m15, FD_EQUAL, "equal"},
  };
  for (const row &r : rows)
    EXPECT_EQ(fd_compare(heap_set(r.a), heap_set(r.b)), r.code) << r.why;

  struct irow {
    TAGGED b1, e1, b2, e2;
    int code;
  };
  // This comparison is coarser than the one on sets: it reports a superset or subset only when the
  // intervals share an end. So 1..5 against 1..3 is a superset, but 1..5 against 2..4 only
  // intersects, although it contains it.
  const irow coarse[] = {
      {S(1), S(5), S(1), S(3), FD_SUPERSET},  {S(1), S(3), S(1), S(5), FD_SUBSET},
      {S(1), S(5), S(2), S(5), FD_SUPERSET},  {S(1), S(5), S(2), S(4), FD_INTERSECT},
      {S(1), S(5), S(1), S(5), FD_EQUAL},     {S(1), S(5), S(6), S(9), FD_DISJOINT},
      {S(2), S(4), S(1), S(5), FD_INTERSECT}, {S(1), S(5), S(3), S(9), FD_INTERSECT},
      // Anything but an integer is inf as a lower and sup as an upper end.
      {atom_nil, S(5), atom_inf, S(5), FD_EQUAL}, {S(1), atom_nil, S(1), atom_sup, FD_EQUAL},
  };
  for (const irow &r : coarse)
    EXPECT_EQ(fd_compare_intervals(r.b1, r.e1, r.b2, r.e2), r.code)
        << bound_text(r.b1) << ".." << bound_text(r.e1) << " vs " << bound_text(r.b2) << ".." << bound_text(r.e2);

  // Points against intervals.
  EXPECT_EQ(fd_point_vs_interval(atom_inf, S(1), S(5)), -1);
  // The answer is -1 below the interval, 0 inside and 1 above it. A point at sup belongs to an
  // interval that is open at the top, and an atom other than the infinities counts as above 1..5.
  EXPECT_EQ(fd_point_vs_interval(atom_sup, S(1), atom_sup), 0);
  EXPECT_EQ(fd_point_vs_interval(atom_nil, S(1), S(5)), 1);
  EXPECT_EQ(fd_point_vs_interval(S(0), atom_inf, S(5)), 0);
  EXPECT_EQ(fd_val_vs_interval(S(6), S(1), S(5)), 1);
  EXPECT_EQ(fd_val_vs_interval(S(0), S(1), S(5)), -1);
  EXPECT_EQ(fd_val_vs_interval(S(5), S(1), S(5)), 0);
}

// At the ends of the small-integer range a bound's successor is sup and
// its predecessor inf, which leaves overflow intervals behind.
TEST_F(FdSets, EndsOfTheSmallIntegerRange)
{
  const TAGGED lo = S(SMALL_MIN), hi = S(SMALL_MAX);
  EXPECT_EQ(fd_succ(hi), atom_sup);
  EXPECT_EQ(fd_pred(lo), atom_inf);
  EXPECT_EQ(fd_succ(S(5)), S(6));

  auto one = [&](TAGGED b, TAGGED e) { return fd_interval(&env, w, b, e); };
  // The part below the least integer would end at its predecessor, which is inf. That leaves
  // inf..inf in the result as a mark that integers were lost; the next check shows the same at the
  // top with sup..sup.
  EXPECT_EQ(text(fd_complement(&env, w, one(lo, S(5)))), "[[inf|inf],[6|sup]]");
  EXPECT_EQ(text(fd_complement(&env, w, one(S(-5), hi))), "[[inf|-6],[sup|sup]]");
  EXPECT_EQ(text(fd_complement(&env, w, one(atom_inf, atom_sup))), "[]");
  EXPECT_EQ(text(fd_complement(&env, w, fd_empty_set)), "[[inf|sup]]");
  // Both values move past the greatest integer, so nothing is left to show and the result is only
  // the overflow mark.
  EXPECT_EQ(text(fd_lsh(&env, w, one(S(SMALL_MAX - 1), hi), S(5))), "[[sup|sup]]");
  // A shift or negation keeps its image to the range: a finite end past
  // it is the range's end, an infinite one stays.
  EXPECT_EQ(text(fd_lsh(&env, w, one(atom_inf, S(3)), S(SMALL_MAX))), "[[inf|268435455]]");
  // The lower end would land at 3 + 268435455 = 268435458, beyond the range, so even the open
  // interval keeps no integer.
  EXPECT_EQ(text(fd_lsh(&env, w, one(S(3), atom_sup), S(SMALL_MAX))), "[[sup|sup]]");
  // 3 moves to 8 and stays, while the upper interval leaves the range and is dropped. The mark
  // appears only when nothing else remains.
  EXPECT_EQ(text(fd_lsh(&env, w, fd_union(&env, w, one(S(3), S(3)), one(S(SMALL_MAX - 1), hi)), S(5))), "[[8|8]]");
  // Negating -268435456 gives 268435456, one more than the greatest integer, so the end is cut
  // back by one.
  EXPECT_EQ(text(fd_neg_offset(&env, w, one(lo, S(0)), S(0))), "[[0|268435455]]");
  EXPECT_EQ(text(fd_neg_offset(&env, w, one(atom_inf, S(0)), S(0))), "[[0|sup]]");
  // The single value has no counterpart within the range, so there is nothing to cut back to and
  // the mark is left.
  EXPECT_EQ(text(fd_neg_offset(&env, w, one(lo, lo), S(0))), "[[sup|sup]]");
  EXPECT_EQ(text(fd_pair(&env, w, S(5), S(6))), "[[5|6]]");
  EXPECT_EQ(text(fd_pair(&env, w, S(9), S(5))), "[[5|5],[9|9]]");
  EXPECT_EQ(text(fd_interval(&env, w, S(5), S(4))), "[]");
  // The two halves touch between 0 and 1 and must become one interval, as canonical sets have no
  // touching neighbours.
  EXPECT_EQ(text(fd_union(&env, w, one(lo, S(0)), one(S(1), hi))), "[[-268435456|268435455]]");

  // Successor and predecessor at the ends of a set, with the infinities.
  TAGGED d = fd_union(&env, w, one(S(1), S(3)), one(S(7), S(9)));
  EXPECT_EQ(fd_successor(d, S(3)), S(7));
  // Here sup says that no member follows 9; it is no member itself. In the same way inf is the
  // answer when nothing lies below.
  EXPECT_EQ(fd_successor(d, S(9)), atom_sup);
  EXPECT_EQ(fd_successor(d, atom_inf), S(1));
  EXPECT_EQ(fd_predecessor(d, S(7)), S(3));
  EXPECT_EQ(fd_predecessor(d, S(1)), atom_inf);
  EXPECT_EQ(fd_predecessor(d, atom_sup), S(9));
  const TAGGED open = one(atom_inf, S(5));
  // In a set open at the bottom, the first thing after inf is inf again, because no least integer
  // exists. From an integer inside the interval the next one is simply one greater.
  EXPECT_EQ(fd_successor(open, atom_inf), atom_inf);
  EXPECT_EQ(fd_successor(open, S(-100)), S(-99));
}

// Negating a long set needs no native stack in proportion to its length.
TEST_F(FdSets, NegatingAVeryLongSet)
{
  constexpr long n = 200000;
  FDCONS cons;
  fdcons_init(&cons);
  // The values are 3 apart, so none merge and the list really has 200000 intervals, each of one
  // value.
  for (long i = 0; i < n; i++)
    fdcons_add(&env, &cons, w, S(3 * i));
  const TAGGED r = fd_neg_offset(&env, w, cons.head, S(1));
  long count = 0;
  // Negation reverses the order, so the result starts with the image of the greatest value: 1 - 3
  // * 199999 = -599996. It then climbs by 3 up to 1, the image of 0.
  long expect = 1 - 3 * (n - 1);
  bool ordered = true;
  for (TAGGED x = r; !fd_is_empty(x); x = fd_rest(x), count++, expect += 3)
    ordered = ordered && fd_interval_min(fd_first_interval(x)) == S(expect) &&
              fd_interval_max(fd_first_interval(x)) == S(expect);
  EXPECT_EQ(count, n);
  EXPECT_TRUE(ordered);
}

TEST_F(FdSets, LocalizeLeavesNoCellOnTheHeapAndGlobalizeCopiesBack)
{
  // Takes in everything from the start of the heap up to the start of the stack, so the number
  // stack must lie outside that span for the checks to mean anything.
  auto on_heap = [&](TAGGED t) { return TagToLST(t) >= w->heap_start && TagToLST(t) < w->stack_start; };
  for (int round = 0; round < 200; round++) {
    w->numstack_end = nullptr;
    const model ma = random_model(), mb = random_model();
    // A result that mixes heap and number-stack cells.
    const TAGGED a = heap_set(ma), b = heap_set(mb);
    const TAGGED mixed = fd_union(&env, w, a, b);
    const model mu = model::of([&](long v) { return ma.has(v) || mb.has(v); });
    const TAGGED local = fd_localize(&env, w, mixed);
    bool any_heap = false;
    // The list cell and the interval cell are tested separately, since a union may reuse either
    // one from its operands.
    for (TAGGED x = local; !fd_is_empty(x); x = fd_rest(x))
      any_heap = any_heap || on_heap(x) || on_heap(fd_first_interval(x));
    EXPECT_FALSE(any_heap) << text(local);
    expect_set(local, mu, "localize");
    EXPECT_EQ(text(a), canonical_text(ma)) << "localize changed a heap operand";

    // Cleared first, so that a raised flag after the copy can come only from this round.
    st.fd_overflow = 0;
    const TAGGED global = fd_globalize(&env, w, local, 0);
    bool all_heap = true;
    for (TAGGED x = global; !fd_is_empty(x); x = fd_rest(x))
      all_heap = all_heap && on_heap(x) && on_heap(fd_first_interval(x));
    EXPECT_TRUE(all_heap);
    expect_set(global, mu, "globalize");
    EXPECT_EQ(st.fd_overflow, 0);
  }
  // An overflow interval raises the flag when it reaches the heap.
  st.fd_overflow = 0;
  // The complement of this interval is [[inf|inf],[6|sup]], whose first interval is the mark that
  // the copy has to notice.
  fd_globalize(&env, w, fd_complement(&env, w, fd_interval(&env, w, S(SMALL_MIN), S(5))), 0);
  EXPECT_EQ(st.fd_overflow, 1);
}

TEST_F(FdSets, CheckingSetsThatComeFromProlog)
{
  struct row {
    std::vector<std::pair<TAGGED, TAGGED>> ivs;
    bool ok;
    std::int64_t size;
    const char *why;
  };
  // The size is the number of values, or -1 for an infinite set. For a refused set only the
  // refusal is checked, not what the outputs hold.
  const row rows[] = {
      {{}, true, 0, "empty"},
      {{{S(1), S(3)}, {S(5), S(6)}}, true, 5, "two intervals"},
      {{{S(1), S(3)}, {S(4), S(6)}}, false, 0, "touching intervals"},
      {{{S(1), S(3)}}, true, 3, "one interval"},
      {{{S(1), atom_sup}, {S(9), S(9)}}, false, 0, "something after sup"},
      {{{atom_inf, S(0)}}, true, -1, "infinite"},
      {{{S(1), S(2)}, {atom_inf, S(9)}}, false, 0, "inf not first"},
      {{{S(3), S(1)}}, false, 0, "reversed interval"},
      {{{atom_sup, atom_sup}}, false, 0, "sup as a lower end"},
      {{{S(5), S(6)}, {S(1), S(2)}}, false, 0, "descending"},
  };
  for (const row &r : rows) {
    const TAGGED head = heap_intervals(r.ivs);
    // Neither -2 nor a false plain is ever expected of a good set, so the checks below fail if the
    // call leaves its outputs unwritten.
    std::int64_t size = -2;
    bool plain = false;
    EXPECT_EQ(fd_check_set(head, &size, &plain), r.ok) << r.why;
    if (r.ok) {
      EXPECT_EQ(size, r.size) << r.why;
      EXPECT_TRUE(plain) << r.why;
    }
  }
  // A set whose tail and bound are bound variables: checked through them,
  // and made plain by a copy.
  TAGGED *p = w->global_top;
  // Ten cells make the set 1..3, 7..sup: cells 0 and 1 are the first list cell with its interval
  // in 2 and 3, cells 6 and 7 are the second with its interval in 8 and 9, and cells 4 and 5 hold
  // what the two variables are bound to.
  w->global_top += 10;
  p[0] = MakeLST(p + 2);
  p[1] = PointerToTerm(p + 4); // the tail: a variable bound to the rest
  p[2] = S(1);
  p[3] = PointerToTerm(p + 5); // E: a variable bound to 3
  p[4] = MakeLST(p + 6);
  p[5] = S(3);
  p[6] = MakeLST(p + 8);
  p[7] = fd_empty_set;
  p[8] = S(7);
  p[9] = atom_sup;
  std::int64_t size;
  bool plain;
  // Stops the test on failure, since size and plain have no value until the call fills them and
  // the next lines read both.
  ASSERT_TRUE(fd_check_set(MakeLST(p), &size, &plain));
  EXPECT_FALSE(plain);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(text(fd_plain_set(&env, w, MakeLST(p))), "[[1|3],[7|sup]]");
  // A list that runs into itself is no set (and the check ends).
  TAGGED *q = w->global_top;
  // The tail leads back to the same cell, so after 1..2 comes 1..2 again. This breaks the
  // ascending order that the table above demands.
  w->global_top += 4;
  q[0] = MakeLST(q + 2);
  q[1] = MakeLST(q);
  q[2] = S(1);
  q[3] = S(2);
  EXPECT_FALSE(fd_check_set(MakeLST(q), &size, &plain));
  EXPECT_EQ(fd_plain_set(&env, w, atom_nil + 8), 0u) << "an atom is no set";
}

} // namespace

} // namespace fdsets_test
