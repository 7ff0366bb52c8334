// Canned code, the standard try nodes, retry blocks, the call/N clause and
// the first-instruction readers of first-argument indexing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "code_records.h"
#include "canned_code_fixture.h"
#include "insn_table.h"
#include "memman.h"
#include "preds.h"
#include "wamsup.h"
#include "code_buf.h"

namespace wamsup_test {

namespace {


using Wamsup = CannedCodeTest;

// Checks the block by absolute index first, then through the exported pointers. The pointers hold
// the same numbers as offsets, so moving one stub means changing both places.
TEST_F(Wamsup, CannedBlockHasItsFixedIndices)
{
  ASSERT_NE(canned_code, nullptr);
  const INSN *c = canned_code;
  struct expect {
    std::size_t index;
    INSN value;
  };
  // Only chosen halfwords are listed. The last pair is the 256th continuation stub: contcode
  // starts at 20, so stub 255 sits at 20 + 2*255 = 530 and its frame size 8 + 4*255 = 1028 at 529.
  const expect cases[] = {
      {0, 8}, {1, OPCODE(FAIL)}, {2, 8}, {3, OPCODE(FAIL)}, {4, 8}, {5, OPCODE(BUMP_ENTRY)},
      {10, OPCODE(BUMP_COUNTERQ)}, {11, 0 /* Q pad */}, {14, OPCODE(FAIL)}, {15, 8},
      {16, OPCODE(SWITCH_ON_PRED)}, {17, 8}, {18, OPCODE(PROCEED)}, {19, 8}, {20, OPCODE(KONTINUE)},
      {529, 8 + 4 * 255}, {530, OPCODE(KONTINUE)},
  };
  for (const auto &e : cases)
    EXPECT_EQ(c[e.index], e.value) << "halfword " << e.index;

  // elsecode and failcode both point at a FAIL but are separate stubs at 1 and 3, each with its
  // own frame size in front.
  EXPECT_EQ(elsecode, canned_code + 1);
  EXPECT_EQ(failcode, canned_code + 3);
  EXPECT_EQ(pfailcode, canned_code + 5);
  EXPECT_EQ(dispatchcode, canned_code + 16);
  EXPECT_EQ(proceedcode, canned_code + 18);
  EXPECT_EQ(contcode, canned_code + 20);

  // Every stub is a return point: the halfword before it is a frame size.
  for (unsigned k = 0; k < 256; k++) {
    // Each stub takes two halfwords, its opcode and the frame size of the stub after it. For k = 0
    // this reads index 19, which must hold 8; each further k adds one 4-byte word.
    EXPECT_EQ(contcode[2 * k - 1], 8 + 4 * k) << "frame size before contcode + 2*" << k;
    EXPECT_EQ(contcode[2 * k], OPCODE(KONTINUE)) << "contcode + 2*" << k;
  }
  for (const INSN *stub : {elsecode, failcode, pfailcode, dispatchcode, proceedcode})
    EXPECT_EQ(stub[-1], 8) << "halfword before stub at index " << (stub - canned_code);
}

TEST_F(Wamsup, ProfiledFailCodeIsWellFormedAndAligned)
{
  // BUMP_ENTRY (5 halfwords), BUMP_COUNTERQ (4), FAIL: the instructions
  // must chain by their lengths and their counters lie on 4-byte boundaries.
  const INSN *p = pfailcode;
  // The lengths are asserted, not just expected, because the next step of p depends on them: 5 + 5
  // = 10, then 10 + 4 = 14.
  ASSERT_EQ(insn_length(p), 5u);
  p += insn_length(p);
  ASSERT_EQ(p, canned_code + 10);
  ASSERT_EQ(insn_length(p), 4u);
  p += insn_length(p);
  EXPECT_EQ(p, canned_code + 14);
  EXPECT_EQ(*p, OPCODE(FAIL));
  // The opcode of BUMP_ENTRY is at 5, so its operands begin at the even index 6, 12 bytes into the
  // block. BUMP_COUNTERQ starts at an even index instead and needs the pad at 11 to bring its
  // counter to 12. Both work only if the block itself starts on a 4-byte boundary.
  EXPECT_EQ(addr(canned_code + 6) % 4, 0u);
  EXPECT_EQ(addr(canned_code + 12) % 4, 0u);
}

TEST_F(Wamsup, ExitCodeIsTheQueryContinuation)
{
  ASSERT_NE(exitcode, nullptr);
  EXPECT_EQ(exitcode[-1], 8);
  EXPECT_EQ(exitcode[0], OPCODE(EXIT_TOPLEVEL));
  // The operand of EXIT_TOPLEVEL tells the ways out of a query apart: 1 here, 0 in termcode and
  // 0xFFFF in excpcode.
  EXPECT_EQ(exitcode[1], 1);
}

TEST_F(Wamsup, StandardTryNodes)
{
  struct expect {
    const char *name;
    try_node *node;
    try_node *next;
    INSN *entry;
    std::int16_t node_offset;
  };
  // node_offset is 24 plus 4 bytes for each saved argument. The two plain alternatives save none;
  // termcode and excpcode save three, giving 24 + 4*3 = 36.
  const expect cases[] = {
      {"fail_alt", fail_alt, nullptr, failcode, 24},
      {"proceed_alt", proceed_alt, nullptr, proceedcode, 24},
      {"termcode", termcode, termcode /* its own next: the query's choicepoint stays */,
       reinterpret_cast<INSN *>(termcode + 1), 36},
      {"excpcode", excpcode, nullptr, reinterpret_cast<INSN *>(excpcode + 1), 36},
  };
  for (const auto &e : cases) {
    ASSERT_NE(e.node, nullptr) << e.name;
    EXPECT_EQ(e.node->next, e.next) << e.name;
    EXPECT_EQ(e.node->entry, e.entry) << e.name;
    EXPECT_EQ(e.node->link, e.node) << e.name;
    EXPECT_EQ(e.node->node_offset, e.node_offset) << e.name;
    EXPECT_EQ(e.node->opcode, 1096) << e.name;
  }
  EXPECT_EQ(termcode->entry[0], OPCODE(EXIT_TOPLEVEL));
  EXPECT_EQ(termcode->entry[1], 0);
  EXPECT_EQ(excpcode->entry[0], OPCODE(EXIT_TOPLEVEL));
  // INSN is an unsigned halfword, so -1 is stored and compared as 65535.
  EXPECT_EQ(excpcode->entry[1], 0xFFFF) << "result -1";
}

TEST_F(Wamsup, PatchesCurrentInstanceNodeWhenPresent)
{
  // init_wamsup patches whatever node it finds in preds, so the node has to be in place before it
  // runs; hence the teardown and second start.
  deinit_wamsup();
  // The null function is never called, as only the layout of the node matters. With six arguments
  // node_offset becomes 24 + 24 = 48, and the patch must leave it and the self-referring next
  // alone while replacing the first opcode.
  preds.nd_current_instance = def_retry_c(nullptr, 6);
  ASSERT_EQ(init_wamsup(), 1);
  try_node *n = preds.nd_current_instance;
  EXPECT_EQ(n->entry[0], 2592) << "RETRY_INSTANCE";
  EXPECT_EQ(n->next, n);
  EXPECT_EQ(n->node_offset, 24 + 4 * 6);
  // The test made this block and releases it, with the size and bin that def_retry_c allocates
  // under.
  checkdealloc(n, RETRY_BLOCK_SIZE, mm_code(MM_BIN_MISC));
}

TEST_F(Wamsup, RetryBlocks)
{
  // Only the address of this array is used, as the operand to look for; nothing reads it as a
  // definition.
  static int fake_definition[4];
  auto *def = reinterpret_cast<definition *>(fake_definition);
  // A lambda without captures converts to a plain function pointer, whose address can then be
  // compared with the operand in the code.
  auto fn = [](worker *) { return 1; };
  retry_c_fn function = fn;

  try_node *pro = def_retry_prolog(def, 3);
  try_node *nat = def_retry_c(function, 7);
  struct expect {
    const char *name;
    try_node *node;
    try_node *next;
    INSN opcode;
    std::uint32_t operand;
    std::int16_t node_offset;
  };
  // The nodes differ in next: the Prolog one has no further alternative, while the C one names
  // itself, so the same function is tried again on backtracking. The offsets follow from the
  // arities: 24 + 4*3 = 36 and 24 + 4*7 = 52.
  const expect cases[] = {
      {"def_retry_prolog", pro, nullptr, OPCODE(EXECUTEQ), addr(def), 36},
      {"def_retry_c", nat, nat, OPCODE(RETRY_CQ), addr(reinterpret_cast<void *>(function)), 52},
  };
  for (const auto &e : cases) {
    // Node and code share one allocation, with the code directly behind the node, so freeing the
    // block frees both.
    const INSN *code = reinterpret_cast<const INSN *>(e.node + 1);
    EXPECT_EQ(e.node->entry, code) << e.name << ": code follows the node";
    EXPECT_EQ(e.node->next, e.next) << e.name;
    EXPECT_EQ(e.node->link, e.node) << e.name;
    EXPECT_EQ(e.node->node_offset, e.node_offset) << e.name;
    EXPECT_EQ(e.node->opcode, OPCODE(TRY)) << e.name;
    EXPECT_EQ(code[0], e.opcode) << e.name;
    EXPECT_EQ(code[1], 0) << e.name << ": pad";
    // The operand is a full word in halfwords 2 and 3. With the opcode at 0 and the pad at 1 that
    // makes the length of 4 checked below.
    EXPECT_EQ(code_word(code + 2), e.operand) << e.name;
    EXPECT_EQ(addr(code + 2) % 4, 0u) << e.name << ": operand aligned";
    EXPECT_EQ(insn_length(code), 4u) << e.name;
  }
  checkdealloc(pro, RETRY_BLOCK_SIZE, mm_code(MM_BIN_MISC));
  checkdealloc(nat, RETRY_BLOCK_SIZE, mm_code(MM_BIN_MISC));
  EXPECT_EQ(RETRY_BLOCK_SIZE, 44u);
}

TEST_F(Wamsup, MakeTryNode)
{
  INSN code[2] = {OPCODE(PROCEED), 0};
  // The node keeps a pointer to the caller's code and does not copy it, so the array must live as
  // long as the node. Five arguments give 24 + 4*5 = 44.
  try_node *n = make_try_node(5, code);
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(n->entry, code);
  EXPECT_EQ(n->link, n);
  EXPECT_EQ(n->node_offset, 44);
  EXPECT_EQ(n->opcode, 1096);
  // A lone try node is accounted in its own bin, unlike the retry blocks, which belong to
  // MM_BIN_MISC.
  checkdealloc(n, TRY_NODE_SIZE, mm_code(MM_BIN_TRY_NODE));
}

TEST_F(Wamsup, DeinitClearsAndInitAgainRebuilds)
{
  deinit_wamsup();
  EXPECT_EQ(canned_code, nullptr);
  EXPECT_EQ(failcode, nullptr);
  EXPECT_EQ(contcode, nullptr);
  EXPECT_EQ(exitcode, nullptr);
  EXPECT_EQ(fail_alt, nullptr);
  EXPECT_EQ(termcode, nullptr);
  deinit_wamsup(); // nothing left to free: harmless
  ASSERT_EQ(init_wamsup(), 1);
  EXPECT_EQ(failcode[0], OPCODE(FAIL));
}

TEST_F(Wamsup, InitReportsAllocationFailure)
{
  deinit_wamsup();
  memman_deinit(); // VR_malloc cannot allocate without the memory manager
  // The two initialisers report in opposite ways: init_wamsup returns 1 for success and 0 for
  // failure, while memman_init returns 0 for success. After a failure the pointers must stay null,
  // not refer to half-built code.
  EXPECT_EQ(init_wamsup(), 0);
  EXPECT_EQ(canned_code, nullptr);
  EXPECT_EQ(exitcode, nullptr);
  EXPECT_EQ(fail_alt, nullptr);
  ASSERT_EQ(memman_init(), 0);
}

TEST_F(Wamsup, CallNClause)
{
  // These are static so that the lambda below can store into them without a capture, which would
  // stop it from converting to a function pointer.
  static emul_info *got = nullptr;
  static definition *got_def = nullptr;
  static int fake_definition[4];
  auto *def = reinterpret_cast<definition *>(fake_definition);

  // This must come before the hook is set: with no installer def_call_n reports 0.
  EXPECT_EQ(def_call_n(def, 3), 0) << "no database to take the clause";

  def_call_n_install = [](definition *d, emul_info *clause) {
    got_def = d;
    got = clause;
  };
  ASSERT_EQ(def_call_n(def, 3), 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got_def, def);
  EXPECT_EQ(got->next, nullptr);
  EXPECT_EQ(got->elsecode, failcode);
  EXPECT_EQ(emul_objsize(got), 20u);
  EXPECT_EQ(emul_ix(got), 0u);
  EXPECT_EQ(got->filename, 7u);
  EXPECT_EQ(got->emulcode[0], OPCODE(EXECUTE_CALL));
  EXPECT_EQ(got->emulcode[1], 3);
  // insn_length counts halfwords, hence the factor 2 to compare with the record's size in bytes.
  EXPECT_EQ(EMUL_INFO_HEADER + 2 * insn_length(got->emulcode), 20u) << "the code fills the record";
  // The installer receives the clause for keeps. Here that is the test, so the test has to free
  // it.
  checkdealloc(got, CALL_N_CLAUSE_SIZE, mm_code(MM_BIN_EMUL_INFO));
}

// The sample keys are all nonzero, because key_of_clause uses 0 to say that a clause has no key.
constexpr TAGGED F = 0x1000A07;    // some functor of arity 2
constexpr TAGGED C = 0x0000AB7;    // some atom
constexpr TAGGED HDR = 0xFFFFFFE7; // a one-digit boxed integer

TEST(KeyOfClause, RecognisedFirstInstructions)
{
  struct tc {
    const char *why;
    clause_buf code;
    TAGGED key;
  };
  const INSN X0 = x_operand(0), X1 = x_operand(1), X2 = x_operand(2);
  std::vector<tc> cases;
  // List and nil tests carry no operand, so their key follows from the opcode alone. The other
  // recognised forms take it from the operand word behind the pad.
  cases.push_back({"GET_LIST_X0", clause_buf().op(GET_LIST_X0), functor_list});
  cases.push_back({"GET_NIL_X0", clause_buf().op(GET_NIL_X0), atom_nil});
  cases.push_back({"GET_STRUCTURE_X0Q", clause_buf().op(GET_STRUCTURE_X0Q).half(0).word(F), F});
  cases.push_back({"GET_CONSTANT_X0Q", clause_buf().op(GET_CONSTANT_X0Q).half(0).word(C), C});
  cases.push_back({"GET_LARGE_X0Q: the box header", clause_buf().op(GET_LARGE_X0Q).half(0).word(HDR).word(1u << 30), HDR});
  cases.push_back({"plain GET_CONSTANT_X0 at a clause start is not recognised",
                   clause_buf().op(GET_CONSTANT_X0).word(C), 0});
  cases.push_back({"plain GET_STRUCTURE_X0", clause_buf().op(GET_STRUCTURE_X0).word(F), 0});
  cases.push_back({"CHECK_HEAPQ, GET_STRUCTURE X0",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_STRUCTURE).half(X0).word(F), F});
  // Only a test of the first argument register may give a key; the same instruction on X1 says
  // nothing about the first argument.
  cases.push_back({"CHECK_HEAPQ, GET_STRUCTURE on X1 is no key",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_STRUCTURE).half(X1).word(F), 0});
  // The functor lies between the register operands: X0 at halfword 5, F at 6 and 7, then X1 and
  // X2.
  cases.push_back({"CHECK_HEAPQ, GET_STRUCTURE_XVAR_XVAR X0",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_STRUCTURE_XVAR_XVAR).half(X0).word(F).half(X1).half(X2), F});
  cases.push_back({"CHECK_HEAPQ, GET_LARGE X0",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_LARGE).half(X0).word(HDR).word(1u << 30), HDR});
  cases.push_back({"CHECK_HEAPQ, GET_LIST X0", clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_LIST).half(X0), functor_list});
  cases.push_back({"CHECK_HEAPQ, GET_LIST_XVAR_XVAR X0",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_LIST_XVAR_XVAR).half(X0).half(X1).half(X2), functor_list});
  cases.push_back({"CHECK_HEAPQ, GET_CONSTANT X0 is not among the looked-through forms",
                   clause_buf().op(CHECK_HEAPQ).half(0).word(10).op(GET_CONSTANT).half(X0).word(C), 0});
  cases.push_back({"BUMP_COUNTERQ skipped", clause_buf().op(BUMP_COUNTERQ).half(0).word(9).op(GET_CONSTANT_X0Q).half(0).word(C), C});
  cases.push_back({"BUMP_ENTRYQ skipped", clause_buf().op(BUMP_ENTRYQ).half(0).word(1).word(2).op(GET_STRUCTURE_X0Q).half(0).word(F), F});
  // Several prefixes are stepped over in a row. They take 6, 4 and 4 halfwords, so GET_LIST is
  // found at 14 and its register at 15.
  cases.push_back({"BUMP_ENTRYQ, BUMP_COUNTERQ, CHECK_HEAPQ, GET_LIST X0",
                   clause_buf().op(BUMP_ENTRYQ).half(0).word(1).word(2).op(BUMP_COUNTERQ).half(0).word(9)
                       .op(CHECK_HEAPQ).half(0).word(10).op(GET_LIST).half(X0), functor_list});
  // Both operands name registers, so there is no fixed value to index on.
  cases.push_back({"a clause without a first-argument test", clause_buf().op(GET_X_VALUE).half(X0).half(X1), 0});
  cases.push_back({"a fact that proceeds at once", clause_buf().op(PROCEED), 0});
  for (auto &c : cases)
    EXPECT_EQ(key_of_clause(c.code.clause()), c.key) << c.why;
}

