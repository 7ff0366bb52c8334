// The indexical interpreter, instruction by instruction: small programs
// written by hand, stored as an FD predicate's indexicals, posted through
// $fd_post_reified/5 and run by the propagation loop on domain variables;
// the checking indexicals deciding (or not) the 0/1 variable; waking,
// entailment and backtracking; and the check that refuses programs the
// interpreter must never run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fd_kernel_fixture.h"
#include "indexical_interpreter.h"
#include "posting.h"
#include "propagation.h"
#include "sw_on_key.h"

namespace indexical_interpreter_test {

namespace {

// A constant operand stands in code as a tagged small integer, so c(3) is the number 3, while
// argument indexes, jump targets, loop slots and filter flags are written as raw numbers. In {39,
// 42, 2, 46} the 2 names argument 2, whereas in {39, 21, c(3), 46} the factor is the number 3.
constexpr ix_byte c(long v) { return static_cast<ix_byte>(MakeSmall_checked(v)); }
// Infinite bounds are the atoms themselves as code words, pushed with 41 like any other constant.
constexpr ix_byte INF = static_cast<ix_byte>(atom_inf), SUP = static_cast<ix_byte>(atom_sup);

// Code words that name literals: d(N), the FD set of literal N, and
// h(N), the table of literal N.
constexpr ix_byte LIT = 0x70000000u, TAB = 0x60000000u;

// A test first installs a predicate from numeric code, makes its arguments with arg_of, and then
// posts it. The caller keeps the argument references, so it reads the effect of the propagation
// through them afterwards. Installing must come first, because post looks the definition up by the
// goal's name and arity.
struct Ix : FdKernel {
  // Installs the indexicals (pruned argument, code) of type `type` as
  // name/arity with $fd_install/5, every argument linked on its dom list;
  // literals: the literal list (as text) with its length.
  void install(const std::string &name, unsigned arity, int type,
               const std::vector<std::pair<unsigned, std::vector<ix_byte>>> &ixs, const std::string &literals = "[]",
               int n_literals = 0)
  {
    // The linkage is written together with its length, as two arguments of i/7: arity 2 gives
    // "[0-1, 1-1], 2". Every indexical is linked on all arguments, its own target included,
    // whatever its code reads.
    std::string link = "[";
    for (unsigned k = 0; k < arity; k++)
      link += (k ? ", " : "") + std::to_string(k) + "-1";
    link += "], " + std::to_string(arity);
    std::string infos = "[";
    for (const auto &[pruned, code] : ixs) {
      std::string words = "[";
      for (std::size_t i = 0; i < code.size(); i++) {
        const ix_byte x = code[i];
        words += i ? ", " : "";
        // The top byte tells a literal marker from an ordinary word: LIT + 5 is 0x70000005 and
        // becomes d(5). An ordinary word must therefore not have 0x70 or 0x60 as its top byte. The
        // rest are printed as signed 32-bit integers, so a word with its top bit set appears as a
        // negative number.
        if ((x & 0xFF000000u) == LIT)
          words += "d(" + std::to_string(x - LIT) + ")";
        else if ((x & 0xFF000000u) == TAB)
          words += "h(" + std::to_string(x - TAB) + ")";
        else
          words += std::to_string(static_cast<std::int32_t>(x));
      }
      // At size 1 the text holds just the opening bracket, so this record is the first and takes
      // no comma. All records of one call get the same literal list, and d(N) means the same set
      // in each of them.
      infos += (infos.size() > 1 ? ", i(" : "i(") + link + ", " + std::to_string(pruned) + ", " + words + "], " +
               std::to_string(code.size()) + ", " + literals + ", " + std::to_string(n_literals) + ")";
    }
    infos += "]";
    const VR_term_ref spec = term((name + "/" + std::to_string(arity)).c_str());
    const std::string count = std::to_string(ixs.size());
    // The expectation is not fatal: after a refused installation the test goes on, and the printed
    // record text shows which program was refused.
    EXPECT_TRUE(succeeds([&] {
      prolog_fd_install_vrenv_multi_vr(&env, spec, term("user"), term(std::to_string(type).c_str()),
                                       term(count.c_str()), term(infos.c_str()));
    })) << "installing " << infos;
  }
  // A variable (text "_" with a domain, or an integer) for an argument.
  VR_term_ref arg_of(const char *spec)
  {
    // An FD set in text form starts with a bracket; other text, such as "3", is read as a plain
    // term, which gives an argument that is already fixed.
    if (spec[0] == '[')
      return dvar_in(spec);
    return term(spec);
  }
  // Posts the predicate on the arguments with B (a term reference) and
  // runs the loop: its result, -1 for a failure.
  long post(const std::string &name, const std::vector<VR_term_ref> &args, VR_term_ref b)
  {
    // The goal is first read with fresh variables, "le(_, _)" for two arguments, because the real
    // arguments exist as terms and not as text.
    std::string skeleton = name + "(";
    for (std::size_t i = 0; i < args.size(); i++)
      skeleton += i == 0 ? "_" : ", _";
    const VR_term_ref goal = term((skeleton + ")").c_str());
    // Slot 0 of a structure holds its functor, so argument i goes to slot i + 1. Writing the
    // caller's own terms there makes the goal share their variables.
    for (std::size_t i = 0; i < args.size(); i++)
      TagToSTR(t(goal))[i + 1] = t(args[i]);
    // The argument check and the posting share this reference, so the check has to run before the
    // posting.
    const VR_term_ref attv = term("_");
    EXPECT_TRUE(succeeds([&] { prolog_fd_check_arguments_vrenv_multi_vr(&env, goal, attv); }));
    // The atom none stands for a B without an attribute, as when the tests pass the integer 1. For
    // an unbound 0/1 variable the attribute term is put straight into the reference.
    const VR_term_ref battr = term("none");
    if (attr_of(b) != 0)
      w->fli_stack_start[battr].term = attr_of(b);
    const VR_term_ref handle = term("_");
    EXPECT_TRUE(succeeds([&] { prolog_fd_find_definition_vrenv_multi_vr(&env, goal, term("user"), handle); }));
    // The propagation is begun before the posting, and loop() then runs it. A posting that fails
    // returns -1 without entering the loop, so a caller sees the same result for a failure in
    // either step.
    prolog_fd_begin_vrenv_multi_vr(&env);
    if (!succeeds([&] { prolog_fd_post_reified_vrenv_multi_vr(&env, handle, goal, attv, b, battr); }))
      return -1;
    return loop();
  }
};

// One propagating indexical (type 1, B = 1) on argument domains; the
// target's domain afterwards ("fail" when the propagation failed) and
// whether the run entailed the indexical.
TEST_F(Ix, EachInstructionOnAPropagatingIndexical)
{
  // Arguments are numbered from 0 and called X, Y and Z in the descriptions. In these programs 27
  // and 28 read the values of Y and Z, 30 to 32 the domains of X, Y and Z, 34 and 35 the minimum
  // of X and Y, and 39 the maximum of Y.
  struct row {
    const char *why;
    std::vector<const char *> args; // domains as FD sets, or integers
    unsigned pruned;
    std::vector<ix_byte> code;
    const char *want; // the target afterwards
    // Among the rows that succeed this is true where every domain the program read has a single
    // value and the run did not give up. A program that reads no argument, such as {1, 52, 0},
    // counts as ground. For rows that fail the field is not looked at.
    bool entailed;
  };
  // These index the literal list given to install below: literal 0 is {1, 2, 3, 5} and literal 1
  // is 2..4. Intersecting them with 17 gives {2, 3}, and adding 9 with 12 gives the [[2|3],[9|9]]
  // of that row; their union less literal 1 leaves {1, 5}.
  const ix_byte lit_1_3_5 = LIT + 0, lit_2_4 = LIT + 1;
  // The code is postfix: operands are pushed and a tell ends the work. For {39, 46}, max(Y) = 5 is
  // pushed and inf..5 is told, cutting X from 1..10 to 1..5. The wanted text is the set, its
  // minimum, its maximum and its size, or "=3" for a fixed variable. For dom(Y) - 2, {1, 2, 3, 7,
  // 8} becomes {-1, 0, 1, 5, 6}, and X in 0..9 keeps {0, 1, 5, 6}, hence "0 6 4".
  const std::vector<row> rows = {
      {"X =< Y: max(Y), tell X in inf..top", {"[[1|10]]", "[[1|5]]"}, 0, {39, 46}, "[[1|5]] 1 5 5", false},
      {"Y >= X: min(X), tell Y in top..sup", {"[[3|10]]", "[[1|5]]"}, 1, {34, 47}, "[[3|5]] 3 5 3", false},
      {"min(Y)..max(Y) with Y fixed tells X and entails", {"[[1|10]]", "3"}, 0, {35, 39, 48}, "=3", true},
      {"dom(Y) + 1 with Y in 1..sup", {"[[inf|sup]]", "[[1|sup]]"}, 0, {31, 41, c(1), 5, 52, 0},
       "[[2|sup]] 2 sup sup", false},
      {"dom(Y) - 2 (instruction 6)", {"[[0|9]]", "[[1|3],[7|8]]"}, 0, {31, 41, c(2), 6, 52, 0},
       "[[0|1],[5|6]] 0 6 4", false},
      {"mod 0 gives up without pruning", {"[[-5|100]]", "[[1|5]]"}, 0, {41, c(0), 39, 41, c(0), 24, 48},
       "[[-5|100]] -5 100 106", false},
      {"words of 87 and above are skipped", {"[[1|10]]", "[[1|5]]"}, 0, {87, 39, 4000, 46}, "[[1|5]] 1 5 5", false},
      {"Z = X + Y (83, flag 1)", {"[[1|1],[3|3]]", "[[10|10],[20|20]]", "[[0|100]]"}, 2, {30, 31, 83, 1},
       "[[11|11],[13|13],[21|21],[23|23]] 11 23 4", false},
      {"Z = X - Y (84)", {"[[5|6]]", "[[1|1]]", "[[0|100]]"}, 2, {30, 31, 84, 0}, "[[4|5]] 4 5 2", false},
      {"remove the value of Y (49)", {"[[1|5]]", "3"}, 0, {27, 49}, "[[1|2],[4|5]] 1 5 4", true},
      {"remove the set dom(Y) (50)", {"[[1|5]]", "[[2|2],[4|4]]"}, 0, {31, 50}, "[[1|1],[3|3],[5|5]] 1 5 3", false},
      {"fix to the value of Y (51)", {"[[1|5]]", "3"}, 0, {27, 51}, "=3", true},
      {"complement of dom(Y) (9)", {"[[1|5]]", "[[2|4]]"}, 0, {31, 9, 52, 0}, "[[1|1],[5|5]] 1 5 2", false},
      {"union and intersection with literals (13, 17)", {"[[0|9]]"}, 0, {41, lit_1_3_5, 41, lit_2_4, 17, 41, c(9), 12, 52, 0},
       "[[2|3],[9|9]] 2 9 3", true},
      {"union (13) and subtraction (79)", {"[[0|9]]"}, 0, {41, lit_1_3_5, 41, lit_2_4, 13, 41, lit_2_4, 79, 52, 0},
       "[[1|1],[5|5]] 1 5 2", true},
      {"dom(Y) mod 3 (7)", {"[[-9|9]]", "[[0|10]]"}, 0, {31, 41, c(3), 7, 52, 0}, "[[0|2]] 0 2 3", false},
      {"dom(Y) mod -3 (7)", {"[[-9|9]]", "[[4|4]]"}, 0, {31, 41, c(-3), 7, 52, 0}, "=-2", true},
      {"dom(Y) rem 3 crossing 0 (86)", {"[[-9|9]]", "[[-4|4]]"}, 0, {31, 41, c(3), 86, 52, 0}, "[[-2|2]] -2 2 5", false},
      {"10 - dom(Y) (73)", {"[[0|20]]", "[[1|2],[5|5]]"}, 0, {31, 41, c(10), 73, 52, 0},
       "[[5|5],[8|9]] 5 9 3", false},
      {"dom(Y) + dom(Y) (74)", {"[[0|20]]", "[[1|1],[5|5]]"}, 0, {31, 31, 74, 52, 0},
       "[[2|2],[6|6],[10|10]] 2 10 3", false},
      {"dom(Y) - dom(Y) (75)", {"[[-20|20]]", "[[1|1],[5|5]]"}, 0, {31, 31, 75, 52, 0},
       "[[-4|-4],[0|0],[4|4]] -4 4 3", false},
      {"max(Y) + 2 (19)", {"[[0|20]]", "[[1|5]]"}, 0, {39, 41, c(2), 19, 46}, "[[0|7]] 0 7 8", false},
      {"max(Y) - min(Y) (20)", {"[[0|20]]", "[[2|5]]"}, 0, {39, 35, 20, 46}, "[[0|3]] 0 3 4", false},
      {"inf + sup gives up (19)", {"[[0|20]]"}, 0, {41, INF, 41, SUP, 19, 46}, "[[0|20]] 0 20 21", false},
      {"sup - sup gives up (20)", {"[[0|20]]"}, 0, {41, SUP, 41, SUP, 20, 46}, "[[0|20]] 0 20 21", false},
      {"3 * max(Y) (21)", {"[[0|20]]", "[[1|5]]"}, 0, {39, 21, c(3), 46}, "[[0|15]] 0 15 16", false},
      {"0 * sup gives up (21)", {"[[0|20]]", "[[1|sup]]"}, 0, {39, 21, c(0), 46}, "[[0|20]] 0 20 21", false},
      {"max(Y) / 2 rounded down (22)", {"[[0|20]]", "[[1|7]]"}, 0, {39, 22, c(2), 46}, "[[0|3]] 0 3 4", false},
      {"min(Y) / 2 rounded up (23)", {"[[0|20]]", "[[7|9]]"}, 0, {35, 23, c(2), 47}, "[[4|20]] 4 20 17", false},
      {"division by a zero constant gives up (22)", {"[[0|20]]", "[[1|7]]"}, 0, {39, 22, c(0), 46},
       "[[0|20]] 0 20 21", false},
      {"coefficient from the goal (42)", {"[[0|99]]", "[[1|5]]", "4"}, 0, {39, 42, 2, 46}, "[[0|20]] 0 20 21", false},
      {"divided by a goal argument, down and up (43, 44)", {"[[0|99]]", "[[7|9]]", "2"}, 0, {35, 44, 2, 39, 43, 2, 48},
       "=4", false},
      {"a zero coefficient in the goal gives up (43)", {"[[0|99]]", "[[7|9]]", "0"}, 0, {39, 43, 2, 46},
       "[[0|99]] 0 99 100", false},
      {"max(Y) rem 4 (85)", {"[[0|99]]", "[[1|7]]"}, 0, {41, c(0), 39, 41, c(4), 85, 48}, "[[0|3]] 0 3 4", false},
      {"max(Y) mod -4 (24)", {"[[-99|99]]", "[[1|7]]"}, 0, {39, 41, c(-4), 24, 41, c(0), 48}, "[[-1|0]] -1 0 2",
       false},
      {"all but the value of Y (8)", {"[[1|3]]", "2"}, 0, {27, 8, 52, 0}, "[[1|1],[3|3]] 1 3 2", true},
      {"{a, b} (10)", {"[[0|9]]", "2", "7"}, 0, {27, 28, 10, 52, 0}, "[[2|2],[7|7]] 2 7 2", true},
      {"{a} when a = b, else [] (14)", {"[[0|9]]", "2", "7"}, 0, {27, 28, 14, 52, 0}, "fail", false},
      {"{a} when a differs from b (76)", {"[[0|9]]", "2", "7"}, 0, {27, 28, 76, 52, 0}, "=2", true},
      {"{v} when v is in dom(Z) (15)", {"[[0|9]]", "2", "[[1|3]]"}, 0, {27, 32, 15, 52, 0}, "=2", false},
      {"{v} when v is not in dom(Z) (77)", {"[[0|9]]", "2", "[[1|3]]"}, 0, {27, 32, 77, 52, 0}, "fail", false},
      {"dom(Z) with v added and removed (11, 78)", {"[[0|9]]", "6", "[[1|3]]"}, 0, {27, 32, 11, 41, c(2), 78, 52, 0},
       "[[1|1],[3|3],[6|6]] 1 6 3", false},
      {"the size of dom(Y) (66..68)", {"[[0|9]]", "[[1|3],[7|7]]"}, 0, {67, 46}, "[[0|4]] 0 4 5", false},
      {"inf..v and v..sup (2, 3)", {"[[0|9]]", "[[3|6]]"}, 0, {39, 2, 35, 3, 17, 52, 0}, "[[3|6]] 3 6 4", false},
      {"an empty interval tell fails (48)", {"[[0|9]]", "[[5|6]]"}, 0, {39, 35, 48}, "fail", false},
      {"lo..hi as a set (4), empty when hi < lo", {"[[0|9]]", "[[5|6]]"}, 0, {39, 35, 4, 52, 0}, "fail", false},
      {"inf..sup (1) changes nothing and entails", {"[[0|9]]"}, 0, {1, 52, 0}, "[[0|9]] 0 9 10", true},
      {"72 fails the call", {"[[0|9]]"}, 0, {72}, "fail", false},
      {"45 ends the run, entailed when ground", {"[[0|9]]", "4"}, 0, {27, 45}, "[[0|9]] 0 9 10", true},
      {"a bound at sup..sup is an overflow, not a tell", {"[[0|9]]"}, 0, {41, SUP, 41, SUP, 48}, "fail", false},
  };
  // A fresh name for each row gives each program its own predicate, so no row replaces the
  // indexicals of another.
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const std::string name = "ix" + std::to_string(n++);
    install(name, static_cast<unsigned>(r.args.size()), 1, {{r.pruned, r.code}}, "[d([[1|3],[5|5]]), d([[2|4]])]", 2);
    std::vector<VR_term_ref> args;
    for (const char *a : r.args)
      args.push_back(arg_of(a));
    // The counter runs on across rows, so the test compares the difference made by this one post.
    const unsigned long entailed_before = st().entailments;
    const long result = post(name, args, term("1"));
    // After a failure the domains are not read; the word "fail" stands in for them.
    EXPECT_EQ(result == -1 ? std::string("fail") : dom_text(args[r.pruned]), r.want);
    if (result != -1) {
      EXPECT_EQ(st().entailments - entailed_before, r.entailed ? 1u : 0u) << "entailed";
    }
  }
}

// A union over the values of a set (63, 64, 18) and a table of cases with
// subroutines (69, 70); jumps on empty and non-empty sets (61, 62).
TEST_F(Ix, LoopsTablesAndJumps)
{
  // X in union over v in dom(Y) of {2v}.
  const std::vector<ix_byte> loop = {31, 63, 11, /* body */ 18, 5, 21, c(2), 0, 64, 5, 3, /* 11 */ 52, 0};
  // X in case val(Y) of 1: {10}; 2: {20..21}; otherwise [].
  const char *literals = "[d([[10|10]]), d([[20|21]]), d([[1|3]]), d([[7|7]]), table([1-4, 2-7]), d([])]";
  // 69 looks val(Y) up in literal 4, whose entries are word offsets: key 1 enters at word 4 and
  // key 2 at word 7. Each subroutine pushes its set and returns with 70 to word 11, the second
  // operand of 69, where the tell stands. The 87 at word 10 is a filler.
  const std::vector<ix_byte> cases = {27, 69, TAB + 4, 11, 41, LIT + 0, 70, 41, LIT + 1, 70, 87, 52, 0};
  // X in (S empty -> [] ; {1..3}), jumping with 62.
  const std::vector<ix_byte> empty_jump = {31, 62, 6, 41, LIT + 2, 87, 52, 0};
  // X in (S non-empty -> inf..sup ; {7}), jumping with 61.
  const std::vector<ix_byte> full_jump = {31, 61, 6, 41, LIT + 3, 87, 52, 0};
  // The code is held by reference, so the vectors above must outlive the rows.
  struct row {
    const char *why;
    const std::vector<ix_byte> &code;
    const char *y;
    const char *want;
  };
  // In the loop program 63 starts the iteration, 18 fetches the current value from slot 5, 21
  // doubles it, and 64 adds the result and goes back to word 3 while values remain. For Y in {1,
  // 2, 5} this collects {2, 4, 10}. Where a run gives up, X keeps its 0..99; where it arrives at
  // the tell with [], the post fails.
  const row rows[] = {
      {"loop over three values", loop, "[[1|2],[5|5]]", "[[2|2],[4|4],[10|10]] 2 10 3"},
      {"loop over one value", loop, "3", "=6"},
      {"loop over an infinite set gives up", loop, "[[1|sup]]", "[[0|99]] 0 99 100"},
      {"table: key 1", cases, "1", "=10"},
      {"table: key 2", cases, "2", "[[20|21]] 20 21 2"},
      {"table: no such key gives []", cases, "3", "fail"},
      {"62 on an empty set jumps with []", empty_jump, "[[1|sup]]", "[[1|3]] 1 3 3"},
      {"61 on a non-empty set jumps with inf..sup", full_jump, "[[1|2]]", "[[0|99]] 0 99 100"},
  };
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const std::string name = "lt" + std::to_string(n++);
    // The count 6 covers the whole literal list, table and empty set included, and has to change
    // with it.
    install(name, 2, 1, {{0, r.code}}, literals, 6);
    const VR_term_ref x = dvar_in("[[0|99]]"), y = arg_of(r.y);
    const long result = post(name, {x, y}, term("1"));
    EXPECT_EQ(result == -1 ? std::string("fail") : dom_text(x), r.want);
  }
  // 62 with a set from dom/1 never empty: the fall-through path.
  install("ltx", 2, 1, {{0, {41, LIT + 5, 62, 7, 41, LIT + 2, 87, 52, 0}}}, literals, 6);
  // Literal 5 is the empty set, so here 62 does take its jump, to word 7, and the push of 1..3 is
  // passed over. Y is not read at all; it is there because the predicate has two arguments.
  const VR_term_ref x = dvar_in("[[0|99]]"), y = dvar_in("[[0|1]]");
  EXPECT_EQ(post("ltx", {x, y}, term("1")), -1) << "62 on [] jumps with [] to the tell, which fails";
}

