#pragma once
// The instruction set: the 8-byte instruction word, the 64 opcodes and their operand
// constants. Opcode numbers, operand positions and encodings are a stored format (compiled
// closure streams keep instructions as they are).
#include <brinsel.h>
#include <stdint.h>

// Little-endian layout. The interpreter's notation calls the operands A0 (= A), A1 (= B),
// A2 (= C) and A3 (= D).
struct BSInstruction
{
  int32_t B;  // a register, literal index, count, signed jump offset or immediate
  uint8_t op; // opcode; 64 to 255 do nothing
  uint8_t A;  // as a rule the target register
  uint8_t C;
  uint8_t D;

  BSInstruction() : B(0), op(0), A(0), C(0), D(0) {}
  BSInstruction(uint8_t _op, uint8_t a0, int32_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0) :
    B(a1), op(_op), A(a0), C(a2), D(a3)
  {}
};
static_assert(sizeof(BSInstruction) == 8, "instructions are 8 bytes");

// Opcodes by the interpreter's names.
enum class BSOp : uint8_t
{
  LINE = 0,
  LOAD_LITERAL = 1,
  LOAD_INT = 2,
  LOAD_FLOAT = 3,
  LOAD_LITERAL_PAIR = 4,
  TAIL_CALL = 5,
  CALL = 6,
  PREPARE_CALL = 7,
  PREPARE_CALL_LITERAL = 8,
  GET_LITERAL = 9,
  MOVE = 10,
  NEW_SLOT = 11,
  DELETE_SLOT = 12,
  SET = 13,
  GET = 14,
  EQUAL = 15,
  NOT_EQUAL = 16,
  ADD = 17,
  SUB = 18,
  MUL = 19,
  DIV = 20,
  MOD = 21,
  BITWISE = 22,
  RETURN = 23,
  LOAD_NULLS = 24,
  LOAD_ROOT = 25,
  LOAD_BOOL = 26,
  MOVE_PAIR = 27,
  JUMP = 28,
  COMPARE_JUMP = 29,
  JUMP_IF_FALSE = 30,
  SET_OUTER = 31,
  GET_OUTER = 32,
  NEW_OBJECT = 33,
  ARRAY_APPEND = 34,
  MEMBER_ARITH = 35,
  MEMBER_INC = 36,
  LOCAL_INC = 37,
  MEMBER_POST_INC = 38,
  LOCAL_POST_INC = 39,
  COMPARE = 40,
  EXISTS = 41,
  INSTANCEOF = 42,
  AND_JUMP = 43,
  OR_JUMP = 44,
  NEGATE = 45,
  NOT = 46,
  BITWISE_NOT = 47,
  MAKE_CLOSURE = 48,
  YIELD = 49,
  RESUME = 50,
  FOREACH = 51,
  FOREACH_END = 52,
  CLONE = 53,
  TYPEOF = 54,
  PUSH_TRAP = 55,
  POP_TRAP = 56,
  THROW = 57,
  NEW_MEMBER = 58,
  GET_BASE = 59,
  CLOSE_OUTERS = 60,
  NULL_COALESCE_JUMP = 61,
  NULL_SAFE_CALL = 62,
  LOAD_CALLEE = 63,
};
constexpr int BS_OPCODE_COUNT = 64;

