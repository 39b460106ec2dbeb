#pragma once
// Image files of the virtual file system and the loaders that turn them into a VromfsImage
// (osApiWrappers/vx_vromfs.h): a dump is read whole into one block, unpacked and checked
// against its MD5; a pack keeps its contents in its file and reads only its directory.
// The file format constants here are shared with the tool that writes images.
// Every size, count, offset and name in a file is checked before anything is allocated or
// relocated; a damaged or lying file gives null and an error line saying why (a missing
// file stays silent in the dump loaders).
#include <osApiWrappers/vx_vromfs.h>

#include <stddef.h>
#include <stdint.h>

class IMemAlloc;

// File layout (little-endian): 16-byte header; for "VRFx" an extended header of extSize
// bytes; the payload (the directory, then the contents), stored or packed; the 16-byte MD5
// of the unpacked payload; optionally up to 1024 bytes of signature.
namespace vromfs_format
{
inline constexpr uint32_t MAGIC_VRFS = 0x73465256; // "VRFs"
inline constexpr uint32_t MAGIC_VRFX = 0x78465256; // "VRFx": an extended header follows
inline constexpr uint32_t PLATFORM_PC = 0x43500000;
inline constexpr uint32_t PLATFORM_AND = 0x646E6100;
inline constexpr uint32_t PLATFORM_IOS = 0x534F6900;
inline constexpr uint32_t PACKED_SIZE_MASK = 0x03FFFFFF;
inline constexpr uint32_t PACK_ZSTD_BIT = 0x40000000;
inline constexpr uint32_t SIGN_PLAIN_BIT = 0x80000000; // the signature covers the unpacked payload
inline constexpr int HEADER_SIZE = 16;
inline constexpr int EXT_HEADER_MIN = 8;
inline constexpr int DIGEST_SIZE = 16;
inline constexpr int MAX_SIGNATURE = 1024;

// zstd-packed payloads have two 16-byte blocks scrambled: the first 16 bytes, and the 16
// bytes ending at the packed size rounded down to a multiple of 4.
inline constexpr uint8_t ZSTD_MASK_HEAD[16] = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4, 0x0D, 0x78, 0xC3, 0x61, 0xF2, 0x1E, 0x8B,
  0x47, 0xD9, 0x35};
inline constexpr uint8_t ZSTD_MASK_TAIL[16] = {0xA7, 0x13, 0x6E, 0xC8, 0x52, 0xFD, 0x39, 0x84, 0x1B, 0xE6, 0x70, 0xAD, 0x24,
  0x9F, 0x5B, 0xC1};

struct Header
{
  uint32_t magic;
  uint32_t platform;
  uint32_t fullSize;
  uint32_t packWord;
  uint32_t packedSize() const { return packWord & PACKED_SIZE_MASK; }
  bool zstdPacked() const { return (packWord & PACK_ZSTD_BIT) != 0; }
};
static_assert(sizeof(Header) == HEADER_SIZE, "image header layout");

struct ExtHeader
{
  uint16_t size; // these 8 bytes included
  uint16_t extWord;
  uint32_t extValue;
};
static_assert(sizeof(ExtHeader) == EXT_HEADER_MIN, "extended header layout");

bool is_known_header(const Header &h);
// XORs the two scrambled blocks of a zstd payload in place (the same call undoes it).
void scramble_zstd_payload(uint8_t *data, size_t packed_size);
} // namespace vromfs_format

// Checks a signature over pieces (null-terminated lists): with all arguments null, asks
// whether an image without a signature is acceptable.
typedef bool (
  *vromfs_signature_check_t)(const uint8_t **pieces, const int *sizes, const uint8_t *signature, int signature_size);

struct VromfsExtraBlock
{
  const void *data;
  int size;
};

// A dump in one block from allocator (free it with allocator->free once unmounted), or null.
// The payload must match the MD5 stored behind it; a file that ends right after its payload
// is accepted unchecked when no signature check is given. A zstd payload's digests are taken
// on threads of their own while it unpacks; helper_threads false takes them on the caller's
// (a caller that is itself a helper, at a time when starting threads would wait).
VromfsImage *load_vromfs_dump(const char *file_name, IMemAlloc *allocator, vromfs_signature_check_t check = nullptr,
  const VromfsExtraBlock *extra = nullptr, int df_flags = 0, bool helper_threads = true);
// A dump built from a whole image file held in memory (no digest check); data is not kept.
VromfsImage *load_vromfs_dump_from_mem(const void *data, int64_t size, IMemAlloc *allocator);
// A pack: the directory and the pack file's resolved path; file data stays in the file.
// Failures are logged unless df_flags holds DF_IGNORE_MISSING.
VromfsImage *open_vromfs_pack(const char *file_name, IMemAlloc *allocator, int df_flags = 0);
// Frees a pack; does nothing for dumps (their owner frees them) and for null.
void close_vromfs_dump(VromfsImage *img, IMemAlloc *allocator);

// The 16 bytes stored behind the payload; false when the file or its header is unusable.
bool read_vromfs_dump_md5(const char *file_name, uint8_t out[16]);
// extValue of a "VRFx" file whose extended header holds it; 0 otherwise.
uint32_t read_vromfs_dump_ext_value(const char *file_name);
// Logs "loaded vromfs dump <name> MD5=..." over the non-null pieces in order.
void log_vromfs_dump_md5(const char *name, const void *const *pieces, const int *sizes, int count);
