#pragma once
// Virtual read-only file system images and the process-wide mount table. Mounted images are
// searched before the real file system by df_open, df_stat and file_exists. Names inside an
// image are lower case, "/"-separated and sorted by strcmp; looked-up names and mount paths
// are simplified and lower-cased before they are compared.
#include <stddef.h>
#include <stdint.h>

class IMemAlloc;

constexpr int VROMFS_MAX_MOUNTS = 48;

// One file: a pointer into the image (dumps) or an absolute offset into the pack file
// (packs); 1 with size 0 for an empty file; 0 means not found.
struct VromfsFileData
{
  intptr_t data;
  int64_t size;
  explicit operator bool() const { return data != 0; }
  const char *ptr() const { return reinterpret_cast<const char *>(data); }
};

// The directory as it lies in memory. Image files store the same 48 bytes with offsets; the
// loaders turn them into the pointers and counts below in place.
struct VromfsDirectory
{
  const char **names; // sorted; namesCount entries
  uint64_t namesCount;
  VromfsFileData *data; // entry i belongs to name i
  uint64_t dataCount;
  // Root extension: present only when the names table starts at offset 48 or later.
  int32_t dirSize;      // packs: bytes of the directory; the pack's path follows them
  int32_t tag;          // 0 in usable packs
  const void *packInfo; // non-zero marks a pack
};

// An image in one block from the allocator that built it: this head and directory root,
// then the tables and names, then the contents (dumps) or the pack file's path (packs).
struct VromfsImage
{
  int64_t mtime;     // of the image file; -1 when unknown
  uint32_t extValue; // from the extended file header; 0 when absent
  uint16_t extWord;
  uint8_t preferImage; // 1: plain reads are served from the image before real files
  uint8_t reserved;
  VromfsDirectory dir;

  bool hasRootExtension() const
  {
    return dir.names && reinterpret_cast<const char *>(dir.names) >= reinterpret_cast<const char *>(&dir) + 48;
  }
  bool isPack() const { return hasRootExtension() && dir.packInfo != nullptr; }
  const char *packFilePath() const { return reinterpret_cast<const char *>(&dir) + dir.dirSize; }
};
static_assert(sizeof(VromfsDirectory) == 48, "directory root layout");
static_assert(offsetof(VromfsDirectory, dirSize) == 32 && offsetof(VromfsDirectory, packInfo) == 40,
  "directory root layout");

// Mount table. The table owns neither images nor mount paths: both must live until the image
// is unmounted. A mount path is normalised in place (simplified, lower-cased); null mounts
// at the root. A full table ignores the mount.
void add_vromfs(VromfsImage *img, bool in_front = false, char *mount_path = nullptr);
// Returns the mount path given at mount time (the caller frees it); null when not mounted.
char *remove_vromfs(VromfsImage *img);
// Puts img into a used slot, keeping its mount path; returns the old image or null.
VromfsImage *vromfs_replace_slot(int slot, VromfsImage *img);
char *get_vromfs_mount_path(VromfsImage *img);
// Returns the old mount path; null (nothing changes) when img is not mounted.
char *set_vromfs_mount_path(VromfsImage *img, char *mount_path);
// The table's 48 image pointers; count = used (leading) slots.
VromfsImage *const *get_mounted_vromfs_list(int &count);

// Base path flags: 1 for "" and for a base path that prefixes some non-empty mount path.
void update_vromfs_base_path_flags();
bool vromfs_base_path_covers_mount(int index);

// Lookup along the flagged base paths, then the bare name (skipped when "" was tried).
// out_image (optional) gets the image holding the file. Without out_image a file found in a
// pack gives (0, 0) and the search stops: such callers want bytes in memory.
VromfsFileData vromfs_get_file_data(const char *name, VromfsImage **out_image = nullptr);
// Lookup of one full name in the mounted images, in slot order.
VromfsFileData vromfs_find_mounted_file(const char *name, VromfsImage **out_image = nullptr);

// Images of one file: a region of a real file (offset, size) or a memory block (copied
// when copy is true, else referenced). Allocated with allocator->alloc; never null.
VromfsImage *vromfs_single_file_from_file(IMemAlloc *allocator, const char *file_name, int offset, int size,
  const char *entry_name);
VromfsImage *vromfs_single_file_from_mem(IMemAlloc *allocator, const void *data, int size, const char *entry_name,
  bool copy);
void free_vromfs_single_file(VromfsImage *img);
