// Decompiling compiled code ('$decompile_predicate'/3 of the runtime
// library): every clause of the test corpus, compiled by the production
// loader, comes back as the clause it was compiled from (up to variable
// names, in the form the compiler normalises it to).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "code_builder.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "runtime_fixture.h"

namespace decompile_test {

namespace {

struct Decompile : RuntimeFixture {
  mod_def *user() { return find_module(atom("user"), 1); }

  // Runs goal text once in user; its load errors are failures.
  bool goal(const std::string &text)
  {
    std::vector<std::string> errors;
    // The goal runs as an initialization directive in a one-line source text. The inner
    // parentheses keep a conjunction such as a, b one argument of initialization.
    consult_text(w, (":- initialization((" + text + ")).").c_str(), user(), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << text << ": " << e;
    // The errors are already recorded as failures; the result lets a caller add which file or form
    // was being checked, or stop.
    return errors.empty();
  }

  // Each load error becomes a non-fatal failure that names the path. Nothing is returned, so the
  // caller goes on with whatever was loaded.
  void load_file(const std::string &path)
  {
    std::vector<std::string> errors;
    consult_file(w, path.c_str(), user(), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << path << ": " << e;
  }
};

// The test programs of dir, sorted; the oracle files that a generator
// writes (oracle_*.pl) are taken alone or left out as generated says.
std::vector<std::string> programs(const std::string &dir, bool generated = false)
{
  std::vector<std::string> out;
  // rfind with start position 0 can match only at the front of the name, so it works as a prefix
  // test. With generated true, oracle_x.pl is taken and x.pl is not; with false it is the other
  // way round. Subfolders are not entered.
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pl" && (e.path().filename().string().rfind("oracle_", 0) == 0) == generated)
      out.push_back(e.path().string());
  // The directory iterator gives no fixed order. Sorting keeps the numbers in the module names
  // dc_corpus_0, dc_corpus_1 and so on tied to the same files from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// Every clause of files round-trips, and there are more than least of them.
void round_trip(Decompile &t, const std::vector<std::string> &files, int least)
{
  const std::string fixtures = TRELIX_UNIT_FIXTURES;
  // Operators some of the files take from the library.
  std::vector<std::string> errors;
  // Done before any program is read, because operators change how its text is parsed.
  consult_text(t.w, ":- use_module(library(clpfd)).", t.user(), &errors);
  t.load_file(fixtures + "/decompile_corpus.pl");
  // A folder of this process's own: suites of other build trees on the same
  // machine write the same module names at the same time.
  const std::string tmp = ::testing::TempDir() + "trelix_decompile_" + std::to_string(getpid());
  std::filesystem::create_directories(tmp);
  for (size_t i = 0; i < files.size(); i++) {
    // A module for each file keeps equally named predicates of different programs apart and lets
    // dc_check look at one program at a time.
    const std::string m = "dc_corpus_" + std::to_string(i);
    const std::string copy = tmp + "/" + m + ".pl";
    // Fatal, because the next step loads the copy that this goal is to write. A failure leaves
    // round_trip and skips the remaining files.
    ASSERT_TRUE(t.goal("dc_prepare('" + files[i] + "', " + m + ", '" + copy + "')")) << files[i];
    t.load_file(copy);
    // Not fatal, so a mismatch in one program does not hide the results of those after it.
    EXPECT_TRUE(t.goal("dc_check(" + m + ", _)")) << files[i];
    std::filesystem::remove(copy);
  }
  std::filesystem::remove_all(tmp);
  // Guards against a run that passes because it compared hardly anything. With least 10000 the
  // goal reads dc_summary(N), N > 10000, so exactly 10000 clauses would still fail.
  EXPECT_TRUE(t.goal("dc_summary(N), N > " + std::to_string(least)));
}

// The test programs written by hand and the benchmark programs.
TEST_F(Decompile, EveryClauseOfTheCorpusRoundTrips)
{
  const std::string fixtures = TRELIX_UNIT_FIXTURES;
  std::vector<std::string> files = programs(fixtures + "/../../prolog");
  for (const std::string &f : programs(fixtures + "/../../bench/programs"))
    files.push_back(f);
  // A wrong or nearly empty folder would otherwise give a short list and few checks; at least 51
  // files are required.
  ASSERT_GT(files.size(), 50u);
  round_trip(*this, files, 10000);
}

// The generated oracle files: large facts and a few shared forms, most of
// the corpus's bytes and minutes under the emulator, so a suite of its own
// that runs with the long tests.
struct DecompileGenerated : Decompile {};

TEST_F(DecompileGenerated, EveryClauseOfTheOracleFilesRoundTrips)
{
  // The true argument selects the oracle_ files, which the test above leaves out, so no file of
  // this folder is checked by both.
  const std::vector<std::string> files = programs(std::string(TRELIX_UNIT_FIXTURES) + "/../../prolog", true);
  ASSERT_GT(files.size(), 10u);
  round_trip(*this, files, 20000);
}

// ---- Every instruction form a clause may hold ----

// Clause code built by hand, in the forms the compiler may choose (pair
// moves, fused register steps, U2_ pairs, the _PROCEED and _PROGRESS
// endings, GET_FACT_n, X0 forms, immediate arithmetic and comparisons,
// head steps in the body, the _CALL forms of call/N, argument blocks),
// decompiles to the clause it runs as.
struct DecompileForms : Decompile {
  struct form {
    std::string expected; // the clause, its head named p
    int arity;
    std::function<void(DecompileForms &, code_builder &)> build;
  };
  definition *def(const char *name, int arity)
  {
    return insert_definition(user(), atom(name), arity, 1);
  }
  cb_operand call(const char *name, int arity) { return cb::def(def(name, arity)); }

  // Installs the code as the only clause of a new predicate and checks
  // that it decompiles to expected.
  void check(const form &f, int index)
  {
    // The index must differ between the forms of a test, as it is the whole difference between
    // their predicate names.
    const std::string name = "dcf_" + std::to_string(index);
    code_builder b;
    f.build(*this, b);
    definition *d = def(name.c_str(), f.arity);
    // This comes before the clause is inserted, so that the predicate is a compact-code one
    // holding nothing but the clause that follows.
    redefine_predicate(d, ENTER_COMPACTCODE);
    insert_compactcode(d, b.finish(failcode, IX_CASES), IX_CASES, 0);
    std::string head = name;
    // Arity 3 gives dcf_7(_,_,_) for index 7. Arity 0 must stay the bare atom, since empty
    // parentheses are not a term.
    if (f.arity > 0) {
      head += "(_";
      for (int i = 1; i < f.arity; i++)
        head += ",_";
      head += ")";
    }
    // Only the head is renamed: p(A) :- q(A) becomes dcf_7(A) :- q(A).
    std::string expected = name + f.expected.substr(1);
    if (expected.find(":-") == std::string::npos)
      expected += " :- true";
    // Got must be a list of exactly one clause that is a variant of the expected one; otherwise
    // both are printed and the goal fails. The expected clause is read in the same text as this
    // goal, so a form must not use variables named Got or Clause.
    EXPECT_TRUE(goal("prolog:'$decompile_predicate'(" + head + ", user, Got), "
                     "( Got = [Clause], dc_variant(Clause, (" + expected + ")) -> true "
                     "; dc_say(['expected ', (" + expected + "), ', got ', Got]), fail )"))
        << f.expected;
  }
};

TEST_F(DecompileForms, RegisterMoves)
{
  load_file(std::string(TRELIX_UNIT_FIXTURES) + "/decompile_corpus.pl");
  // Each move, between p's five arguments, before q of all five registers.
  struct move { int insn, to, from; };
  // The table holds the 20 ordered pairs of two different registers out of X0 to X4. Register 4
  // has no instruction of its own and goes through the Xn forms.
  const move moves[] = {
      {GET_X0_X1, 0, 1}, {GET_X0_X2, 0, 2}, {GET_X0_X3, 0, 3}, {GET_X0_Xn, 0, 4},
      {GET_X1_X0, 1, 0}, {GET_X1_X2, 1, 2}, {GET_X1_X3, 1, 3}, {GET_X1_Xn, 1, 4},
      {GET_X2_X0, 2, 0}, {GET_X2_X1, 2, 1}, {GET_X2_X3, 2, 3}, {GET_X2_Xn, 2, 4},
      {GET_X3_X0, 3, 0}, {GET_X3_X1, 3, 1}, {GET_X3_X2, 3, 2}, {GET_X3_Xn, 3, 4},
      {GET_Xn_X0, 4, 0}, {GET_Xn_X1, 4, 1}, {GET_Xn_X2, 4, 2}, {GET_Xn_X3, 4, 3},
  };
  const char *vars = "ABCDE";
  int i = 0;
  for (const move &m : moves) {
    std::string args;
    // Writes out the registers as they stand after the move. For GET_X0_X2, to is 0 and from is 2,
    // so q is called with C,B,C,D,E.
    for (int k = 0; k < 5; k++)
      args += std::string(k ? "," : "") + vars[k == m.to ? m.from : k];
    form f{"p(A,B,C,D,E) :- q(" + args + ")", 5, [m](DecompileForms &t, code_builder &b) {
             // n is 4 when either end of the move is the general register and -1 otherwise. Only
             // the Xn forms take a register operand; the others name both registers in the
             // instruction.
             const int n = m.to == 4 ? 4 : m.from == 4 ? 4 : -1;
             if (n >= 0)
               b.emit(m.insn, {cb::x(4)});
             else
               b.emit(m.insn);
             b.emit(EXECUTE, {t.call("q", 5)});
           }};
    // Uses the names dcf_0 to dcf_19; the forms of the next test start at dcf_100.
    check(f, i++);
  }
}

TEST_F(DecompileForms, EveryFormOfClauseCode)
{
  load_file(std::string(TRELIX_UNIT_FIXTURES) + "/decompile_corpus.pl");
  // The underscore keeps the atom b apart from b, the code_builder parameter of the lambdas that
  // capture it.
  const TAGGED a = atom("a"), b_ = atom("b"), c = atom("c"), d_ = atom("d");
  const TAGGED f2 = MakeFunctor(atom("f"), 2), f1 = MakeFunctor(atom("f"), 1), g3 = MakeFunctor(atom("g"), 3);
  std::vector<form> forms = {
      // Fused register steps.
      {"p(A,B) :- q(B,A)", 2, [](DecompileForms &t, code_builder &b) {
         // The operands are two moves, each source first: X2 := X0, then X1 into X0. The old X0
         // must be saved in X2 before it is overwritten; the next step brings it into X1, which
         // gives q(B,A).
         b.emit(GET_XVAR_XVAR, {cb::x(0), cb::x(2), cb::x(1), cb::x(0)});
         b.emit(GET_X1_X2);
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      {"p([H|T]) :- q(T,H)", 1, [](DecompileForms &t, code_builder &b) {
         // The head of the list goes to X1 and the tail to X0, replacing the list itself, so the
         // call is q(T,H).
         b.emit(GET_LIST_XVAR_XVAR, {cb::x(0), cb::x(1), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      {"p(f(A,B)) :- q(B,A)", 1, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_XVAR_XVAR, {cb::x(0), cb::f(f2), cb::x(1), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      {"p(g(A,B,c)) :- q(A,B)", 1, [g3, c](DecompileForms &t, code_builder &b) {
         // The fused step takes two of g's three arguments; the constant that follows must be read
         // as the third.
         b.emit(GET_STRUCTURE_XVAR_XVAR, {cb::x(0), cb::f(g3), cb::x(0), cb::x(1)});
         b.emit(UNIFY_CONSTANT, {cb::t(c)});
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      // Pairs of argument steps, in the head (read) and in the body (write).
      {"p(g(_,_,A)) :- q(A)", 1, [g3](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(g3)});
         // The count 2 stands for two anonymous arguments, so the variable is the third one.
         b.emit(U2_VOID_XVAR, {cb::n(2), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(g(_,_,A),A)", 2, [g3](DecompileForms &, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(g3)});
         // X1 still holds p's second argument, so matching it here makes the same variable appear
         // twice in the head.
         b.emit(U2_VOID_XVAL, {cb::n(2), cb::x(1)});
         b.emit(PROCEED);
       }},
      {"p(h(_,A,A,_))", 1, [](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(MakeFunctor(t.atom("h"), 4))});
         // One void, a variable set in X1, X1 matched again, and one void make up the four
         // arguments of h.
         b.emit(U2_VOID_XVAR, {cb::n(1), cb::x(1)});
         b.emit(U2_XLVAL_VOID, {cb::x(1), cb::n(1)});
         b.emit(PROCEED);
       }},
      {"p(g(A,_,_)) :- q(A)", 1, [g3](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(g3)});
         b.emit(U2_XVAR_VOID, {cb::x(0), cb::n(2)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(f(A,B)) :- q(B,A)", 1, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f2)});
         b.emit(U2_XVAR_XVAR, {cb::x(1), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      {"p(f(A,B),B) :- q(A)", 2, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f2)});
         b.emit(U2_XVAR_XVAL, {cb::x(0), cb::x(1)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(f(A,B),B) :- q(A)", 2, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f2)});
         b.emit(U2_XVAR_XLVAL, {cb::x(0), cb::x(1)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(g(A,_,_),A)", 2, [g3](DecompileForms &, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(g3)});
         b.emit(U2_XVAL_VOID, {cb::x(1), cb::n(2)});
         b.emit(PROCEED);
       }},
      {"p(f(A,B),A) :- q(B)", 2, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f2)});
         b.emit(U2_XVAL_XVAR, {cb::x(1), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(f(A,B),A) :- q(B)", 2, [f2](DecompileForms &t, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f2)});
         b.emit(U2_XLVAL_XVAR, {cb::x(1), cb::x(0)});
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      {"p(A,B) :- q(f(A,B),f(B,A),f(A,A),f(B,B))", 2, [f2](DecompileForms &t, code_builder &b) {
         // A and B move to X4 and X5 first, because building q's arguments overwrites X0 and X1.
         b.emit(GET_X_VARIABLE, {cb::x(0), cb::x(4)});
         b.emit(GET_X_VARIABLE, {cb::x(1), cb::x(5)});
         b.emit(PUT_STRUCTURE, {cb::x(0), cb::f(f2)});
         b.emit(U2_XVAL_XVAL, {cb::x(4), cb::x(5)});
         b.emit(PUT_STRUCTURE, {cb::x(1), cb::f(f2)});
         // The four structures between them use the four mixes of plain and local values; with X4
         // as A and X5 as B this one is f(B,A).
         b.emit(U2_XLVAL_XVAL, {cb::x(5), cb::x(4)});
         b.emit(PUT_STRUCTURE, {cb::x(2), cb::f(f2)});
         b.emit(U2_XVAL_XLVAL, {cb::x(4), cb::x(4)});
         b.emit(PUT_STRUCTURE, {cb::x(3), cb::f(f2)});
         b.emit(U2_XLVAL_XLVAL, {cb::x(5), cb::x(5)});
         b.emit(EXECUTE, {t.call("q", 4)});
       }},
      {"p :- q(f(_,A),f(A,_))", 0, [f2](DecompileForms &t, code_builder &b) {
         b.emit(PUT_STRUCTURE, {cb::x(0), cb::f(f2)});
         // A occurs first inside a structure being built. The step leaves the new variable in X2,
         // where the second structure finds it.
         b.emit(U2_VOID_XVAR, {cb::n(1), cb::x(2)});
         b.emit(PUT_STRUCTURE, {cb::x(1), cb::f(f2)});
         b.emit(U2_XVAL_VOID, {cb::x(2), cb::n(1)});
         b.emit(EXECUTE, {t.call("q", 2)});
       }},
      // Fused endings.
      {"p(A,A)", 2, [](DecompileForms &, code_builder &b) { b.emit(GET_X_VALUE_PROCEED, {cb::x(1), cb::x(0)}); }},
      {"p(f(A),A)", 2, [f1](DecompileForms &, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f1)});
         b.emit(UNIFY_X_VALUE_PROCEED, {cb::x(1)});
       }},
      {"p(f(A),A)", 2, [f1](DecompileForms &, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f1)});
         b.emit(UNIFY_X_LOCAL_VALUE_PROCEED, {cb::x(1)});
       }},
      {"p(f(a))", 1, [f1, a](DecompileForms &, code_builder &b) {
         b.emit(GET_STRUCTURE_X0, {cb::f(f1)});
         b.emit(UNIFY_CONSTANT_PROCEED, {cb::t(a)});
       }},
      {"p([a])", 1, [a](DecompileForms &, code_builder &b) {
         b.emit(GET_LIST_X0);
         b.emit(UNIFY_CONSTANT, {cb::t(a)});
         // Closes the list after a and returns, so no PROCEED follows.
         b.emit(UNIFY_NIL_PROCEED);
       }},
      {"p :- !", 0, [](DecompileForms &, code_builder &b) { b.emit(CUTB_PROCEED); }},
      {"p(A) :- (atom(A) -> true)", 1, [](DecompileForms &t, code_builder &b) {
         // An if-then without an else becomes a choice block with a single alternative: the clause
         // jumps to the block, and the block leads to alt.
         cb_label block = b.new_label(), alt = b.new_label();
         b.emit(EXECUTE, {cb::def(block)});
         b.choice_block(1, {alt}, block);
         b.bind(alt);
         // Notes the choicepoint in X1, which is free as p has one argument. The condition can
         // then be committed by cutting back to it.
         b.emit(CHOICE_X, {cb::x(1)});
         b.emit(ATOM, {cb::x(0), cb::else_to(failcode)});
         // Cuts to the choice saved in X1 and returns. This is the arrow of the if-then followed
         // by its true.
         b.emit(CUTB_X_PROCEED, {cb::x(1)});
         (void)t;
       }},
      {"p(A) :- q(A), !", 1, [](DecompileForms &t, code_builder &b) {
         // The cut comes after a call, so the choicepoint has to be kept in Y0, where q cannot
         // overwrite it; env(1) keeps that one slot alive.
         b.emit(CHOICE_YF, {cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 1), cb::env(1)});
         b.emit(CUT_Y_PROGRESS, {cb::y(0)});
       }},
      // The cut value taken by arithmetic (ANOP_IF) instead of CHOICE_.
      {"p(A) :- q(A), !, r", 1, [](DecompileForms &t, code_builder &b) {
         b.emit(ANOP_IF);
         b.emit(STORE_Y_FIRST_VARIABLE, {cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 1), cb::env(1)});
         b.emit(CUT_Y, {cb::y(0)});
         b.emit(LASTCALL, {cb::args(0, {}), t.call("r", 0)});
       }},
      // Head steps in the body: unifications compiled in line.
      {"p(A,B) :- q(A,C), B = C", 2, [](DecompileForms &t, code_builder &b) {
         // B is needed after the call, so it moves from X1 into Y0. That frees X1 for C, a fresh
         // variable in Y1, and q is called with A still in X0.
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(1), cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(1, {cb::fresh(1)}), t.call("q", 2), cb::env(2)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         // B is back in X0 and is matched with C in Y1. After a call this is no longer part of the
         // head, so it must come back as the goal B = C.
         b.emit(GET_Y_VALUE_PROGRESS, {cb::x(0), cb::y(1)});
       }},
      {"p(A) :- q(B), A = f(B)", 1, [f1](DecompileForms &t, code_builder &b) {
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {cb::fresh(1)}), t.call("q", 1), cb::env(2)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         // The instruction that would match a head argument stands here after a call, so it has to
         // be shown as the goal A = f(B).
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f1)});
         b.emit(UNIFY_Y_VALUE_PROGRESS, {cb::y(1)});
       }},
      {"p(A) :- q(B), A = f(B)", 1, [f1](DecompileForms &t, code_builder &b) {
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {cb::fresh(1)}), t.call("q", 1), cb::env(2)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f1)});
         b.emit(UNIFY_Y_LOCAL_VALUE_PROGRESS, {cb::y(1)});
       }},
      {"p(A) :- q(A), A = f(c)", 1, [f1, c](DecompileForms &t, code_builder &b) {
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 1), cb::env(1)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f1)});
         b.emit(UNIFY_CONSTANT_PROGRESS, {cb::t(c)});
       }},
      {"p(A) :- q(A), A = [c]", 1, [c](DecompileForms &t, code_builder &b) {
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 1), cb::env(1)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         // The list is matched in three steps, GET_LIST, the constant and the nil that ends it,
         // which together make the one goal A = [c].
         b.emit(GET_LIST, {cb::x(0)});
         b.emit(UNIFY_CONSTANT, {cb::t(c)});
         b.emit(UNIFY_NIL_PROGRESS);
       }},
      {"p(A,B) :- atom(B), A = f(B,a), B = A, A = b, B = [], A = [_|B]", 2,
       [f2, a, b_](DecompileForms &, code_builder &b) {
         // The test comes first so that the steps after it belong to the body. Without a goal in
         // front, they would read as parts of the head.
         b.emit(ATOM, {cb::x(1), cb::else_to(failcode)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f2)});
         b.emit(UNIFY_X_VALUE, {cb::x(1)});
         b.emit(UNIFY_CONSTANT, {cb::t(a)});
         // X1 is matched with X0, which gives B = A, with the sides in the order of the operands.
         b.emit(GET_X_VALUE, {cb::x(1), cb::x(0)});
         b.emit(GET_CONSTANT, {cb::x(0), cb::t(b_)});
         b.emit(GET_NIL, {cb::x(1)});
         b.emit(GET_LIST, {cb::x(0)});
         b.emit(UNIFY_VOID_1);
         // The tail of [_|B] is the last argument step, so it returns as well.
         b.emit(UNIFY_X_VALUE_PROCEED, {cb::x(1)});
       }},
      // A unification with nested terms, one level per step: a fresh
      // register filled by one step and matched by a later step of the same
      // run (and read nowhere else) goes back into its place.
      {"p(A,B) :- atom(B), A = f(g(B),2.5,c)", 2, [c](DecompileForms &t, code_builder &b) {
         b.emit(ATOM, {cb::x(1), cb::else_to(failcode)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(MakeFunctor(t.atom("f"), 3))});
         // X2 and X3 are filled here as placeholders for f's first two arguments. Later steps
         // match X2 with g(B) and X3 with 2.5, and both terms must return to their places:
         // f(g(B),2.5,c).
         b.emit(UNIFY_X_VARIABLE, {cb::x(2)});
         b.emit(UNIFY_X_VARIABLE, {cb::x(3)});
         b.emit(UNIFY_CONSTANT, {cb::t(c)});
         b.emit(GET_STRUCTURE, {cb::x(2), cb::f(MakeFunctor(t.atom("g"), 1))});
         b.emit(UNIFY_X_VALUE, {cb::x(1)});
         b.emit(GET_LARGE, {cb::x(3), cb::large_float(2.5)});
         b.emit(PROCEED);
       }},
      // Another goal between the steps, or a later read of the register,
      // keeps them apart.
      {"p(A,B) :- atom(B), A = f(C), atom(B), C = [B]", 2, [f1](DecompileForms &, code_builder &b) {
         b.emit(ATOM, {cb::x(1), cb::else_to(failcode)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f1)});
         b.emit(UNIFY_X_VARIABLE, {cb::x(2)});
         // This second test separates the filling of X2 from its match below, so C = [B] has to
         // stay a goal of its own.
         b.emit(ATOM, {cb::x(1), cb::else_to(failcode)});
         b.emit(GET_LIST, {cb::x(2)});
         b.emit(UNIFY_X_VALUE, {cb::x(1)});
         b.emit(UNIFY_NIL_PROCEED);
       }},
      {"p(A,B) :- atom(B), A = f(C), C = [B], q(C)", 2, [f1](DecompileForms &t, code_builder &b) {
         b.emit(ATOM, {cb::x(1), cb::else_to(failcode)});
         b.emit(GET_STRUCTURE, {cb::x(0), cb::f(f1)});
         b.emit(UNIFY_X_VARIABLE, {cb::x(2)});
         b.emit(GET_LIST, {cb::x(2)});
         b.emit(UNIFY_X_VALUE, {cb::x(1)});
         b.emit(UNIFY_NIL);
         // Reads X2 once more as q's argument. If [B] were put into f(C), the variable C passed to
         // q would be lost.
         b.emit(GET_X0_X2);
         b.emit(EXECUTE, {t.call("q", 1)});
       }},
      // Facts.
      {"p(a,b)", 2, [a, b_](DecompileForms &, code_builder &b) {
         b.emit(GET_CONSTANT_X0, {cb::t(a)});
         // The fact instructions carry the arguments after the first: one constant here for p/2,
         // and three in GET_FACT_4. They also end the clause, so there is no PROCEED.
         b.emit(GET_FACT_2, {cb::t(b_)});
       }},
      {"p(a,b,c)", 3, [a, b_, c](DecompileForms &, code_builder &b) {
         b.emit(GET_CONSTANT_X0, {cb::t(a)});
         b.emit(GET_FACT_3, {cb::t(b_), cb::t(c)});
       }},
      {"p(a,b,c,d)", 4, [a, b_, c, d_](DecompileForms &, code_builder &b) {
         b.emit(GET_CONSTANT_X0, {cb::t(a)});
         b.emit(GET_FACT_4, {cb::t(b_), cb::t(c), cb::t(d_)});
       }},
      {"p([],12345678901234567890123,2.5)", 3, [](DecompileForms &, code_builder &b) {
         b.emit(GET_NIL_X0);
         // The integer is given in 32-bit words, lowest first, so it equals 0x29D42B64E76714244CB.
         b.emit(GET_LARGE, {cb::x(1), cb::large_digits({0x714244CBu, 0x42B64E76u, 0x29Du})});
         b.emit(GET_LARGE, {cb::x(2), cb::large_float(2.5)});
         b.emit(PROCEED);
       }},
      {"p(2.5)", 1, [](DecompileForms &, code_builder &b) {
         b.emit(GET_LARGE_X0, {cb::large_float(2.5)});
         b.emit(PROCEED);
       }},
      // Argument blocks, unsafe values and the Y forms the compiler keeps
      // for later.
      {"p(A,B) :- q(A), r(B,C), s(C)", 2, [](DecompileForms &t, code_builder &b) {
         // Each move pairs a register with a slot: X1 goes to Y0, which saves B over the call of
         // q.
         b.emit(GET_FIRST, {cb::moves({{1, 0}})});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 1), cb::env(1)});
         // Loads the arguments of r ahead of the call: X0 gets B from Y0, and X1 gets C, a fresh
         // variable in Y1. That is why env grows from 1 to 2 in the next step.
         b.emit(PUT, {cb::args(0, {cb::value(0), cb::fresh(1)})});
         b.emit(CALL, {cb::args(0, {}), t.call("r", 2), cb::env(2)});
         // C was created in the environment, which the last call gives up, so it is passed as an
         // unsafe value.
         b.emit(PUT, {cb::args(0, {cb::unsafe(1)})});
         b.emit(LASTCALL, {cb::args(0, {}), t.call("s", 1)});
       }},
      {"p(A) :- q(A,B), r(B)", 1, [](DecompileForms &t, code_builder &b) {
         // The block starts at X1, so A stays in X0 and B is made as a fresh Y0 for the second
         // argument.
         b.emit(PUT_FIRST, {cb::args(1, {cb::fresh(0)})});
         b.emit(FIRSTCALL, {cb::args(0, {}), t.call("q", 2), cb::env(1)});
         b.emit(LASTCALL, {cb::args(0, {cb::unsafe(0)}), t.call("r", 1)});
       }},
      {"p(A,f(B)) :- q(A,B,C), r(C)", 2, [f1](DecompileForms &t, code_builder &b) {
         // A goes to Y2, B to Y1 and C later to Y0. Only C is read after the call of q, so env(1)
         // can leave the other two slots out.
         b.emit(GET_Y_UNSAFE_VARIABLE, {cb::x(0), cb::y(2)});
         b.emit(GET_STRUCTURE, {cb::x(1), cb::f(f1)});
         b.emit(UNIFY_Y_UNSAFE_VARIABLE, {cb::y(1)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(2)});
         b.emit(PUT_X_UNSAFE_VALUE, {cb::x(1), cb::x(0)}); // X1 := X0 back
         // Replaces the copy of A that the step before put into X1. That move has no effect on the
         // call and must not show in the clause.
         b.emit(PUT_Y_VALUE, {cb::x(1), cb::y(1)});
         b.emit(PUT_Y_VARIABLE, {cb::x(2), cb::y(0)});
         b.emit(INITCALL, {cb::args(0, {}), t.call("q", 3), cb::env(1)});
         b.emit(LASTCALL, {cb::args(0, {cb::value(0)}), t.call("r", 1)});
       }},
      {"p(A,B) :- C is A * 2, B = C", 2, [](DecompileForms &, code_builder &b) {
         b.emit(FIRST_X_VALUE, {cb::x(0)});
         b.emit(BINOP_MULTIPLY_IMM, {cb::l(2)});
         // The product is stored in Y0 and then loaded into X0, so C must be recognised as one
         // variable across accumulator, slot and register.
         b.emit(STORE_Y_UNSAFE_VARIABLE, {cb::y(0)});
         b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(0)});
         b.emit(GET_X_VALUE_PROCEED, {cb::x(1), cb::x(0)});
       }},
      // call/N in line.
      {"p(A,B) :- call(A,B)", 2, [](DecompileForms &, code_builder &b) { b.emit(EXECUTE_CALL, {cb::n(2)}); }},
      {"p(A) :- call(A), call(A,b), call(A,b,c), call(A)", 1, [b_, c](DecompileForms &, code_builder &b) {
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
         // The number is the N of call/N and counts the goal itself: call(A) is 1 and call(A,b) is
         // 2.
         b.emit(FIRSTCALL_CALL, {cb::args(0, {}), cb::n(1), cb::env(1)});
         b.emit(PUT_CONSTANT, {cb::x(1), cb::t(b_)});
         // The argument block reloads X0 with A from Y0, as an earlier call may have changed it;
         // the constant was put into X1 beforehand.
         b.emit(CALL_CALL, {cb::args(0, {cb::value(0)}), cb::n(2), cb::env(1)});
         b.emit(PUT_CONSTANT, {cb::x(1), cb::t(b_)});
         b.emit(PUT_CONSTANT, {cb::x(2), cb::t(c)});
         b.emit(CALL_CALL, {cb::args(0, {cb::value(0)}), cb::n(3), cb::env(1)});
         b.emit(LASTCALL_CALL, {cb::args(0, {cb::value(0)}), cb::n(1)});
       }},
      {"p(A) :- call(A), q", 1, [](DecompileForms &t, code_builder &b) {
         // Nothing is needed after this call, so the environment holds no slots, and q/0 can
         // follow as a plain EXECUTE.
         b.emit(INITCALL_CALL, {cb::args(0, {}), cb::n(1), cb::env(0)});
         b.emit(EXECUTE, {t.call("q", 0)});
       }},
      // Counters and heap checks are no goals.
      {"p(A) :- q(A), r", 1, [](DecompileForms &t, code_builder &b) {
         b.emit(BUMP_ENTRY, {cb::counter(0), cb::counter(0)});
         b.emit(BUMP_COUNTER, {cb::counter(0)});
         b.emit(CHECK_HEAP, {cb::l(1000)});
         b.emit(INITCALL, {cb::args(0, {}), t.call("q", 1), cb::env(0)});
         b.emit(BUMP_COUNTER, {cb::counter(0)});
         b.emit(EXECUTE, {t.call("r", 0)});
       }},
      // div, compiled as (X - X mod Y) // Y, with immediates.
      {"p(A,B) :- B is A div 2", 2, [](DecompileForms &, code_builder &b) {
         b.emit(FIRST_X_VALUE, {cb::x(0)});
         // Traced with A = -7: -7 mod 2 is 1, A is loaded and swapped to the left, -7 - 1 is -8,
         // and -8 // 2 is -4, the value of -7 div 2. The whole run must come back as the single
         // operator div.
         b.emit(BINOP_MODULUS_IMM, {cb::l(2)});
         b.emit(LATER_X_VALUE, {cb::x(0)});
         b.emit(BINOP_SWAP);
         b.emit(BINOP_SUBTRACT);
         b.emit(BINOP_IDIVIDE_IMM, {cb::l(2)});
         b.emit(STORE_X_VALUE, {cb::x(1)});
         b.emit(PROCEED);
       }},
      {"p(A,B) :- C is float(A), B is C + inf, A @< B, A >= nan", 2, [](DecompileForms &, code_builder &b) {
         b.emit(FIRST_X_VALUE, {cb::x(0)});
         b.emit(MONOP_FLOAT);
         b.emit(STORE_X_VARIABLE, {cb::x(2)});
         b.emit(ANOP_INF);
         b.emit(LATER_X_VALUE, {cb::x(2)});
         // inf was loaded first and C second. The swap puts C on the left, which gives C + inf and
         // not inf + C.
         b.emit(BINOP_SWAP);
         b.emit(BINOP_ADD);
         b.emit(STORE_X_VALUE, {cb::x(1)});
         b.emit(COMPAREOP, {cb::x(0), cb::x(1)});
         // COMPAREOP leaves the order of A and B as a number, and testing that it is below 0 is A
         // @< B. The two steps must come back as one goal.
         b.emit(LESS_THAN_IMM, {cb::l(0), cb::else_to(failcode)});
         b.emit(ANOP_NAN);
         // nan passes through X3 on its way to the comparison. X3 is read once, and the constant
         // must return to its place in A >= nan.
         b.emit(STORE_X_VARIABLE, {cb::x(3)});
         b.emit(FIRST_X_VALUE, {cb::x(0)});
         b.emit(LATER_X_VALUE, {cb::x(3)});
         b.emit(NOT_LESS_THAN, {cb::else_to(failcode)});
         b.emit(PROCEED);
       }},
  };
  // Each operation with an immediate, and each comparison with one.
  struct imm { int insn; const char *op; };
  const imm binops[] = {
      {BINOP_ADD_IMM, "+"}, {BINOP_SUBTRACT_IMM, "-"}, {BINOP_MULTIPLY_IMM, "*"}, {BINOP_IDIVIDE_IMM, "//"},
      {BINOP_MODULUS_IMM, "mod"}, {BINOP_REMAINDER_IMM, "rem"}, {BINOP_XOR_IMM, "\\\\"},
      {BINOP_AND_IMM, "/\\\\"}, {BINOP_OR_IMM, "\\\\/"},
  };
  for (const imm &o : binops)
    forms.push_back({std::string("p(A,B) :- B is '") + o.op + "'(A,-7)", 2, [o](DecompileForms &, code_builder &b) {
                       b.emit(FIRST_X_VALUE, {cb::x(0)});
                       // A negative immediate checks that the sign survives: subtracting -7 must
                       // come back as A - -7 and not as A + 7.
                       b.emit(o.insn, {cb::l(-7)});
                       b.emit(STORE_X_VALUE, {cb::x(1)});
                       b.emit(PROCEED);
                     }});
  const imm compares[] = {
      {EQUAL_TO_IMM, "=:="}, {NOT_EQUAL_TO_IMM, "=\\\\="}, {LESS_THAN_IMM, "<"},
      {NOT_LESS_THAN_IMM, ">="}, {GREATER_THAN_IMM, ">"}, {NOT_GREATER_THAN_IMM, "=<"},
  };
  for (const imm &o : compares)
    forms.push_back({std::string("p(A) :- '") + o.op + "'(A+1,100000)", 1, [o](DecompileForms &, code_builder &b) {
                       b.emit(FIRST_X_VALUE, {cb::x(0)});
                       b.emit(BINOP_ADD_IMM, {cb::l(1)});
                       // The left side is the accumulator, here A+1, and the right side is the
                       // immediate. Failure goes straight to failcode, so the comparison is a
                       // plain goal and not a condition.
                       b.emit(o.insn, {cb::l(100000), cb::else_to(failcode)});
                       b.emit(PROCEED);
                     }});
  // Starting at 100 keeps these names clear of those used for the register moves.
  for (size_t i = 0; i < forms.size(); i++)
    check(forms[i], static_cast<int>(100 + i));
}

