// The compiler's register allocation of temporaries (compile_forms.
// head_registers) and X = Y compiled in line (compile_forms.inline_unify):
// programs compiled with each switch on give the answers they give with
// every switch off, and the code has the shape the switches promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "code_records.h"
#include "compiler.h"
#include "disasm.h"
#include "indexing.h"
#include "runtime_fixture.h"
#include "verifier.h"
#include "verify_module.h"

namespace register_allocation_test {

namespace {

const std::string tests_dir = std::string(TRELIX_UNIT_FIXTURES) + "/../..";

// Reads every goal worth comparing from a program (the bodies of its
// clauses with an atom head, a trailing fail dropped; p_K/3 with fresh
// arguments; test(Name) and expect/3,4 goals of a test file) and compares
// the answers (all of them, in order, as variants; an exception is an
// answer) of module M1 with those of M2.  A difference is thrown.
const char *compare_text = R"(
ra_compare(File, M1, M2) :-
        open(File, read, S),
        ra_goals(S, Gs),
        close(S),
        ra_all(Gs, M1, M2).
ra_count(File, N) :-
        open(File, read, S),
        ra_goals(S, Gs),
        close(S),
        length(Gs, N).
ra_goals(S, Gs) :-
        read(S, T),
        (   T == end_of_file -> Gs = []
        ;   ra_goal(T, Gs, Gs1), ra_goals(S, Gs1)
        ).
ra_goal((H :- B), [G|Gs], Gs) :- atom(H), !, ra_strip(B, G).
ra_goal((H :- _), [G|Gs], Gs) :-
        functor(H, F, 3), atom_codes(F, [0'p, 0'_|_]), !, functor(G, F, 3).
ra_goal((test(N) :- _), [test(N)|Gs], Gs) :- !.
ra_goal(expect(_, G, _), [G|Gs], Gs) :- !.
ra_goal(expect(_, T, G, _), [T-G|Gs], Gs) :- !.
ra_goal(_, Gs, Gs).
ra_strip((A, fail), A) :- !.
ra_strip((A, B), (A, B1)) :- !, ra_strip(B, B1).
ra_strip(B, B).
ra_all([], _, _).
ra_all([G|Gs], M1, M2) :-
        ra_answers(M1, G, L1),
        ra_answers(M2, G, L2),
        (   ra_variant(L1, L2) -> true
        ;   throw(answers_differ(G, L1, L2))
        ),
        ra_all(Gs, M1, M2).
ra_answers(M, T-G, L) :- !, catch(findall(T, M:G, L), E, L = raised(E)).
ra_answers(M, G, L) :- catch(findall(G, M:G, L), E, L = raised(E)).
ra_variant(A, B) :-
        \+ \+ ( copy_term(A, A1), copy_term(B, B1),
                ra_number(A1, 0, _), ra_number(B1, 0, _), A1 == B1 ).
ra_number(T, N0, N) :- var(T), !, T = '$ra_var'(N0), N is N0 + 1.
ra_number(T, N0, N) :- compound(T), !, T =.. [_|As], ra_number_list(As, N0, N).
ra_number(_, N, N).
ra_number_list([], N, N).
ra_number_list([A|As], N0, N) :- ra_number(A, N0, N1), ra_number_list(As, N1, N).
)";

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct RegisterAllocationTest : RuntimeFixture {
  compile_form_options saved;

  void SetUp() override
  {
    RuntimeFixture::SetUp();
    saved = compile_forms;
  }
  void TearDown() override
  {
    compile_forms = saved;
    RuntimeFixture::TearDown();
  }

  mod_def *module(const std::string &name) { return find_module(atom(name.c_str()), 1); }

  // Loads text into module name, compiled with options, and runs the
  // verifier over every clause.
  void load(const std::string &text, const std::string &name, compile_form_options options)
  {
    compile_forms = options;
    std::vector<std::string> errors;
    consult_text(w, text.c_str(), module(name), &errors);
    compile_forms = saved;
    for (const std::string &e : errors)
      ADD_FAILURE() << name << ": " << e;
    expect_clauses_verify(module(name));
  }

  // Runs a directive in user; its errors are failures of the test.
  void directive(const std::string &goal)
  {
    std::vector<std::string> errors;
    consult_text(w, (":- " + goal + ".\n").c_str(), module("user"), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << e;
  }

  // The clauses of name/arity in module m.
  std::vector<emul_info *> clauses(const std::string &m, const char *name, int arity)
  {
    std::vector<emul_info *> out;
    definition *d = insert_definition(module(m), atom(name), arity, 0);
    if (d == nullptr || d->proc.code.incoreinfo == nullptr)
      return out;
    incore_info *info = d->proc.code.incoreinfo;
    emul_info *end = *info->clauses_tail;
    for (emul_info *c = info->clauses; c != end; c = c->next)
      out.push_back(c);
    return out;
  }

  // The instruction names of a clause, in order.
  static std::vector<std::string> insns(const emul_info *c)
  {
    std::vector<std::string> out;
    std::istringstream text(disasm_clause(c));
    for (std::string line; std::getline(text, line);) {
      const std::size_t colon = line.find(": ");
      std::string rest = colon == std::string::npos ? line : line.substr(colon + 2);
      out.push_back(rest.substr(0, rest.find(' ')));
    }
    return out;
  }
  static std::string listing(const emul_info *c) { return disasm_clause(c); }
  static int count(const std::vector<std::string> &names, const std::regex &re)
  {
    return static_cast<int>(std::count_if(names.begin(), names.end(),
                                          [&](const std::string &n) { return std::regex_match(n, re); }));
  }
};

const std::regex moves("GET_X_VARIABLE|GET_XVAR_XVAR|GET_X[0-9n]_X[0-9n]");
const std::regex calls("EXECUTEQ?|CALLQ?|FIRSTCALLQ?|INITCALLQ?|LASTCALLQ?");

compile_form_options switches(bool fused, bool head, bool inline_unify)
{
  compile_form_options o;
  o.fused_forms = fused;
  o.head_registers = head;
  o.inline_unify = inline_unify;
  return o;
}

// Every program, compiled with each switch on, answers as with all off.
TEST_F(RegisterAllocationTest, AnswersAgreeWithAndWithoutTheSwitches)
{
  std::vector<std::string> files = {tests_dir + "/prolog/random_bodies.pl", tests_dir + "/prolog/inline_unify.pl"};
  std::vector<std::string> bench;
  for (const auto &entry : std::filesystem::directory_iterator(tests_dir + "/bench/programs"))
    if (entry.path().extension() == ".pl")
      bench.push_back(entry.path().string());
  std::sort(bench.begin(), bench.end());
  ASSERT_GE(bench.size(), 6u);
  files.insert(files.end(), bench.begin(), bench.end());
  load(compare_text, "user", compile_forms);
  const struct {
    const char *name;
    compile_form_options options;
  } variants[] = {{"head", switches(false, true, false)},
                  {"unify", switches(false, false, true)},
                  {"all", switches(true, true, true)}};
  int n = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::string text = read_file(file);
    ASSERT_FALSE(text.empty());
    const std::string off = "ra_off_" + std::to_string(n);
    load(text, off, switches(false, false, false));
    for (const auto &v : variants) {
      SCOPED_TRACE(v.name);
      const std::string on = "ra_" + std::string(v.name) + "_" + std::to_string(n);
      load(text, on, v.options);
      directive("ra_compare('" + file + "', " + off + ", " + on + ")");
    }
    n++;
  }
  // The comparison sees every goal, and a difference.
  directive("ra_count('" + files[0] + "', N), N > 500");
  directive("ra_count('" + files[1] + "', N), N > 40");
  const std::string nrev_text = read_file(tests_dir + "/bench/programs/nrev.pl");
  load(nrev_text, "ra_nrev_a", switches(false, false, false));
  std::string broken = nrev_text;
  const std::size_t at = broken.find("[H|R]) :-");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 5, "[x|R]");
  load(broken, "ra_nrev_b", switches(false, false, false));
  const std::string nrev = tests_dir + "/bench/programs/nrev.pl";
  directive("catch(ra_compare('" + nrev + "', ra_nrev_a, ra_nrev_b), answers_differ(_, _, _), true)");
  directive("\\+ catch(ra_compare('" + nrev + "', ra_nrev_a, ra_nrev_b), answers_differ(_, _, _), fail)");
}

