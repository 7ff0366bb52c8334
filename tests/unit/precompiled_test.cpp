// The precompiled form of a library is taken only while its sources are
// what they were when it was written: the manifest's checks, and the
// digest that lets a restore skip verifying a state the build wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "precompiled.h"

namespace precompiled_test {

namespace {

class Precompiled : public ::testing::Test {
public:
  std::string dir;
  std::string saved_env;
  bool had_env = false;

  void SetUp() override
  {
    char tmpl[] = "/tmp/precompiled_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    if (const char *e = std::getenv("TRELIX_PRECOMPILED_DIR")) {
      had_env = true;
      saved_env = e;
    }
    setenv("TRELIX_PRECOMPILED_DIR", dir.c_str(), 1);
  }

  void TearDown() override
  {
    if (had_env)
      setenv("TRELIX_PRECOMPILED_DIR", saved_env.c_str(), 1);
    else
      unsetenv("TRELIX_PRECOMPILED_DIR");
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  std::string put(const std::string &name, const std::string &text)
  {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Moves the file's modification time by seconds, its bytes unchanged.
  void touch(const std::string &path, int seconds)
  {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timeval tv[2] = {{st.st_atime, 0}, {st.st_mtime + seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
  }

  // A library of two files, its increment and its manifest.
  precompiled_manifest library()
  {
    precompiled_manifest m;
    m.target = put("lib.pl", ":- module(lib, [p/1]).\n:- include(part).\n");
    m.files_read = {m.target, put("part.pl", "p(1).\np(2).\n")};
    m.loads = {{m.target, "lib"}};
    m.ops = {{700, "xfx", "#="}, {200, "xfy", "^"}, {0, "fx", "[]"}};
    put("lib.sav", "an increment");
    EXPECT_TRUE(precompiled_write_manifest(dir, "lib", m));
    return m;
  }
};

TEST_F(Precompiled, UnchangedSourcesTakeTheIncrementWithWhatTheLoadDid)
{
  const precompiled_manifest written = library();
  precompiled_manifest m;
  std::string state;
  ASSERT_TRUE(precompiled_lookup("lib", written.target, &m, &state));
  EXPECT_EQ(state, dir + "/lib.sav");
  EXPECT_EQ(m.files_read, written.files_read);
  EXPECT_EQ(m.loads, written.loads);
  ASSERT_EQ(m.ops.size(), 3u);
  for (std::size_t i = 0; i < m.ops.size(); i++) {
    EXPECT_EQ(m.ops[i].priority, written.ops[i].priority);
    EXPECT_EQ(m.ops[i].type, written.ops[i].type);
    EXPECT_EQ(m.ops[i].name, written.ops[i].name);
  }
  // A file touched (a checkout) but with the same bytes still counts as
  // unchanged: its digest decides.
  touch(written.files_read[1], 5);
  EXPECT_TRUE(precompiled_lookup("lib", written.target, &m, &state));
}

TEST_F(Precompiled, AnyChangedSourceOrMissingPieceFallsBackToTheSources)
{
  precompiled_manifest m;
  std::string state;
  struct Case {
    const char *what;
    void (*change)(Precompiled &, const precompiled_manifest &);
    const char *target; // null: the library's own
  };
  const Case cases[] = {
      {"same size, other bytes",
       [](Precompiled &t, const precompiled_manifest &w) { t.put("part.pl", "p(1).\np(3).\n"); t.touch(w.files_read[1], 5); },
       nullptr},
      {"other size", [](Precompiled &t, const precompiled_manifest &) { t.put("part.pl", "p(1).\n"); }, nullptr},
      {"a source gone",
       [](Precompiled &, const precompiled_manifest &w) { std::remove(w.files_read[1].c_str()); }, nullptr},
      {"no increment", [](Precompiled &t, const precompiled_manifest &) { std::remove((t.dir + "/lib.sav").c_str()); },
       nullptr},
      {"a manifest of another format",
       [](Precompiled &t, const precompiled_manifest &) { t.put("lib.stamp", "trelix-precompiled 0\n"); }, nullptr},
      {"an unknown record",
       [](Precompiled &t, const precompiled_manifest &w) {
         std::ofstream(t.dir + "/lib.stamp", std::ios::app) << "extra\t" << w.target << "\n";
       },
       nullptr},
      {"no precompiled directory", [](Precompiled &, const precompiled_manifest &) { setenv("TRELIX_PRECOMPILED_DIR", "", 1); },
       nullptr},
      {"another file of that name", [](Precompiled &, const precompiled_manifest &) {}, "/elsewhere/lib.pl"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setenv("TRELIX_PRECOMPILED_DIR", dir.c_str(), 1);
    const precompiled_manifest written = library();
    ASSERT_TRUE(precompiled_lookup("lib", written.target, &m, &state));
    c.change(*this, written);
    EXPECT_FALSE(precompiled_lookup("lib", c.target != nullptr ? c.target : written.target, &m, &state));
  }
}

TEST_F(Precompiled, StateDigestTellsAnUnchangedState)
{
  const std::string state = put("s.sav", std::string(10001, 'x'));
  EXPECT_FALSE(state_unchanged(state)); // no digest yet
  ASSERT_TRUE(state_stamp_write(state));
  EXPECT_TRUE(state_unchanged(state));
  touch(state, 3);
  EXPECT_TRUE(state_unchanged(state));
  // One byte changed, the last one of a partial word included.
  for (std::size_t at : {std::size_t{0}, std::size_t{5000}, std::size_t{10000}}) {
    std::string bytes(10001, 'x');
    bytes[at] = 'y';
    put("s.sav", bytes);
    EXPECT_FALSE(state_unchanged(state)) << "byte " << at;
  }
  put("s.sav", std::string(10002, 'x'));
  EXPECT_FALSE(state_unchanged(state));
}

// The digest is the two lanes' plain walk over the file's words (the last
// padded with zeros), whatever the reading's chunks: sizes around the
// reader's 16 KiB chunk, and every count of word pairs past the loop's
// turns of four (1 to 3 left over, in the first chunk and in a later one).
TEST_F(Precompiled, StateDigestIsTheTwoLanesOverTheWords)
{
  for (std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{12}, std::size_t{16383},
                           std::size_t{16384}, std::size_t{16392}, std::size_t{40001}, std::size_t{24},
                           std::size_t{32}, std::size_t{40}, std::size_t{63}, std::size_t{16400},
                           std::size_t{16408}, std::size_t{16413}}) {
    std::string bytes(size, '\0');
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(size);
    for (char &c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 16);
    }
    const std::string state = put("d.sav", bytes);
    ASSERT_TRUE(state_stamp_write(state));
    std::string padded = bytes + std::string((8 - size % 8) % 8, '\0');
    std::uint32_t a = 0x811c9dc5u, b = 0x01000193u;
    for (std::size_t i = 0; i < padded.size(); i += 8) {
      std::uint32_t w[2];
      std::memcpy(w, padded.data() + i, 8);
      a = (a ^ w[0]) * 0x9e3779b1u;
      b = (b ^ w[1]) * 0x85ebca77u;
    }
    a ^= static_cast<std::uint32_t>(size);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%zu %016llx\n", size,
                  static_cast<unsigned long long>((static_cast<std::uint64_t>(a) << 32) | b));
    std::ifstream in(state + ".digest");
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, expected) << "size " << size;
  }
}

} // namespace

} // namespace precompiled_test