// A clause that no source clause compiles to is not decompiled, and
// listing shows it as its code.
TEST_F(DecompileForms, CodeWithoutAClauseIsListedAsCode)
{
  load_file(std::string(TRELIX_UNIT_FIXTURES) + "/decompile_corpus.pl");
  code_builder b;
  b.emit(RETRY_C, {cb::native(reinterpret_cast<const void *>(0x1000))});
  definition *d = def("dcf_glue", 0);
  redefine_predicate(d, ENTER_COMPACTCODE);
  insert_compactcode(d, b.finish(failcode, IX_CASES), IX_CASES, 0);
  EXPECT_TRUE(goal("\\+ prolog:'$decompile_predicate'(dcf_glue, user, _)"));
  // A head that would be the cyclic term X = f(X) comes back as a head of
  // variables and the unification as a goal.
  code_builder cyclic;
  cyclic.emit(GET_STRUCTURE_X0, {cb::f(MakeFunctor(atom("f"), 1))});
  // Matches the argument of f with X0, the register that holds the structure itself. Written as a
  // head this would be X = f(X), which has no finite term.
  cyclic.emit(UNIFY_X_VALUE_PROCEED, {cb::x(0)});
  definition *c = def("dcf_cyclic", 1);
  redefine_predicate(c, ENTER_COMPACTCODE);
  insert_compactcode(c, cyclic.finish(failcode, IX_CASES), IX_CASES, 0);
  EXPECT_TRUE(goal("prolog:'$decompile_predicate'(dcf_cyclic(_), user, [C]), dc_variant(C, (dcf_cyclic(X) :- X = f(X)))"));
  std::vector<std::string> errors;
  consult_text(w, ":- use_module(library(codesio)).", user(), &errors);
  // The first sub_atom is tied to position 0, so the listing must begin with the comment line that
  // names the clause. The second finds RETRY_C at any position, which leaves the layout of the
  // operands open.
  EXPECT_TRUE(goal("with_output_to_codes(listing(dcf_glue), Cs), atom_codes(A, Cs), "
                   "sub_atom(A, 0, _, _, '% user:dcf_glue/0 clause 1\\n%   '), sub_atom(A, _, _, _, 'RETRY_C')"));
}

} // namespace

} // namespace decompile_test
