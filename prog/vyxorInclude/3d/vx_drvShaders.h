#pragma once
// Shaders, programs, shader constants and vertex declarations of the driver.
//
// Shaders come as packed blobs of GLSL text (see d3d::create_vertex_shader). A text that does
// not start with "#version" gets the driver's prefix ("#version 330" with separate shader
// objects, and the gl_PerVertex block for vertex shaders). Uniforms map onto the engine's
// constant registers and slots by their names: <name>_<stage><kind><number>, stage V, P or A,
// kind F/I/U/B (constant register), S (sampler slot); uniform blocks <name>_<stage>C<number>.
// Vertex inputs are named "attr_" + channel (attr_POS, attr_COL0, attr_TC0 ...).
#include <stdint.h>

// Stage numbers of the shader calls: 0 compute, 1 pixel, 2 vertex.
enum
{
  STAGE_CS = 0,
  STAGE_PS = 1,
  STAGE_VS = 2,
};

// Vertex declaration words (each held in a 64-bit slot; only the low 32 bits are read).
inline constexpr uint64_t VSD_END = 0xFFFFFFFFu;
constexpr uint64_t VSD_STREAM(int s) { return 0x20000000u + uint32_t(s); }
constexpr uint64_t VSD_REG(int channel, int type) { return 0x40000000u + (uint32_t(type) << 16) + uint32_t(channel); }
constexpr uint64_t VSD_SKIP(int dwords) { return 0x50000000u + (uint32_t(dwords) << 16); }

// Channels (the attribute name suffixes).
enum
{
  VSDR_POS = 0,
  VSDR_BLENDW = 1,
  VSDR_BLENDIND = 2,
  VSDR_NORM = 3,
  VSDR_PSIZE = 4,
  VSDR_DIFF = 5, // COL0
  VSDR_SPEC = 6, // COL1
  VSDR_TEXC0 = 7,
  VSDR_TEXC1 = 8,
  VSDR_TEXC2 = 9,
  VSDR_TEXC3 = 10,
  VSDR_TEXC4 = 11,
  VSDR_TEXC5 = 12,
  VSDR_TEXC6 = 13,
  VSDR_TEXC7 = 14,
  VSDR_POS2 = 15,
  VSDR_NORM2 = 16,
  VSDR_TEXC15 = 17,
  VSDR_TEXC8 = 18,
  VSDR_TEXC9 = 19,
  VSDR_TEXC10 = 20,
  VSDR_TEXC11 = 21,
  VSDR_TEXC12 = 22,
  VSDR_TEXC13 = 23,
  VSDR_TEXC14 = 24,
};

// Channel data types.
enum
{
  VSDT_FLOAT1 = 0,
  VSDT_FLOAT2 = 1,
  VSDT_FLOAT3 = 2,
  VSDT_FLOAT4 = 3,
  VSDT_E3DCOLOR = 4, // four bytes B, G, R, A, normalized
  VSDT_UBYTE4 = 5,
  VSDT_SHORT2 = 6,
  VSDT_SHORT4 = 7,
  VSDT_SHORT2N = 9,
  VSDT_SHORT4N = 10,
  VSDT_USHORT2N = 11,
  VSDT_USHORT4N = 12,
  VSDT_HALF2 = 15,
  VSDT_HALF4 = 16,
};

namespace d3d
{
// Packed blob: GLSL text starting "#version"; a "GL.z" zlib stream (word 1 its size, data from
// byte 8); a first word below 4097: an 8-byte header, then the text; else text from byte 0.
// -1 on failure (compile errors are logged with the driver's log and the source).
int create_vertex_shader(const uint32_t *blob);
int create_pixel_shader(const uint32_t *blob);
void delete_vertex_shader(int vs);
void delete_pixel_shader(int ps);

// Shared: the same three ids give the same program with one more reference. -1 when vs or
// vdecl is -1 (ps -1: no pixel shader).
int create_program(int vs, int ps, int vdecl);
int create_program_cs(const uint32_t *blob); // compute is not offered: -1
void delete_program(int prog);
// An unknown index unbinds the pipeline; otherwise the program's declaration becomes current.
bool set_program(int prog);

// Stage 1 (pixel, 80 registers) or 2 (vertex, 512) of four 32-bit values each.
bool set_const(int stage, int first_reg, const void *data, int num_regs);

// Declarations: shared by equal word lists, reference counted.
int create_vdecl(const uint64_t *words);
void delete_vdecl(int vdecl);
bool set_vdecl(int vdecl);
} // namespace d3d

// GLSL text entry points (the built-in program and the driver's own tests).
int create_vertex_shader_from_source(const char *text);
int create_pixel_shader_from_source(const char *text);
// Makes both shaders and the program, which owns them; -1 (and nothing left) on any failure.
int create_program_from_blobs(const uint32_t *vs_blob, const uint32_t *ps_blob, int vdecl);
// The built-in program: position (three floats) and colour (E3DCOLOR) from stream 0,
// transformed by the matrix in vertex registers 0-3 (row vector times matrix).
int get_default_program();
int get_default_vdecl();
// Up to four values into register 79 of stage 1 or 2 (the rest zero).
bool set_immediate_const(int stage, const uint32_t *data, int num_words);
// 0 for a request of 0 or less, else the request limited to 512 and the context's registers.
int get_max_vertex_consts(int requested);
void get_shader_pool_counts(int &vs, int &ps);
void reserve_programs(int count);