// Checking indexicals for X =< Y (type 3: the constraint itself, code 35,
// 54, target X), for X \= Y (31, 58), for the negation (type 2), and the
// swapped verdicts of 57; B is an unbound 0/1 variable.
TEST_F(Ix, CheckingIndexicalsDecideTheTruthValue)
{
  // Type 3 checks the constraint and type 2 its negation, so the same code {35, 54} on the same
  // domains gives B = 1 under one and B = 0 under the other.
  struct row {
    const char *why;
    int type;
    std::vector<ix_byte> code;
    const char *x, *y;
    const char *b; // B afterwards
  };
  // In {35, 54}, min(Y) is pushed and dom(X) is compared with inf..min(Y). With X in 1..3 and
  // min(Y) = 5 the constraint holds for good, since min(Y) can only rise. With X in 6..9 it is
  // decided false only when Y is fixed at 5: if Y is still 5..9, its minimum may yet reach 6. An
  // undecided B keeps the text "[[0|1]] 0 1 2".
  const row rows[] = {
      {"max(X) =< min(Y): B = 1 at once", 3, {35, 54}, "[[1|3]]", "[[5|9]]", "=1"},
      {"Y fixed below min(X): B = 0", 3, {35, 54}, "[[6|9]]", "5", "=0"},
      {"min(X) above min(Y) but Y not fixed: undecided", 3, {35, 54}, "[[6|9]]", "[[5|9]]", "[[0|1]] 0 1 2"},
      {"overlap: undecided", 3, {35, 54}, "[[1|9]]", "5", "[[0|1]] 0 1 2"},
      {"the negation's check decides the opposite", 2, {35, 54}, "[[1|3]]", "[[5|9]]", "=0"},
      {"disjoint domains decide X \\= Y", 3, {31, 58}, "[[1|3]]", "[[5|6]]", "=1"},
      {"equal fixed domains decide X \\= Y false", 3, {31, 58}, "4", "4", "=0"},
      {"57: X fixed to val(Y) decides the opposite at once", 3, {27, 57}, "4", "4", "=0"},
      {"57: val(Y) outside dom(X) with Y fixed decides the truth", 3, {27, 57}, "[[1|3]]", "4", "=1"},
      {"59: X fixed to val(Y) decides the truth", 3, {27, 59}, "4", "4", "=1"},
      {"60: dom(X) inside dom(Y)", 3, {31, 60}, "[[2|3]]", "[[1|5]]", "=1"},
      {"56: dom(X) inside min(Y)..max(Y)", 3, {35, 39, 56}, "[[2|3]]", "[[1|5]]", "=1"},
      {"56: lo = hi an integer is a value check", 3, {35, 39, 56}, "[[2|3]]", "7", "=0"},
      {"55: dom(X) above min(Y)", 3, {35, 55}, "[[6|9]]", "[[1|5]]", "=1"},
      {"53 decides the truth value", 3, {53}, "[[6|9]]", "[[1|5]]", "=1"},
  };
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    const std::string name = "ck" + std::to_string(n++);
    install(name, 2, r.type, {{0, r.code}});
    const VR_term_ref x = arg_of(r.x), y = arg_of(r.y), b = dvar_in("[[0|1]]");
    // Deciding B = 0 is a successful propagation, so the result is 0 for either verdict and for
    // none.
    ASSERT_EQ(post(name, {x, y}, b), 0);
    EXPECT_EQ(dom_text(b), r.b);
  }
}

