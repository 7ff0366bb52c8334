// The checks fire: in a build whose INVARIANT checks are on (the sanitizer
// build, any build made with TRELIX_CHECKS) a broken invariant of the
// kernel's own code reaches invariant_failed, which names the condition and
// stops the program.  Where the checks are compiled out these cases are
// skipped; that the release build still runs with them out is what every
// other test shows.  The ENSURE checks, kept in every build, fire in every
// build (EnsureDeath).
#include <gtest/gtest.h>

#include <cstring>

#include "atoms.h"
#include "datadefs.h"
#include "death_tests.h"
#include "invariants.h"
#include "memman.h"
#include "runtime_fixture.h"
#include "worker.h"

namespace invariants_test {

namespace {

// A started atom table and a worker without stacks, as the atom
// collector's own tests use; each case breaks the table by hand, as a
// faulty caller would, and collects.
struct InvariantDeath : ::testing::Test {
  worker w{};

  void SetUp() override
  {
    if (!invariant_checking)
      GTEST_SKIP() << "this build compiles its checks out";
    use_fresh_process_death_tests();
    ASSERT_EQ(memman_init(), 0);
    ASSERT_EQ(init_atoms_once(), 1);
  }
  void TearDown() override
  {
    if (!invariant_checking)
      return;
    deinit_atoms();
    memman_deinit();
  }
};

TEST_F(InvariantDeath, AMarkLeftOnAnAtomStopsTheNextAtomCollection)
{
  const TAGGED t = init_atom_check("left_marked", 0);
  ASSERT_NE(t, 0u);
  EXPECT_DEATH(
      {
        atom_record(t)->marked = 1;
        prolog_garbage_collect_atoms(&w);
      },
      "invariant broken: a->marked == 0");
}

TEST_F(InvariantDeath, AnAtomCountThatDisagreesWithTheTableStopsTheCollection)
{
  EXPECT_DEATH(
      {
        eglobal->atom_count++;
        prolog_garbage_collect_atoms(&w);
      },
      "atom_gc\\.cpp:[0-9]+: invariant broken: live == eglobal->atom_count");
}

// An arithmetic escape turns its own choicepoint, the newest when
// evaluate/4 has given its value, into one that proceeds.  An evaluate/4
// that left a choicepoint of its own (here one put in its place, as a
// fault in the library would) must stop the program rather than have
// that choicepoint rewritten.
struct EnsureDeath : RuntimeFixture {
  void SetUp() override
  {
    use_fresh_process_death_tests();
    RuntimeFixture::SetUp();
  }
};

TEST_F(EnsureDeath, AnEscapeWhoseChoicepointIsNotNewestStops)
{
  ASSERT_EQ(run("true"), 1);
  EXPECT_DEATH(
      {
        std::vector<std::string> errors;
        consult_text(w, "evaluate(_, V, _, _) :- ( V = 1 ; V = 2 ).", find_module(atom("prolog"), 0), &errors);
        consult_text(w, "bump(X, Y) :- Y is X + 1.\n:- initialization(bump(a, _)).", find_module(atom("user"), 1),
                     &errors);
      },
      "invariant broken: node_alt\\(b\\) == escape_alt");
}

} // namespace

} // namespace invariants_test