// The same opcodes by the compiler's names.
enum BSOpcode : uint8_t
{
  OP_LINE = uint8_t(BSOp::LINE),
  OP_LOAD = uint8_t(BSOp::LOAD_LITERAL),
  OP_LOADINT = uint8_t(BSOp::LOAD_INT),
  OP_LOADFLOAT = uint8_t(BSOp::LOAD_FLOAT),
  OP_DLOAD = uint8_t(BSOp::LOAD_LITERAL_PAIR),
  OP_TAILCALL = uint8_t(BSOp::TAIL_CALL),
  OP_CALL = uint8_t(BSOp::CALL),
  OP_PREPCALL = uint8_t(BSOp::PREPARE_CALL),
  OP_PREPCALLK = uint8_t(BSOp::PREPARE_CALL_LITERAL),
  OP_GETK = uint8_t(BSOp::GET_LITERAL),
  OP_MOVE = uint8_t(BSOp::MOVE),
  OP_NEWSLOT = uint8_t(BSOp::NEW_SLOT),
  OP_DELETE = uint8_t(BSOp::DELETE_SLOT),
  OP_SET = uint8_t(BSOp::SET),
  OP_GET = uint8_t(BSOp::GET),
  OP_EQ = uint8_t(BSOp::EQUAL),
  OP_NE = uint8_t(BSOp::NOT_EQUAL),
  OP_ADD = uint8_t(BSOp::ADD),
  OP_SUB = uint8_t(BSOp::SUB),
  OP_MUL = uint8_t(BSOp::MUL),
  OP_DIV = uint8_t(BSOp::DIV),
  OP_MOD = uint8_t(BSOp::MOD),
  OP_BITW = uint8_t(BSOp::BITWISE),
  OP_RETURN = uint8_t(BSOp::RETURN),
  OP_LOADNULLS = uint8_t(BSOp::LOAD_NULLS),
  OP_LOADROOT = uint8_t(BSOp::LOAD_ROOT),
  OP_LOADBOOL = uint8_t(BSOp::LOAD_BOOL),
  OP_DMOVE = uint8_t(BSOp::MOVE_PAIR),
  OP_JMP = uint8_t(BSOp::JUMP),
  OP_JCMP = uint8_t(BSOp::COMPARE_JUMP),
  OP_JZ = uint8_t(BSOp::JUMP_IF_FALSE),
  OP_SETOUTER = uint8_t(BSOp::SET_OUTER),
  OP_GETOUTER = uint8_t(BSOp::GET_OUTER),
  OP_NEWOBJ = uint8_t(BSOp::NEW_OBJECT),
  OP_APPENDARRAY = uint8_t(BSOp::ARRAY_APPEND),
  OP_COMPARITH = uint8_t(BSOp::MEMBER_ARITH),
  OP_INC = uint8_t(BSOp::MEMBER_INC),
  OP_INCL = uint8_t(BSOp::LOCAL_INC),
  OP_PINC = uint8_t(BSOp::MEMBER_POST_INC),
  OP_PINCL = uint8_t(BSOp::LOCAL_POST_INC),
  OP_CMP = uint8_t(BSOp::COMPARE),
  OP_EXISTS = uint8_t(BSOp::EXISTS),
  OP_INSTANCEOF = uint8_t(BSOp::INSTANCEOF),
  OP_AND = uint8_t(BSOp::AND_JUMP),
  OP_OR = uint8_t(BSOp::OR_JUMP),
  OP_NEG = uint8_t(BSOp::NEGATE),
  OP_NOT = uint8_t(BSOp::NOT),
  OP_BWNOT = uint8_t(BSOp::BITWISE_NOT),
  OP_CLOSURE = uint8_t(BSOp::MAKE_CLOSURE),
  OP_YIELD = uint8_t(BSOp::YIELD),
  OP_RESUME = uint8_t(BSOp::RESUME),
  OP_FOREACH = uint8_t(BSOp::FOREACH),
  OP_POSTFOREACH = uint8_t(BSOp::FOREACH_END),
  OP_CLONE = uint8_t(BSOp::CLONE),
  OP_TYPEOF = uint8_t(BSOp::TYPEOF),
  OP_PUSHTRAP = uint8_t(BSOp::PUSH_TRAP),
  OP_POPTRAP = uint8_t(BSOp::POP_TRAP),
  OP_THROW = uint8_t(BSOp::THROW),
  OP_NEWSLOTA = uint8_t(BSOp::NEW_MEMBER),
  OP_GETBASE = uint8_t(BSOp::GET_BASE),
  OP_CLOSE = uint8_t(BSOp::CLOSE_OUTERS),
  OP_NULLCOALESCE = uint8_t(BSOp::NULL_COALESCE_JUMP),
  OP_NULLCALL = uint8_t(BSOp::NULL_SAFE_CALL),
  OP_LOADCALLEE = uint8_t(BSOp::LOAD_CALLEE),
};

// The interpreter's name of an opcode, null for 64 and above (they do nothing).
const char *bs_opcode_name(uint8_t op);

// A target operand of 255 means no register (nothing stored, or a null result).
constexpr uint8_t BS_NO_REGISTER = 0xFF;

// Comparison codes (D of COMPARE and COMPARE_JUMP) on the three-way result r.
enum BSCompareCode : uint8_t
{
  BS_CMP_GREATER = 0,       // r > 0
  BS_CMP_GREATER_EQUAL = 2, // r >= 0
  BS_CMP_LESS = 3,          // r < 0
  BS_CMP_LESS_EQUAL = 4,    // r <= 0
  BS_CMP_THREE_WAY = 5,     // r itself, as an integer
};

// Bitwise codes (D of BITWISE); 1 and above 6 are an internal error.
enum BSBitwiseCode : uint8_t
{
  BS_BIT_AND = 0,
  BS_BIT_OR = 2,
  BS_BIT_XOR = 3,
  BS_BIT_SHIFT_LEFT = 4,
  BS_BIT_SHIFT_RIGHT = 5,          // arithmetic
  BS_BIT_SHIFT_RIGHT_UNSIGNED = 6, // logical
};

// Lookup flags (D of GET and GET_LITERAL).
constexpr uint8_t BS_GET_DEFAULT_DELEGATE = 1; // the type's default delegate may answer
constexpr uint8_t BS_GET_NULL_SAFE = 2;        // a miss raises nothing, no root fallback
constexpr uint8_t BS_GET_KEEP_ON_MISS = 4;     // with NULL_SAFE: a miss keeps the target

// NEW_OBJECT kinds (D).
enum BSNewObjectKind : uint8_t
{
  BS_NEWOBJ_TABLE = 0,
  BS_NEWOBJ_ARRAY = 1,
  BS_NEWOBJ_CLASS = 2,
};

// ARRAY_APPEND operand kinds (C).
enum BSAppendKind : uint8_t
{
  BS_APPEND_REGISTER = 0,
  BS_APPEND_LITERAL = 1,
  BS_APPEND_INT = 2,
  BS_APPEND_FLOAT = 3, // the bits of B
  BS_APPEND_BOOL = 4,
};

// NEW_MEMBER flags (A): bit 2 marks a static member.
constexpr uint8_t BS_MEMBER_STATIC = 2; // bit 1 has no effect

// Language-feature bits of a prototype.
constexpr BSUnsignedInteger LF_STRICT_BOOL = 0x01;
constexpr BSUnsignedInteger LF_NO_ROOT_FALLBACK = 0x02;
constexpr BSUnsignedInteger LF_NO_FUNC_DECL_SUGAR = 0x04;
constexpr BSUnsignedInteger LF_NO_CLASS_DECL_SUGAR = 0x08;
constexpr BSUnsignedInteger LF_NO_PLUS_CONCAT = 0x10;