// A check of X against a constant reads no argument (its result is
// ground) yet decides nothing while X overlaps: it must stay alive, and
// decide B when X later moves inside.
TEST_F(Ix, AnUndecidedCheckStaysAliveAndDecidesLater)
{
  // The program compares dom(X) with inf..5, and X in 1..9 lies partly inside it.
  install("le5", 1, 3, {{0, {41, c(5), 54}}});
  const VR_term_ref x = dvar_in("[[1|9]]"), b = dvar_in("[[0|1]]");
  const unsigned long entailed = st().entailments;
  ASSERT_EQ(post("le5", {x}, b), 0);
  EXPECT_EQ(dom_text(b), "[[0|1]] 0 1 2");
  EXPECT_EQ(st().entailments, entailed) << "an undecided check is not entailed";
  prolog_fd_begin_vrenv_multi_vr(&env);
  // The tell takes bounds but no variable; its target comes from these registers, so they must be
  // loaded before it. What the tell returns goes to fd_told, and loop() then runs what that woke.
  // Here X shrinks to 1..4, wholly inside inf..5, which decides B.
  load_tell_registers(x);
  fd_told(&env, w, fd_tell_interval(&env, w, MakeSmall_checked(1), MakeSmall_checked(4), 5), 0);
  ASSERT_EQ(loop(), 0);
  EXPECT_EQ(dom_text(b), "=1");
}

