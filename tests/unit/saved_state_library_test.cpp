// Names below the library directory in saved states: the writer stores an
// atom that begins with the library directory relative to it (reloc 1),
// else one that begins with the state's own directory relative to that
// (reloc 2), else whole (reloc 3); the reader puts its own library
// directory in front again, so such names follow the installation when a
// state is restored by a system installed elsewhere.  The installation is
// chosen by pointing the boot directory (the library's sibling "bin/") at
// a scratch tree; the state lies in the installation directory, so a name
// in the library matches both prefixes and the library must win.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../state/state_common.h"
#include "compiler.h"
#include "memman.h"
#include "runtime_fixture.h"
#include "saved_state.h"
#include "scratch_dir.h"

namespace saved_state_library_test {

namespace {

struct SavedStateLibrary : RuntimeFixture {
  scratch_dir scratch;
  char *saved_boot = nullptr;
  std::string boot; // the boot directory this test points start-up's at

  void SetUp() override
  {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(scratch.make("state_library"));
    saved_boot = eglobal->persistent.boot_path_ienc;
  }
  void TearDown() override
  {
    eglobal->persistent.boot_path_ienc = saved_boot;
    RuntimeFixture::TearDown();
    EXPECT_TRUE(scratch.remove());
  }
  // Installs the system at dir (dir/bin/ is the boot directory).
  void install_at(const std::string &dir)
  {
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::create_directories(dir + "/library");
    boot = dir + "/bin/";
    eglobal->persistent.boot_path_ienc = boot.data();
  }
  // Whether user:lib_name(Text) holds.
  bool lib_name(const std::string &text)
  {
    definition *d = insert_definition(find_module(atom("user"), 1), atom("lib_name"), 1, 0);
    if (d == nullptr)
      return false;
    const TAGGED arg = atom(text.c_str());
    query q;
    const int res = query_open(w, &q, d, &arg);
    query_close(w, &q);
    return res == 1;
  }
};

TEST_F(SavedStateLibrary, NamesInTheLibraryAreStoredRelativeToItAndFollowTheInstallation)
{
  const std::string inst = scratch.path("inst"), moved = scratch.path("moved");
  install_at(inst);
  char *library = saverest_library_path();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(std::string(library), inst + "/library/") << "the installation's library/, directory form";
  VR_free(library);

  // Name, then what the writer must store: reloc and text.
  struct Case {
    std::string name;
    std::uint32_t reloc;
    std::string stored;
    std::string restored; // in the moved installation, the state left where it was
  } cases[] = {
      {inst + "/library/clpfd.pl", SR_RELOC_LIBRARY, "clpfd.pl", moved + "/library/clpfd.pl"},
      {inst + "/library/sub/x y.pl", SR_RELOC_LIBRARY, "sub/x y.pl", moved + "/library/sub/x y.pl"},
      // The library directory itself: an empty rest, one zero byte.
      {inst + "/library/", SR_RELOC_LIBRARY, "", moved + "/library/"},
      // Shorter than the library directory, or only a prefix of its last
      // name: the state's directory.
      {inst + "/library", SR_RELOC_DIR, "library", inst + "/library"},
      {inst + "/libraryX/a.pl", SR_RELOC_DIR, "libraryX/a.pl", inst + "/libraryX/a.pl"},
      {inst + "/app.pl", SR_RELOC_DIR, "app.pl", inst + "/app.pl"},
      {"/elsewhere" + inst + "/library/a.pl", SR_RELOC_WHOLE, "/elsewhere" + inst + "/library/a.pl",
       "/elsewhere" + inst + "/library/a.pl"},
  };
  std::string program = ":- dynamic lib_name/1.\n";
  for (const Case &c : cases)
    program += "lib_name('" + c.name + "').\n";
  std::vector<std::string> errors;
  consult_text(w, program.c_str(), find_module(atom("user"), 1), &errors);
  ASSERT_TRUE(errors.empty()) << errors.front();
  for (const Case &c : cases)
    ASSERT_TRUE(lib_name(c.name)) << c.name;

  const std::string state = inst + "/t.sav";
  std::string ball;
  ASSERT_EQ(state_test::call_prolog(w, "$save", {atom(state.c_str()), MakeSmall_checked(0), atom("save")}, &ball), 1)
      << ball;

  // The atom records as written: (reloc, stored text, size field).
  const state_test::bytes file = state_test::read_file(state);
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> stored;
  for (const state_test::record &r : state_test::records_of(file))
    if (r.tag == sr_rel_atom && r.at + 28 < file.size())
      stored[{r.body[2], std::string(reinterpret_cast<const char *>(file.data() + r.at + 28))}] = r.body[1];
  for (const Case &c : cases) {
    const auto it = stored.find({c.reloc, c.stored});
    ASSERT_NE(it, stored.end()) << c.name << ": no reloc " << c.reloc << " record of \"" << c.stored << "\"";
    EXPECT_EQ(it->second, c.stored.size() + 1) << c.name;
  }
  EXPECT_EQ(stored.count({SR_RELOC_WHOLE, inst + "/library/clpfd.pl"}), 0u);
  EXPECT_EQ(stored.count({SR_RELOC_DIR, "library/clpfd.pl"}), 0u);

  // Restored by a system installed elsewhere, with the state where it was:
  // the library's names move with the installation, the others do not.
  install_at(moved);
  ASSERT_EQ(state_test::call_prolog(w, "$restore", {atom(state.c_str()), atom("restore")}, &ball), 1) << ball;
  for (const Case &c : cases) {
    EXPECT_TRUE(lib_name(c.restored)) << c.name << " should come back as " << c.restored;
    if (c.restored != c.name) {
      EXPECT_FALSE(lib_name(c.name)) << c.name;
    }
  }
}

// Without a boot directory there is no library directory: nothing is
// stored relative to it, and a state that holds such a name is refused
// with an error that says why, not read with the name cut short.
TEST_F(SavedStateLibrary, WithoutALibraryDirectoryNothingIsRelativeToIt)
{
  const std::string inst = scratch.path("inst");
  install_at(inst);
  std::vector<std::string> errors;
  consult_text(w, (":- dynamic lib_name/1.\nlib_name('" + inst + "/library/clpfd.pl').\n").c_str(),
               find_module(atom("user"), 1), &errors);
  ASSERT_TRUE(errors.empty());
  const std::string state = scratch.path("t.sav");
  std::string ball;
  ASSERT_EQ(state_test::call_prolog(w, "$save", {atom(state.c_str()), MakeSmall_checked(0), atom("save")}, &ball), 1)
      << ball;

  eglobal->persistent.boot_path_ienc = nullptr;
  EXPECT_EQ(saverest_library_path(), nullptr);
  const std::string whole = scratch.path("whole.sav");
  ASSERT_EQ(state_test::call_prolog(w, "$save", {atom(whole.c_str()), MakeSmall_checked(0), atom("save")}, &ball), 1)
      << ball;
  const state_test::bytes file = state_test::read_file(whole);
  // The name lies below the state's directory too: stored relative to that.
  bool found = false;
  for (const state_test::record &r : state_test::records_of(file)) {
    if (r.tag != sr_rel_atom || r.at + 28 >= file.size())
      continue;
    const char *text = reinterpret_cast<const char *>(file.data() + r.at + 28);
    EXPECT_NE(r.body[2], SR_RELOC_LIBRARY) << text;
    if (r.body[2] == SR_RELOC_DIR && std::string(text) == "inst/library/clpfd.pl")
      found = true;
  }
  EXPECT_TRUE(found);

  ASSERT_EQ(state_test::call_prolog(w, "$restore", {atom(state.c_str()), atom("restore")}, &ball), -1);
  EXPECT_NE(ball.find("library directory"), std::string::npos) << ball;
  // The state written without one reads back whole.
  ASSERT_EQ(state_test::call_prolog(w, "$restore", {atom(whole.c_str()), atom("restore")}, &ball), 1) << ball;
  EXPECT_TRUE(lib_name(inst + "/library/clpfd.pl"));
}

} // namespace

} // namespace saved_state_library_test
