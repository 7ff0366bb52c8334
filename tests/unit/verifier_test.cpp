// The clause verifier: clauses of every shape the compiler makes are
// accepted, and each rule rejects a clause that breaks only it, naming
// the rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "code_builder.h"
#include "code_records.h"
#include "indexing.h"
#include "insn_table.h"
#include "memman.h"
#include "preds.h"
#include "random_code.h"
#include "terms.h"
#include "verifier.h"
#include "wamsup.h"

namespace verifier_test {

namespace {

// A clause's index bits must agree with its code: a clause whose first test is an X0 form carries
// IX_KEY or IX_LISTKEY according to what it tests, and a clause without one carries IX_ANY. Each
// case below passes the value that fits its code, except the three that break the "ix" rule.
constexpr unsigned IX_ANY = IX_CASES;             // fits every first argument
constexpr unsigned IX_KEY = IX_VAR | IX_OTHER;    // keyed on an atom, functor or number
constexpr unsigned IX_LISTKEY = IX_VAR | IX_LIST; // keyed on a list cell

// Gives each test a fresh memory manager and WAM support, and owns the clauses the test makes, so
// a test or a case may build clauses freely and never frees them itself.
struct Verifier : ::testing::Test {
  // The size is stored next to the clause because some cases change the objsize inside the clause
  // after it is made; reading it back at release would then give checkdealloc the wrong number of
  // bytes.
  std::vector<std::pair<emul_info *, std::uint32_t>> made;

  // The memory manager comes first and the predicate table is cleared before init_wamsup, so
  // nothing recorded by an earlier test is left in preds.
  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    std::memset(&preds, 0, sizeof preds);
    ASSERT_EQ(init_wamsup(), 1);
  }
  // Runs in the reverse order of SetUp: the clauses go back to the memory manager while it is
  // still up.
  void TearDown() override
  {
    for (auto &[c, size] : made)
      checkdealloc(c, size, mm_code(MM_BIN_EMUL_INFO));
    made.clear();
    deinit_wamsup();
    memman_deinit();
  }