// X =< Y as two propagating indexicals: the first run links them, a later
// change of Y wakes X's, and backtracking restores both domains.
TEST_F(Ix, IndexicalsWakeOnChangesAndBacktrack)
{
  // The first indexical tells X in inf..max(Y) and the second Y in min(X)..sup. From X in 1..10
  // and Y in 0..8 the first cuts X to 1..8, and the second raises Y's minimum to 1.
  install("le", 2, 1, {{0, {39, 46}}, {1, {34, 47}}});
  const VR_term_ref x = dvar_in("[[1|10]]"), y = dvar_in("[[0|8]]");
  ASSERT_EQ(post("le", {x, y}, term("1")), 0);
  EXPECT_EQ(dom_text(x), "[[1|8]] 1 8 8");
  EXPECT_EQ(dom_text(y), "[[1|8]] 1 8 8");
  // The count is 2 although just one of the two programs reads Y, because install links each
  // indexical on every argument.
  const TAGGED lists = fd_mutable_value(arg(fd_last_attribute(attr_of(y)), FD_ATTR_LISTS));
  EXPECT_EQ(GetSmall(arg(lists, FD_LISTS_COUNT)), 2) << "both indexicals linked on Y after their first runs";
  // The first function changes the domains and the second looks at them after the undoing. They
  // must return to 1..8, the state after the post, and not to the domains the variables were made
  // with.
  step_then_backtrack(
      [&] {
        prolog_fd_begin_vrenv_multi_vr(&env);
        load_tell_registers(y);
        fd_told(&env, w, fd_tell_interval(&env, w, MakeSmall_checked(1), MakeSmall_checked(3), 5), 0);
        EXPECT_EQ(loop(), 0);
        EXPECT_EQ(dom_text(x), "[[1|3]] 1 3 3");
        // The registers still describe Y from the tell above, so they are loaded again for X.
        // Fixing X at 3 makes min(X) = 3, and of Y's 1..3 just the 3 is left.
        load_tell_registers(x);
        prolog_fd_begin_vrenv_multi_vr(&env);
        fd_told(&env, w, fd_tell_interval(&env, w, MakeSmall_checked(3), MakeSmall_checked(3), 1), 0);
        EXPECT_EQ(loop(), 0);
        EXPECT_EQ(dom_text(y), "=3") << "Y's indexical woke on X's change and fixed it";
      },
      [&] {
        EXPECT_EQ(dom_text(x), "[[1|8]] 1 8 8");
        EXPECT_EQ(dom_text(y), "[[1|8]] 1 8 8");
      });
}

