// The instruction word's byte layout and the opcode numbers, a stored format.
#include "bsopcodes.h"
#include <gtest/gtest.h>
#include <string.h>

TEST(BsInstruction, FieldsSitAtTheirByteOffsets)
{
  // The constructor takes the opcode first, but in memory the 32-bit operand leads: -2 is FE FF FF
  // FF in little-endian order, and the opcode 0x21 sits at byte 4.
  BSInstruction i(0x21, 0x05, -2, 0x07, 0x08);
  uint8_t bytes[8];
  memcpy(bytes, &i, 8);
  const uint8_t want[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x21, 0x05, 0x07, 0x08};
  EXPECT_EQ(memcmp(bytes, want, 8), 0);
  // A default instruction is all zero bytes, which reads as opcode 0, LINE.
  BSInstruction z;
  memcpy(bytes, &z, 8);
  for (uint8_t b : bytes)
    EXPECT_EQ(b, 0);
}

TEST(BsInstruction, OpcodeNumbersUnderBothNames)
{
  // Each row ties the two enums and the printed name to one number. The numbers are stored, so if
  // an opcode moved, instruction words already written would change meaning. A new opcode must not
  // shift these.
  struct Case
  {
    BSOp op;
    BSOpcode compiler;
    int number;
    const char *name;
  } cases[] = {
    {BSOp::LINE, OP_LINE, 0, "LINE"},
    {BSOp::LOAD_LITERAL, OP_LOAD, 1, "LOAD_LITERAL"},
    {BSOp::LOAD_LITERAL_PAIR, OP_DLOAD, 4, "LOAD_LITERAL_PAIR"},
    {BSOp::TAIL_CALL, OP_TAILCALL, 5, "TAIL_CALL"},
    {BSOp::PREPARE_CALL_LITERAL, OP_PREPCALLK, 8, "PREPARE_CALL_LITERAL"},
    {BSOp::GET_LITERAL, OP_GETK, 9, "GET_LITERAL"},
    {BSOp::DELETE_SLOT, OP_DELETE, 12, "DELETE_SLOT"},
    {BSOp::EQUAL, OP_EQ, 15, "EQUAL"},
    {BSOp::BITWISE, OP_BITW, 22, "BITWISE"},
    {BSOp::RETURN, OP_RETURN, 23, "RETURN"},
    {BSOp::MOVE_PAIR, OP_DMOVE, 27, "MOVE_PAIR"},
    {BSOp::COMPARE_JUMP, OP_JCMP, 29, "COMPARE_JUMP"},
    {BSOp::JUMP_IF_FALSE, OP_JZ, 30, "JUMP_IF_FALSE"},
    {BSOp::ARRAY_APPEND, OP_APPENDARRAY, 34, "ARRAY_APPEND"},
    {BSOp::MEMBER_ARITH, OP_COMPARITH, 35, "MEMBER_ARITH"},
    {BSOp::LOCAL_INC, OP_INCL, 37, "LOCAL_INC"},
    {BSOp::LOCAL_POST_INC, OP_PINCL, 39, "LOCAL_POST_INC"},
    {BSOp::COMPARE, OP_CMP, 40, "COMPARE"},
    {BSOp::AND_JUMP, OP_AND, 43, "AND_JUMP"},
    {BSOp::MAKE_CLOSURE, OP_CLOSURE, 48, "MAKE_CLOSURE"},
    {BSOp::FOREACH_END, OP_POSTFOREACH, 52, "FOREACH_END"},
    {BSOp::NEW_MEMBER, OP_NEWSLOTA, 58, "NEW_MEMBER"},
    {BSOp::CLOSE_OUTERS, OP_CLOSE, 60, "CLOSE_OUTERS"},
    {BSOp::NULL_COALESCE_JUMP, OP_NULLCOALESCE, 61, "NULL_COALESCE_JUMP"},
    {BSOp::NULL_SAFE_CALL, OP_NULLCALL, 62, "NULL_SAFE_CALL"},
    {BSOp::LOAD_CALLEE, OP_LOADCALLEE, 63, "LOAD_CALLEE"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(int(c.op), c.number) << c.name;
    EXPECT_EQ(int(c.compiler), c.number) << c.name;
    EXPECT_STREQ(bs_opcode_name(uint8_t(c.number)), c.name);
  }
  // Covers the opcodes without a row above: each number below the count must have a name.
  for (int op = 0; op < BS_OPCODE_COUNT; op++)
    EXPECT_NE(bs_opcode_name(uint8_t(op)), nullptr) << op;
  // 63 is the highest number in the table. 64 is the first without a name, and 255 is the largest
  // value the argument can hold.
  EXPECT_EQ(bs_opcode_name(64), nullptr);
  EXPECT_EQ(bs_opcode_name(255), nullptr);
}

TEST(BsInstruction, OperandConstants)
{
  // The compare and bit kinds checked here both go from 0 to 2, so a value cannot be worked out
  // from its place in this list. These too are pinned as plain numbers.
  EXPECT_EQ(BS_CMP_GREATER, 0);
  EXPECT_EQ(BS_CMP_GREATER_EQUAL, 2);
  EXPECT_EQ(BS_CMP_LESS, 3);
  EXPECT_EQ(BS_CMP_LESS_EQUAL, 4);
  EXPECT_EQ(BS_CMP_THREE_WAY, 5);
  EXPECT_EQ(BS_BIT_AND, 0);
  EXPECT_EQ(BS_BIT_OR, 2);
  EXPECT_EQ(BS_BIT_SHIFT_RIGHT_UNSIGNED, 6);
  EXPECT_EQ(BS_NEWOBJ_CLASS, 2);
  EXPECT_EQ(BS_APPEND_BOOL, 4);
  // A single bit, 1 << 4, so it can be combined with other flags.
  EXPECT_EQ(LF_NO_PLUS_CONCAT, 16u);
}
