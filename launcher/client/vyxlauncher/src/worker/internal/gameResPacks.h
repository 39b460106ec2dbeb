#pragma once
// The pack records of the game resource patcher: GRP2 resource packs and DxP2 texture packs
// as read from disk (the old version) or from a header cache (the new version), with the
// lookups that find a new pack's resources and textures in the old packs.
//
// GRP2 (little-endian; directory offsets and name offsets count from the start of the file):
//   header      u32 "GRP2", u32 (not read), u32 dirSize, u32 dataSize (file size - 16)
//   directory   three 16-byte table slots {u32 offset, i32 count, 8 bytes}: names (count i32
//               offsets of zero-terminated names), entries (12 bytes: u32, u32 data offset,
//               i16 name index, u16) and descriptors (24 bytes: u32, i16 and i16 name indices,
//               a 16-byte table slot of u16 values)
//   data        resource k from its data offset to the next entry's, the last to the file end
#include <3d/vx_dxpFormat.h>
#include <worker/gameResPatcher.h>
#include <util/vx_nameMap.h>

#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

namespace gameres
{
inline constexpr uint32_t GRP2_MAGIC = 0x32505247; // "GRP2"
inline constexpr int GRP_HEADER_SIZE = 16;
inline constexpr int GRP_ENTRY_SIZE = 12;
inline constexpr int GRP_DESC_SIZE = 24;
inline constexpr int MAX_NAME_CHARS = 2047;
inline constexpr int64_t MAX_PACK_SIZE = 0x7FFFFFFF; // offsets and sizes are 32-bit signed
inline constexpr char CACHE_SUFFIX[] = "cache.bin";

struct ResEntry
{
  const char *name; // inside the pack's directory; "" when the entry has none
  int64_t offset, size;
};

struct TexEntry
{
  int64_t offset, size;
};

class ResPack
{
public:
  bool isTex = false;
  std::string name;                 // the pack file's path, simplified
  std::vector<uint8_t> dir;         // the directory bytes (after the 16-byte header)
  std::vector<uint8_t> headerImage; // the bytes the pack file begins with
  int64_t fileSize = 0;

  std::vector<ResEntry> res; // resource packs
  dxp::PackView tex;         // texture packs: the directory's view
  std::vector<TexEntry> texData;

  int fd = -1; // the old pack, opened once for copying; -1 while closed
  bool openFailed = false;

  ~ResPack() { closeFile(); }
  // The resource's entry index, -1 when absent; the first of equal names wins.
  int findRes(const char *res_name);
  bool openFile();
  void closeFile();

private:
  std::unique_ptr<SortedNameMap> nameIndex;
};

using PackList = std::vector<std::unique_ptr<ResPack>>;

// Loads the packs a pack list names (old packs from disk, or with from_cache their header
// cache files from a mounted image). False when the list cannot be read or the run is
// cancelled; a pack that cannot be read is left out (logged unless its magic is wrong).
bool load_res_pack_list(const char *list_path, const char *list_folder, PackList &grp, PackList &dxp_packs, bool from_cache,
  IGameResPatchProgressBar *progress);

bool find_res_in_old_packs(PackList &old_grp, int same_idx, const char *res_name, int64_t size, int &out_pack,
  int &out_entry);
bool find_tex_in_old_packs(PackList &old_dxp, int same_idx, const char *base_name, const DdsxHeader &hdr, int64_t size,
  int &out_pack, int &out_tex);

// A pack name from a list becomes a path only when it is relative, holds no ".." component
// and does not start with "~".
bool is_safe_pack_name(const char *name);
} // namespace gameres