TEST(P2Offset, LengthOfTheFirstArgumentTest)
{
  struct tc {
    int insn;
    int offset;
  };
  // The result is how many halfwords to skip when the test is already known to succeed. A Q form
  // has opcode, pad and word, 4 in all; the plain form lacks the pad, 3. Zero means nothing is
  // skipped, as for large numbers and the general GET_CONSTANT.
  const tc cases[] = {
      {GET_CONSTANT_X0Q, 4}, {GET_STRUCTURE_X0Q, 4}, {GET_CONSTANT_X0, 3}, {GET_STRUCTURE_X0, 3},
      {GET_NIL_X0, 1},       {GET_LIST_X0, 1},       {GET_LARGE_X0Q, 0},   {GET_LARGE_X0, 0},
      {GET_CONSTANT, 0},     {PROCEED, 0},
  };
  for (const auto &c : cases) {
    clause_buf b;
    // Every row gets the same tail, even those whose instruction has no operand, since the result
    // depends on the opcode only.
    b.op(c.insn).half(0).word(C);
    EXPECT_EQ(p2_offset(b.code()), c.offset) << insnname[c.insn];
  }
}

TEST(P2Unoffset, StepsBackOverAMatchingQTest)
{
  struct tc {
    const char *why;
    int insn;
    TAGGED operand;
    TAGGED key;
    int expected;
  };
  // The label is at halfword 4, right behind the test. Opcode and operand must both match to step
  // back: C + 8 fails on the operand, GET_CONSTANTQ on the opcode.
  const tc cases[] = {
      {"constant test for the key", GET_CONSTANT_X0Q, C, C, -4},
      {"structure test for the key", GET_STRUCTURE_X0Q, F, F, -4},
      {"constant test for another key", GET_CONSTANT_X0Q, C, C + 8, 0},
      {"another instruction", GET_CONSTANTQ, C, C, 0},
  };
  for (const auto &c : cases) {
    clause_buf b;
    b.op(c.insn).half(0).word(c.operand).op(PROCEED);
    EXPECT_EQ(p2_unoffset(b.code() + 4, c.key), c.expected) << c.why;
  }
  // An unaligned label, even right after a matching test.
  clause_buf b;
  // The leading PROCEED shifts the test to 1 and the label behind it to 5, an odd halfword and so
  // not on a word boundary. The answer is then -1 whatever precedes it, distinct from the 0 for an
  // aligned label without a matching test.
  b.op(PROCEED).op(GET_CONSTANT_X0Q).half(0).word(C).op(PROCEED);
  EXPECT_EQ(p2_unoffset(b.code() + 5, C), -1);
  EXPECT_EQ(p2_unoffset(b.code() + 1, C), -1);
}

} // namespace

} // namespace wamsup_test
