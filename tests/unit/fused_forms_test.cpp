// The specialised and fused instruction forms the compiler chooses
// (compile_forms.fused_forms): every program is compiled once with every
// compile_forms switch off and once with them on, into two modules of a
// whole runtime, and every query must give the same answers, in order.
// Then one table row per family of forms: a small clause whose code must
// hold the form, and queries through it, failure paths included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atoms.h"
#include "compiler.h"
#include "disasm.h"
#include "globref.h"
#include "indexing.h"
#include "modules.h"
#include "predicates.h"
#include "query.h"
#include "runtime_boot.h"
#include "term_reader.h"
#include "term_text.h"
#include "terms.h"
#include "tokenizer.h"
#include "verifier.h"
#include "worker.h"
#include "verify_module.h"

namespace fused_forms_test {

namespace {

std::string source_dir()
{
  // The unit fixtures live in tests/unit/fixtures of the source tree.
  std::filesystem::path p(TRELIX_UNIT_FIXTURES);
  return p.parent_path().parent_path().parent_path().string();
}

void set_forms(bool on)
{
  compile_forms.fused_forms = on;
  compile_forms.head_registers = on;
  compile_forms.inline_unify = on;
}

struct FusedForms : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_EQ(runtime_start(0, nullptr), 1); }
  static void TearDownTestSuite()
  {
    set_forms(true);
    runtime_stop();
  }
  void TearDown() override { set_forms(true); }

  static mod_def *module(const std::string &name) { return find_module(init_atom_check(name.c_str(), 0), 1); }

  // Loads a file (or text) into module m with the forms on or off; every
  // clause must pass the verifier.
  static void load(mod_def *m, bool forms, const std::string &path, const char *text = nullptr)
  {
    set_forms(forms);
    std::vector<std::string> errors;
    if (text != nullptr)
      consult_text(self, text, m, &errors);
    else {
      EXPECT_GT(consult_file(self, path.c_str(), m, &errors), 0) << path;
    }
    set_forms(true);
    for (const std::string &e : errors)
      ADD_FAILURE() << path << ": " << e;
    expect_clauses_verify(m);
  }