// What the check refuses: each a program that would make the interpreter
// read or jump outside what it owns, or run forever.
TEST_F(Ix, TheCheckRefusesWhatTheInterpreterMustNotRun)
{
  // A tagged 0 serves as the constant factor of 21 in the loop example; the check looks at the
  // form of the operand, and the code is not run here.
  const ix_byte cons = static_cast<ix_byte>(MakeSmall_checked(0));
  struct row {
    const char *why;
    std::vector<ix_byte> code;
    unsigned arity;
    bool ok;
  };
  std::vector<ix_byte> deep;
  // Each word 1 pushes the set inf..sup, so this makes one push more than FD_IX_MAX_STACK. The
  // copy without the first word reaches the limit exactly and must pass, even though its tell
  // leaves the other entries on the stack.
  for (unsigned i = 0; i < FD_IX_MAX_STACK + 1; i++)
    deep.push_back(1);
  deep.push_back(52);
  deep.push_back(0);
  std::vector<ix_byte> deepest(deep.begin() + 1, deep.end());
  // The refused programs are close to valid ones, so that one rule decides each. In {31, 62, 4,
  // 41, [], 52, 0} the target, word 4, is the operand of 41. In {31, 62, 5, 1, 1, 52, 0} the jump
  // reaches word 5 with one entry and the fall-through with two. The backward jump goes to word 1,
  // a proper instruction, and is refused for its direction: 64 is the word that goes back, and it
  // ends by running out of values.
  const row rows[] = {
      {"the examples: X =< Y", {39, 46}, 2, true},
      {"X \\= Y checking", {31, 58}, 2, true},
      {"Z = X + Y", {30, 31, 83, 1}, 3, true},
      {"83 may end without its flag word", {30, 31, 83}, 3, true},
      {"a loop", {31, 63, 11, 18, 5, 21, cons, 0, 64, 5, 3, 52, 0}, 2, true},
      {"as deep as the registers allow", deepest, 1, true},
      {"one entry deeper than the registers", deep, 1, false},
      {"stack underflow", {46}, 1, false},
      {"a set where a bound is expected", {31, 46}, 2, false},
      {"a bound where a set is expected", {35, 52, 0}, 2, false},
      {"argument beyond the arity", {40, 46}, 2, false},
      {"argument operand beyond the arity", {37, 5, 46}, 2, false},
      {"loop slot out of range", {18, 128, 46}, 1, false},
      {"the ground set of a one-argument constraint (71)", {71, 52, 0}, 1, false},
      {"the ground set of a two-argument constraint (71)", {71, 52, 0}, 2, true},
      {"operand missing at the end", {41}, 1, false},
      {"a jump past the end", {31, 61, 99, 52, 0}, 2, false},
      {"a backward jump", {31, 41, static_cast<ix_byte>(atom_nil), 62, 1, 52, 0}, 2, false},
      {"a jump into an operand", {31, 62, 4, 41, static_cast<ix_byte>(atom_nil), 52, 0}, 2, false},
      {"paths meeting with different stacks", {31, 62, 5, 1, 1, 52, 0}, 2, false},
      {"loop start without its end", {31, 63, 4, 18, 0, 0, 52, 0}, 2, false},
      {"loop body that pops the loop's own rest", {31, 63, 9, 13, 1, 1, 64, 0, 3, 52, 0}, 2, false},
      {"a literal that is neither bound nor set", {41, static_cast<ix_byte>(MakeAtom(9)), 46}, 1, false},
      {"return without a table call", {1, 70}, 1, false},
  };
  for (const row &r : rows) {
    // The check fills these in when it refuses, and they are printed if the verdict is not the
    // wanted one. It gets no literal vector here (nullptr, 0), so set operands in the rows are
    // written as the atom [] itself.
    const char *why = nullptr;
    unsigned where = 0;
    EXPECT_EQ(ix_check_code(r.code.data(), static_cast<unsigned>(r.code.size()), nullptr, 0, r.arity, &why, &where),
              r.ok)
        << r.why << (why ? std::string(": refused for ") + why + " at " + std::to_string(where) : "");
  }
}

