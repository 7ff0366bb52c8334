// The instruction table: numbering, formats, Q pairs and lengths.
#include <gtest/gtest.h>

#include <string>

#include "insn_table.h"

namespace insn_table_test {

TEST(InsnTable, WorkedOpcodesAndNames)
{
  // An opcode is the instruction's table index times eight: 2792 is index 349, the same index
  // under which insnname holds UNKNOWN_PREDECESSOR below.
  EXPECT_EQ(OPCODE(GET_STRUCTUREQ), 328);
  EXPECT_EQ(OPCODE(CALL), 1008);
  EXPECT_EQ(OPCODE(TRY), 1096);
  EXPECT_EQ(OPCODE(UNKNOWN_PREDECESSOR), 2792);
  EXPECT_EQ(OPCODE(RETRY_INSTANCE), 2592);
  EXPECT_EQ(OPCODE(BUMP_ENTRY), 2680);
  EXPECT_EQ(OPCODE(BUMP_ENTRYQ), 2672);
  EXPECT_STREQ(insnname[0], "GET_X0_X1");
  EXPECT_STREQ(insnname[349], "UNKNOWN_PREDECESSOR");
  EXPECT_STREQ(insnname[352], "STORE_X_VARIABLE_FIRST_X");
  EXPECT_STREQ(insnname[354], "MULTIPLY_LATER_X_ADD");
  EXPECT_STREQ(insnname[356], "IDIVIDE_IMM_STORE_X_VARIABLE");
  // An index that holds no instruction has a null name and format 0, so code that prints insnname
  // must allow for null.
  EXPECT_EQ(insnname[363], nullptr);
  EXPECT_EQ(insn_fmt[363], 0);
  EXPECT_EQ(insn_by_name("CALL"), CALL);
  EXPECT_EQ(insn_by_name("NO_SUCH"), -1);
  EXPECT_STREQ(pred_type_name[ENTER_C], "ENTER_C");
  EXPECT_EQ(BLOCKPOINT, 48);
  EXPECT_EQ(STRUCTS_PUT_FLOAT_32, 46);
}

TEST(InsnTable, QFormsPairWithTheirTwins)
{
  int pairs = 0;
  for (int i = 0; i < INSN_COUNT; i++) {
    // Negative means the instruction is not a Q form; such rows are skipped and not counted.
    const int plain = insn_plain_of(i);
    if (plain < 0)
      continue;
    pairs++;
    // The two lookups must be inverses, or a rewrite from one form to its twin and back would land
    // on another instruction.
    EXPECT_EQ(insn_q_of(plain), i);
    const std::string qf = fmt_letters[insn_fmt[i]], pf = fmt_letters[insn_fmt[plain]];
    EXPECT_EQ(qf, "Q" + pf) << insnname[i] << " must be its twin's format with a pad";
    EXPECT_EQ(insn_class[i], insn_class[plain]) << insnname[i];
  }
  // The exact count keeps the loop from passing on an empty pairing; adding a Q pair means
  // changing it.
  EXPECT_EQ(pairs, 74);
  // The reverse direction: the loop above starts from the pairing, this one from the format, so a
  // padded instruction left out of the pairing shows up here.
  for (int i = 0; i < INSN_COUNT; i++)
    if (fmt_letters[insn_fmt[i]][0] == 'Q') {
      EXPECT_GE(insn_plain_of(i), 0) << insnname[i] << " has a pad but no twin";
    }
}

// The walkers read a fused form by its format and class and the decompilers
// as the instruction it stands for: both must be that instruction's.
TEST(InsnTable, FusedFormsReadAsWhatTheyStandFor)
{
  int fused = 0;
  for (int i = 0; i < INSN_COUNT; i++) {
    if (insn_fused_tail(i) < 0) {
      EXPECT_EQ(insn_stands_for(i), i) << insnname[i];
      continue;
    }
    fused++;
    const int s = insn_stands_for(i);
    ASSERT_NE(s, i) << insnname[i];
    EXPECT_EQ(insn_fmt[i], insn_fmt[s]) << insnname[i];
    EXPECT_EQ(insn_class[i], insn_class[s]) << insnname[i];
    // One lookup must reach an ordinary instruction, since readers do not repeat it.
    EXPECT_LT(insn_fused_tail(s), 0) << insnname[i] << " stands for a fused form";
    // A Q pair of fused forms stands for the Q pair of one instruction,
    // with one tail.
    if (const int twin = insn_plain_of(i); twin >= 0) {
      // Unpadding and unfusing must commute: either order ends at the same plain instruction.
      EXPECT_EQ(insn_plain_of(s), insn_stands_for(twin)) << insnname[i];
      EXPECT_EQ(insn_fused_tail(twin), insn_fused_tail(i)) << insnname[i];
    } else if (const int q = insn_q_of(i); q >= 0) {
      EXPECT_EQ(insn_q_of(s), insn_stands_for(q)) << insnname[i];
    } else {
      EXPECT_LT(insn_plain_of(s), 0) << insnname[i] << " stands for a Q form without being one";
      EXPECT_LT(insn_q_of(s), 0) << insnname[i] << " has no Q twin where what it stands for has one";
    }
  }
  EXPECT_EQ(fused, 7);
  EXPECT_EQ(insn_stands_for(LATER_X_ADD), LATER_X_VALUE);
  EXPECT_EQ(insn_fused_tail(LATER_X_ADD), BINOP_ADD);
  // LATER_X_ADD is itself fused, with BINOP_ADD as its tail, so a tail may need expanding again.
  EXPECT_EQ(insn_fused_tail(MULTIPLY_LATER_X_ADD), LATER_X_ADD) << "a tail named as the fused form it is";
}

TEST(InsnTable, UnusedFormats)
{
  for (int i = 0; i < INSN_COUNT; i++) {
    EXPECT_NE(insn_fmt[i], fmt_Quutt);
    EXPECT_NE(insn_fmt[i], fmt_uutt);
    EXPECT_NE(insn_fmt[i], fmt_uud);
    EXPECT_NE(insn_fmt[i], fmt_dudu);
  }
  EXPECT_STREQ(fmt_letters[fmt_], "");
  EXPECT_STREQ(fmt_letters[fmt_QaAZEe], "QaAZEe");
}

TEST(InsnTable, InstructionLengths)
{
  // A three-argument CALL: opcode, Z header, 3 arguments, E (2), e.
  INSN call[8] = {OPCODE(CALL), 0x0300, 8, 12, 3, 0, 0, 16};
  EXPECT_EQ(insn_length(call), 8u);
  // The high byte of the Z header is the argument count: 0x0300 gives 1 + 1 + 3 + 2 + 1 = 8
  // halfwords, and 0x0000 leaves 5.
  INSN call0[5] = {OPCODE(CALL), 0x0000, 0, 0, 8};
  EXPECT_EQ(insn_length(call0), 5u) << "empty Z list";
  // The pad adds one halfword, and the low byte of 0x0301 does not change the length: 9, although
  // the array has room for 10.
  INSN callq[10] = {OPCODE(CALLQ), 0, 0x0301, 8, 12, 3, 0, 0, 16};
  EXPECT_EQ(insn_length(callq), 9u);
  INSN nop1[2] = {OPCODE(NOP), 1};
  EXPECT_EQ(insn_length(nop1), 2u);
  // The operand is the number of halfwords from itself to the end, so 5 gives length 6 whatever
  // the filler contains.
  INSN nop5[6] = {OPCODE(NOP), 5, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(insn_length(nop5), 6u);
  // The 2 counts entries of two halfwords each: 2 + 2 * 2 = 6.
  INSN gf[7] = {OPCODE(GET_FIRST), 2, 180, 8, 184, 12};
  EXPECT_EQ(insn_length(gf), 6u);
  // Inline boxed numbers: a float is 3 words, a one-digit integer 2.
  INSN large_float[8] = {OPCODE(GET_LARGE), 180};
  // The length depends on the box header, which must therefore be in place first; here it starts
  // at halfword 2, after opcode and register.
  set_code_word(large_float + 2, BOX_FLOAT);
  EXPECT_EQ(insn_length(large_float), 2u + 6u);
  INSN large_int[6] = {OPCODE(PUT_LARGEQ), 0, 184};
  // The pad moves the box to halfword 3. Header and one digit are two words, hence four halfwords.
  set_code_word(large_int + 3, BOX_INT1);
  EXPECT_EQ(insn_length(large_int), 3u + 4u);
  INSN proceed[1] = {OPCODE(PROCEED)};
  EXPECT_EQ(insn_length(proceed), 1u);
  INSN gsq[5] = {OPCODE(GET_STRUCTUREQ), 0, 184, 0, 0};
  EXPECT_EQ(insn_length(gsq), 5u);
}

} // namespace insn_table_test