  // The list of every Template of Goal run in module m (exceptions as
  // caught(E)), its variables numbered so that sharing shows.
  static std::string answers(mod_def *m, const std::string &tmpl, const std::string &goal, bool numbered = true)
  {
    // Clauses of m collect the answers (compiled with the forms on).
    const std::string text = "'$answers'(L) :- catch(findall(" + tmpl + ", (" + goal + "), L0), E, L0 = [caught(E)]), " +
                             (numbered ? "term_variables(L0, Vs), '$number'(Vs, 0)" : "true") + ", L = L0.\n"
                             "'$number'([], _).\n"
                             "'$number'(['$VAR'(N)|Vs], N) :- N1 is N + 1, '$number'(Vs, N1).\n";
    std::vector<std::string> errors;
    consult_text(self, text.c_str(), m, &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << text << ": " << e;
    // A load gives back the heap it used; after the collections of the
    // queries before it, never a top past the heap's end (the local stack
    // sits above the compacted heap).
    EXPECT_LE(self->global_top, self->stack_start) << "the load left the heap top in the local stack";
    definition *d = insert_definition(m, init_atom_check("$answers", 0), 1, 0);
    if (d == nullptr)
      return "";
    // The heap may move while the query runs: the result variable is held
    // in a global reference.
    VR_globref held = VR_alloc_globrefs(1);
    TAGGED *h = self->global_top++;
    *h = PointerToTerm(h);
    held->term = *h;
    TAGGED arg = held->term;
    query q;
    const int res = query_open(self, &q, d, &arg);
    std::string out = res == 1 ? term_to_text(deref(held->term)) : res == 0 ? "failed" : "exception";
    query_close(self, &q);
    VR_free_globrefs(held);
    return out;
  }

  // The disassembly of every clause of Name/Arity in m.
  static std::string code_of(mod_def *m, const char *name, int arity)
  {
    definition *d = insert_definition(m, init_atom_check(name, 0), arity, 0);
    if (d == nullptr || d->proc.code.incoreinfo == nullptr)
      return "";
    std::string text;
    incore_info *info = d->proc.code.incoreinfo;
    emul_info *end = *info->clauses_tail;
    for (emul_info *c = info->clauses; c != end; c = c->next)
      text += disasm_clause(c);
    return text;
  }
};

// Queries of the benchmark programs that give answers (bench/0 only runs).
struct program_queries {
  const char *program;
  std::vector<std::pair<const char *, const char *>> queries; // template, goal
};

const program_queries bench_queries[] = {
    {"crypt", {{"X", "crypt(X)"}, {"R", "mult([3,2,1], 7, R)"}, {"S", "sum([9,9], [1], S)"}}},
    {"deriv",
     {{"D", "d((x+1)*((^(x, 2)+2)*(^(x, 3)+3)), x, D)"},
      {"D", "d(((((((((x/x)/x)/x)/x)/x)/x)/x)/x)/x, x, D)"},
      {"D", "d(log(log(log(log(log(log(log(log(log(log(x)))))))))), x, D)"},
      {"D", "d(((((((((x*x)*x)*x)*x)*x)*x)*x)*x)*x, x, D)"},
      {"D", "d(exp(-x) - ^(x, 3), x, D)"},
      {"D", "d(x * y, y, D)"}}},
    {"nrev",
     {{"R", "range(1, 30, L), nrev(L, R)"}, {"X-Y", "app(X, Y, [1,2,3])"}, {"L", "range(3, 3, L)"},
      {"R", "nrev([a,B,c], R)"}}},
    {"qsort",
     {{"R", "qsort([27,74,17,33,94,18,46,83,65,2,32,53,28,85,99,47,28,82,6,11], R, [])"},
      {"L1-L2", "partition([3,1,4,1,5,9,2,6], 4, L1, L2)"}}},
    {"queens", {{"Qs", "queens(6, Qs)"}, {"X-R", "select(X, [a,b,c], R)"}, {"P", "permutation([1,2,3], P)"}}},
    {"tak", {{"A", "tak(18, 12, 6, A)"}, {"A", "tak(3, 2, 1, A)"}, {"A", "tak(1, 2, 3, 4)"}}},
};

TEST_F(FusedForms, BenchmarkProgramsGiveTheSameAnswersWithAndWithoutForms)
{
  const std::string dir = source_dir() + "/tests/bench/programs";
  int programs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".pl")
      continue;
    const std::string name = entry.path().stem().string();
    mod_def *plain = module("plain_" + name), *fused = module("fused_" + name);
    load(plain, false, entry.path().string());
    load(fused, true, entry.path().string());
    std::vector<std::pair<const char *, const char *>> queries{{"ok", "bench"}};
    for (const program_queries &p : bench_queries)
      if (name == p.program)
        queries.insert(queries.end(), p.queries.begin(), p.queries.end());
    for (const auto &[tmpl, goal] : queries) {
      const std::string want = answers(plain, tmpl, goal);
      EXPECT_NE(want.find('['), std::string::npos) << name << ": " << goal << " gave " << want;
      EXPECT_EQ(answers(fused, tmpl, goal), want) << name << ": " << goal;
    }
    programs++;
  }
  EXPECT_GE(programs, 6);
}

TEST_F(FusedForms, RandomBodiesGiveTheSameAnswersWithAndWithoutForms)
{
  const std::string path = source_dir() + "/tests/prolog/random_bodies.pl";
  mod_def *plain = module("plain_random"), *fused = module("fused_random");
  load(plain, false, path);
  load(fused, true, path);
  int bodies = 0;
  for (int k = 0;; k++) {
    const std::string name = "p_" + std::to_string(k);
    definition *d = insert_definition(plain, init_atom_check(name.c_str(), 0), 3, 0);
    if (d == nullptr || predtyp(d) == ENTER_UNDEFINED)
      break;
    // Bound and unbound arguments take different paths through the heads.
    for (const char *args : {"X, Y, Z", "a, Y, Z", "1, 2, Z", "X, f(a), []", "b, [1|T], g(b)"}) {
      const std::string goal = name + "(" + args + ")";
      const std::string want = answers(plain, "[X, Y, Z]", "X = X, Y = Y, Z = Z, T = T, " + goal);
      EXPECT_EQ(answers(fused, "[X, Y, Z]", "X = X, Y = Y, Z = Z, T = T, " + goal), want) << goal;
    }
    bodies++;
  }
  EXPECT_GE(bodies, 100);
  EXPECT_EQ(answers(fused, "K", "test(K)"), answers(plain, "K", "test(K)"));
}