// The operand words of every code word, as the saved-state format walks
// them (relocate_bytecode and the check decode code so): the instruction
// list may grow, but these never change for the words it has.
TEST(IndexicalInstructionSet, OperandWordsAreThoseOfTheSavedFormat)
{
  // Words in no group take no operands. No word is in two groups, so the order of the groups does
  // not matter.
  const std::vector<std::pair<std::vector<ix_byte>, unsigned>> groups = {
      {{18, 21, 22, 23, 25, 29, 33, 37, 41, 42, 43, 44, 61, 62, 63, 65, 80, 81, 82}, 1},
      {{52, 83, 84}, 1}, // the filter flag
      {{64, 69}, 2},
  };
  ASSERT_GE(FD_IX_OPCODES, 87u);
  // The sweep runs three words past the instruction set: an unknown word must count as having no
  // operands, so that a walk over the code steps across it alone.
  for (ix_byte word = 0; word < FD_IX_OPCODES + 3; word++) {
    unsigned want = 0;
    for (const auto &[words, n] : groups)
      for (ix_byte g : words)
        want = g == word ? n : want;
    // Three words follow the instruction, enough for the largest operand count, 2, so the end of
    // the code does not shorten any answer.
    const ix_byte code[] = {word, 0, 0, 0};
    EXPECT_EQ(ix_operand_words(code, 0, 4), word < FD_IX_OPCODES ? want : 0u) << "word " << word;
  }
  // A tell's filter flag counts as an operand only if the code goes on after the tell. Here the
  // tell is word 1 of 2, so the count must be 0 and not 1; otherwise a walk would step past the
  // end of the code.
  for (ix_op tell : {ix_op::TELL_SET, ix_op::TELL_SET_PLUS, ix_op::TELL_SET_MINUS}) {
    const ix_byte last[] = {ix_number(ix_op::ALL_SET), ix_number(tell)};
    EXPECT_EQ(ix_operand_words(last, 1, 2), 0u) << "a flagged tell at the very end, " << ix_number(tell);
  }
}

} // namespace

} // namespace indexical_interpreter_test
