#pragma once
// The DxP2 texture pack file: a 16-byte header, a directory of sorted texture names, their
// DDSx headers and data records, then each texture's stored level data. Offsets inside the
// directory count from its first byte; data offsets count from the start of the file.
//
//   header      u32 "DxP2", u32 version 2, u32 (free for the writer), u32 dirSize
//   directory   DxpDirectoryRoot (names, headers and records tables), then the tables and
//               the zero-terminated names
//   data        the textures' stored bytes in directory order, each padded with zeros to the
//               next multiple of 8 bytes (the last one unpadded)
//
// Names ending in "*" are managed texture names; a name holding "$hq*" is the HQ part (top
// levels) of the texture named by the text before it plus "*"; a name holding "$tq*" is never
// registered. A patch pack has the same form and replaces what earlier packs registered.
//
// The reader works on bytes the caller holds and checks every count, offset and size against
// them: bad data gives an error code and its text, never a read outside the bytes.
#include <3d/vx_ddsxTex.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace dxp
{
inline constexpr uint32_t MAGIC = 0x32507844; // "DxP2"
inline constexpr uint32_t VERSION = 2;
inline constexpr int HEADER_SIZE = 16;
inline constexpr int DATA_ALIGN = 8;
inline constexpr int MAX_NAME_LENGTH = 2047; // characters before the terminating zero

struct FileHeader
{
  uint32_t magic;
  uint32_t version;
  uint32_t label; // not interpreted
  uint32_t dirSize;
};
static_assert(sizeof(FileHeader) == HEADER_SIZE, "pack header layout");

// A table of the directory: its offset and count, and 8 bytes that readers use in memory.
struct TableSlot
{
  uint32_t offset;
  int32_t count;
  uint32_t runtime[2];
};
static_assert(sizeof(TableSlot) == 16, "table slot layout");

struct DirectoryRoot
{
  TableSlot names;   // NameSlot entries
  TableSlot headers; // DdsxHeader entries
  TableSlot records; // TexRecord entries
  uint64_t owner;    // zero in the file; the loaded pack in memory
};
static_assert(sizeof(DirectoryRoot) == 56, "directory root layout");

struct NameSlot
{
  int32_t nameOffset; // negative: no name
  uint32_t runtime;
};
static_assert(sizeof(NameSlot) == 8, "name slot layout");

struct TexRecord
{
  uint64_t texture;  // zero in the file; the created texture at run time
  int32_t managedId; // -1 in the file
  int32_t dataOffset;
  int32_t dataSize;
  uint32_t reserved;
};
static_assert(sizeof(TexRecord) == 24, "texture record layout");

enum Error
{
  OK = 0,
  SHORT_HEADER,    // fewer than 16 bytes
  BAD_MAGIC,       // not "DxP2"
  BAD_VERSION,     // not 2
  SHORT_DIRECTORY, // fewer bytes than dirSize, or smaller than the directory root
  NAMES_TABLE,     // the names table does not lie inside the directory
  BAD_NAME,        // a name missing, outside the directory, unterminated or too long
  NAMES_UNSORTED,  // names not strictly ascending byte-wise
  HEADERS_TABLE,   // the headers table does not lie inside the directory
  RECORDS_TABLE,   // the records table does not lie inside the directory
  COUNTS_DIFFER,   // the three tables disagree on the texture count
  BAD_DATA_RANGE,  // a texture's data lies before the data area or past the file's end
};
const char *error_text(Error e);

// The checked header of a pack (first 16 bytes).
Error read_header(const void *bytes, size_t size, FileHeader &out);

// Index of the name equal to name among count names sorted byte-wise, -1 when none or name is
// null (binary search); name_at(i) gives name i. Both a pack file's directory and a loaded
// pack's search with it.
template <class NameAt>
int find_sorted_name(int count, const char *name, NameAt name_at)
{
  if (!name)
    return -1;
  int lo = 0, hi = count - 1;
  while (lo <= hi)
  {
    int mid = lo + (hi - lo) / 2;
    int c = strcmp(name_at(mid), name);
    if (c == 0)
      return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// A checked directory over bytes the caller keeps alive; entry i of the three tables describes
// texture i. Accessors copy, so the bytes need no alignment.
class PackView
{
public:
  // dir points at the directory (file offset 16) and holds size bytes (dirSize).
  Error parse(const void *dir, size_t size);

  int count() const { return texCount; }
  const char *name(int i) const;
  DdsxHeader header(int i) const;
  TexRecord record(int i) const;
  size_t dirSize() const { return size; }
  const uint8_t *data() const { return bytes; }
  // Byte offsets of the tables inside the directory (for in-place relocation by a loader).
  uint32_t namesOffset() const { return namesOfs; }
  uint32_t headersOffset() const { return headersOfs; }
  uint32_t recordsOffset() const { return recordsOfs; }

  // Index of the texture named exactly name, -1 when none (binary search).
  int find(const char *name) const;
  // Index of the first name (in sorted order) that begins with the len bytes of prefix, -1
  // when none.
  int findPrefix(const char *prefix, size_t len) const;

  // Every record's data must lie inside [16 + dirSize, file_size); bad_index gets the first
  // record that does not.
  Error checkDataRanges(uint64_t file_size, int &bad_index) const;

private:
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  int texCount = 0;
  uint32_t namesOfs = 0, headersOfs = 0, recordsOfs = 0;
};

// Name conventions.
bool is_hq_part_name(const char *name); // holds "$hq*"
bool is_tq_name(const char *name);      // holds "$tq*"
// The base texture's name of an HQ part ("wall$hq*" gives "wall*"); empty for other names.
std::string hq_base_name(const char *hq_name);

// What a writer lays out: the texture's name, header and stored data size.
struct Entry
{
  std::string name;
  DdsxHeader header;
  uint32_t dataSize;
};

// A pack's layout: its header and directory bytes (dirSize a multiple of 16), the data offset
// of each entry and the file size.
struct Layout
{
  std::vector<uint8_t> head; // 16 + dirSize bytes
  std::vector<uint32_t> dataOffsets;
  uint64_t fileSize = 0;
};

// Sorts entries by name (byte-wise) in place and lays the pack out; false with a reason for
// an empty or over-long name, a name given twice or a pack over 2 GiB.
bool lay_out(std::vector<Entry> &entries, uint32_t label, Layout &out, std::string &error);
// A whole pack in memory: entries with their data (same order as entries; sorted with them).
bool build_pack(std::vector<Entry> entries, std::vector<std::vector<uint8_t>> data, uint32_t label,
  std::vector<uint8_t> &out, std::string &error);
} // namespace dxp