// Naive reverse's append: the head's T lands in X0 and R in X2, L stays in
// X1, so the clause has no move.
TEST_F(RegisterAllocationTest, AppendNeedsNoMoves)
{
  const char *app = "app([], L, L).\napp([H|T], L, [H|R]) :- app(T, L, R).\n";
  load(app, "ra_app_off", switches(false, false, false));
  load(app, "ra_app_on", switches(false, true, false));
  load(app, "ra_app_fused", switches(true, true, true));
  const auto off = clauses("ra_app_off", "app", 3), on = clauses("ra_app_on", "app", 3),
             fused = clauses("ra_app_fused", "app", 3);
  ASSERT_EQ(off.size(), 2u);
  ASSERT_EQ(on.size(), 2u);
  ASSERT_EQ(fused.size(), 2u);
  EXPECT_EQ(count(insns(off[1]), moves), 2) << listing(off[1]);
  EXPECT_EQ(insns(off[1]).size(), 9u) << listing(off[1]);
  EXPECT_EQ(count(insns(on[1]), moves), 0) << listing(on[1]);
  EXPECT_EQ(insns(on[1]).size(), 7u) << listing(on[1]);
  EXPECT_EQ(count(insns(fused[1]), moves), 0) << listing(fused[1]);
  EXPECT_LE(insns(fused[1]).size(), 7u) << listing(fused[1]);
}

