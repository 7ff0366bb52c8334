// The quick-load reader: programs written as quick-load files (by the
// test producer, from the compiler's installed clauses) answer as the
// compiled programs do; damaged files give an error with a message and
// never write outside a clause record, read an unset slot or hand a
// malformed goal to the emulator; a bounded fuzz loop over mutated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "predicates.h"
#include "qload.h"
#include "qload_producer.h"
#include "run_determ.h"
#include "runtime_fixture.h"
#include "scratch_dir.h"
#include "terms.h"

namespace qload_test {

namespace {

std::string rep(const std::string &s, int n)
{
  std::string r;
  for (int k = 0; k < n; k++)
    r += s;
  return r;
}

const char *const program = R"PL(
fact(a). fact(b). fact('hello world'). fact([]). fact("codes").
num(0). num(-7). num(268435455). num(268435456). num(-268435457).
num(123456789012345678901234567890). num(3.25). num(-1.0e300).
pair(X, Y) :- fact(X), num(Y), Y > 1000.
shape(f(a, [1, 2 | T], g(T)), T).
len([], 0).
len([_|T], N) :- len(T, M), N is M + 1.
classify(X, small) :- integer(X), X < 10, !.
classify(X, big) :- integer(X), !.
classify(_, other).
choose(X, Y) :- ( X > 0 -> Y = pos ; X < 0 -> Y = neg ; Y = zero ).
alt(X) :- ( X = 1 ; X = 2 ; X = 3 ).
mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).
notin(X, L) :- \+ mem(X, L).
big(X) :- X =:= 123456789012345678901234567890.
fl(X) :- X =:= 2.5.
rev(L, R) :- rev(L, [], R).
rev([], A, A).
rev([H|T], A, R) :- rev(T, [H|A], R).
)PL";

// Queries, each with its template X; answers compared as lists.
const char *const queries[] = {
    "fact(X)",
    "num(X)",
    "pair(_, X)",
    "shape(X, _)",
    "(len([a,b,c,d], N), X = N)",
    "mem(V, [3, 30, x]), classify(V, X)",
    "mem(V, [5, -5, 0]), choose(V, X)",
    "alt(X)",
    "(notin(z, [a,b]) -> X = yes ; X = no)",
    "(notin(a, [a,b]) -> X = yes ; X = no)",
    "(big(123456789012345678901234567890) -> X = yes ; X = no)",
    "(fl(2.5) -> X = yes ; X = no)",
    "rev([1,2,3,f(x)], X)",
};

