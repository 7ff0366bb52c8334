// Walks over the stacks that grow with the depth of a recursion, counted,
// not timed.
//
// The heap collector's walks down environment chains: a collection enters
// each environment a bounded number of times, however many choicepoints
// share its chain.  Each case recurses to a depth through a control
// construct that leaves a choicepoint per level over environments with few
// or no live words (catch/3 and call_cleanup/2 after their goal, if-then-else,
// a disjunction, a rethrow at every level) and collects at the deepest
// point; the environments the collection entered (gc_walk_steps) must grow
// with the depth, not with its square.  Counted, not timed: the walks that
// went to the bottom of the stack from every catch/3 choicepoint entered
// some 4 million environments at the depth below, the linear ones some 9
// a level.
//
// The clean-ups that one cut leaves due (nested call_cleanup/2 whose goals
// all left choicepoints): each is found by reading the trail from its top
// down to the next.  Reading the whole segment for each read some 4
// million words at the depth below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gc.h"
#include "runtime_fixture.h"
#include "stack_growth.h"

namespace stack_walks_test {

namespace {

struct StackWalks : RuntimeFixture {
  void consult(const std::string &text)
  {
    std::vector<std::string> errors;
    consult_text(w, text.c_str(), find_module(atom("user"), 1), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << "consult: " << e;
  }
};

constexpr int DEPTH = 2000;
constexpr std::int64_t STEPS_PER_LEVEL = 40;

struct nest {
  const char *name;
  const char *clauses; /* P/1 recursing to P(0), which collects */
  const char *goal;
};

const nest nests[] = {
    {"catch", "catch_r(N) :- N1 is N - 1, catch(catch_r(N1), _, true).", "catch_r(D)"},
    {"call_cleanup", "cleanup_r(N) :- N1 is N - 1, call_cleanup(cleanup_r(N1), true).", "cleanup_r(D)"},
    {"if-then-else", "ite_r(N) :- N1 is N - 1, ( ite_r(N1) -> true ; true ).", "ite_r(D)"},
    {"soft cut", "soft_r(N) :- N1 is N - 1, ( soft_r(N1) *-> true ; true ).", "soft_r(D)"},
    {"disjunction", "or_r(N) :- N1 is N - 1, ( call(or_r(N1)) ; true ).", "or_r(D)"},
    {"rethrow", "throw_r(N) :- N1 is N - 1, catch(throw_r(N1), B, throw(B)).", "catch(throw_r(D), leaf, true)"},
};

TEST_F(StackWalks, EachEnvironmentIsEnteredAFewTimesPerCollection)
{
  for (const nest &n : nests) {
    SCOPED_TRACE(n.name);
    std::string clauses = n.clauses;
    const std::string name = clauses.substr(0, clauses.find('('));
    /* The leaf first: r(0) must not reach the recursive clause. */
    consult(name + "(0) :- !, garbage_collect" + (name == "throw_r" ? ", throw(leaf)" : "") + ".\n" + clauses + "\n");
    std::string goal = n.goal;
    goal.replace(goal.find('D'), 1, std::to_string(DEPTH));
    const std::int64_t collections = eglobal->stats.gc_count, steps = gc_walk_steps;
    ASSERT_EQ(run(goal), 1);
    EXPECT_GT(eglobal->stats.gc_count, collections) << "no collection ran";
    const std::int64_t walked = gc_walk_steps - steps;
    EXPECT_LE(walked, STEPS_PER_LEVEL * DEPTH) << walked << " environments entered at depth " << DEPTH;
  }
}

TEST_F(StackWalks, EachDueCleanupCostsTheTrailAboveIt)
{
  consult("cut_r(0) :- !, ( true ; true ).\n"
          "cut_r(N) :- N1 is N - 1, call_cleanup(cut_r(N1), (bb_get(ran, K), K1 is K + 1, bb_put(ran, K1))).\n"
          "cut_top(D, K) :- bb_put(ran, 0), cut_r(D), !, bb_get(ran, K).\n");
  const std::int64_t reads = cleanup_trail_reads;
  ASSERT_EQ(run("(cut_top(" + std::to_string(DEPTH) + ", K), K =:= " + std::to_string(DEPTH) + ")"), 1)
      << "every clean-up runs once";
  const std::int64_t read = cleanup_trail_reads - reads;
  EXPECT_LE(read, STEPS_PER_LEVEL * DEPTH) << read << " trail words read for " << DEPTH << " clean-ups";
}

} // namespace

} // namespace stack_walks_test
