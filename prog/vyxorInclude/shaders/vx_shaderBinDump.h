#pragma once
// The shader binary dump: one relocatable memory image ("VSPS" header, 256-byte root record,
// tables) holding every shader, state-code program, variable, class and block. The file form
// stores u32 offsets from the image start; after relocation they are pointers and every table
// below is read directly. The loader checks every offset, count and index of an image before it
// relocates it, so a damaged image is refused, never read out of bounds.
//
// Threads: the dump is loaded and released on the main thread; reading it is free.
#include <util/vx_loadError.h>

#include <stddef.h>
#include <stdint.h>

class IGenLoad;

namespace shbin
{
inline constexpr uint32_t MAGIC_VSPS = 0x53505356u;  // "VSPS"
inline constexpr uint32_t KIND_PLAIN = 0x706D7564u;  // "dump"
inline constexpr uint32_t KIND_PACKED = 0x5A706D64u; // "dmpZ"
inline constexpr uint32_t VERSION = 0x38000000u;
inline constexpr int HEADER_SIZE = 16;
inline constexpr int ROOT_SIZE = 256;

// A table after relocation: {pointer, count}; count 0 gives a null pointer. 16 bytes.
template <typename T>
struct Table
{
  T *data;
  uint32_t count;
  uint32_t reserved;

  T *begin() const { return data; }
  T *end() const { return data + count; }
  T &operator[](uint32_t i) const { return data[i]; }
  uint32_t size() const { return count; }
};
// A reference after relocation: a pointer, null for none. 8 bytes.
template <typename T>
struct Ref
{
  T *ptr;
  T *get() const { return ptr; }
};

enum : uint8_t
{
  SHVT_INT = 0,
  SHVT_REAL = 1,
  SHVT_COLOR4 = 2,
  SHVT_TEXTURE = 3,
  SHVT_BUFFER = 4,
};

struct VariableRec // 16 bytes
{
  Ref<void> value;
  uint16_t nameId;
  uint8_t type;
  uint8_t flags; // class-local: non-zero = not a material parameter
  uint32_t reserved;
};

// The storage of a texture or buffer variable.
struct TexVarValue // 16 bytes
{
  int32_t id;
  int32_t pad;
  void *res;
};

enum : uint8_t
{
  INTERVAL_MATERIAL_FLAG = 0,
  INTERVAL_MATERIAL_VAR = 1,
  INTERVAL_GLOBAL_VAR = 2,
};
struct Interval // 16 bytes
{
  Ref<float> bounds;
  uint16_t nameId;
  uint8_t kind;
  uint8_t boundCount;
  uint32_t reserved;
};

struct Block // 24 bytes
{
  uint16_t mask;
  uint16_t value;
  uint16_t supportedMask;
  uint16_t reserved0;
  int16_t stcodeId;
  int16_t nameId;
  uint32_t reserved1;
  Ref<uint16_t> supported; // ended by 0xFFFF
};

struct VariantComponent // 4 bytes
{
  uint16_t intervalId;
  uint16_t mul;
};

struct InitCodePair // 8 bytes
{
  int32_t value; // class: variable index; code: storage offset
  uint32_t op;
};

struct PassIds // 10 bytes
{
  uint16_t vs, ps, stcode, stblkcode, renderState;
};
inline constexpr uint16_t NO_STCODE = 0xFFFF;

struct GlobalSnapshotPair
{
  uint32_t globalId;
  int32_t offset;
};

struct Pass // 64 bytes
{
  Ref<PassIds> ids;
  Ref<void> unused1, unused2, unused3;
  Table<uint8_t> unusedTab;
  Table<GlobalSnapshotPair> globalSnapshot;
};

struct ChannelRec // 24 bytes: fields 2, 3, 4 are data type, usage and usage index
{
  int32_t f0, f1;
  int32_t type, usage, usageIndex;
  int32_t f5;
};

struct Code // 120 bytes: one static variant of a class
{
  Table<uint16_t> dynVariantTable;
  Table<VariantComponent> dynComponents;
  int32_t dynVariantMode;
  int32_t reserved0;
  Table<Pass> passes;     // a run of the class's pass table
  Table<uint32_t> varMap; // {u16 material variable index, u16 storage offset}, sorted by the low half
  Table<ChannelRec> channels;
  Table<InitCodePair> initCode;
  int16_t varSize;
  int16_t reserved1;
  uint16_t channelFlags;
  int16_t codeWord;
  Ref<void> unused;
};

struct Class // 136 bytes
{
  Table<Code> codes;
  Table<uint16_t> staticVariantTable;
  Table<VariantComponent> staticComponents;
  int32_t staticVariantMode;
  int32_t reserved0;
  Table<VariableRec> localVars;
  Table<uint8_t> unusedTab;
  const char *name; // set by the loader
  int32_t nameId;
  int32_t classWord;
  Table<Pass> passes;
  Table<InitCodePair> initCode;
};

// The 24-byte render-state description (3d/vx_renderState.h RenderStateDesc).
struct RenderStateBytes
{
  uint32_t w[6];
};

struct Root // 256 bytes, the relocated root record
{
  Table<RenderStateBytes> renderStates; // 0x00
  Table<Table<uint32_t>> stcode;        // 0x10
  Table<Table<uint32_t>> vertexShaders; // 0x20
  Table<Table<uint32_t>> pixelShaders;  // 0x30
  Table<int32_t> vsIds;                 // 0x40
  Table<int32_t> psIds;                 // 0x50
  Table<Interval> intervals;            // 0x60
  Table<Ref<const char>> varNames;      // 0x70 ("varMap")
  Table<VariableRec> globals;           // 0x80
  Table<uint8_t> unusedTab;             // 0x90
  Table<uint32_t> gvMap;                // 0xA0
  uint32_t unusedWord;                  // 0xB0
  int32_t maxRegSize;                   // 0xB4
  Table<Ref<const char>> classNames;    // 0xB8
  Table<Class> classes;                 // 0xC8
  Table<Ref<const char>> blockNames;    // 0xD8
  Ref<Block> blocks;                    // 0xE8
  Table<Table<Ref<void>>> extraRefs;    // 0xF0; read once while relocating, null afterwards
};
static_assert(sizeof(Root) == ROOT_SIZE, "the root record is 256 bytes");
static_assert(sizeof(Class) == 136 && sizeof(Code) == 120 && sizeof(Pass) == 64, "record sizes");
static_assert(sizeof(Block) == 24 && sizeof(Interval) == 16 && sizeof(VariableRec) == 16, "record sizes");
} // namespace shbin