struct QuickLoad : RuntimeFixture {
  scratch_dir dir;
  void SetUp() override
  {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(dir.make("qload"));
  }
  std::string produce()
  {
    std::vector<std::string> errors;
    consult_text(w, (std::string(":- module(qsrc, []).\n") + program).c_str(), find_module(atom("user"), 1),
                 &errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    qload_producer p;
    EXPECT_TRUE(p.module("qsrc", "qdst")) << p.error;
    return p.out;
  }
  // run() with the loader's complaint shown.
  std::string check(const std::string &goal_text)
  {
    std::vector<std::string> errors;
    consult_text(w, (":- initialization((" + goal_text + ")).").c_str(), find_module(atom("user"), 1), &errors);
    return errors.empty() ? "" : errors[0];
  }
  std::string write(const std::string &name, const std::string &bytes)
  {
    const std::string path = dir.dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Reads bytes to the end: -1 with the message of the first error, else
  // the number of goals; each goal of the installer's two kinds runs.
  int read_all(const std::string &bytes, std::string *message, bool run_goals = true)
  {
    std::FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    qload_source in;
    in.file = f;
    qload_push();
    int goals = 0;
    for (;;) {
      TAGGED goal = 0;
      const char *m = nullptr;
      const int rc = qread1(w, &in, atom("t.ql"), &goal, 0, &m);
      if (rc <= 0) {
        if (rc < 0) {
          *message = m;
          goals = -1;
        }
        break;
      }
      goals++;
      if (run_goals && IsStructure(goal)) {
        const TAGGED f = TagToSTR(goal)[0];
        if (f == MakeFunctor(atom("$compiled_clause"), 4) || f == MakeFunctor(atom("$define_predicate"), 2))
          run_determ_c(w, goal);
      }
    }
    qload_pop();
    std::fclose(f);
    return goals;
  }
};

TEST_F(QuickLoad, LoadedProgramAnswersAsCompiled)
{
  const std::string path = write("prog.ql", produce());
  ASSERT_EQ(check("prolog:qload_file('" + path + "')"), "");
  ASSERT_NE(check("fail"), ""); // a failing check is seen
  // Bind variables to v(0), v(1), ... so variants compare equal.
  std::vector<std::string> errors;
  consult_text(w, "bind([], _).\nbind([v(N)|T], N) :- M is N + 1, bind(T, M).\n", find_module(atom("user"), 1), &errors);
  ASSERT_TRUE(errors.empty());
  for (const char *q : queries) {
    const std::string goal = std::string("findall(X, qsrc:(") + q + "), A), findall(X, qdst:(" + q +
                             "), B), (term_variables(A, VA), bind(VA, 0), term_variables(B, VB), bind(VB, 0), A == B, A \\== [] -> true ; print(A), nl, print(B), nl, fail)";
    EXPECT_EQ(check(goal), "") << q;
  }
  // Loading again defines the predicates afresh: the same clauses, once.
  ASSERT_EQ(check("prolog:qload_file('" + path + "')"), "");
  EXPECT_EQ(check("findall(X, qdst:fact(X), L), L == [a, b, 'hello world', [], [0'c, 0'o, 0'd, 0'e, 0's]]"), "");
}

TEST_F(QuickLoad, StreamAtItsEndGivesMinusOne)
{
  const std::string path = write("empty.ql", std::string("\0\0", 2));
  EXPECT_EQ(check("open('" + path + "', read, S, [type(binary)]), S = '$stream'(A), prolog:'$push_qlinfo', prolog:'$qread'(A, f, G), "
                "prolog:'$pop_qlinfo', close(S), G == -1"), "");
}

TEST_F(QuickLoad, DamagedFileRaisesACatchableError)
{
  const std::string path = write("bad.ql", std::string("A0\0x\0Z", 6));
  EXPECT_EQ(check("catch(prolog:qload_file('" + path + "'), error(E, _), true), nonvar(E)"), "");
}

TEST_F(QuickLoad, SlotArrayGrowsBothWays)
{
  qload_push();
  ASSERT_TRUE(qload_slot_ok(-1024));
  EXPECT_FALSE(qload_slot_ok(-1025));
  eglobal->qlarray[-1024] = atom("kept");
  EXPECT_EQ(eglobal->qlarray_size, 2048u);
  ASSERT_TRUE(qload_slot_ok(1024));
  EXPECT_EQ(eglobal->qlarray_size, 4096u);
  EXPECT_EQ(eglobal->qloffset, 2048u);
  EXPECT_EQ(eglobal->qlarray[-1024], atom("kept"));
  EXPECT_FALSE(qload_slot_ok(1L << 30)); // beyond any array the reader makes
  qload_pop();
}

TEST_F(QuickLoad, IntegerTextsAndPatchChains)
{
  using namespace std::string_literals;
  // Slots 1..3 from code 68, then a clause of 8 bytes whose word at 4 is
  // patched from a one-link chain (first word 0: exactly one location).
  const std::string bytes = "D1\000268435455\0D2\000268435456\0D3\00012345678901234567890\0"
                            "K9\0008\0004\0001\0002\0+0\0\0"
                            "A5\0zz\0M5\0004\0"s;
  qload_push();
  std::FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  qload_source in;
  in.file = f;
  TAGGED goal = 0;
  const char *m = nullptr;
  ASSERT_EQ(qread1(w, &in, atom("t.ql"), &goal, 0, &m), 0) << (m ? m : "");
  EXPECT_TRUE(IsSmall(eglobal->qlarray[1]));
  EXPECT_EQ(GetSmall(eglobal->qlarray[1]), 268435455);
  EXPECT_TRUE(IsStructure(eglobal->qlarray[2]));
  EXPECT_EQ(vri_get_integer(eglobal->qlarray[2]), 268435456);
  ASSERT_TRUE(IsStructure(eglobal->qlarray[3]));
  EXPECT_STREQ(vr_number_to_string(eglobal->qlarray[3], 10, 0), "12345678901234567890");
  auto *c = reinterpret_cast<emul_info *>(eglobal->qlarray[9] - 3);
  EXPECT_EQ(c->emulcode[0], 1);
  EXPECT_EQ(c->emulcode[1], 2);
  EXPECT_EQ(code_word(c->emulcode + 2), atom("zz"));
  std::fclose(f);
  qload_pop();
}

// Each damaged text must stop the reader with its message.
TEST_F(QuickLoad, DamagedFilesGiveTheirError)
{
  using namespace std::string_literals;
  struct damaged {
    const char *what;
    std::string bytes;
    const char *message;
  };
  const damaged table[] = {
      {"unknown code", "Z"s, "Unknown quick load code"},
      {"wrong clause version", "K1\0008\0003\0"s, "Wrong version number"},
      {"unknown token", "K1\0008\0004\0Q"s, "invalid bytecode token"},
      {"end inside a number", "C1\00012"s, "unexpected end"},
      {"end inside a text", "A1\0abc"s, "unexpected end"},
      {"end inside clause code", "K1\0008\0004\0001\0"s, "unexpected end"},
      {"letters in a number", "C1\0001x\0"s, "malformed number"},
      {"number beyond 32 bits", "C1\00099999999999\0"s, "out of range"},
      {"value beyond a small integer", "C1\000268435456\0"s, "out of range"},
      {"slot below the array", "C-5000\0001\0"s, "slot index"},
      {"slot far beyond the array", "C2000000000\0001\0"s, "slot index"},
      {"unset slot read", "J7\0"s, "before it was set"},
      {"functor of a non-atom", "C1\0005\0B2\0001\0002\0"s, "invalid functor"},
      {"odd clause size", "K1\0007\0004\0\0"s, "size out of range"},
      {"negative clause size", "K1\000-8\0004\0\0"s, "size out of range"},
      {"tokens past the clause", "K1\0004\0004\0001\0002\0003\0\0"s, "past its clause"},
      {"word past the clause", "K1\0004\0004\0001\0+5\0\0"s, "past its clause"},
      {"address outside the clause", "K1\0008\0004\000R100\0\0"s, "outside its clause"},
      {"negative address", "K1\0008\0004\000R-2\0\0"s, "outside its clause"},
      {"choice block target outside", "K1\00032\0004\0T64\0001\0001\0\0"s, "outside its clause"},
      {"second alternative without a first", "K1\00032\0004\0T0\0001\0002\0\0"s, "malformed choice"},
      {"opcode beyond the table", "K1\0008\0004\0O9999\0\0"s, "out of range"},
      {"patch without a clause", "A1\0a\0M1\0004\0"s, "without a clause"},
      {"patch offset outside", "K1\0008\0004\0\0A2\0a\0M2\0008\0"s, "outside its clause"},
      {"patch offset negative", "K1\0008\0004\0\0A2\0a\0M2\000-4\0"s, "outside its clause"},
      {"patch chain leaving the clause", "K1\0008\0004\000+100\0+0\0\0A2\0a\0M2\0000\0"s, "outside its clause"},
      // The value patched in is the chain's own next offset (11 = the small
      // integer 1): without a bound on the steps the chain would not end.
      {"patch chain looping", "K1\00024\0004\0"s + rep("0\0"s, 5) + "2816\0"s + rep("0\0"s, 6) + "\0C2\0001\0M2\00011\0"s,
       "outside its clause"},
      {"predicate patch with a bad indicator", "K1\0008\0004\0\0C2\0003\0N2\0000\0"s, "predicate indicator"},
      // An indicator that contains itself (found by the fuzz loop).
      {"cyclic predicate indicator", "K1\0008\0004\0\0A2\0a\0I3\0J2\0J3\0N3\0000\0"s, "predicate indicator"},
      {"heap term patched into code", "K1\0008\0004\0\0F2\0M2\0000\0"s, "not a constant"},
      {"source line outside", "K1\0008\0004\0\0d100\0003\0"s, "outside its clause"},
      {"structure goal without a functor", "C1\0005\0I2\0J1\0L2\0"s, "malformed goal"},
      {"list goal without cells", "H2\0L2\0"s, "malformed goal"},
      {"heap request beyond reason", "@999999999\0"s, "heap usage"},
  };
  for (const damaged &d : table) {
    std::string message;
    EXPECT_EQ(read_all(d.bytes, &message), -1) << d.what;
    EXPECT_NE(message.find(d.message), std::string::npos) << d.what << ": " << message;
  }
}

// A clause whose code does not verify is refused when installed, with an
// error, and the predicate keeps no such clause.
TEST_F(QuickLoad, UnverifiedClauseIsRefused)
{
  // A clause of one opcode unit that is no instruction sequence at all.
  using namespace std::string_literals;
  const std::string bad = "A1\0qdst\0A2\0junk\0A3\0/\0A4\0:\0C5\0000\0B6\0003\0002\0B7\0004\0002\0"
                          "I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0A10\0compactcode\0A11\0$define_predicate\0"
                          "B12\00011\0002\0I13\0J12\0J9\0J10\0L13\0"
                          "K20\0008\0004\000O0\0O0\0O0\0O0\0\0"
                          "I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0F14\0F15\0A16\0ix\0B17\00016\0002\0C18\00031\0"
                          "I19\0J17\0J18\0J15\0A21\0$compiled_clause\0B22\00021\0004\0I23\0J22\0J9\0J20\0J14\0J19\0L23\0"s;
  const std::string path = write("unverified.ql", bad);
  EXPECT_EQ(check("catch(prolog:qload_file('" + path + "'), error(E, _), true), nonvar(E)"), "");
  EXPECT_EQ(check("\\+ catch(qdst:junk(_, _), _, fail)"), "");
}

// Found by the fuzz loop: a fact whose code after its first-argument test
// was a TRY (one digit of PROCEED's opcode changed).  Indexing enters a
// keyed fact past that test, and a chain entry that begins with TRY is
// taken for a try node, so the code was read as nodes when the predicate
// was redefined and freed as nodes when dead code was reclaimed.  The
// clause must be refused; redefining and reclaiming then find nothing
// amiss.
TEST_F(QuickLoad, ClauseWithARuntimeInstructionIsRefused)
{
  using namespace std::string_literals;
  // qdst:key/1 defined, then key(a) with GET_CONSTANT_X0Q a; TRY, offered
  // for installation with index bits 23 (keyed on a).
  const std::string bad = "A1\0qdst\0A2\0key\0A3\0/\0A4\0:\0C5\0001\0B6\0003\0002\0B7\0004\0002\0"
                          "I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0A10\0compactcode\0A11\0$define_predicate\0"
                          "B12\00011\0002\0I13\0J12\0J9\0J10\0L13\0"
                          "K20\00010\0004\0O33\0000\0+0\0O137\0\0A24\0a\0M24\0004\0"
                          "I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0F14\0F15\0A16\0ix\0B17\00016\0002\0C18\00023\0"
                          "I19\0J17\0J18\0J15\0A21\0$compiled_clause\0B22\00021\0004\0I23\0J22\0J9\0J20\0J14\0J19\0L23\0"s;
  const std::string path = write("runtime_insn.ql", bad);
  EXPECT_EQ(check("catch(prolog:qload_file('" + path + "'), error(system_error(M), _), true), "
                  "sub_atom(M, _, _, _, 'runtime instruction')"),
            "");
  EXPECT_EQ(check("\\+ catch(qdst:key(_), _, fail)"), "");
  // Loading again redefines key/1 and leaves its old code to be reclaimed.
  EXPECT_EQ(check("catch(prolog:qload_file('" + path + "'), _, true)"), "");
  reclaim_dead_predicates(w);
  EXPECT_EQ(check("\\+ catch(qdst:key(_), _, fail)"), "");
}

// Words of clause code that name objects of the process come from codes
// 77 and 78 only: a clause whose raw words name no live predicate, no
// atom, or a native function or counter is refused when installed (it
// would jump, read or write through them when run).
TEST_F(QuickLoad, ClauseNamingNoLiveObjectIsRefused)
{
  using namespace std::string_literals;
  const std::string no_atom = std::to_string(MakeAtom(0xFFFF0));
  struct refused {
    const char *what;
    std::string size, code;
  } const table[] = {
      {"call target that is no predicate", "8", "O131\0000\0+64\0"s},
      {"constant that is no atom", "10", "O32\0X0\0+"s + no_atom + "\0O134\0"s},
      {"counter address", "10", "O332\0000\0+64\0O134\0"s},
      {"native function", "14", "O296\0000\0+64\08\0O134\0O134\0"s},
  };
  for (const refused &r : table) {
    // qdst:junk/0 defined, then its clause offered with index bits 31.
    const std::string bad = "A1\0qdst\0A2\0junk\0A3\0/\0A4\0:\0C5\0000\0B6\0003\0002\0B7\0004\0002\0"
                            "I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0A10\0compactcode\0A11\0$define_predicate\0"
                            "B12\00011\0002\0I13\0J12\0J9\0J10\0L13\0K20\0"s +
                            r.size + "\0004\0"s + r.code +
                            "\0I8\0J6\0J2\0J5\0I9\0J7\0J1\0J8\0F14\0F15\0A16\0ix\0B17\00016\0002\0C18\00031\0"
                            "I19\0J17\0J18\0J15\0A21\0$compiled_clause\0B22\00021\0004\0I23\0J22\0J9\0J20\0J14\0J19\0L23\0"s;
    const std::string path = write("unnamed.ql", bad);
    EXPECT_EQ(check("catch(prolog:qload_file('" + path + "'), error(system_error(M), _), true), "
                    "sub_atom(M, _, _, _, 'live object:')"),
              "")
        << r.what;
    EXPECT_EQ(check("\\+ catch(qdst:junk, _, fail)"), "") << r.what;
  }
}

// Mutated files: the reader and the installer must end every one with a
// result or an error.  QLOAD_FUZZ_ROUNDS in the environment runs longer,
// QLOAD_FUZZ_SEED with other mutations.
TEST_F(QuickLoad, FuzzedFilesNeverCrash)
{
  const std::string good = produce();
  if (const char *replay = std::getenv("QLOAD_FUZZ_REPLAY")) {
    // One file again (one that QLOAD_FUZZ_DUMP kept).
    std::FILE *f = std::fopen(replay, "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
      bytes.push_back(static_cast<char>(c));
    std::fclose(f);
    std::string message;
    read_all(bytes, &message);
    std::printf("replayed: %s\n", message.c_str());
    return;
  }
  long rounds = 300;
  if (const char *r = std::getenv("QLOAD_FUZZ_ROUNDS"))
    rounds = std::atol(r);
  unsigned long seed = 20261211;
  if (const char *s = std::getenv("QLOAD_FUZZ_SEED"))
    seed = std::strtoul(s, nullptr, 10);
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  long errors = 0, clean = 0;
  for (long k = 0; k < rounds; k++) {
    std::string bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; e++) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 4) {
      case 0: bytes[at] = static_cast<char>(rng()); break;
      case 1: bytes[at] = static_cast<char>("0123456789-\0"[rng() % 12]); break;
      case 2: bytes.erase(at, 1 + rng() % 4); break;
      default: bytes.resize(at); break;
      }
      if (bytes.empty())
        bytes.assign(1, '\0');
    }
    if (const char *dump = std::getenv("QLOAD_FUZZ_DUMP")) {
      // The file of the round about to run: what a crash leaves behind.
      std::FILE *f = std::fopen(dump, "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::string message;
    if (read_all(bytes, &message) < 0)
      errors++;
    else
      clean++;
  }
  EXPECT_EQ(errors + clean, rounds);
  std::printf("qload fuzz (seed %lu): %ld rounds, %ld stopped with an error, %ld read to the end\n", seed, rounds, errors, clean);
}

} // namespace

} // namespace qload_test
