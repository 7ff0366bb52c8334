// Decompiling compiled code ('$decompile_predicate'/3 of the runtime
// library): every clause of the test corpus, compiled by the production
// loader, comes back as the clause it was compiled from (up to variable
// names, in the form the compiler normalises it to).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

struct Decompile : RuntimeFixture {
  mod_def *user() { return find_module(atom("user"), 1); }

  // Runs goal text once in user; its load errors are failures.
  bool goal(const std::string &text)
  {
    std::vector<std::string> errors;
    consult_text(w, (":- initialization((" + text + ")).").c_str(), user(), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << text << ": " << e;
    return errors.empty();
  }

  void load_file(const std::string &path)
  {
    std::vector<std::string> errors;
    consult_file(w, path.c_str(), user(), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << path << ": " << e;
  }
};

std::vector<std::string> programs(const std::string &dir)
{
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pl")
      out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Decompile, EveryClauseOfTheCorpusRoundTrips)
{
  const std::string fixtures = TRELIX_UNIT_FIXTURES;
  std::vector<std::string> files = programs(fixtures + "/../../prolog");
  for (const std::string &f : programs(fixtures + "/../../bench/programs"))
    files.push_back(f);
  ASSERT_GT(files.size(), 50u);
  // Operators some of the files take from the library.
  std::vector<std::string> errors;
  consult_text(w, ":- use_module(library(clpfd)).", user(), &errors);
  load_file(fixtures + "/decompile_corpus.pl");
  const std::string tmp = ::testing::TempDir();
  for (size_t i = 0; i < files.size(); i++) {
    const std::string m = "dc_corpus_" + std::to_string(i);
    const std::string copy = tmp + "/" + m + ".pl";
    ASSERT_TRUE(goal("dc_prepare('" + files[i] + "', " + m + ", '" + copy + "')")) << files[i];
    load_file(copy);
    EXPECT_TRUE(goal("dc_check(" + m + ", _)")) << files[i];
    std::filesystem::remove(copy);
  }
  EXPECT_TRUE(goal("dc_summary(N), N > 3000"));
}

} // namespace
