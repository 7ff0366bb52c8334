// Choicepoint handles, cutting, dropping and marking choicepoints, trail
// actions and $free/1 handles.  Wild handles and counts must be refused
// before anything is read through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "choice_control.h"
#include "database_fixture.h"
#include "errors.h"
#include "stack_walk.h"
#include "wam.h"
#include "wamsup.h"

namespace choice_control_test {

namespace {

// Runs the choicepoint, trail and $free/1 predicates through call() and compares the machine state
// in w before and after. Choicepoints are pushed by hand from the fixture's try_nodes and named by
// small-integer handles, which the predicates must turn back into a live choicepoint before using
// them. A mark is the NODE_CLEANUP_PENDING bit kept inside the next_alt pointer, so the
// alternative itself is read with node_alt(). The tests on free handles use local blocks that
// count how often their release function runs, because a return value alone would not show a
// second call.
bool marked(const node *b) { return (reinterpret_cast<std::uintptr_t>(b->next_alt) & NODE_CLEANUP_PENDING) != 0; }

// Choicepoints keep raw pointers to these try_nodes, so the nodes are fixture members and last for
// the whole test.
struct ChoiceControl : DatabaseFixture {
  // Alternatives of the test choicepoints: `first` and `second` form a
  // chain, `single` is alone.
  try_node first{}, second{}, single{};
  // The oldest choicepoint, already there before a test pushes its own; steps down the stack end
  // here.
  node *bottom = nullptr;

  void SetUp() override
  {
    DatabaseFixture::SetUp();
    first.node_offset = second.node_offset = single.node_offset = node_offset_for(1);
    // second.next and single.next stay null from the braces, so each is the last alternative of
    // its chain.
    first.next = &second;
    bottom = bottom_choicepoint(w);
    // This global outlives a test, so it is set to -1, a value that matches neither error kind
    // checked here.
    g_error_type = -1;
  }

