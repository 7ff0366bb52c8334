// The debugger's native built-ins called directly: the process-wide
// debugger words, the auxiliary variables, the per-port decisions, skips,
// breakpointing switches and spypoints.
#include <gtest/gtest.h>

#include "choice_control.h"
#include "database_fixture.h"
#include "debugger_builtins.h"
#include "fli.h"
#include "initial_atoms.h"
#include "modules.h"
#include "predicates.h"
#include "wamsup.h"

namespace debugger_builtins_test {

namespace {

// The tests call the debugger's native built-ins directly and compare what they return and leave
// behind. Each built-in is run through call, whose result is 1 for success and 0 for failure, and
// outputs come back by binding fresh variables. State passes between calls through the numbered
// auxiliaries, written with put and read with aux, and through the leash mask and the process-wide
// mode. After prolog_sync_debugger the outcome also shows in w->current_debugger_local and in a
// predicate's enter_instr. That state outlives a single call, so a test first sets the words it
// depends on.
struct DebuggerBuiltins : DatabaseFixture {
  // Passes a fresh variable for the built-in to bind and returns what it is bound to. The check is
  // an EXPECT because the fatal ASSERT macros need a function that returns void.
  TAGGED aux(int n)
  {
    TAGGED v = var();
    EXPECT_EQ(call(prolog_get_aux, {MakeSmall_checked(n), v}), 1);
    return deref(v);
  }
  // A failed ASSERT here returns from put alone; the calling test records the failure and goes on.
  void put(int n, TAGGED v) { ASSERT_EQ(call(prolog_put_aux, {MakeSmall_checked(n), v}), 1); }
  // Builds an invst/9 term with its number, 1, goal g and module user filled in; the last five
  // arguments stay distinct unbound variables.
  TAGGED invst(int no)
  {
    TAGGED a[9];
    for (TAGGED &x : a)
      x = var();
    // This is the number that a skip target in auxiliary 0 is compared with.
    a[0] = MakeSmall_checked(no);
    a[1] = MakeSmall_checked(1);
    a[2] = atom("g");
    a[3] = atom("user");
    return structure(atom("invst"), {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
  }
};

TEST_F(DebuggerBuiltins, GlobalWordsUnifyOldThenSet)
{
  // A bound Old that differs fails and changes nothing.
  ASSERT_EQ(call(prolog_leash_mode, {var(), MakeSmall_checked(12)}), 1);
  // The mask is 12, so an Old of 3 does not unify and the new value 31 must not be stored.
  EXPECT_EQ(call(prolog_leash_mode, {MakeSmall_checked(3), MakeSmall_checked(31)}), 0);
  TAGGED old = var();
  // Writing 12 again makes this a plain read: Old receives the current mask and the mask stays as
  // it was.
  ASSERT_EQ(call(prolog_leash_mode, {old, MakeSmall_checked(12)}), 1);
  EXPECT_EQ(deref(old), MakeSmall_checked(12)) << "a failed exchange must leave the mask";
  ASSERT_EQ(call(prolog_debugger_global, {var(), atom("trace")}), 1);
  EXPECT_EQ(call(prolog_debugger_global, {atom("off"), atom("off")}), 0);
  // Succeeds only if the mode is still trace, which shows that the failed exchange above did not
  // store off.
  EXPECT_EQ(call(prolog_debugger_global, {atom("trace"), atom("off")}), 1);
  // The break level adds the increment.
  TAGGED b0 = var();
  // Old is the level before the addition. From level 0, b0 would be 0 and the level 2; the next
  // call then gives b1 = 2 and its -2 takes the level back to 0.
  ASSERT_EQ(call(prolog_breaklevel, {b0, MakeSmall_checked(2)}), 1);
  TAGGED b1 = var();
  ASSERT_EQ(call(prolog_breaklevel, {b1, MakeSmall_checked(-2)}), 1);
  EXPECT_EQ(GetSmall(deref(b1)), GetSmall(deref(b0)) + 2);
}

// The interface's action 1 (a suspend request, say) enters the debugger's
// trap: the process-wide mode and the worker's own both become trace.  Any
// other action is refused with the interface's error number.
TEST_F(DebuggerBuiltins, InterfaceActionOneTraps)
{
  // Starts from a known state, so that the trace found later in auxiliary 0 can only come from the
  // action.
  for (int n : {1024, 1025, 6, 7, 0})
    put(n, atom("off"));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  ASSERT_EQ(call(prolog_debugger_global, {var(), atom("off")}), 1);
  EXPECT_EQ(vr_action(1), 1);
  // The exchange both checks for trace and stores off, which the check after action 2 relies on.
  EXPECT_EQ(call(prolog_debugger_global, {atom("trace"), atom("off")}), 1) << "the mode must be trace after action 1";
  EXPECT_EQ(aux(0), atom("trace")) << "the worker's debugger word must be trace after action 1";
  EXPECT_EQ(w->current_debugger_local, 1) << "breakpoints must be on after action 1";
  // The worker's state follows auxiliary 0 only at a sync, so both steps are needed to get back to
  // state 4 before action 2 is tried.
  put(0, atom("off"));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(vr_action(2), 0);
  EXPECT_EQ(VR_get_errno(), VR_ERR_INVALID_ACTION);
  EXPECT_EQ(call(prolog_debugger_global, {atom("off"), atom("off")}), 1) << "action 2 must change nothing";
  EXPECT_EQ(w->current_debugger_local, 4);
}

TEST_F(DebuggerBuiltins, AuxiliariesHoldConstantsAndFreshCopies)
{
  // Baseline for the leak check below. It is taken before the compound goes into auxiliary 3, so
  // the count must return to this value once a constant replaces that term.
  std::size_t before = eglobal->mm.mm_bins[MM_BIN_INSTANCE];
  TAGGED x = var();
  put(3, structure(atom("f"), {x}));
  TAGGED t1 = aux(3), t2 = aux(3);
  ASSERT_TRUE(IsStructure(t1));
  // Word 0 of a structure is its functor and the arguments start at word 1.
  EXPECT_EQ(TagToSTR(t1)[0], MakeFunctor(atom("f"), 1));
  TAGGED a1 = deref(TagToSTR(t1)[1]);
  EXPECT_TRUE(IsVar(a1));
  EXPECT_NE(a1, deref(x)) << "a read gives a copy, not the stored variable";
  EXPECT_NE(a1, deref(TagToSTR(t2)[1])) << "each read gives a fresh copy";
  // A global slot; replacing a stored term by a constant frees the copy.
  put(1030, atom("on"));
  EXPECT_EQ(aux(1030), atom("on"));
  put(3, atom("call"));
  EXPECT_EQ(aux(3), atom("call"));
  EXPECT_EQ(eglobal->mm.mm_bins[MM_BIN_INSTANCE], before) << "the previous copy must be freed";
  // get_aux unifies generally.
  put(4, structure(atom("g"), {atom("a")}));
  // The output argument may be partly filled in: g(_) unifies with the stored g(a), while g(b)
  // does not and the call fails.
  EXPECT_EQ(call(prolog_get_aux, {MakeSmall_checked(4), structure(atom("g"), {var()})}), 1);
  EXPECT_EQ(call(prolog_get_aux, {MakeSmall_checked(4), structure(atom("g"), {atom("b")})}), 0);
  put(4, atom("off"));
}

TEST_F(DebuggerBuiltins, PortDecisionsFollowModeAndLeash)
{
  // With auxiliary 7 on, the result would be off for the call port whatever the mode, as the end
  // of this test shows.
  put(7, atom("off"));
  // The leash is a mask with a bit for each port: 8 for call, 4 for nondet, 2 for redo, 1 for
  // fail. So 30, which is 31 without bit 1, lets a fail port print and then proceed. The last
  // three rows use the full mask 31 and still do not ask, because the mode is not trace.
  struct {
    const char *mode;
    int leash;
    const char *port;
    const char *result, *print, *command;
  } cases[] = {
      {"trace", 31, "call", "debug", "print", "ask"},
      {"trace", 8, "call", "debug", "print", "ask"},
      {"trace", 8, "det", "debug", "print", "proceed"},
      {"trace", 4, "nondet", "debug", "print", "ask"},
      {"trace", 2, "redo", "debug", "print", "ask"},
      {"trace", 1, "fail", "debug", "print", "ask"},
      {"trace", 30, "fail", "debug", "print", "proceed"},
      {"debug", 31, "call", "debug", "silent", "proceed"},
      {"zip", 31, "call", "debug", "silent", "flit"},
      {"off", 31, "call", "off", "silent", "flit"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.port);
    put(0, atom(c.mode));
    ASSERT_EQ(call(prolog_leash_mode, {var(), MakeSmall_checked(c.leash)}), 1);
    // A fresh variable for each row, as one still bound to the previous result would have to match
    // the new one.
    TAGGED mode = var();
    // The decision comes back in three places: the last argument says whether to debug, auxiliary
    // 1 whether to print, and auxiliary 2 what to do next.
    ASSERT_EQ(call(prolog_port_debugger_setup, {atom(c.port), atom("g"), mode}), 1);
    EXPECT_EQ(deref(mode), atom(c.result));
    EXPECT_EQ(aux(1), atom(c.print));
    EXPECT_EQ(aux(2), atom(c.command));
  }
  // An exception port is a compound term: leash bit 16.
  put(0, atom("trace"));
  ASSERT_EQ(call(prolog_leash_mode, {var(), MakeSmall_checked(16)}), 1);
  ASSERT_EQ(call(prolog_port_debugger_setup, {structure(atom("exception"), {atom("e")}), atom("g"), var()}), 1);
  EXPECT_EQ(aux(2), atom("ask"));
  // Auxiliary 7 on suppresses debugging.
  put(7, atom("on"));
  TAGGED mode = var();
  // The mode in auxiliary 0 is still trace, so the off result is due to auxiliary 7 alone.
  ASSERT_EQ(call(prolog_port_debugger_setup, {atom("call"), atom("g"), mode}), 1);
  EXPECT_EQ(deref(mode), atom("off"));
  put(7, atom("off"));
  // Interaction is off only for a silent port that does not stop.
  put(1, atom("silent"));
  put(2, atom("proceed"));
  // Between this call and the next only auxiliary 2 changes: silent with proceed unifies with off,
  // silent with ask with on.
  EXPECT_EQ(call(prolog_port_interaction_setup, {atom("off")}), 1);
  put(2, atom("ask"));
  EXPECT_EQ(call(prolog_port_interaction_setup, {atom("on")}), 1);
}

TEST_F(DebuggerBuiltins, SkipEndsAtTheSkippedInvocation)
{
  put(1025, atom("off"));
  put(7, atom("off"));
  // With the full mask, the port that ends the skip must also stop and ask.
  ASSERT_EQ(call(prolog_leash_mode, {var(), MakeSmall_checked(31)}), 1);
  // Waiting for invocation 5: a port of invocation 7 stays silent.
  put(0, MakeSmall_checked(5));
  TAGGED r = var();
  // Invocation 7 lies above the target 5, so it is still inside the skipped call: the result is
  // off, the command flit, and the target stays in auxiliary 0.
  ASSERT_EQ(call(prolog_port_setup, {atom("det"), invst(7), var(), var(), r}), 1);
  EXPECT_EQ(deref(r), atom("off"));
  EXPECT_EQ(aux(2), atom("flit"));
  EXPECT_EQ(aux(0), MakeSmall_checked(5));
  EXPECT_EQ(aux(3), atom("det")) << "the current port is recorded";
  // A port of invocation 4 ends the skip.
  r = var();
  TAGGED g = var();
  // 4 is not above 5, so the skipped call has been left. Auxiliary 0 turns from 5 into trace, and
  // the port is then decided as in trace mode; the third argument receives the goal of the invst
  // term.
  ASSERT_EQ(call(prolog_port_setup, {atom("det"), invst(4), g, var(), r}), 1);
  EXPECT_EQ(aux(0), atom("trace"));
  EXPECT_EQ(deref(r), atom("debug"));
  EXPECT_EQ(deref(g), atom("g"));
  EXPECT_EQ(aux(2), atom("ask"));
  // The call port never ends a skip.
  put(0, MakeSmall_checked(5));
  ASSERT_EQ(call(prolog_port_setup, {atom("call"), invst(4), var(), var(), var()}), 1);
  EXPECT_EQ(aux(0), MakeSmall_checked(5));
  put(6, atom("off"));
  put(0, atom("off"));
}

TEST_F(DebuggerBuiltins, SyncSwitchesBreakpointingOnlyOnChange)
{
  definition *d = insert_definition(module("dbgm"), atom("p"), 1, 1);
  ASSERT_NE(d, nullptr);
  // Gives the predicate its normal entry first, since the test watches that entry change to
  // BREAKPOINT and back.
  update_exports(d, ENTER_COMPACTCODE);
  put(1024, atom("off"));
  put(1025, atom("off"));
  put(6, atom("off"));
  put(7, atom("off"));
  // States 1, 2 and 4 are what the worker should hold after a sync. Of these, 1 alone puts
  // BREAKPOINT into the predicate's entry; 2 and 4 leave the compact-code entry.
  struct {
    const char *mode;
    long state;
  } cases[] = {{"trace", 1}, {"debug", 1}, {"zip", 2}, {"off", 4}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.mode);
    put(0, atom(c.mode));
    ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
    EXPECT_EQ(w->current_debugger_local, c.state);
    EXPECT_EQ(d->proc.enter_instr, c.state == 1 ? BREAKPOINT : ENTER_COMPACTCODE);
  }
  put(0, MakeSmall_checked(-1));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(w->current_debugger_local, 2) << "a non-positive skip target behaves as zip";
  // A positive target such as 3 gives state 4, the same as off.
  put(0, MakeSmall_checked(3));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(w->current_debugger_local, 4);
  // Inside a box breakpoints stay installed but pass through.
  put(0, atom("trace"));
  // With auxiliary 6 on, trace gives state 3 instead of 1.
  put(6, atom("on"));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(w->current_debugger_local, 3);
  EXPECT_EQ(d->proc.enter_instr, BREAKPOINT);
  // Counted after the breakpoints are in. The first sync below changes nothing and the second goes
  // from state 3 to 1, so neither may add to the count.
  int n = debugger_rederive_count();
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  put(6, atom("off"));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(debugger_rederive_count(), n) << "states 3 and 1 both breakpoint: nothing to re-derive";
  // Going from state 1 to 4 takes the breakpoints out, which must cost exactly one re-derivation.
  put(0, atom("off"));
  ASSERT_EQ(call(prolog_sync_debugger, {}), 1);
  EXPECT_EQ(debugger_rederive_count(), n + 1);
  EXPECT_EQ(d->proc.enter_instr, ENTER_COMPACTCODE);
}

TEST_F(DebuggerBuiltins, SpypointSetsAndClearsTheBreakpointEntry)
{
  definition *d = insert_definition(module("dbgs"), atom("q"), 0, 1);
  update_exports(d, ENTER_COMPACTCODE);
  TAGGED old = var();
  // The arguments are the predicate, its module, the old setting and the new one, exchanged as for
  // the global words above.
  ASSERT_EQ(call(prolog_spypoint, {atom("q"), atom("dbgs"), old, atom("on")}), 1);
  EXPECT_EQ(deref(old), atom("off"));
  EXPECT_EQ(d->proc.enter_instr, BREAKPOINT);
  EXPECT_EQ(predtyp(d), static_cast<unsigned>(ENTER_COMPACTCODE)) << "the real kind stays";
  EXPECT_EQ(call(prolog_spypoint, {atom("q"), atom("dbgs"), atom("on"), atom("on")}), 1);
  // Old is on, so off does not match and the call fails. The next call, which expects on, shows
  // that the spypoint was kept.
  EXPECT_EQ(call(prolog_spypoint, {atom("q"), atom("dbgs"), atom("off"), atom("off")}), 0);
  ASSERT_EQ(call(prolog_spypoint, {atom("q"), atom("dbgs"), atom("on"), atom("off")}), 1);
  EXPECT_EQ(d->proc.enter_instr, ENTER_COMPACTCODE);
}

} // namespace

namespace {

TEST_F(DebuggerBuiltins, ChoicepointArgumentsAndCatchFrames)
{
  // The worker's current choicepoint serves both as a plain frame and, once its saved arguments
  // are overwritten below, as a catch frame.
  TAGGED h = choicepoint_handle(w, w->node_);
  TAGGED a = var();
  // Arguments count from 1, so number 1 is term[0].
  ASSERT_EQ(call(prolog_choicepoint_arg, {h, MakeSmall_checked(1), a}), 1);
  EXPECT_EQ(deref(a), w->node_->term[0]);
  EXPECT_EQ(call(prolog_choicepoint_arg, {h, MakeSmall_checked(1), atom("bound")}), 0) << "Arg must be unbound";
  // Not a catch frame, no handle at all, or a dead handle: invalid.
  EXPECT_EQ(call(prolog_invalid_choicepoint, {h}), 1);
  EXPECT_EQ(call(prolog_invalid_choicepoint, {var()}), 1);
  // A catch frame: hook in the second saved argument, first not [].
  w->node_->term[0] = atom("goal");
  w->node_->term[1] = MakeAtom(atom_DDcatch_hook_enum);
  EXPECT_EQ(call(prolog_invalid_choicepoint, {h}), 0);
  w->node_->term[0] = atom_nil;
  EXPECT_EQ(call(prolog_invalid_choicepoint, {h}), 1) << "a frame whose goal is [] has ended";
  // Takes the hook out again, so that the frame no longer looks like a catch frame.
  w->node_->term[1] = atom_nil;
  // A mutable never updated has no previous value.
  TAGGED *m = heap(3);
  // A mutable laid out by hand in three words: functor, current value v0, and 0 in the last word.
  m[0] = functor_Dmutable;
  m[1] = atom("v0");
  m[2] = MakeSmall_checked(0);
  // The first argument is unbound, so the failure cannot come from a value that does not match.
  EXPECT_EQ(call(prolog_prev_mutable, {var(), MakeSTR(m)}), 0);
}

} // namespace

} // namespace debugger_builtins_test
