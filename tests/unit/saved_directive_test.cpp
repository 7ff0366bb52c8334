// A save made by a directive.  A directive runs as the one clause of
// '$run_goal'/0 of its module (run_goal_once), which is still defined
// while it saves; the state must not carry that clause.  The runtime's own
// state once did (the build saves it from a directive), and a program's
// call of user:'$run_goal' then wrote the whole running system over the
// runtime's state file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../state/state_common.h"
#include "compiler.h"
#include "runtime_fixture.h"
#include "scratch_dir.h"

namespace saved_directive_test {

namespace {

struct SavedDirective : RuntimeFixture {
  scratch_dir scratch;

  void SetUp() override
  {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(scratch.make("saved_directive"));
  }
  void TearDown() override
  {
    scratch.remove();
    RuntimeFixture::TearDown();
  }
};

TEST_F(SavedDirective, TheSavingDirectiveIsNotInTheState)
{
  const std::string state = scratch.dir + "/directive.sav";
  std::vector<std::string> errors;
  consult_text(w, (":- prolog:'$save'('" + state + "', 0, saved_directive).").c_str(),
               find_module(atom("user"), 1), &errors);
  ASSERT_TRUE(errors.empty()) << errors[0];
  std::string ball;
  ASSERT_EQ(state_test::call_prolog(w, "$restore", {atom(state.c_str()), atom("restore")}, &ball), 1) << ball;
  std::filesystem::remove(state);

  /* Called after the restore, '$run_goal' has nothing to run again. */
  definition *d = insert_definition(find_module(atom("user"), 1), atom("$run_goal"), 0, 0);
  ASSERT_NE(d, nullptr);
  query q;
  const int res = query_open(w, &q, d, nullptr);
  query_close(w, &q);
  if (res < 0)
    erase_stored_exception();
  EXPECT_NE(res, 1) << "the restored state ran its saving directive again";
  EXPECT_FALSE(std::filesystem::exists(state)) << "the directive wrote the state again";
}

} // namespace

} // namespace saved_directive_test