  node *push(try_node *alt)
  {
    // Fresh heap words between pushes, so each choicepoint has its own
    // global_top for the conditional-binding limits.
    var();
    wam_push_choicepoint(w, alt);
    return w->node_;
  }
  node *push_fail() { return push(fail_alt); }
  TAGGED handle(const node *b) const { return choicepoint_handle(w, b); }
  // Moving node_ alone is not enough: the two cached limits must follow the choicepoint that
  // became current, or later bindings would be judged by the limits of one that is gone.
  bool current_is(const node *b) const
  {
    return w->node_ == b && w->global_uncond == b->global_top && w->local_uncond == b->local_top;
  }
  // Returns 0 when the call does not succeed, so a table can compare success and failure in one
  // expression. The result variable is fresh each time; one bound by an earlier call would turn
  // the next call into a comparison.
  TAGGED nth(int n)
  {
    w->term[1] = var();
    if (call(prolog_nth_choicepoint, {MakeSmall_checked(n), w->term[1]}) != 1)
      return 0;
    return deref(w->term[1]);
  }
};

TEST_F(ChoiceControl, NthChoicepointStepsDownAndStopsAtTheBottom)
{
  // From the oldest up the stack is bottom, a, b, c. Three steps from c therefore reach bottom,
  // and a fourth has nowhere to go.
  node *a = push(&single), *b = push(&single), *c = push(&single);
  struct tc {
    const char *why;
    int n;
    const node *expected; // null: the call fails
  } cases[] = {
      {"0 is the current one", 0, c}, {"1 step", 1, b}, {"2 steps", 2, a},
      {"3 steps reach the bottom", 3, bottom}, {"past the bottom fails", 4, nullptr},
      {"far past the bottom fails", 1000000, nullptr},
  };
  for (const tc &t : cases)
    EXPECT_EQ(nth(t.n), t.expected == nullptr ? 0 : handle(t.expected)) << t.why;

  // The stack is now bottom, a, b, c, fail_alt. Counting starts at c, so 0 still gives c and 1
  // gives b.
  push_fail();
  EXPECT_EQ(nth(0), handle(c)) << "a fail_alt choicepoint on top is looked through";
  EXPECT_EQ(nth(1), handle(b)) << "the fail_alt pair counts as one step";

  // Plain failure and an error both return 0, so only g_error_type tells them apart.
  EXPECT_EQ(call(prolog_nth_choicepoint, {MakeSmall_checked(-1), var()}), 0);
  EXPECT_EQ(g_error_type, DOMAIN_ERROR) << "a negative count is a domain error";
  for (const node *p : {a, b, c, bottom})
    EXPECT_EQ(choicepoint_from_handle(w, handle(p)), p) << "handles must round-trip";
}

TEST_F(ChoiceControl, CleanUpCutsOnlyWhenTheCountMatches)
{
  node *a = push(&single);
  push(&single);
  node *c = push(&single);
  // One step from c reaches the unnamed choicepoint in the middle, not a. The call still succeeds,
  // so the mismatch shows only in the unchanged state.
  EXPECT_EQ(call(prolog_clean_up, {handle(a), MakeSmall_checked(1)}), 1);
  EXPECT_TRUE(current_is(c)) << "A is two steps down, not one: nothing may change";
  TAGGED *soft = w->heap_warn_soft;
  EXPECT_EQ(call(prolog_clean_up, {handle(a), MakeSmall_checked(2)}), 1);
  EXPECT_TRUE(current_is(a)) << "A is two steps down: it must become current";
  EXPECT_EQ(w->heap_warn_soft, soft) << "an unmarked choicepoint leaves the soft limit alone";

  // Through a fail_alt choicepoint directly above the target, onto a
  // marked one.
  w->heap_warn_soft = w->heap_warn;
  // try_nodes are aligned, so the lowest pointer bit is free to carry the mark.
  a->next_alt = reinterpret_cast<try_node *>(reinterpret_cast<std::uintptr_t>(a->next_alt) | 1);
  push(&single);
  push_fail();
  // Above a lie one ordinary choicepoint and one with fail_alt. The second is not counted, so the
  // right count is 1, and the cut removes both.
  EXPECT_EQ(call(prolog_clean_up, {handle(a), MakeSmall_checked(1)}), 1);
  EXPECT_TRUE(current_is(a));
  EXPECT_EQ(w->heap_warn_soft, nullptr) << "cutting to a marked choicepoint clears the soft limit";
  push_fail();
  EXPECT_EQ(call(prolog_clean_up, {handle(a), MakeSmall_checked(0)}), 1);
  EXPECT_TRUE(current_is(a)) << "a fail_alt choicepoint directly above Chpt counts as Chpt";

  node *now = w->node_;
  struct tc {
    const char *why;
    TAGGED chpt, n;
  } wild[] = {
      {"positive handle", MakeSmall_checked(1000), MakeSmall_checked(0)},
      {"handle below the bottom", MakeSmall_checked(-100000000), MakeSmall_checked(0)},
      {"handle inside a choicepoint", MakeSmall_checked(GetSmall(handle(a)) + 1), MakeSmall_checked(0)},
      {"count past the bottom", handle(a), MakeSmall_checked(50)},
      {"negative count", handle(a), MakeSmall_checked(-3)},
      {"not an integer", atom("x"), MakeSmall_checked(0)},
  };
  // Since $clean_up reports success even for wild arguments, an unchanged node_ is the evidence
  // that they were refused. The other predicates taking a handle raise a domain error instead.
  for (const tc &t : wild) {
    EXPECT_EQ(call(prolog_clean_up, {t.chpt, t.n}), 1) << t.why << ": $clean_up always succeeds";
    EXPECT_EQ(w->node_, now) << t.why << ": nothing may change";
  }
}

TEST_F(ChoiceControl, UndoCleanupPopsOrMarksOlderChoicepoints)
{
  node *a = push(&single), *b = push(&single), *c = push(&single);
  // The stack is bottom, a, b, c and an unnamed top. b has c between itself and the top, so the
  // call marks instead of popping.
  push(&single);
  // B is not just under the top: A and everything older gets marked.
  EXPECT_EQ(call(prolog_undo_cleanup, {handle(b)}), 1);
  EXPECT_TRUE(marked(a)) << "the one beneath Chpt";
  EXPECT_TRUE(marked(bottom)) << "down to the base";
  EXPECT_FALSE(marked(b) || marked(c)) << "Chpt and newer stay unmarked";

  // C lies just under the top: the top is popped.
  EXPECT_EQ(call(prolog_undo_cleanup, {handle(c)}), 1);
  EXPECT_TRUE(current_is(c));

  // Marking stops at a choicepoint already marked.
  node *d = push(&single);
  node *e = push(&single);
  push(&single);
  push(&single);
  // Puts a marked c above an unmarked b by hand. A walk down from e that ran past c would then
  // leave a visible mark on b.
  c->next_alt = reinterpret_cast<try_node *>(reinterpret_cast<std::uintptr_t>(c->next_alt) | 1);
  b->next_alt = &single; // unmark B: it lies below the marked C
  EXPECT_EQ(call(prolog_undo_cleanup, {handle(e)}), 1);
  EXPECT_TRUE(marked(d));
  EXPECT_FALSE(marked(b)) << "marking must stop at the marked C";

  node *now = w->node_;
  for (TAGGED wild : {MakeSmall_checked(12), MakeSmall_checked(GetSmall(handle(d)) - 1), atom("x"),
                      MakeSmall_checked(GetSmall(handle(now)) - 40)}) {
    // Reset on each round; otherwise the error left by the previous handle would satisfy the check
    // for this one.
    g_error_type = -1;
    EXPECT_EQ(call(prolog_undo_cleanup, {wild}), 0);
    EXPECT_EQ(g_error_type, DOMAIN_ERROR) << "a handle naming no live choicepoint: domain error";
    EXPECT_EQ(w->node_, now);
  }
}

TEST_F(ChoiceControl, ZapChptPopsTheCurrentOrSkipsAnAlternative)
{
  node *a = push(&single);
  // b gets the two-node chain, so it is the one choicepoint here with an alternative left to skip
  // to.
  node *b = push(&first);
  node *c = push(&single);
  EXPECT_EQ(call(prolog_zap_chpt, {handle(c)}), 1);
  EXPECT_TRUE(current_is(b)) << "the current choicepoint is popped";

  c = push(&single);
  push_fail();
  EXPECT_EQ(call(prolog_zap_chpt, {handle(c)}), 1);
  EXPECT_TRUE(current_is(b)) << "looking through a fail_alt choicepoint, both go";

  push(&single);
  // Stores the same alternative again with the mark bit set. Skipping must replace the pointer
  // part with &second and carry the bit over.
  b->next_alt = reinterpret_cast<try_node *>(reinterpret_cast<std::uintptr_t>(&first) | 1);
  EXPECT_EQ(call(prolog_zap_chpt, {handle(b)}), 1);
  EXPECT_EQ(node_alt(b), &second) << "an older one moves to its next alternative";
  EXPECT_TRUE(marked(b)) << "keeping its mark";
  // second.next is null, so there is nothing to move on to. The call succeeds and leaves b as it
  // was, and the same holds for a with single.
  EXPECT_EQ(call(prolog_zap_chpt, {handle(b)}), 1);
  EXPECT_EQ(node_alt(b), &second) << "the last alternative stays";
  EXPECT_EQ(call(prolog_zap_chpt, {handle(a)}), 1);
  EXPECT_EQ(node_alt(a), &single);

  node *now = w->node_;
  struct tc {
    const char *why;
    TAGGED h;
  } wild[] = {
      {"positive", MakeSmall_checked(4)},
      {"between choicepoints", MakeSmall_checked(GetSmall(handle(a)) - 2)},
      {"newer than the current one", MakeSmall_checked(GetSmall(handle(now)) - 10)},
      {"far below the stack", MakeSmall_checked(SMALL_MIN)},
      {"not an integer", make_float(w, 1.0)},
  };
  for (const tc &t : wild) {
    g_error_type = -1;
    EXPECT_EQ(call(prolog_zap_chpt, {t.h}), 0) << t.why;
    EXPECT_EQ(g_error_type, DOMAIN_ERROR) << t.why;
    EXPECT_EQ(w->node_, now) << t.why;
  }

  // The bottom choicepoint stays: below it there is nothing to pop to.
  try_node *bottom_alt = node_alt(bottom);
  EXPECT_EQ(call(prolog_zap_chpt, {handle(bottom)}), 1) << "an older one: its last alternative stays";
  EXPECT_EQ(node_alt(bottom), bottom_alt);
  // Makes the bottom choicepoint current by moving node_ alone. The cached limits are not
  // adjusted, so no further pushes or current_is() checks should follow.
  w->node_ = bottom;
  g_error_type = -1;
  EXPECT_EQ(call(prolog_zap_chpt, {handle(bottom)}), 0);
  EXPECT_EQ(g_error_type, DOMAIN_ERROR);
  EXPECT_EQ(w->node_, bottom);
}

TEST_F(ChoiceControl, TrailActionsAcceptOnlyCleanUpRecords)
{
  push(&single);
  TAGGED *top = w->trail_top;
  EXPECT_EQ(call(prolog_trail_undo, {var()}), 0) << "an unbound term fails";
  // An atom, a number or a structure would be taken for the end of a
  // mutable entry when backtracking passes it.
  for (TAGGED bad : {atom("a"), MakeSmall_checked(5), structure(atom("g"), {atom("a")})}) {
    g_error_type = -1;
    EXPECT_EQ(call(prolog_trail_undo, {bad}), 0);
    EXPECT_EQ(g_error_type, TYPE_ERROR);
    EXPECT_EQ(w->trail_top, top) << "nothing may be pushed";
  }
  TAGGED rec = list({var(), atom("true")});
  EXPECT_EQ(call(prolog_trail_undo, {rec}), 1);
  // The record takes exactly one trail word. This is an ASSERT because the next line reads that
  // word.
  ASSERT_EQ(w->trail_top, top + 1);
  EXPECT_EQ(top[0], rec);
  EXPECT_FALSE(marked(w->node_));

  w->heap_warn_soft = w->heap_warn;
  // Pushes the same kind of entry as $trail_undo, but also marks the current choicepoint and
  // clears the soft limit, which was set just above so the change can be seen.
  EXPECT_EQ(call(prolog_trail_cleanup, {rec}), 1);
  EXPECT_EQ(w->trail_top, top + 2);
  EXPECT_TRUE(marked(w->node_)) << "$trail_cleanup marks the current choicepoint";
  EXPECT_EQ(w->heap_warn_soft, nullptr);
}

// Only the block's address is passed when a handle is issued, so the release function has to be
// found through the block itself; it sits at the start, and the counter behind it belongs to the
// test.
struct release_block {
  vr_release_fn release;
  int calls;
};
// Holds with 4-byte function pointers. IssuedFollowsFreeAndRevoke relies on it: eight blocks then
// fill one 64-byte row.
static_assert(sizeof(release_block) == 8);

void count_release(void *block) { static_cast<release_block *>(block)->calls++; }

TEST_F(ChoiceControl, FreeCallsOnlyIssuedHandlesOnce)
{
  alignas(8) release_block blk{count_release, 0};
  alignas(8) release_block other{count_release, 0};
  TAGGED h = vr_issue_free_handle(&blk);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(IsSmall(h));
  EXPECT_EQ(vr_issue_free_handle(&blk), 0u) << "a block has one handle at a time";

  EXPECT_EQ(call(prolog_free, {h}), 1);
  EXPECT_EQ(blk.calls, 1);
  EXPECT_EQ(call(prolog_free, {h}), 0) << "a used handle is gone";
  EXPECT_EQ(blk.calls, 1) << "the release function must not run twice";

  // Has the form of a genuine handle for a real block, yet must be refused because that block was
  // never issued.
  EXPECT_EQ(call(prolog_free, {PointerToTerm(&other) | SMALL_TAG}), 0) << "never issued";
  EXPECT_EQ(call(prolog_free, {MakeSmall_checked(12345)}), 0) << "an arbitrary integer";
  EXPECT_EQ(call(prolog_free, {atom("x")}), 0);
  EXPECT_EQ(other.calls, 0);

  TAGGED h2 = vr_issue_free_handle(&other);
  ASSERT_NE(h2, 0u);
  // Revoking withdraws the handle without running the release function, so other.calls stays 0.
  EXPECT_EQ(vr_revoke_free_handle(&other), 1);
  EXPECT_EQ(call(prolog_free, {h2}), 0) << "a revoked handle";
  EXPECT_EQ(other.calls, 0);

  // Four bytes into an 8-aligned block gives an address that is a multiple of 4 but not of 8.
  EXPECT_EQ(vr_issue_free_handle(reinterpret_cast<char *>(&blk) + 4), 0u) << "a misaligned block";
}

/* issued answers from a few recent blocks before the set: a block taken
   out by $free/1 or by revoking must not be answered for from there,
   whether it was found there or beside another block of the same slot. */
TEST_F(ChoiceControl, IssuedFollowsFreeAndRevoke)
{
  /* Blocks 64 bytes apart share a slot of the recent blocks. */
  alignas(64) release_block blocks[16][8] = {};
  // a and b start adjacent rows, 64 bytes apart, and so compete for one slot. c lies 2 * 64 + 4 *
  // 8 = 160 bytes from a, which is not a multiple of 64.
  release_block &a = blocks[0][0], &b = blocks[1][0], &c = blocks[2][4];
  for (release_block *r : {&a, &b, &c})
    r->release = count_release;
  EXPECT_EQ(vr_free_handle_issued(nullptr), 0);
  EXPECT_EQ(vr_free_handle_issued(&a), 0) << "never issued";
  const TAGGED ha = vr_issue_free_handle(&a);
  ASSERT_NE(ha, 0u);
  // Asked repeatedly because a later answer may come from the recent blocks instead of the set,
  // and both must agree.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(vr_free_handle_issued(&a), 1) << "asked " << i + 1 << " times";
  const TAGGED hb = vr_issue_free_handle(&b);
  ASSERT_NE(hb, 0u);
  EXPECT_EQ(vr_free_handle_issued(&b), 1);
  EXPECT_EQ(vr_free_handle_issued(&a), 1) << "the slot's other block, from the set";
  EXPECT_EQ(call(prolog_free, {ha}), 1);
  EXPECT_EQ(vr_free_handle_issued(&a), 0) << "freed while in the recent blocks";
  EXPECT_EQ(vr_free_handle_issued(&b), 1);
  EXPECT_EQ(vr_revoke_free_handle(&b), 1);
  EXPECT_EQ(vr_free_handle_issued(&b), 0) << "revoked while in the recent blocks";
  EXPECT_EQ(vr_revoke_free_handle(&b), 0) << "revoked twice";
  /* Out of the set while another block holds its slot. */
  ASSERT_NE(vr_issue_free_handle(&b), 0u);
  EXPECT_EQ(vr_free_handle_issued(&b), 1);
  ASSERT_NE(vr_issue_free_handle(&a), 0u);
  EXPECT_EQ(vr_free_handle_issued(&a), 1);
  EXPECT_EQ(vr_revoke_free_handle(&b), 1);
  EXPECT_EQ(vr_free_handle_issued(&b), 0);
  // Revoking b must not disturb a, which was asked about last and shares b's slot.
  EXPECT_EQ(vr_free_handle_issued(&a), 1);
  /* Issued again after a free: issued again. */
  const TAGGED hc = vr_issue_free_handle(&c);
  ASSERT_NE(hc, 0u);
  EXPECT_EQ(vr_free_handle_issued(&c), 1);
  EXPECT_EQ(call(prolog_free, {hc}), 1);
  EXPECT_EQ(vr_free_handle_issued(&c), 0);
  ASSERT_NE(vr_issue_free_handle(&c), 0u);
  EXPECT_EQ(vr_free_handle_issued(&c), 1);
  // The blocks are local, so the handles still open are revoked before the storage goes away.
  EXPECT_EQ(vr_revoke_free_handle(&a), 1);
  EXPECT_EQ(vr_revoke_free_handle(&c), 1);
  // Across all the issuing and revoking above, $free/1 succeeded once for a, never for b and once
  // for c.
  EXPECT_EQ(a.calls + b.calls, 1);
  EXPECT_EQ(c.calls, 1);
}

} // namespace

} // namespace choice_control_test