  // Finishes the builder's code into a clause and records it for release at once, while its
  // objsize is still the true one. The clause stays valid until TearDown, so other clauses of the
  // same test may point into it.
  emul_info *clause(const code_builder &b, unsigned ix)
  {
    emul_info *c = b.finish(elsecode, ix);
    made.push_back({c, emul_objsize(c)});
    return c;
  }
};

// A stand-alone call target. The clauses of these tests are only verified and never run, so the
// predicate needs no clauses of its own.
definition *pred() { return random_code::fake_definition(); }

// Makes an atom term straight from an index. Different k give different atoms, and no test here
// looks at an atom's name.
TAGGED atom(int k) { return MakeAtom(100 + k); }

// p(X) :- (atom(X) ; true), as a block of arity 1 called from the clause.
void two_alternatives(code_builder &b)
{
  // Cases below patch this clause at fixed halfword offsets, so a change to its instructions moves
  // them. EXECUTEQ takes halfwords 0 to 3 (opcode, pad, two for the address), then come the head
  // and the two try nodes, ATOM at 28 to 31, its PROCEED at 32 and the second alternative at 33.
  cb_label head = b.new_label(), a1 = b.new_label(), a2 = b.new_label();
  b.emit(EXECUTE, {cb::def(head)});
  b.choice_block(1, {a1, a2}, head);
  b.bind(a1);
  // The failure code lies outside the clause and is still a legal else address. The "else address"
  // cases show that an address in another clause is not.
  b.emit(ATOM, {cb::x(0), cb::else_to(failcode)});
  b.emit(PROCEED);
  b.bind(a2);
  b.emit(PROCEED);
}

// A sound clause: arity and ix must describe the code that build emits, since the verifier judges
// the code against both.
struct good_case {
  const char *why;
  int arity;
  unsigned ix;
  std::function<void(code_builder &)> build;
};

// Also the source of the clauses that DamagedCodeGetsAVerdict spoils, so a new shape added here is
// tried there too. The functor g2 has arity 2, so each structure test on it must be followed by
// exactly two arguments, whether unified one by one or inside a paired form.
std::vector<good_case> good_cases()
{
  const TAGGED g2 = MakeFunctor(atom(1), 2);
  return {
      {"fact p(a)", 1, IX_KEY,
       [](code_builder &b) {
         b.emit(GET_CONSTANT_X0, {cb::t(atom(0))});
         b.emit(PROCEED);
       }},
      {"fact p([_|_]) keyed on a list", 1, IX_LISTKEY,
       [](code_builder &b) {
         b.emit(GET_LIST_X0);
         b.emit(UNIFY_VOID_2);
         b.emit(PROCEED);
       }},
      {"chain rule p(X) :- q(X)", 1, IX_ANY, [](code_builder &b) { b.emit(EXECUTE, {cb::def(pred())}); }},
      {"rule with environment p(X,Y) :- q(X,Z), r(Z,Y)", 2, IX_ANY,
       [](code_builder &b) {
         // This saves Y from X1 into slot 0 and also allocates the environment, which FIRSTCALL
         // requires. It has to come before the call's arguments are set, as those overwrite X1.
         b.emit(GET_Y_FIRST_VARIABLE, {cb::x(1), cb::y(0)});
         // The argument list fills registers from the given index on: X already sits in X0, so
         // only X1 is set, to the fresh variable Z in slot 1. Two slots are live, Y and Z, hence
         // env(2). LASTCALL then fills X0 with Z and X1 with Y.
         b.emit(FIRSTCALL, {cb::args(1, {cb::fresh(1)}), cb::def(pred()), cb::env(2)});
         b.emit(LASTCALL, {cb::args(0, {cb::value(1), cb::value(0)}), cb::def(pred())});
       }},
      {"environment made by INITCALL, left by PROGRESS", 0, IX_ANY,
       [](code_builder &b) {
         // INITCALL allocates the environment itself, so no Y_FIRST_VARIABLE instruction may come
         // before it. The next call is a plain CALL, whose env(0) says that no slot is needed once
         // it returns.
         b.emit(INITCALL, {cb::args(0, {cb::fresh(0)}), cb::def(pred()), cb::env(1)});
         b.emit(CALL, {cb::args(0, {cb::unsafe(0)}), cb::def(pred()), cb::env(0)});
         b.emit(PROGRESS);
       }},
      {"choice block with two alternatives and an in-clause else", 1, IX_ANY,
       [](code_builder &b) {
         // When the ATOM test fails, control goes to the label no, which lies behind the PROCEED
         // and is reached only through that else address. It must be the start of an instruction
         // in the same clause.
         cb_label head = b.new_label(), a1 = b.new_label(), a2 = b.new_label(), no = b.new_label();
         b.emit(EXECUTE, {cb::def(head)});
         b.choice_block(1, {a1, a2}, head);
         b.bind(a1);
         b.emit(ATOM, {cb::x(0), cb::else_to(no)});
         b.emit(PROCEED);
         b.bind(no);
         b.emit(FAIL);
         b.bind(a2);
         b.emit(GET_CONSTANT, {cb::x(0), cb::t(atom(2))});
         b.emit(PROCEED);
       }},
      {"block whose first alternative fails to the failure code", 1, IX_ANY, two_alternatives},
      {"single-alternative block", 2, IX_ANY,
       [](code_builder &b) {
         // The block's arity is independent of the clause's: the clause has two arguments, and
         // PUT_NIL puts a third in X2 before control enters the block of arity 3.
         cb_label head = b.new_label(), alt = b.new_label();
         b.emit(PUT_NIL, {cb::x(2)});
         b.emit(EXECUTE, {cb::def(head)});
         b.choice_block(3, {alt}, head);
         b.bind(alt);
         b.emit(PROCEED);
       }},
      {"large numbers: X0 key, float, structure ending in one", 2, IX_KEY,
       [g2](code_builder &b) {
         // A large number in X0 counts among the other keys, so this clause is IX_KEY. UNIFY_LARGE
         // may only stand for the last argument of its structure, which is why UNIFY_VOID_1 steps
         // over the first one.
         b.emit(GET_LARGE_X0, {cb::large_int(12345678901234LL)});
         b.emit(GET_STRUCTURE, {cb::x(1), cb::f(g2)});
         b.emit(UNIFY_VOID_1);
         b.emit(UNIFY_LARGE, {cb::large_float(2.5)});
         b.emit(PROCEED);
       }},
      {"profiled entry before the X0 test", 1, IX_KEY,
       [g2](code_builder &b) {
         // BUMP_ENTRY is allowed in front of the X0 test, while CHECK_HEAP is not, as the "x0
         // form" case below shows. The final UNIFY_X_VALUE_PROCEED ends the clause, so no separate
         // PROCEED follows.
         b.emit(BUMP_ENTRY, {cb::counter(0), cb::counter(0)});
         b.emit(GET_STRUCTURE_X0, {cb::f(g2)});
         b.emit(UNIFY_X_VARIABLE, {cb::x(3)});
         b.emit(UNIFY_X_VALUE_PROCEED, {cb::x(1)});
       }},
      {"fused arithmetic, each followed by its tail (a tail fused in turn)", 3, IX_ANY,
       [](code_builder &b) {
         // Computes X0 + X1 into X4, then X4 * X2, which is unified with X2. Each fused form is
         // followed by the instruction it covers: FIRST_X_LATER_X by a load of a later X,
         // LATER_X_ADD by BINOP_ADD, and STORE_X_VARIABLE_FIRST_X on X4 by a first load of X4. A
         // tail may be a fused form too, so the check has to accept it in either shape.
         b.emit(FIRST_X_LATER_X, {cb::x(0)});
         b.emit(LATER_X_ADD, {cb::x(1)});
         b.emit(BINOP_ADD);
         b.emit(STORE_X_VARIABLE_FIRST_X, {cb::x(4)});
         b.emit(FIRST_X_LATER_X, {cb::x(4)});
         b.emit(LATER_X_VALUE, {cb::x(2)});
         b.emit(BINOP_MULTIPLY);
         b.emit(STORE_X_VALUE, {cb::x(2)});
         b.emit(PROCEED);
       }},
      {"paired forms without overlap", 3, IX_ANY,
       [g2](code_builder &b) {
         b.emit(GET_XVAR_XVAR, {cb::x(1), cb::x(4), cb::x(2), cb::x(5)});
         // Writing X0 is allowed although the structure is read from X0; only the two destinations
         // must differ, here X0 and X6. The form is not an X0 test even with X0 as its operand, so
         // the clause stays IX_ANY.
         b.emit(GET_STRUCTURE_XVAR_XVAR, {cb::x(0), cb::f(g2), cb::x(0), cb::x(6)});
         b.emit(EXECUTE, {cb::def(pred())});
       }},
  };
}

TEST_F(Verifier, AcceptsWhatTheCompilerMakes)
{
  for (const good_case &c : good_cases()) {
    code_builder b;
    c.build(b);
    emul_info *cl = clause(b, c.ix);
    std::string why;
    EXPECT_TRUE(verify_clause(cl, c.arity, &why)) << c.why << ": rejected with \"" << why << "\"";
  }
}

// A clause with one fault. The rule is the word the verifier's message must start with, and make
// takes the fixture so that a case can build a second clause to point into.
struct bad_case {
  const char *why;
  const char *rule;
  int arity;
  std::function<emul_info *(Verifier &)> make;
};

// A clause from a builder, changed afterwards when the builder cannot
// write the fault itself.
emul_info *built(Verifier &f, unsigned ix, const std::function<void(code_builder &)> &build,
                 const std::function<void(emul_info *)> &spoil = {})
{
  code_builder b;
  build(b);
  // The clause is recorded before spoil runs, so a spoil that changes objsize does not affect how
  // the clause is released. A spoil must keep its writes inside the clause.
  emul_info *c = f.clause(b, ix);
  if (spoil)
    spoil(c);
  return c;
}

TEST_F(Verifier, RejectsEachBrokenRuleByName)
{
  const TAGGED g2 = MakeFunctor(atom(1), 2);
  const std::vector<bad_case> cases = {
      {"odd halfword in place of an opcode", "opcode", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           // The builder's halfword() and word() write raw values, which lets a case place what
           // emit would not choose by itself.
           b.halfword(7);
           b.emit(PROCEED);
         });
       }},
      {"opcode past the last instruction", "opcode", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.halfword(static_cast<INSN>(8 * INSN_COUNT));
           b.emit(PROCEED);
         });
       }},
      {"plain form where the Q form is needed", "alignment", 1,
       [](Verifier &f) {
         return built(f, IX_KEY, [](code_builder &b) {
           // The opcode takes halfword 0, so the word lands at halfword 1, off a 4-byte boundary.
           // The Q form would put a pad at 1 and the word at 2.
           b.halfword(OPCODE(GET_CONSTANT_X0));
           b.word(atom(0));
           b.emit(PROCEED);
         });
       }},
      {"Q form where the plain form is needed", "alignment", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(PUT_NIL, {cb::x(1)});
           b.emit(PUT_NIL, {cb::x(2)});
           b.emit(GET_X1_X2); // five halfwords: EXECUTEQ's operand lands at 7
           // The opcode lies at 5 and the pad at 6. The plain form has no pad, so its operand
           // would land at 6, on a word boundary.
           b.halfword(OPCODE(EXECUTEQ));
           b.halfword(0);
           b.word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pred())));
         });
       }},
      {"non-zero pad", "pad", 1,
       [](Verifier &f) {
         return built(
             f, IX_KEY,
             [](code_builder &b) {
               // At halfword 0 the builder picks the Q form, which makes halfword 1 the pad that
               // the change below sets to 1.
               b.emit(GET_CONSTANT_X0, {cb::t(atom(0))});
               b.emit(PROCEED);
             },
             [](emul_info *c) { c->emulcode[1] = 1; });
       }},
      {"X operand 256", "x operand", 2,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.halfword(OPCODE(GET_X_VALUE_PROCEED));
           b.halfword(x_operand(1));
           b.halfword(x_operand(256));
         });
       }},
      {"X operand off the word grid", "x operand", 2,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.halfword(OPCODE(GET_X_VALUE_PROCEED));
           b.halfword(181);
           b.halfword(x_operand(0));
         });
       }},
      {"Y operand below the frame header", "y operand", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.halfword(OPCODE(GET_Y_FIRST_VARIABLE));
           b.halfword(x_operand(0));
           b.halfword(4);
           b.emit(PROCEED);
         });
       }},
      {"else address into another clause, main part", "else address", 1,
       [](Verifier &f) {
         emul_info *other = built(f, IX_ANY, [](code_builder &b) { b.emit(PROCEED); });
         return built(f, IX_ANY, [other](code_builder &b) {
           // The target is a real instruction start, so the only thing wrong with it is that it
           // belongs to another clause. The next case repeats this behind a choice block, where
           // the code is a separate stretch from the main part.
           b.emit(ATOM, {cb::x(0), cb::else_to(other->emulcode)});
           b.emit(PROCEED);
         });
       }},
      {"else address into another clause, after a block", "else address", 1,
       [](Verifier &f) {
         emul_info *other = built(f, IX_ANY, [](code_builder &b) { b.emit(PROCEED); });
         return built(f, IX_ANY, [other](code_builder &b) {
           cb_label head = b.new_label(), a1 = b.new_label(), a2 = b.new_label();
           b.emit(EXECUTE, {cb::def(head)});
           b.choice_block(1, {a1, a2}, head);
           b.bind(a1);
           b.emit(ATOM, {cb::x(0), cb::else_to(other->emulcode)});
           b.emit(PROCEED);
           b.bind(a2);
           b.emit(PROCEED);
         });
       }},
      {"else address inside an instruction", "else address", 1,
       [](Verifier &f) {
         return built(
             f, IX_ANY,
             [](code_builder &b) {
               cb_label head = b.new_label(), a1 = b.new_label(), a2 = b.new_label(), no = b.new_label();
               b.emit(EXECUTE, {cb::def(head)});
               b.choice_block(1, {a1, a2}, head);
               b.bind(a1);
               b.emit(ATOM, {cb::x(0), cb::else_to(no)});
               b.bind(no);
               b.emit(PROCEED);
               b.bind(a2);
               b.emit(PROCEED);
             },
             [](emul_info *c) {
               // ATOM (4 halfwords) starts the first alternative at 4 + 8 + 16.
               INSN *atom_insn = c->emulcode + 28;
               // The address word of ATOM is two halfwords in, after the opcode and the X operand.
               // It is pointed at that X operand, at 29, which is inside the clause but starts no
               // instruction. A label cannot express this, so the word is patched afterwards.
               set_code_word(atom_insn + 2, static_cast<std::uint32_t>(
                                                reinterpret_cast<std::uintptr_t>(atom_insn + 1)));
             });
       }},
      {"call into the clause that is not a block head", "call target", 1,
       [](Verifier &f) {
         return built(
             f, IX_ANY,
             [](code_builder &b) {
               cb_label head = b.new_label(), alt = b.new_label();
               b.emit(EXECUTE, {cb::def(head)});
               b.choice_block(1, {alt}, head);
               b.bind(alt);
               b.emit(PROCEED);
             },
             [](emul_info *c) {
               // Halfword 2 holds the address operand of EXECUTEQ. With the head at 4, halfword 12
               // is the block's try node: inside the clause, but no head that can be called.
               set_code_word(c->emulcode + 2,
                             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c->emulcode + 12)));
             });
       }},
      // Blocks below: EXECUTEQ at 0, head at 4, try nodes at 12 and 20,
      // the alternatives from 28.
      {"try chain cut to one node", "choice block", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, two_alternatives,
                      [](emul_info *c) { reinterpret_cast<try_node *>(c->emulcode + 12)->next = nullptr; });
       }},
      {"try entry in another clause", "try entry", 1,
       [](Verifier &f) {
         emul_info *other = built(f, IX_ANY, [](code_builder &b) { b.emit(PROCEED); });
         return built(f, IX_ANY, two_alternatives, [other](emul_info *c) {
           // Only the second node is changed, so a check that stops after the first entry would
           // miss it.
           reinterpret_cast<try_node *>(c->emulcode + 20)->entry = other->emulcode;
         });
       }},
      {"try entry inside an instruction", "try entry", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, two_alternatives, [](emul_info *c) {
           // Halfword 29 is the X operand of the ATOM that starts at 28.
           reinterpret_cast<try_node *>(c->emulcode + 20)->entry = c->emulcode + 29;
         });
       }},
      {"try node with a wrong node offset", "choice block", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, two_alternatives,
                      [](emul_info *c) { reinterpret_cast<try_node *>(c->emulcode + 12)->node_offset = 24; });
       }},
      {"FIRSTCALL before the environment is allocated", "firstcall", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(FIRSTCALL, {cb::args(1, {cb::fresh(0)}), cb::def(pred()), cb::env(1)});
           b.emit(PROGRESS);
         });
       }},
      {"FIRSTCALL twice", "firstcall", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           // This allocates the environment, so the first FIRSTCALL is in order and only the
           // second one breaks the rule; a later call in the same clause is a CALL.
           b.emit(PUT_Y_FIRST_VARIABLE, {cb::x(1), cb::y(0)});
           b.emit(FIRSTCALL, {cb::args(2, {}), cb::def(pred()), cb::env(1)});
           b.emit(FIRSTCALL, {cb::args(2, {}), cb::def(pred()), cb::env(1)});
           b.emit(PROGRESS);
         });
       }},
      {"INITCALL after allocation", "initcall", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           // The environment already exists after this instruction, and INITCALL would allocate it
           // again.
           b.emit(GET_Y_FIRST_VARIABLE, {cb::x(0), cb::y(0)});
           b.emit(INITCALL, {cb::args(0, {cb::value(0)}), cb::def(pred()), cb::env(1)});
           b.emit(PROGRESS);
         });
       }},
      {"PROGRESS without an environment", "progress", 0,
       [](Verifier &f) { return built(f, IX_ANY, [](code_builder &b) { b.emit(PROGRESS); }); }},
      {"X0 test after another test", "x0 form", 2,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(GET_NIL, {cb::x(1)});
           b.emit(GET_NIL_X0);
           b.emit(PROCEED);
         });
       }},
      {"X0 test after a heap check", "x0 form", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(CHECK_HEAP, {cb::l(64)});
           b.emit(GET_LIST_X0);
           b.emit(PROCEED);
         });
       }},
      {"X0 test but index bits fit every argument", "ix", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(GET_CONSTANT_X0, {cb::t(atom(0))});
           b.emit(PROCEED);
         });
       }},
      {"index bits keyed but no X0 test", "ix", 1,
       [](Verifier &f) {
         return built(f, IX_KEY, [](code_builder &b) {
           // A constant test on X1 is no X0 test, so the keyed bits promise a first-argument test
           // that the code does not make.
           b.emit(GET_CONSTANT, {cb::x(1), cb::t(atom(0))});
           b.emit(PROCEED);
         });
       }},
      {"list test with the other-keys bits", "ix", 1,
       [](Verifier &f) {
         return built(f, IX_KEY, [](code_builder &b) {
           b.emit(GET_LIST_X0);
           b.emit(UNIFY_VOID_2);
           b.emit(PROCEED);
         });
       }},
      {"objsize cuts the last instruction", "objsize", 1,
       [](Verifier &f) {
         // Two bytes are one halfword, so the clause now ends in the middle of the address operand
         // of EXECUTE.
         return built(
             f, IX_ANY, [](code_builder &b) { b.emit(EXECUTE, {cb::def(pred())}); },
             [](emul_info *c) { set_emul_ix_objsize(c, emul_ix(c), emul_objsize(c) - 2); });
       }},
      {"objsize of half a halfword", "objsize", 1,
       [](Verifier &f) {
         return built(
             f, IX_ANY, [](code_builder &b) { b.emit(PROCEED); },
             [](emul_info *c) { set_emul_ix_objsize(c, emul_ix(c), emul_objsize(c) - 1); });
       }},
      {"no done instruction at the end", "done", 2,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) { b.emit(GET_NIL, {cb::x(1)}); });
       }},
      {"code runs into a choice block", "done", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           cb_label head = b.new_label(), alt = b.new_label();
           // Nothing transfers control here, so after PUT_NIL the code would go on into the
           // block's head and try nodes, which are data.
           b.emit(PUT_NIL, {cb::x(0)});
           b.choice_block(1, {alt}, head);
           b.bind(alt);
           b.emit(PROCEED);
         });
       }},
      {"GET_XVAR_XVAR writes a register it then reads", "overlap", 3,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           // The first pair copies X1 to X2 and the second copies X2 to X3, so X3 would depend on
           // whether X2 is read before or after the first copy.
           b.emit(GET_XVAR_XVAR, {cb::x(1), cb::x(2), cb::x(2), cb::x(3)});
           b.emit(PROCEED);
         });
       }},
      {"U2_XVAR_XVAL reads the register it just wrote", "overlap", 1,
       [g2](Verifier &f) {
         return built(f, IX_ANY, [g2](code_builder &b) {
           b.emit(GET_STRUCTURE, {cb::x(0), cb::f(g2)});
           b.emit(U2_XVAR_XVAL, {cb::x(3), cb::x(3)});
           b.emit(PROCEED);
         });
       }},
      {"GET_STRUCTURE_XVAR_XVAR writes one register twice", "overlap", 1,
       [g2](Verifier &f) {
         return built(f, IX_ANY, [g2](code_builder &b) {
           b.emit(GET_STRUCTURE_XVAR_XVAR, {cb::x(0), cb::f(g2), cb::x(4), cb::x(4)});
           b.emit(PROCEED);
         });
       }},
      // A fused form steps over the instruction after it, which must be its
      // tail: another instruction there would never run.
      {"FIRST_X_LATER_X before a constant", "fused tail", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(FIRST_X_LATER_X, {cb::x(0)});
           b.emit(LATER_CONSTANT, {cb::l(1)});
           b.emit(BINOP_ADD);
           b.emit(STORE_X_VALUE, {cb::x(1)});
           b.emit(PROCEED);
         });
       }},
      {"LATER_X_ADD before a product", "fused tail", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(FIRST_X_VALUE, {cb::x(0)});
           // The fused form adds and then steps over its tail, so the BINOP_MULTIPLY would never
           // run and the clause would give a sum in place of a product.
           b.emit(LATER_X_ADD, {cb::x(1)});
           b.emit(BINOP_MULTIPLY);
           b.emit(STORE_X_VALUE, {cb::x(1)});
           b.emit(PROCEED);
         });
       }},
      {"STORE_X_VARIABLE_FIRST_X reloading another register", "fused tail", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(FIRST_X_VALUE, {cb::x(0)});
           // The fused form stores into X3 and goes on with X3 as the first operand, so its tail
           // must load X3; the one here loads X0.
           b.emit(STORE_X_VARIABLE_FIRST_X, {cb::x(3)});
           b.emit(FIRST_X_VALUE, {cb::x(0)});
           b.emit(STORE_X_VALUE, {cb::x(1)});
           b.emit(PROCEED);
         });
       }},
      {"STORE_X_VARIABLE_FIRST_X at the end of its code", "fused tail", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(FIRST_X_VALUE, {cb::x(0)});
           b.emit(STORE_X_VARIABLE_FIRST_X, {cb::x(3)});
           b.emit(PROCEED);
         });
       }},
      // The runtime's own instructions read the record around them; a TRY
      // at an indexed entry would also pass the clause off as a try chain.
      {"TRY where the first-argument test's entry lands", "runtime instruction", 1,
       [](Verifier &f) {
         return built(f, IX_KEY, [](code_builder &b) {
           b.emit(GET_CONSTANT_X0, {cb::t(atom(0))});
           b.emit(TRY);
         });
       }},
      {"KONTINUE in a clause body", "runtime instruction", 1,
       [](Verifier &f) {
         return built(f, IX_ANY, [](code_builder &b) {
           b.emit(PUT_NIL, {cb::x(1)});
           b.emit(KONTINUE);
         });
       }},
      {"inline number before another argument", "unify_large", 1,
       [g2](Verifier &f) {
         return built(f, IX_ANY, [g2](code_builder &b) {
           b.emit(GET_STRUCTURE, {cb::x(0), cb::f(g2)});
           b.emit(UNIFY_LARGE, {cb::large_float(1.5)});
           b.emit(UNIFY_VOID_1);
           b.emit(PROCEED);
         });
       }},
  };
  for (const bad_case &c : cases) {
    emul_info *cl = c.make(*this);
    std::string why;
    const bool ok = verify_clause(cl, c.arity, &why);
    EXPECT_FALSE(ok) << c.why << ": accepted, expected a \"" << c.rule << "\" fault";
    if (!ok) {
      // A match at position 0 means the message starts with the rule. The colon is part of the
      // match, so a rule whose name merely begins the same way does not count.
      EXPECT_EQ(why.rfind(std::string(c.rule) + ":", 0), 0u)
          << c.why << ": expected rule \"" << c.rule << "\", got \"" << why << "\"";
    }
  }
}