// Temporaries go where the call ending their chunk wants them: results of
// is/2, variables met inside head or body structures, head arguments that
// pass straight through; a register still to be read is never taken.
TEST_F(RegisterAllocationTest, TemporariesLandInTheirArgumentRegisters)
{
  const char *text =
      "tak(X, Y, Z, A) :- X =< Y, !, Z = A.\n"
      "tak(X, Y, Z, A) :- X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1,\n"
      "        tak(X1, Y, Z, A1), tak(Y1, Z, X, A2), tak(Z1, X, Y, A3), tak(A1, A2, A3, A).\n"
      "dec(N, M) :- K is N - 1, dec2(K, M).\n"
      "dec2(K, K).\n"
      "wrap(f(X), Y) :- pair(X, Y).\n"
      "pair(A, B) :- q(g(B), A).\n"
      "q(g(B), B).\n"
      "cross([A|B], [C|D]) :- q(g(C), A), q(g(D), B).\n"
      "late(f(Y), X) :- dec2(Y, X).\n";
  load(text, "ra_shape", switches(false, true, false));
  const auto tak = clauses("ra_shape", "tak", 4);
  ASSERT_EQ(tak.size(), 2u);
  // X1 is X - 1 stores straight into X0.
  const std::string t2 = listing(tak[1]);
  EXPECT_NE(t2.find("STORE_X_VARIABLE X0"), std::string::npos) << t2;
  EXPECT_EQ(count(insns(tak[1]), moves), 0) << t2;
  const std::string dec = listing(clauses("ra_shape", "dec", 2)[0]);
  EXPECT_NE(dec.find("STORE_X_VARIABLE X0"), std::string::npos) << dec;
  EXPECT_EQ(count(insns(clauses("ra_shape", "dec", 2)[0]), moves), 0) << dec;
  // wrap: X met inside f(X) of argument 0 goes to X0 (read already); Y
  // passes straight through in X1.
  const emul_info *wrap = clauses("ra_shape", "wrap", 2)[0];
  EXPECT_EQ(count(insns(wrap), moves), 0) << listing(wrap);
  EXPECT_NE(listing(wrap).find("UNIFY_X_VARIABLE X0"), std::string::npos) << listing(wrap);
  // late: Y, met in argument 0 (read already), takes X0; X stays in X1.
  EXPECT_EQ(count(insns(clauses("ra_shape", "late", 2)[0]), moves), 0) << listing(clauses("ra_shape", "late", 2)[0]);
  // The answers.
  directive("ra_shape:tak(18, 12, 6, A), A == 7");
  directive("ra_shape:dec(5, M), M == 4");
  directive("ra_shape:wrap(f(1), Y), Y == 1");
  directive("ra_shape:cross([1|2], [C|D]), C == 1, D == 2");
  directive("\\+ ra_shape:cross([1|2], [3|_])");
  directive("ra_shape:late(f(a), X), X == a");
}

// X = Y in a body is compiled to get and unify instructions, not to a call
// of =/2.
TEST_F(RegisterAllocationTest, UnificationIsCompiledInLine)
{
  const char *text = "mk(X, Y) :- Y = f(X, Z), Z = g(X).\n"
                     "eq(Z, A) :- Z = A.\n"
                     "new(_, X) :- Y = [a|X], p(Y).\n"
                     "perm(R) :- X = f(Y), c(Y), R = X.\n"
                     "c(1).\np(_).\n";
  load(text, "ra_unify", switches(false, true, true));
  load(text, "ra_unify_off", switches(false, false, false));
  const emul_info *mk = clauses("ra_unify", "mk", 2)[0];
  const std::vector<std::string> mk_insns = insns(mk);
  EXPECT_EQ(count(mk_insns, calls), 0) << listing(mk);
  EXPECT_EQ(count(mk_insns, std::regex("GET_STRUCTURE")), 2) << listing(mk);
  EXPECT_GE(count(insns(clauses("ra_unify_off", "mk", 2)[0]), calls), 1);
  const emul_info *eq = clauses("ra_unify", "eq", 2)[0];
  EXPECT_EQ(insns(eq), (std::vector<std::string>{"GET_X_VALUE", "PROCEED"})) << listing(eq);
  // A new variable simply becomes the list: it is built in the argument
  // register of p/1.
  const emul_info *nw = clauses("ra_unify", "new", 2)[0];
  EXPECT_EQ(count(insns(nw), std::regex("GET_.*")), 0) << listing(nw);
  EXPECT_NE(listing(nw).find("PUT_LIST X0"), std::string::npos) << listing(nw);
  // A permanent variable met first in = is stored from the built term
  // (R of the head is the other one).
  const emul_info *perm = clauses("ra_unify", "perm", 1)[0];
  EXPECT_EQ(count(insns(perm), std::regex("GET_Y_(FIRST_)?VARIABLE")), 2) << listing(perm);
  EXPECT_EQ(count(insns(perm), moves), 0) << listing(perm);
  directive("ra_unify:mk(1, f(1, g(A))), A == 1");
  directive("findall(R, ra_unify:perm(R), [f(1)])");
}

} // namespace

} // namespace register_allocation_test