// One row per family: clauses, the forms the code of one predicate must
// hold (and those it must no longer hold), and queries with their answers
// (an empty answer: only the same as with the forms off).
struct family_case {
  const char *family;
  const char *clauses;
  const char *predicate;
  int arity;
  std::vector<const char *> forms;
  std::vector<const char *> gone;
  std::vector<std::pair<std::string, std::string>> queries; // goal (also the template), answers
};

const family_case families[] = {
    {"register moves", "mv(A, B, C, D) :- q4(D, A, B, C).\nq4(X, Y, Z, W) :- Z @< W, X = Y.\nq4(x, _, _, _).\n",
     "mv", 4, {"GET_X"}, {"GET_X_VARIABLE"},
     {{"mv(1, 2, 3, X)", "[mv(1,2,3,1),mv(1,2,3,x)]"}, {"mv(a, 3, 2, b)", "[]"}, {"mv(A, 1, 2, x)", "[mv(x,1,2,x),mv(_,1,2,x)]"}}},
    {"two moves in one", "sw(A, B, C, D, E, F) :- q6(F, E, D, C, B, A).\nq6(1, 2, 3, 4, 5, 6).\nq6(a, _, _, _, _, b).\n",
     "sw", 6, {"GET_XVAR_XVAR"}, {},
     {{"sw(6, 5, 4, 3, 2, 1)", "[sw(6,5,4,3,2,1)]"}, {"sw(X, 0, 0, 0, 0, Y)", "[sw(b,0,0,0,0,a)]"}, {"sw(1, 1, 1, 1, 1, 1)", "[]"}}},
    {"list into two registers", "hl(X, [A|B]) :- k3(A, B, X).\nk3(1, [], one).\nk3(A, B, pair(A, B)).\n", "hl", 2,
     {"GET_LIST_XVAR_XVAR"}, {"UNIFY_X_VARIABLE"},
     {{"hl(X, [1])", "[hl(one,[1]),hl(pair(1,[]),[1])]"}, {"hl(X, foo)", "[]"}, {"hl(X, [])", "[]"},
      {"hl(one, L)", "[hl(one,[1])]"}, {"hl(pair(p, q), L)", "[hl(pair(p,q),[p|q])]"}}},
    {"structure into two registers", "hs(X, f(A, B)) :- k3(A, B, X).\nk3(1, [], one).\nk3(A, B, pair(A, B)).\n", "hs", 2,
     {"GET_STRUCTURE_XVAR_XVAR"}, {"UNIFY_X_VARIABLE"},
     {{"hs(X, f(1, []))", "[hs(one,f(1,[])),hs(pair(1,[]),f(1,[]))]"}, {"hs(X, g(1, 2))", "[]"}, {"hs(X, f(1))", "[]"},
      {"hs(one, T)", "[hs(one,f(1,[]))]"}}},
    {"argument pairs", "pr(X, f(A, _, B, B, _, _, C), g(A, C, X, _)).\n", "pr", 3,
     {"U2_XVAR_VOID", "U2_XVAL_VOID", "U2_XVAL_XVAL", "U2_XLVAL_VOID"}, {},
     {{"pr(1, f(2, 3, 4, 4, 5, 6, 7), T)", "[pr(1,f(2,3,4,4,5,6,7),g(2,7,1,_))]"}, {"pr(1, f(2, 3, 4, 5, 5, 6, 7), T)", "[]"},
      {"pr(x, T, g(a, c, x, d))", "[pr(x,f(a,_,_,_,_,_,c),g(a,c,x,d))]"}, {"pr(x, T, g(a, c, y, d))", "[]"},
      {"pr(x, f(a, b, c, c, d, e, f), g(b, f, x, q))", "[]"}}},
    {"argument pairs in the body", "pb(X, Y) :- k1(g(X, _, Y, Y)).\nk1(g(1, _, 2, 2)).\nk1(g(a, b, c, c)).\n", "pb", 2,
     {"U2_"}, {},
     {{"pb(X, Y)", "[pb(1,2),pb(a,c)]"}, {"pb(a, Y)", "[pb(a,c)]"}, {"pb(1, 3)", "[]"}}},
    {"value and return", "eq(X, X).\n", "eq", 2, {"GET_X_VALUE_PROCEED"}, {"PROCEED\n"},
     {{"eq(a, a)", "[eq(a,a)]"}, {"eq(a, b)", "[]"}, {"eq(X, f(X1))", "[eq(f(_),f(_))]"}}},
    {"argument value and return", "lv(f(X, g(X))).\n", "lv", 1, {"UNIFY_X_VALUE_PROCEED"}, {},
     {{"lv(f(a, g(a)))", "[lv(f(a,g(a)))]"}, {"lv(f(a, g(b)))", "[]"}, {"lv(T)", "[lv(f(_,g(_)))]"}}},
    {"argument local value and return", "lx(X, g(X)).\n", "lx", 2, {"UNIFY_X_LOCAL_VALUE_PROCEED"}, {},
     {{"lx(1, g(1))", "[lx(1,g(1))]"}, {"lx(1, g(2))", "[]"}, {"lx(X, T)", "[lx(_,g(_))]"}, {"lx(X, f(1))", "[]"}}},
    {"nil and return", "ln(f(a, [])).\n", "ln", 1, {"UNIFY_NIL_PROCEED"}, {},
     {{"ln(X)", "[ln(f(a,[]))]"}, {"ln(f(a, b))", "[]"}, {"ln(f(a, []))", "[ln(f(a,[]))]"}, {"ln(f(a, X))", "[ln(f(a,[]))]"}}},
    {"constant and return", "lc(g(b, c)).\n", "lc", 1, {"UNIFY_CONSTANT_PROCEED"}, {},
     {{"lc(X)", "[lc(g(b,c))]"}, {"lc(g(b, d))", "[]"}, {"lc(g(B, C))", "[lc(g(b,c))]"}}},
    {"cut and progress", "cy(X) :- k(X), !.\ncy(z).\nk(1).\nk(2).\n", "cy", 1, {"CUT_Y_PROGRESS"}, {"PROGRESS\n"},
     {{"cy(X)", "[cy(1)]"}, {"cy(2)", "[cy(2)]"}, {"cy(3)", "[]"}, {"cy(z)", "[cy(z)]"}}},
    {"neck cut and return", "cn(a) :- !.\ncn(_).\n", "cn", 1, {"CUTB_PROCEED"}, {},
     {{"cn(a)", "[cn(a)]"}, {"cn(b)", "[cn(b)]"}, {"cn(X)", "[cn(a)]"}}},
    {"cut to a saved choice and return", "ie(X, R) :- ( X == 1 -> true ; R = other ).\n", "ie", 2, {"CUTB_X_PROCEED"}, {},
     {{"ie(1, R)", "[ie(1,_)]"}, {"ie(2, R)", "[ie(2,other)]"}, {"ie(2, x)", "[]"}}},
    {"three-argument facts", "fb(_, 1, []).\nfb(x, 2, y).\n", "fb", 3, {"GET_FACT_3"}, {"GET_CONSTANT "},
     {{"fb(X, Y, Z)", "[fb(_,1,[]),fb(x,2,y)]"}, {"fb(q, 2, Z)", "[]"}, {"fb(x, 2, Z)", "[fb(x,2,y)]"}, {"fb(x, 1, y)", "[]"}}},
    {"two-argument facts", "fa(a, b).\nfa(c, d).\n", "fa", 2, {"GET_FACT_2"}, {},
     {{"fa(X, Y)", "[fa(a,b),fa(c,d)]"}, {"fa(c, Y)", "[fa(c,d)]"}, {"fa(a, d)", "[]"}}},
    {"four-argument facts", "fc(_, a, b, c).\nfc(1, 2, 3, 4).\n", "fc", 4, {"GET_FACT_4"}, {},
     {{"fc(X, Y, Z, W)", "[fc(_,a,b,c),fc(1,2,3,4)]"}, {"fc(1, a, b, d)", "[]"}, {"fc(0, a, B, C)", "[fc(0,a,b,c)]"}}},
    {"arithmetic with immediates", "ar(X, Y) :- Y is \\(((X + 1) * 3 - 2) mod 7 // 1 rem 5 /\\ 15 \\/ 16, 1).\n", "ar", 2,
     {"BINOP_ADD_IMM", "BINOP_MULTIPLY_IMM", "BINOP_SUBTRACT_IMM", "BINOP_MODULUS_IMM", "BINOP_IDIVIDE_IMM",
      "BINOP_REMAINDER_IMM", "BINOP_AND_IMM", "BINOP_OR_IMM", "BINOP_XOR_IMM"},
     {"LATER_CONSTANT"},
     {{"ar(4, Y)", "[ar(4,16)]"}, {"ar(4, 16)", "[ar(4,16)]"}, {"ar(4, 0)", "[]"}, {"ar(2147483647, Y)", ""},
      {"ar(1.5, Y)", ""}, {"ar(a, Y)", ""}}},
    {"arithmetic on registers, fused with the step after",
     "fz(A, B, C, Y) :- X is A * B + C, Y is X mod 10 + X // B.\n"
     "fl(A, B, R) :- ( A + B < 10 -> R = low ; R = high ).\n"
     "fr(Y) :- L = [A, B], A = 7, B = 3, L = [P, Q], fz(P, Q, P, Y).\n",
     "fz", 4, {"FIRST_X_LATER_X", "LATER_X_ADD", "STORE_X_VARIABLE_FIRST_X"}, {},
     {{"fz(3, 4, 5, Y)", "[fz(3,4,5,11)]"}, {"fz(3, 4, 5, 11)", "[fz(3,4,5,11)]"}, {"fz(3, 4, 5, 0)", "[]"},
      {"fz(2147483647, 1, 1, Y)", ""}, {"fz(268435455, 2, 2, Y)", ""}, {"fz(-2147483648, 1, -1, Y)", ""},
      {"fz(1.5, 2, 1, Y)", ""}, {"fz(3, 4, 2.5, Y)", ""}, {"fz(123456789012345678901, 3, 1, Y)", ""},
      {"fz(3, 0, 1, Y)", ""}, {"fz(X, 4, 5, Y)", ""}, {"fz(3, X, 5, Y)", ""}, {"fz(3, 4, X, Y)", ""},
      {"fz(3, 4, foo, Y)", ""}, {"fz(3, 4, 1+2, Y)", ""}, {"fz(a, 4, 5, Y)", ""},
      {"fr(Y)", "[fr(17)]"},
      {"fl(3, 4, R)", "[fl(3,4,low)]"}, {"fl(3, 7, R)", "[fl(3,7,high)]"}, {"fl(2147483647, 1, R)", ""},
      {"fl(X, 1, R)", ""}, {"fl(1, 2.5, R)", ""}}},
    // A digit and a carry, as in column arithmetic: the product with the
    // carry added in, the digit unified with a list element that may be
    // unbound, bound, constrained or no small integer, and the next
    // sequence begun with the stored register.
    {"a result unified with a register before the next sequence; a product with a register added in",
     "fv(A, B, C, [D, E]) :- X is A * B + C, D is X mod 10, E is X // 10.\n"
     "fvr(L) :- L = [A, B, C, D, E], A = 7, B = 8, C = 9, fv(A, B, C, [D, E]).\n"
     "fvf(D, W) :- freeze(D, W = woke(D)), fv(3, 4, 5, [D, _]).\n"
     "fvt(D) :- ( fv(3, 4, 5, [D, _]), fail ; true ).\n"
     "fvd(D) :- fv(3, 4, 5, [D, _]), integer(D).\n",
     "fv", 4, {"STORE_X_VALUE_FIRST_X", "MULTIPLY_LATER_X_ADD"}, {},
     {{"fv(3, 4, 5, L)", "[fv(3,4,5,[7,1])]"}, {"fv(3, 4, 5, [7, E])", "[fv(3,4,5,[7,1])]"}, {"fv(3, 4, 5, [6, E])", "[]"},
      {"fv(3, 4, 5, [7.0, E])", "[]"}, {"fv(3, 4, 5, [D, 1])", "[fv(3,4,5,[7,1])]"}, {"fv(3, 4, 5, [D, 2])", "[]"},
      {"fv(65536, 65536, 1, L)", ""}, {"fv(2147483647, 1, 1, L)", ""}, {"fv(-2147483648, 1, -1, L)", ""},
      {"fv(268435455, 1, 1, L)", ""}, {"fv(26843545, 10, 7, L)", ""}, {"fv(1.5, 2, 1, L)", ""}, {"fv(3, 4, 2.5, L)", ""},
      {"fv(3, 4, X, L)", ""}, {"fv(3, 4, foo, L)", ""}, {"fv(3, 4, 1+2, L)", ""}, {"fv(X, 4, 5, L)", ""},
      {"fv(123456789012345678901, 3, 1, L)", ""}, {"fvd(D)", "[fvd(7)]"},
      {"fvr(L)", "[fvr([7,8,9,5,6])]"}, {"fvf(D, W)", "[fvf(7,woke(7))]"}, {"fvt(D)", "[fvt(_)]"}}},
    {"a quotient by a constant stored into a register",
     "fq(A, C, Y) :- X is A // 10, Y is X * C.\n",
     "fq", 3, {"IDIVIDE_IMM_STORE_X_VARIABLEQ"}, {},
     {{"fq(123, 2, Y)", "[fq(123,2,24)]"}, {"fq(-123, 2, Y)", "[fq(-123,2,-24)]"}, {"fq(2147483647, 1, Y)", ""},
      {"fq(-2147483648, 1, Y)", ""}, {"fq(2147483648, 1, Y)", ""}, {"fq(1.5e10, 1, Y)", ""}, {"fq(X, 1, Y)", ""},
      {"fq(foo, 1, Y)", ""}, {"fq(5+5, 2, Y)", "[fq(5+5,2,2)]"}, {"fq(123, X, Y)", ""}, {"fq(123, 2, 24)", "[fq(123,2,24)]"},
      {"fq(123, 2, 25)", "[]"}}},
    // The same with one instruction more before the quotient, which puts
    // its constant on a word boundary without a pad: the other handler.
    {"a quotient by a constant stored into a register, unpadded",
     "fqm(A, C, Y) :- X is -A // 10, Y is X * C.\n",
     "fqm", 3, {"IDIVIDE_IMM_STORE_X_VARIABLE "}, {},
     {{"fqm(-123, 2, Y)", "[fqm(-123,2,24)]"}, {"fqm(123, 2, Y)", "[fqm(123,2,-24)]"}, {"fqm(-2147483648, 1, Y)", ""},
      {"fqm(2147483647, 1, Y)", ""}, {"fqm(-2147483648, 2, Y)", ""}, {"fqm(1.5e10, 1, Y)", ""}, {"fqm(X, 1, Y)", ""},
      {"fqm(foo, 1, Y)", ""}, {"fqm(123, X, Y)", ""}, {"fqm(-123, 2, 24)", "[fqm(-123,2,24)]"}, {"fqm(-123, 2, 25)", "[]"}}},
    {"comparisons with immediates",
     "cmp(X, R) :- ( X > 0 -> R = pos ; X =:= 0 -> R = zero ; X < -100 -> R = low ; X >= -10 -> R = near ; "
     "X =< -50 -> R = mid ; X =\\= -20 -> R = other ; R = twenty ).\n",
     "cmp", 2, {"GREATER_THAN_IMM", "EQUAL_TO_IMM", "LESS_THAN_IMM", "NOT_LESS_THAN_IMM", "NOT_GREATER_THAN_IMM", "NOT_EQUAL_TO_IMM"},
     {"LATER_CONSTANT"},
     {{"cmp(5, R)", "[cmp(5,pos)]"}, {"cmp(0, R)", "[cmp(0,zero)]"}, {"cmp(-200, R)", "[cmp(-200,low)]"},
      {"cmp(-5, R)", "[cmp(-5,near)]"}, {"cmp(-60, R)", "[cmp(-60,mid)]"}, {"cmp(-30, R)", "[cmp(-30,other)]"},
      {"cmp(-20, R)", "[cmp(-20,twenty)]"}, {"cmp(0.0, R)", "[cmp(0.0,zero)]"}, {"cmp(9999999999, R)", "[cmp(9999999999,pos)]"},
      {"cmp(foo, R)", ""}}},
};