// Damaged code is judged, never followed: one halfword at a time of every
// sound clause is overwritten with an arbitrary value (an operand that
// claims a huge count, an opcode into the middle of an operand, a block
// unit), and the verifier must come back with a verdict and, when it
// rejects, a reason.  Under the sanitizers this also catches reads past
// the clause.
TEST_F(Verifier, DamagedCodeGetsAVerdict)
{
  // A fixed seed makes each run damage the same halfwords with the same values, so a failure can
  // be repeated.
  std::mt19937 rng(2026);
  const INSN specials[] = {5, 0, 0xFFFF, 0xFF00, 0x0100, OPCODE(PROCEED), OPCODE(NOP), 3, 180};
  for (const good_case &c : good_cases()) {
    code_builder b;
    c.build(b);
    emul_info *cl = clause(b, c.ix);
    // The code's length in halfwords: the objsize counts bytes and includes the header, which is
    // never damaged here. A clause of a single PROCEED would give 1.
    const std::size_t n = (emul_objsize(cl) - EMUL_INFO_HEADER) / 2;
    for (int round = 0; round < 300; round++) {
      const std::size_t k = rng() % n;
      const INSN saved = cl->emulcode[k];
      // Odd rounds write an arbitrary halfword, even rounds one from the table, whose opcodes and
      // edge values random numbers would seldom hit.
      cl->emulcode[k] = round % 2 ? static_cast<INSN>(rng()) : specials[rng() % std::size(specials)];
      std::string why;
      // Acceptance is a valid verdict too, since a changed halfword may still give sound code,
      // such as another register number. Only a rejection without a reason fails the test.
      if (!verify_clause(cl, c.arity, &why)) {
        EXPECT_FALSE(why.empty()) << c.why << ": halfword " << k << " rejected without a reason";
      }
      // Restored in every round, so each verdict is about a single damaged halfword and the check
      // after the loop sees the original clause.
      cl->emulcode[k] = saved;
    }
    std::string why;
    EXPECT_TRUE(verify_clause(cl, c.arity, &why)) << c.why << ": the verifier changed the clause: " << why;
  }
}

// The message names the form that belongs at a misaligned operand, so the
// compiler's author sees the Q choice that went wrong.
TEST_F(Verifier, AlignmentFaultNamesTheRightForm)
{
  code_builder b;
  b.halfword(OPCODE(GET_CONSTANT_X0));
  b.word(atom(0));
  b.emit(PROCEED);
  std::string why;
  // The index bits fit the constant test, which leaves the misplaced operand as the only fault.
  // The assertion stops the test on acceptance, as the message is checked only after a rejection.
  ASSERT_FALSE(verify_clause(clause(b, IX_KEY), 1, &why));
  EXPECT_NE(why.find("GET_CONSTANT_X0Q belongs here"), std::string::npos) << "got \"" << why << "\"";
}

} // namespace

} // namespace verifier_test
