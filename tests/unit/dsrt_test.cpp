// The development system's support: the options record and its checks,
// the once-only option built-ins, the listing of the built-in table, and
// running goal texts (call_string, setup_dsrt's goals).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dsrt.h"
#include "runtime_fixture.h"
#include "vostrel/vrio.h"

namespace dsrt_test {

namespace {

struct DevSystem : RuntimeFixture {
  init_ds_arg rec{};

  void SetUp() override
  {
    RuntimeFixture::SetUp();
    rec.sz = static_cast<int>(sizeof(init_ds_arg));
  }
  void TearDown() override { RuntimeFixture::TearDown(); }

  // Runs a conjunction as one initialization goal.
  int run(const std::string &goal_text) { return RuntimeFixture::run("(" + goal_text + ")"); }

  // 1 when prolog:Name/Arity is a defined predicate.
  bool defined(const char *name, int arity)
  {
    definition *d = insert_definition(eglobal->prolog_module, atom(name), arity, 0);
    return d != nullptr && predtyp(d) != ENTER_UNDEFINED;
  }
};

TEST_F(DevSystem, RecordOfWrongSizeIsRefusedAndInstallsNothing)
{
  for (int size : {36, 0, 44}) {
    rec.sz = size;
    EXPECT_EQ(vr_init_ds(&rec), DS_BAD_RECORD) << "size " << size;
    EXPECT_FALSE(defined("$flag_file", 1)) << "size " << size;
    EXPECT_FALSE(defined("$dump_ds_pred_table", 0));
    EXPECT_EQ(ds_initialized(), 0);
  }
  // No record counts as an empty one of the right size.
  EXPECT_EQ(vr_init_ds(nullptr), 0);
  EXPECT_TRUE(defined("$flag_file", 1));
  EXPECT_EQ(ds_initialized(), 1);
}

TEST_F(DevSystem, TableHasItsRowsInOrderAndEveryOneIsInstalled)
{
  ASSERT_EQ(vr_init_ds(nullptr), 0);
  int n = 0;
  for (const ds_pred_row *r = ds_pred_table; r->name != nullptr; ++r, ++n) {
    EXPECT_NE(r->function, nullptr) << r->name;
    definition *d = insert_definition(eglobal->prolog_module, atom(r->name), r->arity, 0);
    ASSERT_NE(d, nullptr) << r->name;
    EXPECT_EQ(predtyp(d), static_cast<unsigned>(ENTER_C)) << r->name;
    EXPECT_EQ(d->proc.code.cinfo, r->function) << r->name;
  }
  EXPECT_EQ(n, 35);
  EXPECT_STREQ(ds_pred_table[0].name, "$reset_ctrlc_pending");
  EXPECT_STREQ(ds_pred_table[18].name, "$spypoint");
  EXPECT_STREQ(ds_pred_table[30].name, "$VR_MAIN_PREFIX");
  EXPECT_STREQ(ds_pred_table[34].name, "$dump_ds_pred_table");
}

// Each text is handed out once, whatever the outcome of the first call;
// the built-ins keep the launcher's texts to themselves (they are copies).
TEST_F(DevSystem, OptionTextsAreHandedOutOnce)
{
  char flag_file[] = "flags.pl";
  rec.flag_file_ienc = flag_file;
  rec.restore_file_ienc = "saved.sav";
  rec.patch_file_ienc = "patch.pl";
  rec.flag_goal_ienc = "go(X, [1,2])";
  rec.flag_tessik_ienc = "attach(here)";
  ASSERT_EQ(vr_init_ds(&rec), 0);
  flag_file[0] = 'X';  // the runtime keeps its own copy
  EXPECT_EQ(run("prolog:'$flag_file'(F), F == 'flags.pl'"), 1);
  EXPECT_EQ(run("\\+ prolog:'$flag_file'(_)"), 1);
  // A first call that fails to unify still uses the text up.
  EXPECT_EQ(run("\\+ prolog:'$restore_file'(other)"), 1);
  EXPECT_EQ(run("\\+ prolog:'$restore_file'(_)"), 1);
  EXPECT_EQ(run("prolog:'$patch_file'('patch.pl')"), 1);
  EXPECT_EQ(run("\\+ prolog:'$patch_file'(_)"), 1);
  EXPECT_EQ(run("prolog:'$flag_goal'(G), G = go(Y, L), var(Y), L == [1,2]"), 1);
  EXPECT_EQ(run("\\+ prolog:'$flag_goal'(_)"), 1);
  EXPECT_EQ(run("prolog:'$flag_tessik'(attach(here))"), 1);
  EXPECT_EQ(run("\\+ prolog:'$flag_tessik'(_)"), 1);
}

TEST_F(DevSystem, AbsentTextsAndOptions)
{
  rec.nologo = 1;
  ASSERT_EQ(vr_init_ds(&rec), 0);
  for (const char *goal : {"\\+ prolog:'$flag_file'(_)", "\\+ prolog:'$restore_file'(_)",
                           "\\+ prolog:'$patch_file'(_)", "\\+ prolog:'$flag_goal'(_)",
                           "\\+ prolog:'$flag_tessik'(_)", "prolog:'$command_option'(nologo)",
                           "\\+ prolog:'$command_option'(noinfo)", "\\+ prolog:'$command_option'(other)",
                           "\\+ prolog:'$command_option'(_)", "prolog:'$reset_ctrlc_pending'",
                           "prolog:'$VR_MAIN_PREFIX'(vr_main_VRENV_)"})
    EXPECT_EQ(run(goal), 1) << goal;
}

TEST_F(DevSystem, FlagGoalSyntaxErrorRaisesTheReadersException)
{
  rec.flag_goal_ienc = "foo(";
  ASSERT_EQ(vr_init_ds(&rec), 0);
  EXPECT_EQ(run("catch(prolog:'$flag_goal'(_), error(syntax_error(_), _), true)"), 1);
  // Used up by the failed read as well.
  EXPECT_EQ(run("\\+ prolog:'$flag_goal'(_)"), 1);
}

// The initialisation file: the first readable regular file of the two
// names in the home directory, once, and never with fast_start.
TEST_F(DevSystem, InitFileIsFoundOnceInTheHomeDirectory)
{
  char dir_template[] = "/tmp/dsrt_home_XXXXXX";
  const char *dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string home(dir);
  // The runtime's HOME is its system property.
  char *old_home = vrio_get_system_property_allocate("HOME");
  const std::string saved = old_home != nullptr ? old_home : "";
  vrio_free(old_home);
  vrio_set_system_property("HOME", dir);
  const std::string second = home + "/vostrel.ini";
  std::ofstream(second) << "% init\n";
  // A directory under the first name is not a regular file: skipped.
  ASSERT_EQ(mkdir((home + "/.vostrelrc").c_str(), 0700), 0);
  ASSERT_EQ(vr_init_ds(&rec), 0);
  EXPECT_EQ(run("prolog:'$init_file'(F), F == '" + second + "'"), 1);
  EXPECT_EQ(run("\\+ prolog:'$init_file'(_)"), 1);  // fast_start is set now
  rmdir((home + "/.vostrelrc").c_str());
  unlink(second.c_str());
  // fast_start from the launcher: never looked for.
  rec.fast_start = 1;
  std::ofstream(home + "/.vostrelrc") << "% init\n";
  ASSERT_EQ(vr_init_ds(&rec), 0);
  EXPECT_EQ(run("\\+ prolog:'$init_file'(_)"), 1);
  unlink((home + "/.vostrelrc").c_str());
  rmdir(dir);
  vrio_set_system_property("HOME", saved.c_str());
}

TEST_F(DevSystem, DumpListsEveryRowAsAClauseHead)
{
  ASSERT_EQ(vr_init_ds(nullptr), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run("prolog:'$dump_ds_pred_table'"), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 70u) << out;
  EXPECT_EQ(lines[0], "% prolog:('$reset_ctrlc_pending')/0,");
  EXPECT_EQ(lines[1], "prolog:'$reset_ctrlc_pending'");
  EXPECT_EQ(lines[2], "% prolog:('$debugger_global')/2,");
  EXPECT_EQ(lines[3], "prolog:'$debugger_global'(_,_)");
  EXPECT_EQ(lines[37], "prolog:'$spypoint'(_,_,_,_)");
  EXPECT_EQ(lines[63], "prolog:'$get_counters'(_,_,_,_,_,_)");
  // The last row has no separating comma.
  EXPECT_EQ(lines[68], "% prolog:('$dump_ds_pred_table')/0");
  EXPECT_EQ(lines[69], "prolog:'$dump_ds_pred_table'");
}

TEST_F(DevSystem, CallStringResults)
{
  ASSERT_EQ(vr_init_ds(nullptr), 0);
  struct {
    const char *text;
    int want;
  } cases[] = {
      {"true.", 0},
      {"prolog:(X = 1, X == 1).", 0},
      {"fail.", DS_QUERY_FAILED},
      {"throw(oops).", DS_QUERY_RAISED},
      {"nosuch_predicate_here.", DS_QUERY_RAISED},
      {"foo(.", DS_GOAL_FAILED},
  };
  for (const auto &c : cases)
    EXPECT_EQ(call_string(c.text, nullptr), c.want) << c.text;
}

// Without the debugger's predicates the set-up goals cannot run: the
// support is installed, and the failure is reported as such.
TEST_F(DevSystem, SetupReportsAFailingGoal)
{
  rec.sz = 36;
  EXPECT_EQ(setup_dsrt(&rec, 0), DS_BAD_RECORD);
  EXPECT_EQ(setup_dsrt(nullptr, DSRT_NO_GOALS), 0);
  EXPECT_TRUE(defined("$dump_ds_pred_table", 0));
  if (!defined("reset_debugger", 1)) {
    EXPECT_EQ(setup_dsrt(nullptr, 0), DS_GOAL_FAILED);
  }
}

} // namespace

} // namespace dsrt_test