TEST_F(FusedForms, EachFamilyIsEmittedAndRuns)
{
  int n = 0;
  for (const family_case &f : families) {
    SCOPED_TRACE(f.family);
    mod_def *plain = module("fam_plain_" + std::to_string(n)), *fused = module("fam_fused_" + std::to_string(n));
    n++;
    load(plain, false, f.family, f.clauses);
    load(fused, true, f.family, f.clauses);
    const std::string code = code_of(fused, f.predicate, f.arity);
    const std::string plain_code = code_of(plain, f.predicate, f.arity);
    for (const char *form : f.forms) {
      EXPECT_NE(code.find(form), std::string::npos) << form << " missing in\n" << code;
    }
    for (const char *form : f.gone) {
      EXPECT_EQ(code.find(form), std::string::npos) << form << " still in\n" << code;
      EXPECT_NE(plain_code.find(form), std::string::npos) << form << " not in the plain code\n" << plain_code;
    }
    for (const auto &[goal, want] : f.queries) {
      // Variables print with their heap numbers: the two runs compare
      // without them.
      const std::string got = without_variable_numbers(answers(fused, goal, goal, false));
      EXPECT_EQ(got, without_variable_numbers(answers(plain, goal, goal, false))) << goal;
      if (!want.empty()) {
        EXPECT_EQ(got, want) << goal;
      }
    }
  }
}

