// $decompile_tokens/2 over instruction forms that the compiler need not
// emit: immediate operations and comparisons, constant and inline-number
// stores, a store into an unsafe environment variable, a NOP inside a
// sequence, and every Q form next to its plain twin.  Each sequence is
// built with the code builder as the one clause of a user predicate and
// run over the production start-up and library: the clause binds its
// first argument, on which a reader of the tokens is frozen, so the
// sequence waits at its first instruction, its registers saved, while the
// woken reader runs; its first operand is the expression 2*3, so the
// sequence then escapes to the library's evaluate/4, which lets it
// finish.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "code_builder.h"
#include "fli.h"
#include "globref.h"
#include "indexing.h"
#include "runtime_fixture.h"
#include "term_text.h"
#include "terms.h"

namespace decompile_tokens_test {

namespace {

struct DecompileTokens : RuntimeFixture {
  int seq = 0;

  void SetUp() override
  {
    RuntimeFixture::SetUp();
    std::vector<std::string> errors;
    consult_text(w,
                 ":- dynamic got/1.\n"
                 "reader(A) :- ( prolog:'$decompile_tokens'(A, Ts) -> assertz(got(Ts)) ; assertz(got(failed)) ).\n"
                 "tokens_at(Goal, A, Ts) :- retractall(got(_)), arg(1, Goal, T), freeze(T, reader(A)),\n"
                 "        call(Goal), got(Ts).\n"
                 "nop.\n",
                 user(), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << e;
  }

  mod_def *user() { return find_module(atom("user"), 1); }
  const definition *nop() { return insert_definition(user(), atom("nop"), 0, 0); }

  // Installs the code as the one clause of a new user predicate of arity
  // 2; *address receives the address of label `at` in the installed code.
  std::string install(const code_builder &b, cb_label at, std::uintptr_t *address)
  {
    const std::string name = "seq_" + std::to_string(seq++);
    definition *d = insert_definition(user(), atom(name.c_str()), 2, 1);
    redefine_predicate(d, ENTER_COMPACTCODE);
    emul_info *c = b.finish(failcode, IX_CASES);
    insert_compactcode(d, c, static_cast<int>(IX_CASES), 0);
    *address = reinterpret_cast<std::uintptr_t>(c->emulcode + b.offset_of(at));
    return name;
  }

  // The text of the tokens that the reader got from name(T, 2*3), or how
  // the run ended.
  std::string tokens(const std::string &name, std::uintptr_t address)
  {
    const VR_term_ref goal = VR_new_term_ref(), a = VR_new_term_ref(), ts = VR_new_term_ref();
    EXPECT_EQ(VR_read_from_string(goal, (name + "(_, 2*3).").c_str(), nullptr), 1);
    VR_put_integer(a, static_cast<long>(address));
    VR_put_variable(ts);
    const int r = VR_query(VR_predicate("tokens_at", 3, "user"), goal, a, ts);
    if (r != 1)
      return r == 0 ? "failed" : "exception";
    got = deref(vr_ref_term(ts));
    return term_to_text(got);
  }
  TAGGED got = 0; // the tokens of the last run

  // Element n (from 0) of the list got.
  TAGGED element(unsigned n)
  {
    TAGGED l = got;
    for (; n > 0 && IsList(l); n--)
      l = deref(TagToLST(l)[1]);
    return IsList(l) ? deref(TagToLST(l)[0]) : 0;
  }
};

using body = std::function<void(code_builder &, std::vector<int> &)>;

std::string tok(int insn) { return std::to_string(insn); }

// A clause that binds X0 to 1 in its head, then runs X1 through the
// sequence: FIRST_X_VALUE X1, a NOP of three halfwords when shifted (the
// next instruction's 32-bit operands then fall on the other alignment, so
// the builder picks the other one of each Q pair), then the rest.
code_builder head_clause(const body &rest, bool shifted, cb_label *start, std::vector<int> &emitted)
{
  code_builder b;
  b.emit(GET_CONSTANT_X0, {cb::t(MakeSmall_checked(1))});
  *start = b.here();
  emitted.push_back(b.emit(FIRST_X_VALUE, {cb::x(1)}));
  if (shifted) {
    emitted.push_back(b.emit(NOP, {cb::n(2)}));
  }
  rest(b, emitted);
  b.emit(PROCEED);
  return b;
}

struct token_case {
  const char *what;
  body rest;
  std::string expected; // the tokens after the first two and the NOP's
};

TEST_F(DecompileTokens, FormsTheCompilerNeedNotEmit)
{
  const std::vector<token_case> cases = {
      {"a comparison with an immediate: the comparison's token, then the immediate",
       [](code_builder &b, std::vector<int> &e) {
         e.push_back(b.emit(GREATER_THAN_IMM, {cb::l(0), cb::else_to(failcode)}));
       },
       tok(GREATER_THAN_IMM) + ",0"},
      {"an immediate operation and a constant store",
       [](code_builder &b, std::vector<int> &e) {
         e.push_back(b.emit(BINOP_ADD_IMM, {cb::l(1)}));
         e.push_back(b.emit(STORE_CONSTANT, {cb::l(7)}));
       },
       tok(BINOP_ADD_IMM) + ",1," + tok(STORE_CONSTANT) + ",7"},
      {"a comparison with a later constant",
       [](code_builder &b, std::vector<int> &e) {
         e.push_back(b.emit(LATER_CONSTANT, {cb::l(-5)}));
         e.push_back(b.emit(NOT_LESS_THAN, {cb::else_to(failcode)}));
       },
       tok(LATER_CONSTANT) + ",-5," + tok(NOT_LESS_THAN)},
      {"inline numbers: a one-digit integer is a small integer, a float, a float store",
       [](code_builder &b, std::vector<int> &e) {
         e.push_back(b.emit(LATER_LARGE, {cb::large_int(5)}));
         b.emit(BINOP_MULTIPLY);
         e.push_back(b.emit(LATER_LARGE, {cb::large_float(0.5)}));
         b.emit(BINOP_MULTIPLY);
         e.push_back(b.emit(STORE_LARGE, {cb::large_float(15.0)}));
       },
       tok(LATER_LARGE) + ",5," + tok(BINOP_MULTIPLY) + "," + tok(LATER_LARGE) + ",0.5," + tok(BINOP_MULTIPLY) +
           "," + tok(STORE_LARGE) + ",15.0"},
      {"inline numbers of two digits",
       [](code_builder &b, std::vector<int> &e) {
         e.push_back(b.emit(LATER_LARGE, {cb::large_int(1LL << 40)}));
         b.emit(BINOP_ADD);
         e.push_back(b.emit(STORE_LARGE, {cb::large_int((1LL << 40) + 6)}));
       },
       tok(LATER_LARGE) + ",1099511627776," + tok(BINOP_ADD) + "," + tok(STORE_LARGE) + ",1099511627782"},
  };
  for (const token_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> plain, shifted;
    cb_label start;
    std::uintptr_t address;
    const std::string p = install(head_clause(c.rest, false, &start, plain), start, &address);
    EXPECT_EQ(tokens(p, address), "[" + tok(FIRST_X_VALUE) + ",2*3," + c.expected + "]");
    for (unsigned k = 0; element(k) != 0; k++)
      if (IsStructure(element(k)) && *TagToSTR(element(k)) == BOX_INT1 &&
          IntIsSmall(static_cast<VR_INTEGER>(TagToSTR(element(k))[1])))
        ADD_FAILURE() << "token " << k << " is a small integer in a box";
    const std::string s = install(head_clause(c.rest, true, &start, shifted), start, &address);
    EXPECT_EQ(tokens(s, address), "[" + tok(FIRST_X_VALUE) + ",2*3," + tok(NOP) + "," + c.expected + "]")
        << "the NOP gives its token and is stepped over by its count";
    shifted.erase(shifted.begin() + 1); // the NOP
    EXPECT_NE(plain, shifted) << "the two layouts hold the Q form and the plain form of an instruction";
  }
}

// STORE_Y_UNSAFE_VARIABLE (and STORE_Y_FIRST_VARIABLE, which the
// compiler emits) give STORE_Y_VARIABLE's token and a fresh variable; Y
// operands carry the environment variable's value.
TEST_F(DecompileTokens, UnsafeStoreIntoAnEnvironmentVariable)
{
  for (bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "shifted" : "plain");
    code_builder b;
    b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(1)});
    b.emit(GET_Y_VARIABLE, {cb::x(1), cb::y(0)});
    b.emit(FIRSTCALL, {cb::args(0, {}), cb::def(nop()), cb::env(2)});
    b.emit(PUT_Y_VALUE, {cb::x(0), cb::y(1)});
    b.emit(GET_CONSTANT_X0, {cb::t(MakeSmall_checked(1))});
    cb_label start = b.here();
    b.emit(FIRST_Y_VALUE, {cb::y(0)});
    if (shifted) {
      b.emit(NOP, {cb::n(2)});
    }
    b.emit(LATER_Y_VALUE, {cb::y(0)});
    b.emit(BINOP_MULTIPLY);
    b.emit(STORE_Y_UNSAFE_VARIABLE, {cb::y(1)});
    b.emit(LASTCALL, {cb::args(0, {}), cb::def(nop())});
    std::uintptr_t address;
    const std::string name = install(b, start, &address);
    const std::string got = tokens(name, address);
    const std::string prefix = "[" + tok(FIRST_Y_VALUE) + ",2*3," + (shifted ? tok(NOP) + "," : "") +
                               tok(LATER_Y_VALUE) + ",2*3," + tok(BINOP_MULTIPLY) + "," + tok(STORE_Y_VARIABLE) +
                               ",_";
    EXPECT_EQ(got.substr(0, prefix.size()), prefix) << got;
    EXPECT_EQ(got.find(',', prefix.size()), std::string::npos) << "the result is the last token: " << got;
  }
}

} // namespace

} // namespace decompile_tokens_test
