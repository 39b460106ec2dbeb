#pragma once
// State code: programs of 32-bit words whose low byte is the opcode. Shader blocks, passes and
// classes carry them; they set constants, textures and render states from variables.
//
// Threads: the render thread.
#include <stdint.h>

enum StcodeOp : uint8_t
{
  SHCOD_GET_GVEC = 0,
  SHCOD_GET_GREAL = 1,
  SHCOD_GET_GTEX = 2,
  SHCOD_GET_GINT = 3,
  SHCOD_GET_GINT_TOREAL = 4,
  SHCOD_IMM_REAL1 = 5,
  SHCOD_IMM_SVEC1 = 6,
  SHCOD_IMM_REAL = 7,
  SHCOD_IMM_VEC = 8,
  SHCOD_GET_VEC = 9,
  SHCOD_GET_REAL = 10,
  SHCOD_GET_TEX = 11,
  SHCOD_GET_INT = 12,
  SHCOD_GET_INT_TOREAL = 13,
  SHCOD_VPR_CONST = 14,
  SHCOD_FSH_CONST = 15,
  SHCOD_TEXTURE = 16,
  SHCOD_G_TM = 17,
  SHCOD_VPR_ARRAY = 18,
  SHCOD_MUL_REAL = 19,
  SHCOD_DIV_REAL = 20,
  SHCOD_ADD_REAL = 21,
  SHCOD_SUB_REAL = 22,
  SHCOD_GET_CHANNEL = 23,
  SHCOD_COPY_REAL = 24,
  SHCOD_MUL_VEC = 25,
  SHCOD_DIV_VEC = 26,
  SHCOD_ADD_VEC = 27,
  SHCOD_SUB_VEC = 28,
  SHCOD_MAKE_VEC = 29,
  SHCOD_COPY_VEC = 30,
  SHCOD_LVIEW = 31,
  SHCOD_WTM = 32,
  SHCOD_SET_GVEC = 33,
  SHCOD_SET_GREAL = 34,
  SHCOD_SET_GINT = 35,
  SHCOD_CALL_FUNCTION = 36,
  SHCOD_CULL = 37,
  SHCOD_COLORWRITE = 38,
  SHCOD_ZBIAS = 39,
  SHCOD_ZWRITE = 40,
  SHCOD_ZWRITE_IMM = 41,
  SHCOD_ZTEST = 42,
  SHCOD_SLOPEZBIAS = 43,
  SHCOD_NOBLEND = 44,
  SHCOD_BLEND = 45,
  SHCOD_NOABLEND = 46,
  SHCOD_ABLEND = 47,
  SHCOD_UNUSED48 = 48,
  SHCOD_ATESTFUNC = 49,
  SHCOD_UNUSED50 = 50,
  SHCOD_STENCIL_OFF = 51,
  SHCOD_STENCIL_ON = 52,
  SHCOD_INVERSE = 53,
  SHCOD_STATIC_BLOCK = 56,
  SHCOD_BLK_ICODE_LEN = 57,
  SHCOD_DIFFUSE = 58,
  SHCOD_EMISSIVE = 59,
  SHCOD_SPECULAR = 60,
  SHCOD_AMBIENT = 61,
  SHCOD_RWTEX = 62,
  SHCOD_CS_CONST = 63,
  SHCOD_TEXTURE_VS = 64,
  SHCOD_BUFFER = 65,
  SHCOD_CONST_BUFFER = 66,
  SHCOD_GET_GBUF = 67,
};
inline constexpr int SHCOD_LAST = 67;

// Operand fields of an instruction word.
namespace shcod
{
constexpr uint32_t op(uint32_t w) { return w & 0xFF; }
constexpr uint32_t a(uint32_t w) { return (w >> 8) & 0xFFF; }
constexpr uint32_t b(uint32_t w) { return w >> 20; }
constexpr uint32_t d(uint32_t w) { return (w >> 8) & 0xFF; }
constexpr uint32_t l(uint32_t w) { return (w >> 16) & 0xFF; }
constexpr uint32_t r(uint32_t w) { return w >> 24; }
constexpr uint32_t h(uint32_t w) { return w >> 16; }
constexpr uint32_t stage(uint32_t w) { return (w >> 8) & 0x1F; }
constexpr uint32_t slot(uint32_t w) { return (w >> 13) & 0x7F; }

constexpr uint32_t make_ab(uint32_t code, uint32_t a_, uint32_t b_) { return code | (a_ & 0xFFF) << 8 | (b_ & 0xFFF) << 20; }
constexpr uint32_t make_dlr(uint32_t code, uint32_t d_, uint32_t l_, uint32_t r_)
{
  return code | (d_ & 0xFF) << 8 | (l_ & 0xFF) << 16 | (r_ & 0xFF) << 24;
}
constexpr uint32_t make_dh(uint32_t code, uint32_t d_, uint32_t h_) { return code | (d_ & 0xFF) << 8 | (h_ & 0xFFFF) << 16; }
constexpr uint32_t make_s(uint32_t code, uint32_t stage_, uint32_t slot_, uint32_t b_)
{
  return code | (stage_ & 0x1F) << 8 | (slot_ & 0x7F) << 13 | (b_ & 0xFFF) << 20;
}
// Words of the instruction starting with w (CALL_FUNCTION: 1 + its argument count).
constexpr int length(uint32_t w)
{
  switch (op(w))
  {
    case SHCOD_IMM_REAL:
    case SHCOD_MAKE_VEC:
    case SHCOD_STENCIL_ON:
    case SHCOD_STATIC_BLOCK: return 2;
    case SHCOD_IMM_VEC: return 5;
    case SHCOD_CALL_FUNCTION: return 1 + int(r(w));
    default: return 1;
  }
}
} // namespace shcod

// The opcode's name; an unnamed code logs "unkonwn <%s>" and gives "?".
const char *get_stcode_opcode_name(uint32_t code);
// Logs the program as a listing (one line per instruction).
void dump_stcode(const uint32_t *words, int count);
// The same listing into a callback, one line per call (the dump lister prints it).
void dump_stcode_to(const uint32_t *words, int count, void (*line)(void *ctx, const char *text), void *ctx);

// Runs a shader block's code: records and applies its static part once, then runs the
// dynamic part.
void exec_block_stcode(const uint32_t *code, int count, int block_index);
// Records the static part of block code into an emulated state block; its index (that of
// the empty block after an illegal instruction).
int record_static_block_stcode(const uint32_t *header, const uint32_t *code, int count, const char *block_name);

// The G_TM matrix of a type (0 global, 1 projection, 2 view times projection), transposed, its
// second row negated while drawing into a texture.
void make_stcode_gtm(uint32_t type, float out[16]);

// Division by zero in register arithmetic: the three interpreters treat it differently.
enum class StcodeDivZero
{
  REPORT,   // blocks: logged; DIV_REAL keeps the destination, DIV_VEC still divides
  DIVIDEND, // element draws: silent; DIV_REAL stores the dividend, a zero component divides by 1
  AS_IS,    // element recording: silent; DIV_REAL keeps the destination, DIV_VEC divides as is
};
// Runs one arithmetic or register instruction (immediates, MUL..INVERSE, CALL_FUNCTION) on the
// register file; false when the word is none of them. The dump's checks guarantee the register
// numbers. For REPORT, who names the program in the message.
bool exec_stcode_arith(const uint32_t *words, int at, float *regs, StcodeDivZero mode, const char *who);