// One clause of some 8,000 steps, list, pair and arithmetic forms many
// times over (its operand list grows while the passes append the
// forms they make, and its rooms are past those kept for later units), and
// a small clause compiled after it with the room the long one left: the
// same answers as with the forms off, and the small clause's forms.
TEST_F(FusedForms, ALongUnitAndTheUnitsAfterIt)
{
  std::string text = "t(_).\nlong(L, C, R) :-";
  for (int i = 0; i < 400; i++) {
    const std::string n = std::to_string(i);
    text += " [A" + n + ",B" + n + "|_] = L, Y" + n + " is A" + n + " * B" + n + " + C, Y" + n + " > 7, Z" + n +
            " is Y" + n + " // 3, t(Z" + n + "),";
  }
  text += " R = done.\nsmall(X, Y) :- Y is X * X + X, Y > 10.\n";
  mod_def *plain = module("long_plain"), *fused = module("long_fused");
  load(plain, false, "long", text.c_str());
  load(fused, true, "long", text.c_str());
  const std::string code = code_of(fused, "long", 3);
  for (const char *form : {"U2_XVAR_VOID", "FIRST_X_LATER_X", "STORE_X_VARIABLE_FIRST_X", "GREATER_THAN_IMM",
                           "IDIVIDE_IMM_STORE_X_VARIABLE"})
    EXPECT_NE(code.find(form), std::string::npos) << form << " missing in the long clause, which begins\n"
                                                  << code.substr(0, 600);
  const std::string small = code_of(fused, "small", 2);
  for (const char *form : {"MULTIPLY_LATER_X_ADD", "GREATER_THAN_IMM"})
    EXPECT_NE(small.find(form), std::string::npos) << form << " missing in\n" << small;
  for (const char *goal : {"long([2,3], 3, R)", "long([2,3|T], 3, R)", "long([1,1], 1, R)", "long([2,3], foo, R)",
                           "long(L, 3, R)", "small(3, Y)", "small(2, Y)", "small(a, Y)"}) {
    const std::string got = without_variable_numbers(answers(fused, goal, goal, false));
    EXPECT_EQ(got, without_variable_numbers(answers(plain, goal, goal, false))) << goal;
  }
  EXPECT_EQ(answers(fused, "R", "long([2,3], 3, R)"), "[done]");
  EXPECT_EQ(answers(fused, "Y", "small(3, Y)"), "[12]");
}

} // namespace

} // namespace fused_forms_test
