#pragma once
// Vertex declarations from shader channels: a variant's channel list (data type, usage, usage
// index) becomes driver declaration words, one driver declaration per distinct word list, kept
// in a cache that every shader element shares; vertex strides; drawing a mesh part.
//
// Threads: any thread may ask for a declaration (the cache has its own lock; the driver
// declaration is made outside it).
#include <stdint.h>
#include <vector>

class Sbuffer;
class ShaderElement;

// One channel as callers pass it: the data type word (type code << 16), usage and usage index.
struct ShaderChannelId
{
  int32_t t;
  int32_t vbu;
  int32_t vbui;
};

enum
{
  SCTYPE_FLOAT1 = 0 << 16,
  SCTYPE_FLOAT2 = 1 << 16,
  SCTYPE_FLOAT3 = 2 << 16,
  SCTYPE_FLOAT4 = 3 << 16,
  SCTYPE_E3DCOLOR = 4 << 16,
  SCTYPE_UBYTE4 = 5 << 16,
  SCTYPE_SHORT2 = 6 << 16,
  SCTYPE_SHORT4 = 7 << 16,
  SCTYPE_SHORT2N = 9 << 16,
  SCTYPE_SHORT4N = 10 << 16,
  SCTYPE_USHORT2N = 11 << 16,
  SCTYPE_USHORT4N = 12 << 16,
  SCTYPE_UDEC3 = 13 << 16,
  SCTYPE_DEC3N = 14 << 16,
  SCTYPE_HALF2 = 15 << 16,
  SCTYPE_HALF4 = 16 << 16,
};
enum
{
  SCUSAGE_POS = 0,
  SCUSAGE_NORM = 1,
  SCUSAGE_VCOL = 2,
  SCUSAGE_TC = 3,
  SCUSAGE_LIGHTMAP = 4,
  SCUSAGE_EXTRA = 5,
};

const char *get_channel_type_name(int type_word); // "???" for an invalid type
const char *get_channel_usage_name(int usage);    // "???" above 5
// Bytes of one value; 0 for an invalid type and for types 21-24.
int get_channel_type_size(int type_word);
// -1 for a null list, 0 for count <= 0, else the sum of the type sizes.
int calc_vertex_stride(const ShaderChannelId *ch, int count);

// Appends 0x20000000, one word per channel and 0xFFFFFFFF. An unknown usage and index pair is
// the fatal "unknown shader channel %d,%d"; an invalid type "unknown shader channel type %d".
void make_vdecl_from_channels(const ShaderChannelId *ch, int count, std::vector<uint64_t> &out);
// The cached driver declaration of the channels, followed by extra_count extra words before
// the end word (room only when extra is null). unused is not read.
int create_vdecl_from_channels(const ShaderChannelId *ch, int count, int unused = -1, const uint64_t *extra = nullptr,
  int extra_count = 0);
// Deletes every cached declaration (shader shut-down).
void close_vdecl();
int get_shader_vdecl_cache_size();

// A range of a mesh drawn with an element.
struct ShaderMeshPart
{
  ShaderElement *e;
  Sbuffer *indices; // may be null
  Sbuffer *vertices;
  int vdecl;
  int stride;
  int firstVertex, vertexCount, firstIndex, primCount;
};
// Sets indices (when indexed), declaration and stream 0, then lets the element draw the range.
// A failing driver call is fatal ("Driver3d error") unless a device reset is under way.
void draw_shader_elem_buffers(const ShaderMeshPart &part, bool indexed, int base_vertex);
