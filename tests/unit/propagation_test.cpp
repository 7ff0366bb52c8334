// The propagation layer: contexts and their ring queues, waking suspension
// lists, the service order of fd_dequeue, contexts and status bits across
// backtracking, the manager hook under the collector, the loop running a
// global constraint end to end, posting, $fd_unify/2, and the resource's
// entry function, initialisation and dispatch table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvar.h"
#include "fd_init.h"
#include "fd_kernel_fixture.h"
#include "gc.h"
#include "geost.h"
#include "globref.h"
#include "posting.h"
#include "propagation.h"
#include "sw_on_key.h"

namespace propagation_test {

namespace {

struct Prop : FdKernel {
  // A global item with its own status (and constraint c).
  TAGGED global_item(const char *constraint, int status = 2)
  {
    const std::string text = std::string("global('$mutable'(s, 0), ") + constraint + ", '$mutable'(" +
                             std::to_string(status) + ", 0), _, src)";
    return t(term(text.c_str()));
  }
  unsigned status(TAGGED item) { return static_cast<unsigned>(GetSmall(fd_mutable_value(arg(item, 3)))); }
  // The items of queue k, first to last.
  std::vector<TAGGED> queue(int k)
  {
    std::vector<TAGGED> r;
    const prop_queue &q = st().current_propagator->queue[k];
    for (int i = q.first; i != q.last; i = (i + 1) & (q.size - 1))
      r.push_back(deref(q.items[i].term));
    return r;
  }
  // Constraint names of the items of queue k, as text.
  std::string names(int k)
  {
    std::string s;
    for (TAGGED item : queue(k))
      s += std::string(s.empty() ? "" : " ") + atom_name(arg(item, 2));
    return s;
  }
  TAGGED slot5_value() { return fd_mutable_value(deref(w->fli_stack_start[FLI_SLOT_CLPFD].term)); }
  // Element i (from 0) of a list.
  TAGGED nth(TAGGED l, int i)
  {
    l = deref(l);
    while (i-- > 0)
      l = deref(TagToLST(l)[1]);
    return deref(TagToLST(l)[0]);
  }
  TAGGED lists_of(VR_term_ref v) { return arg(fd_last_attribute(attr_of(v)), FD_ATTR_LISTS); }
};

TEST_F(Prop, RingDoublesOnTheFourthItemAndKeepsAWrappedOrder)
{
  prolog_fd_begin_vrenv_multi_vr(&env);
  ASSERT_NE(st().current_propagator, nullptr);
  const prop_queue &q = st().current_propagator->queue[2];
  const char *n[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (int i = 0; i < 3; i++)
    fd_enqueue_general(&env, w, global_item(n[i]), 5); // tail of queue 2
  EXPECT_EQ(q.size, 4) << "three items fit a ring of four";
  fd_enqueue_general(&env, w, global_item(n[3]), 5);
  EXPECT_EQ(q.size, 8);
  EXPECT_EQ(names(2), "a b c d");
  EXPECT_EQ(status(queue(2)[0]) & FD_STATUS_QUEUED, FD_STATUS_QUEUED);
  EXPECT_EQ(st().current_propagator->hint, 2);

  // Queue 3: front insertions wrap the ring below slot 0 before it grows.
  fd_enqueue_general(&env, w, global_item("y"), 7);
  fd_enqueue_general(&env, w, global_item("z"), 7);
  fd_enqueue_general(&env, w, global_item("x"), 6);
  const prop_queue &q3 = st().current_propagator->queue[3];
  ASSERT_LT(q3.last, q3.first) << "the ring should have wrapped";
  EXPECT_EQ(names(3), "x y z");
  fd_enqueue_general(&env, w, global_item("w"), 6);
  EXPECT_EQ(q3.size, 8);
  EXPECT_EQ(names(3), "w x y z") << "doubling a wrapped ring keeps its order";
  fd_enqueue_general(&env, w, global_item("end"), 7);
  EXPECT_EQ(names(3), "w x y z end");
}

TEST_F(Prop, ItemWokenTwiceWhileQueuedIsQueuedOnce)
{
  const VR_term_ref x = dvar_in("[[1|9]]");
  prolog_fd_begin_vrenv_multi_vr(&env);
  const VR_term_ref g = ref_of(global_item("g"));
  fd_link(&env, w, t(x), st().functor_min, t(g));
  fd_link(&env, w, t(x), st().functor_dom, t(g));
  // Cleaning walk (min and dom lists), then the fast walk of every list.
  fd_enqueue_all(&env, w, FD_WAKE_MIN | FD_WAKE_DOM, 0, lists_of(x));
  fd_enqueue_all(&env, w, FD_WAKE_FAST, 0, lists_of(x));
  fd_enqueue_all(&env, w, FD_WAKE_DOM, 0, lists_of(x));
  EXPECT_EQ(queue(2).size() + queue(3).size(), 1u);
  EXPECT_EQ(status(t(g)) & FD_STATUS_QUEUED, FD_STATUS_QUEUED);
}

// Items of queue 0 (indexicals, difference items) count as queued by a
// mark in their status word that names their entry's slot; it is never
// trailed, so it must hold only while the entry does.
struct PropMarks : Prop {
  // n indexical items suspended on x's dom list (a fresh variable).
  std::vector<VR_term_ref> suspended_indexicals(VR_term_ref x, int n)
  {
    std::vector<VR_term_ref> r;
    for (int i = 0; i < n; i++) {
      r.push_back(ref_of(t(term("ix(0, goal, '$mutable'(1, 0), _, _, _, _)"))));
      fd_link(&env, w, t(x), st().functor_dom, t(r.back()));
    }
    return r;
  }
  bool in_queue0(TAGGED item)
  {
    for (TAGGED e : queue(0))
      if (e == item)
        return true;
    return false;
  }
};

TEST_F(PropMarks, WakingAgainAddsNothingAcrossGrowthAndWrapping)
{
  const VR_term_ref x = dvar_in("[[1|9]]");
  const std::vector<VR_term_ref> ix = suspended_indexicals(x, 5);
  prolog_fd_begin_vrenv_multi_vr(&env);
  // Two at the tail, two at the front (the ring wraps below slot 0), and
  // the fifth makes the wrapped ring of four double.
  fd_enqueue_general(&env, w, t(ix[0]), 1);
  fd_enqueue_general(&env, w, t(ix[1]), 1);
  fd_enqueue_general(&env, w, t(ix[2]), 0);
  const prop_queue &q = st().current_propagator->queue[0];
  ASSERT_LT(q.last, q.first) << "the ring should have wrapped";
  fd_enqueue_general(&env, w, t(ix[3]), 0);
  ASSERT_EQ(q.size, 8);
  EXPECT_EQ(queue(0).size(), 4u);
  for (int bits : {FD_WAKE_DOM, FD_WAKE_FAST}) {
    fd_enqueue_all(&env, w, bits, 0, lists_of(x));
    EXPECT_EQ(queue(0).size(), 5u) << "only the fifth item was not queued yet (walk " << bits << ")";
  }
  for (VR_term_ref i : ix)
    EXPECT_EQ(status(t(i)) & FD_STATUS_BITS, 1u) << "a mark leaves the status bits alone";
}

TEST_F(PropMarks, AMarkLeftByAContextThatBacktrackingDiscardedCountsForNothing)
{
  const VR_term_ref x = dvar_in("[[1|9]]");
  const std::vector<VR_term_ref> ix = suspended_indexicals(x, 2);
  const VR_term_ref other = ref_of(t(term("ix(0, other, '$mutable'(1, 0), _, _, _, _)")));
  step_then_backtrack(
      [&] {
        prolog_fd_begin_vrenv_multi_vr(&env);
        const TAGGED *trail = w->trail_top;
        fd_enqueue_all(&env, w, FD_WAKE_DOM, 0, lists_of(x));
        EXPECT_EQ(queue(0).size(), 2u);
        EXPECT_EQ(w->trail_top, trail) << "queueing an indexical trails nothing";
      },
      [&] {
        fd_sync(&env, w);
        prolog_fd_begin_vrenv_multi_vr(&env);
        // The slots the stale marks name hold other items now.
        fd_enqueue_general(&env, w, t(other), 1);
        fd_enqueue_all(&env, w, FD_WAKE_DOM, 0, lists_of(x));
        EXPECT_EQ(queue(0).size(), 3u);
        EXPECT_TRUE(in_queue0(t(ix[0])) && in_queue0(t(ix[1])));
        for (VR_term_ref i : ix)
          EXPECT_EQ(status(t(i)) & FD_STATUS_BITS, 1u);
      });
}

// A constraint's data block as daemons see it: the daemon record first.
struct test_block {
  void (*destructor)(void *);
  void (*daemon)(VREnv *, worker *, void *, VR_globref, TAGGED);
  std::string *log;
};
void log_daemon(VREnv *, worker *, void *block, VR_globref, TAGGED) { *static_cast<test_block *>(block)->log += "daemon "; }

TEST_F(Prop, ServiceOrderDaemonsThenLowestQueueThenBindings)
{
  std::string log;
  alignas(8) static test_block block;
  block = {nullptr, &log_daemon, &log};
  const VR_term_ref x = dvar_in("[[1|3]]");
  prolog_fd_begin_vrenv_multi_vr(&env);
  const TAGGED g1 = global_item("q1"), g3 = global_item("q3");
  VR_term_ref d = term("daemon(G, 3, '$mutable'(2, 0), _, 0)");
  TagToSTR(t(d))[5] = PointerToTerm(&block) + 3;
  TagToSTR(t(d))[1] = g1;
  const TAGGED ix = t(term("ix(0, goal, '$mutable'(1, 0), _, _, _, _)"));
  fd_enqueue_general(&env, w, g3, 7);
  fd_enqueue_general(&env, w, g1, 3);
  fd_enqueue_general(&env, w, ix, 1);
  fd_enqueue_general(&env, w, t(d), 9);
  const TAGGED *pair = TagToSTR(t(term("_ - 2")));
  TagToSTR(MakeSTR(pair))[1] = t(x);
  fd_enqueue_general(&env, w, MakeSTR(pair), 11);

  TAGGED item = 0;
  std::string order;
  w->heap_warn_soft = w->heap_warn; // no interrupt or wake-up pending
  for (int r; (r = fd_dequeue(&env, w, &item)) != 0;) {
    order += log;
    log.clear();
    order += std::to_string(r) + (r == 2 ? std::string(":") + atom_name(arg(item, 2)) : "") + " ";
  }
  EXPECT_EQ(order, "daemon 1 2:q1 2:q3 ");
  EXPECT_EQ(t(x), MakeSmall_checked(2)) << "queue 5 binds the variable when everything else is done";
  EXPECT_EQ(attr_of(x), 0u);
}

TEST_F(Prop, BacktrackingBeforeBeginPopsTheContextAndEmptiesItsQueues)
{
  step_then_backtrack(
      [&] {
        prolog_fd_begin_vrenv_multi_vr(&env);
        fd_enqueue_general(&env, w, global_item("a"), 3);
        EXPECT_NE(slot5_value(), MakeSmall_checked(0));
      },
      [&] {
        EXPECT_EQ(slot5_value(), MakeSmall_checked(0)) << "backtracking restores the context mutable";
        ASSERT_NE(st().current_propagator, nullptr) << "contexts are popped lazily";
        fd_sync(&env, w);
        EXPECT_EQ(st().current_propagator, nullptr);
        ASSERT_NE(st().free_propagators, nullptr);
        for (const prop_queue &q : st().free_propagators->queue)
          EXPECT_EQ(q.first, q.last);
      });
}

TEST_F(Prop, QueuedItemsStayValidAcrossCollectionsAndHeapGrowth)
{
  prolog_fd_begin_vrenv_multi_vr(&env);
  ASSERT_EQ(run("length(_, 1000)"), 1); // some garbage below the items
  const char *n[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; i++)
    fd_enqueue_general(&env, w, global_item(n[i]), i % 2 == 0 ? 3 : 6);
  // Explicit collections and a heap growth (the collector's torture mode
  // does not finish this test yet: see the architecture notes).
  std::vector<std::string> errors;
  consult_text(w, ":- initialization((garbage_collect, length(L, 200000), garbage_collect, L = [a|_])).",
               find_module(atom("user"), 1), &errors);
  ASSERT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(names(1), "a c e");
  EXPECT_EQ(names(3), "f d b");
  for (int k : {1, 3})
    for (TAGGED item : queue(k)) {
      EXPECT_EQ(*TagToSTR(item), functor("global", 5));
      EXPECT_EQ(status(item), 2u | FD_STATUS_QUEUED);
    }
}

// A test constraint lt(X, Y): Y > min(X), written back like a propagator.
void test_lt(VREnv *env, VR_term_ref, VR_term_ref, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  const TAGGED c = deref(TagToSTR(deref(w->term[1]))[2]);
  const TAGGED x = deref(TagToSTR(c)[1]), y = deref(TagToSTR(c)[2]);
  fd_state *fd = fd_state_of(env);
  const TAGGED xmin = IsSmall(x) ? x : deref(TagToSTR(fd_attribute_dom(get_attributes(x, fd->fd_module)))[2]);
  if (IsVar(y)) {
    dvar dv;
    dvar_init_ix(&dv, get_attributes(y, fd->fd_module), y);
    const int r = dvar_fix_interval_t(&dv, MakeSmall_checked(GetSmall(xmin) + 1), FdKernel::atom("sup"));
    if (r > 0)
      dvar_export_ix(env, w, &dv, 0);
    TAGGED *h = w->global_top;
    w->global_top = h + 2;
    h[0] = FdKernel::atom("fail");
    h[1] = atom_nil;
    w->fli_stack_start[actions].term = r < 0 ? MakeLST(h) : atom_nil;
    return;
  }
  w->fli_stack_start[actions].term = atom_nil;
}

// A test constraint creep(X, N): min(X) >= N, reached a unit a round the
// way a propagator's own fixpoint loop creeps, polling each round.  While
// creep_event_at is positive, the round of that number posts an event (as
// a signal arriving would) and clears it for later runs.
long creep_event_at = 0;

void test_creep(VREnv *env, VR_term_ref, VR_term_ref, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  const TAGGED c = deref(TagToSTR(deref(w->term[1]))[2]);
  const TAGGED x = deref(TagToSTR(c)[1]);
  const long n = GetSmall(deref(TagToSTR(c)[2]));
  w->fli_stack_start[actions].term = atom_nil;
  if (!IsVar(x))
    return;
  dvar dv;
  dvar_init_ix(&dv, get_attributes(x, fd_state_of(env)->fd_module), x);
  bool pruned = false;
  for (unsigned round = 1; GetSmall(dv.min) < n; round++) {
    if (static_cast<long>(round) == creep_event_at) {
      creep_event_at = 0;
      w->heap_warn_soft = nullptr;
    }
    if (fd_poll_stop(env, w, round))
      break;
    if (dvar_fix_interval_t(&dv, MakeSmall_checked(GetSmall(dv.min) + 1), FdKernel::atom("sup")) < 0)
      return;
    pruned = true;
  }
  if (pruned)
    dvar_export_ix(env, w, &dv, 0);
}

struct PropLoop : Prop {
  void SetUp() override
  {
    Prop::SetUp();
    st().dispatch = new_switch_on_key(4, nullptr);
    dyn_puthash(&st().dispatch, functor("lt", 2))->value.any = reinterpret_cast<void *>(&test_lt);
    dyn_puthash(&st().dispatch, functor("creep", 2))->value.any = reinterpret_cast<void *>(&test_creep);
  }
  // lt(A, B) on the variables in a and b.
  VR_term_ref lt(VR_term_ref a, VR_term_ref b)
  {
    const VR_term_ref c = term("lt(_, _)");
    TagToSTR(t(c))[1] = t(a);
    TagToSTR(t(c))[2] = t(b);
    return c;
  }
  VR_term_ref post(VR_term_ref constraint, const char *susp)
  {
    const VR_term_ref g = term("_");
    EXPECT_TRUE(succeeds([&] {
      prolog_fd_post_global_vrenv_multi_vr(&env, constraint, term("s(_, 0)"), 0, term("src"), term(susp), g);
    }));
    return g;
  }
};

TEST_F(PropLoop, PostingLinksTheItemAndQueuesItOnQueueOne)
{
  const VR_term_ref x = dvar_in("[[1|9]]"), y = dvar_in("[[1|9]]");
  const VR_term_ref c = lt(x, y);
  const VR_term_ref l = term("[min(_), dom(_), none(_), val(7)]");
  TagToSTR(nth(t(l), 0))[1] = t(x);
  TagToSTR(nth(t(l), 1))[1] = t(y);
  prolog_fd_begin_vrenv_multi_vr(&env);
  const VR_term_ref g = post(c, "[]");
  const VR_term_ref g2 = term("_");
  ASSERT_TRUE(succeeds([&] { prolog_fd_post_global_vrenv_multi_vr(&env, c, term("s(_, 0)"), 0x20, term("src"), l, g2); }));
  EXPECT_EQ(*TagToSTR(t(g2)), functor("global", 5));
  EXPECT_EQ(status(t(g2)), 0x20u | FD_STATUS_GLOBAL | FD_STATUS_QUEUED);
  EXPECT_EQ(queue(1).size(), 2u);
  EXPECT_EQ(queue(1)[1], t(g2)) << "appended at the tail";
  EXPECT_EQ(st().constraints, 2u);
  const TAGGED lx = fd_mutable_value(lists_of(x)), ly = fd_mutable_value(lists_of(y));
  EXPECT_EQ(deref(TagToLST(arg(lx, FD_LISTS_MIN))[0]), t(g2));
  EXPECT_EQ(arg(lx, FD_LISTS_DOM), atom_nil) << "none(X) links nothing";
  EXPECT_EQ(deref(TagToLST(arg(ly, FD_LISTS_DOM))[0]), t(g2));
  EXPECT_EQ(GetSmall(arg(lx, FD_LISTS_MASK)), FD_MASK_MIN);
  (void)g;
}

TEST_F(PropLoop, TellingWakesAConstraintThatPrunesAnotherVariableUndoneOnBacktracking)
{
  const VR_term_ref x = dvar_in("[[1|10]]"), y = dvar_in("[[1|10]]");
  const VR_term_ref c = lt(x, y);
  const VR_term_ref l = term("[min(_)]");
  TagToSTR(nth(t(l), 0))[1] = t(x);
  prolog_fd_begin_vrenv_multi_vr(&env);
  const VR_term_ref g = term("_");
  ASSERT_TRUE(succeeds([&] { prolog_fd_post_global_vrenv_multi_vr(&env, c, term("s(_, 0)"), 0, term("src"), l, g); }));
  ASSERT_EQ(loop(), 0);
  EXPECT_EQ(dom_text(y), "[[2|10]] 2 10 9");
  EXPECT_EQ(st().current_propagator, nullptr) << "the loop's end pops the context";
  EXPECT_EQ(status(t(g)), unsigned{FD_STATUS_GLOBAL}) << "queued and running cleared after the run";

  step_then_backtrack(
      [&] {
        prolog_fd_begin_vrenv_multi_vr(&env);
        load_tell_registers(x);
        const int why = fd_tell_interval(&env, w, MakeSmall_checked(5), MakeSmall_checked(10), 3);
        fd_told(&env, w, why, 0);
        EXPECT_EQ(queue(2).size(), 1u) << "X's min list woke the constraint";
        EXPECT_EQ(loop(), 0);
        EXPECT_EQ(dom_text(y), "[[6|10]] 6 10 5");
      },
      [&] {
        EXPECT_EQ(dom_text(x), "[[1|10]] 1 10 10");
        EXPECT_EQ(dom_text(y), "[[2|10]] 2 10 9");
        EXPECT_EQ(status(t(g)), unsigned{FD_STATUS_GLOBAL});
      });
}

TEST_F(PropLoop, AFailureInsidePropagationLeavesNoQueuedWorkBehind)
{
  const VR_term_ref x = dvar_in("[[1|5]]"), y = dvar_in("[[1|5]]"), z = dvar_in("[[1|9]]");
  const VR_term_ref c = lt(x, y);
  const VR_term_ref c2 = lt(y, z);
  const VR_term_ref lx = term("[min(_)]"), ly = term("[min(_)]");
  TagToSTR(nth(t(lx), 0))[1] = t(x);
  TagToSTR(nth(t(ly), 0))[1] = t(y);
  prolog_fd_begin_vrenv_multi_vr(&env);
  const VR_term_ref g1 = term("_"), g2 = term("_");
  ASSERT_TRUE(succeeds([&] { prolog_fd_post_global_vrenv_multi_vr(&env, c, term("s(_, 0)"), 0, term("src"), lx, g1); }));
  ASSERT_TRUE(succeeds([&] { prolog_fd_post_global_vrenv_multi_vr(&env, c2, term("s(_, 0)"), 0, term("src"), ly, g2); }));
  ASSERT_EQ(loop(), 0);
  st().fd_overflow = 1; // stale from an earlier step: must not turn the next run into a hand-over
  step_then_backtrack(
      [&] {
        prolog_fd_begin_vrenv_multi_vr(&env);
        load_tell_registers(x);
        fd_told(&env, w, fd_tell_interval(&env, w, MakeSmall_checked(5), MakeSmall_checked(5), 0), 0);
        const unsigned before = st().failures;
        EXPECT_EQ(loop(), -1) << "X = 5 leaves Y nothing above 5";
        EXPECT_EQ(st().failures, before + 1);
      },
      [&] {
        fd_sync(&env, w);
        EXPECT_EQ(st().current_propagator, nullptr);
        for (propagator *p = st().free_propagators; p != nullptr; p = p->next)
          for (const prop_queue &q : p->queue)
            EXPECT_EQ(q.first, q.last);
        EXPECT_EQ(status(t(g1)), unsigned{FD_STATUS_GLOBAL}) << "status bits are restored by backtracking";
        EXPECT_EQ(status(t(g2)), unsigned{FD_STATUS_GLOBAL});
        EXPECT_EQ(dom_text(y), "[[2|5]] 2 5 4");
      });
  (void)z;
}

// An event that arrives while a run creeps: the run stops at its next
// poll with what it has pruned, its item queued once more (a plain item
// keeps the queued bit its run held, so its own prunings do not queue it
// twice), and the loop returns to the engine; when the event was not one
// that ends the goal, the loop is entered again and the run goes on to
// the fixpoint, nothing lost.
TEST_F(PropLoop, ARunStoppedByAnEventIsQueuedAgainAndGoesOnWhenEnteredAgain)
{
  for (const unsigned reschedule : {0u, unsigned{FD_STATUS_RESCHEDULE}}) {
    const VR_term_ref x = dvar_in("[[0|10000]]");
    const VR_term_ref c = term("creep(_, 3000)");
    TagToSTR(t(c))[1] = t(x);
    const VR_term_ref l = term("[min(_)]");
    TagToSTR(nth(t(l), 0))[1] = t(x);
    prolog_fd_begin_vrenv_multi_vr(&env);
    const VR_term_ref g = term("_");
    ASSERT_TRUE(succeeds(
        [&] { prolog_fd_post_global_vrenv_multi_vr(&env, c, term("s(_, 0)"), reschedule, term("src"), l, g); }));
    creep_event_at = 1500;
    ASSERT_EQ(loop(), 1) << reschedule << ": the loop returns for the event";
    EXPECT_EQ(dom_text(x), "[[" + std::to_string(FD_POLL_ROUNDS * 2 - 1) + "|10000]] " +
                               std::to_string(FD_POLL_ROUNDS * 2 - 1) + " 10000 " +
                               std::to_string(10000 - FD_POLL_ROUNDS * 2 + 2))
        << reschedule << ": the pruning up to the poll is kept";
    ASSERT_NE(st().current_propagator, nullptr);
    EXPECT_EQ(queue(2).size(), 1u) << reschedule << ": queued again, once";
    EXPECT_EQ(status(t(g)) & (FD_STATUS_QUEUED | FD_STATUS_RUNNING), unsigned{FD_STATUS_QUEUED}) << reschedule;
    ASSERT_EQ(loop(), 0) << reschedule;
    EXPECT_EQ(dom_text(x), "[[3000|10000]] 3000 10000 7001") << reschedule << ": the run went on";
    EXPECT_EQ(status(t(g)), reschedule | FD_STATUS_GLOBAL) << reschedule;
  }
}

TEST_F(PropLoop, StepWithoutAContextRaisesInsteadOfRunning)
{
  fd_sync(&env, w);
  ASSERT_EQ(st().current_propagator, nullptr);
  EXPECT_EQ(loop(), -1);
  EXPECT_FALSE(succeeds([&] { fd_enqueue_general(&env, w, global_item("a"), 3); }));
}

TEST_F(PropLoop, UnifyWithAnIntegerChecksTheDomainAndWakesWithoutTheEngine)
{
  struct row {
    const char *value;
    bool ok;
  };
  for (const row r : {row{"3", true}, row{"7", false}}) {
    const VR_term_ref x = dvar_in("[[1|5]]");
    prolog_fd_begin_vrenv_multi_vr(&env);
    const VR_term_ref g = ref_of(global_item("g"));
    fd_link(&env, w, t(x), st().functor_min, t(g));
    const std::uint32_t woken = w->wake_count;
    const bool ok = succeeds([&] { prolog_fd_unify_vrenv_multi_vr(&env, x, term(r.value)); });
    EXPECT_EQ(ok, r.ok) << r.value;
    if (!ok)
      continue;
    EXPECT_EQ(t(x), t(term(r.value)));
    EXPECT_EQ(w->wake_count, woken) << "the FD wake-up is taken over";
    EXPECT_EQ(status(t(g)) & FD_STATUS_QUEUED, FD_STATUS_QUEUED) << "the suspension was woken";
  }
}

TEST_F(PropLoop, UnifyThatFillsTheTrailStillTakesTheWakeUpOver)
{
  // Holes fill the trail up to where the binding's own push finds it
  // short; the trail is tidied then, the holes squeezed out from under
  // the place where the unification began.  The binding must still be
  // found and taken over, and the trail must end where its entries end.
  const VR_term_ref x = dvar_in("[[1|5]]");
  prolog_fd_begin_vrenv_multi_vr(&env);
  const VR_term_ref g = ref_of(global_item("g"));
  fd_link(&env, w, t(x), st().functor_min, t(g));
  const VR_term_ref three = term("3");
  TAGGED *const start = w->trail_top;
  while (reinterpret_cast<TAGGED *>(w->node_) + w->value_trail - w->trail_top > TRAIL_MARGIN)
    *w->trail_top++ = 0;
  const std::uint32_t woken = w->wake_count;
  ASSERT_TRUE(succeeds([&] { prolog_fd_unify_vrenv_multi_vr(&env, x, three); }));
  EXPECT_EQ(t(x), MakeSmall_checked(3));
  EXPECT_EQ(w->wake_count, woken) << "the FD wake-up is taken over";
  EXPECT_EQ(status(t(g)) & FD_STATUS_QUEUED, FD_STATUS_QUEUED) << "the suspension was woken";
  EXPECT_LE(w->trail_top - start, 1) << "the holes are gone, and no word past the last entry is in the trail";
}

// ---- The resource ----

struct Resource : FdKernel {};

TEST_F(Resource, EntryChecksTheVersions)
{
  DISPATCH_TABLE_STRUCT_VOSTREL_H table = *env.dispatch_API_VOSTREL_H;
  VREnv e = env;
  e.dispatch_API_VOSTREL_H = &table;
  struct row {
    int params_version;
    int table_version;
    bool has_env;
    int want;
  };
  const row rows[] = {
      {0x30001, 0x301C7, true, 0},  {0x30002, 0x301C7, true, 2},  {0x30000, 0x301C7, true, 2},
      {0x30001, 0x301C6, true, 2},  {0x30001, 0x3FFFF, true, 0},  {0x30001, 0x40000, true, 2},
      {0x30001, 0x201C7, true, 2},  {0x30001, 0x301C7, false, 1},
  };
  for (const row &r : rows) {
    table.version = r.table_version;
    VR_MAINFUN_PARAMS p{};
    p.version = r.params_version;
    p.vrenv = r.has_env ? &e : nullptr;
    p.flags = 1;
    EXPECT_EQ(vr_main_VRENV_clpfd(&p), r.want) << std::hex << r.params_version << " " << r.table_version;
    if (r.want == 0) {
      EXPECT_EQ(p.flags, 1 | 0x10);
      EXPECT_EQ(p.funcs, clpfd_funcs);
      EXPECT_EQ(p.init_fun, reinterpret_cast<VR_GlueFun>(&fd_initialize_vrenv_multi_vr));
    }
  }
  EXPECT_EQ(clpfd_funcs[FD_FOREIGN_ROWS], nullptr);
  EXPECT_EQ(clpfd_arities[FD_FOREIGN_ROWS], -1);
  EXPECT_STREQ(clpfd_prednames[32], "$fd_evaluate_indexical");
  EXPECT_STREQ(clpfd_prednames[74], "$fd_delete");
  EXPECT_STREQ(clpfd_prednames[75], "$fd_element_rows");
  EXPECT_STREQ(clpfd_prednames[76], "$fd_enqueue_unfixed");
}

TEST_F(Resource, InitRegistersAndShutdownUnregistersEveryAtomAndSharesMinMax)
{
  std::vector<TAGGED> atoms;
  for (const char *name : {"dom", "in_set", "min", "max", "minmax", "val", "none", "call", "=", "$fdlists", "t=<u+c",
                           "all_distinct", "a", "d", "h", "l", "t", "minimum", "maximum", "x mod y=z", "geost"})
    atoms.push_back(atom(name));
  std::vector<int> before;
  for (TAGGED a : atoms)
    before.push_back(atom_record(a)->refcount);
  VREnv e = env;
  e.stash = nullptr;
  fd_initialize_vrenv_multi_vr(&e);
  ASSERT_NE(e.stash, nullptr);
  fd_state *fd = fd_state_of(&e);
  EXPECT_EQ(fd->overflowing, 1u);
  EXPECT_EQ(fd->linkage_keys[6], fd->functor_minmax);
  EXPECT_EQ(fd->linkage_keys[7], fd->functor_dom);
  for (std::size_t i = 0; i < atoms.size(); i++)
    EXPECT_GT(atom_record(atoms[i])->refcount, before[i]) << atom_name(atoms[i]);

  const fd_global_fn mn = fd_global_function(&e, t(term("minimum(_, _)")));
  EXPECT_NE(mn, nullptr);
  EXPECT_EQ(mn, fd_global_function(&e, t(term("maximum(_, _)"))));
  EXPECT_NE(mn, fd_global_function(&e, t(term("geost(_, _, _, _)"))));
  EXPECT_EQ(fd_global_function(&e, t(term("minimum(_, _, _)"))), nullptr);
  // Every row has its native function by now: geost's is its own.
  EXPECT_EQ(fd_global_function(&e, t(term("geost(_, _, _, _)"))), &prolog_fd_geost_vrenv_multi_vr);

  fd_deinitialize_vrenv_multi_vr(&e);
  EXPECT_EQ(e.stash, nullptr);
  for (std::size_t i = 0; i < atoms.size(); i++)
    EXPECT_EQ(atom_record(atoms[i])->refcount, before[i]) << atom_name(atoms[i]);
}

} // namespace

} // namespace propagation_test