// The loaded dump: the root record plus the buffer that holds the relocated image.
struct ShaderBinDump : shbin::Root
{
  void *imageBuf = nullptr;
  void *imageAllocBase = nullptr; // what the allocator returned for an owned aligned buffer
  int imageSize = 0;
  bool ownsImage = false;

  uint32_t blockCount() const { return blockNames.count; }
  uint32_t classCount() const { return classes.count; }
};

// The one process-wide dump slot.
ShaderBinDump &shBinDump();

// Validates an image in place (magic, kind "dump", version, size word = size - 16, and every
// offset, count, index and state-code operand of its tables) and relocates it. not_owned: the
// slot never frees the buffer (otherwise it frees it with default_allocator). False (the slot released, the image untouched)
// when invalid, with LOAD_ERR_DAMAGED and the reason in err (when given). The image must be
// 16-byte aligned and writable.
bool init_shaders_bindump(ShaderBinDump &dump, void *image, int size, bool not_owned, LoadError *err = nullptr);
// Reads a dump of size bytes (plain or "dmpZ") from a stream into an owned buffer and
// validates it; err as above (a cut stream is LOAD_ERR_DAMAGED too). A packed stream that
// inflates short is the stream's fatal read error; a header of another kind the fatal "can't
// load shaders, header %d %d".
bool load_shaders_bindump(ShaderBinDump &dump, IGenLoad &crd, int size, LoadError *err = nullptr);
void release_shaders_bindump(ShaderBinDump &dump);
// Copies the root record; the copy never frees the buffer.
void copy_shaders_bindump_view(ShaderBinDump &dst, const ShaderBinDump &src);

// Why the last validation refused an image (for the lister and tests); "" when it passed.
const char *get_shaders_bindump_error();

// Binary search of the class names.
const shbin::Class *find_shader_class(const ShaderBinDump &dump, const char *name);
// Variant tables: n keys then n values (count = 2n).
uint16_t find_exact_in_table(const uint16_t *table, uint32_t count, uint16_t key);
uint16_t find_variant_in_table(const uint16_t *table, uint32_t count, uint16_t key);
