// The mount table of virtual file system images and the lookups the file layer asks first.
#include <osApiWrappers/vx_vromfs.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_fileName.h>
#include "filesInternal.h"

#include <string.h>

namespace
{
// Parallel arrays indexed by slot. Used slots run from 0 without gaps, so the first null image
// ends the table, and slot order is search order. The mount paths are the callers' buffers, kept
// by pointer; a null path has length 0.
struct VromfsMountTable
{
  VromfsImage *images[VROMFS_MAX_MOUNTS];
  char *mountPath[VROMFS_MAX_MOUNTS];
  int mountPathLen[VROMFS_MAX_MOUNTS];
};

VromfsMountTable table;
// Entry i belongs to base path i. Rebuilt when mounts or base paths change, so a lookup can skip a
// base path without comparing strings.
uint8_t base_path_covers_mount[VX_MAX_BASE_PATHS];

// Made on first use, so mounts from static constructors of other files find it ready.
CriticalSection &table_lock()
{
  // Never destroyed: static destructors elsewhere may still use it at exit.
  static CriticalSection *cs = new CriticalSection("vromfs");
  return *cs;
}

int used_slots()
{
  int n = 0;
  while (n < VROMFS_MAX_MOUNTS && table.images[n])
    n++;
  return n;
}

int find_slot(const VromfsImage *img)
{
  for (int i = 0; i < VROMFS_MAX_MOUNTS && table.images[i]; i++)
    if (table.images[i] == img)
      return i;
  return -1;
}

void store_mount_path(int slot, char *mount_path)
{
  // Rewritten in the caller's buffer into the form that lookups give to names, and measured only
  // afterwards: "Res\.\" becomes "res/" with length 4.
  if (mount_path)
  {
    simplify_file_name(mount_path);
    str_to_lower(mount_path);
  }
  table.mountPath[slot] = mount_path;
  table.mountPathLen[slot] = mount_path ? int(strlen(mount_path)) : 0;
}

// Slot 0 is read without the lock to skip lookups while nothing is mounted, so image
// pointers are stored atomically.
void set_image(int slot, VromfsImage *img) { __atomic_store_n(&table.images[slot], img, __ATOMIC_RELEASE); }

inline int cmp_name(const char *a, const char *b) { return strcmp(a, b ? b : ""); }

// Index of name in the image's sorted names, or -1.
int find_in_image(const VromfsImage *img, const char *name)
{
  const VromfsDirectory &d = img->dir;
  if (!d.names || d.namesCount == 0)
    return -1;
  int64_t last = int64_t(d.namesCount) - 1;
  int c = cmp_name(name, d.names[0]);
  if (c < 0)
    return -1;
  if (c == 0)
    return 0;
  if (last == 0)
    return -1;
  c = cmp_name(name, d.names[last]);
  if (c > 0)
    return -1;
  if (c == 0)
    return int(last);
  int64_t lo = 0, hi = last;
  while (lo < hi)
  {
    int64_t mid = (lo + hi) / 2;
    c = cmp_name(name, d.names[mid]);
    if (c == 0)
      return int(mid);
    // The ends have been compared already, so name lies strictly between lo and hi. The middle
    // rounds down and equals lo once the two are neighbours, as with lo 1 and hi 2; without this
    // exit lo = mid would repeat forever.
    if (mid == lo)
      return -1;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  return -1;
}
} // namespace

void add_vromfs(VromfsImage *img, bool in_front, char *mount_path)
{
  if (!img)
    return;
  WinAutoLock lock(table_lock());
  int n = used_slots();
  if (n >= VROMFS_MAX_MOUNTS)
    return;
  int slot = n;
  if (in_front)
  {
    // Copied from the top down so that no image is overwritten before it has moved. If anything is
    // mounted, slot 0 stays non-null meanwhile, which matters to lookups that read it without the
    // lock.
    for (int i = n; i > 0; i--)
      set_image(i, table.images[i - 1]);
    memmove(table.mountPath + 1, table.mountPath, sizeof(table.mountPath[0]) * size_t(n));
    memmove(table.mountPathLen + 1, table.mountPathLen, sizeof(table.mountPathLen[0]) * size_t(n));
    slot = 0;
  }
  set_image(slot, img);
  store_mount_path(slot, mount_path);
  update_vromfs_base_path_flags();
}

char *remove_vromfs(VromfsImage *img)
{
  if (!img)
    return nullptr;
  WinAutoLock lock(table_lock());
  int slot = find_slot(img);
  if (slot < 0)
    return nullptr;
  char *path = table.mountPath[slot];
  int n = used_slots();
  int tail = n - slot - 1;
  for (int i = slot; i < n - 1; i++)
    set_image(i, table.images[i + 1]);
  memmove(table.mountPath + slot, table.mountPath + slot + 1, sizeof(table.mountPath[0]) * size_t(tail));
  memmove(table.mountPathLen + slot, table.mountPathLen + slot + 1, sizeof(table.mountPathLen[0]) * size_t(tail));
  set_image(n - 1, nullptr);
  table.mountPath[n - 1] = nullptr;
  table.mountPathLen[n - 1] = 0;
  update_vromfs_base_path_flags();
  return path;
}

VromfsImage *vromfs_replace_slot(int slot, VromfsImage *img)
{
  if (slot < 0 || slot >= VROMFS_MAX_MOUNTS || !img)
    return nullptr;
  WinAutoLock lock(table_lock());
  // An empty slot is left empty, or a gap could arise. The mount path stays with the slot, so the
  // flags need no update.
  VromfsImage *old = table.images[slot];
  if (old)
    set_image(slot, img);
  return old;
}

char *get_vromfs_mount_path(VromfsImage *img)
{
  WinAutoLock lock(table_lock());
  int slot = img ? find_slot(img) : -1;
  return slot < 0 ? nullptr : table.mountPath[slot];
}

char *set_vromfs_mount_path(VromfsImage *img, char *mount_path)
{
  WinAutoLock lock(table_lock());
  int slot = img ? find_slot(img) : -1;
  if (slot < 0)
    return nullptr;
  char *old = table.mountPath[slot];
  store_mount_path(slot, mount_path);
  update_vromfs_base_path_flags();
  return old;
}

VromfsImage *const *get_mounted_vromfs_list(int &count)
{
  WinAutoLock lock(table_lock());
  count = used_slots();
  // This is the live table: the lock covers the count but is released on return, so later mounts
  // show through the pointer.
  return table.images;
}

void update_vromfs_base_path_flags()
{
  // The base-path functions call this too; the table lock is recursive for the mount calls.
  WinAutoLock lock(table_lock());
  int idx = 0;
  for (int i = 0; i < VX_MAX_BASE_PATHS; i++)
  {
    idx = i;
    const char *base = get_next_base_path(&idx);
    uint8_t flag = 0;
    // idx has to come back as i + 1; otherwise the path found belongs to a later index and must
    // not set this flag.
    if (base && idx == i + 1)
    {
      if (!*base)
        flag = 1;
      else
      {
        // Compared in the form candidates take when they are looked up: the lookup lower-cases
        // base path and name together, so a byte-wise compare would leave a base path with
        // capitals ("Game/" over a mount at "game/") unflagged and its files never found.
        char norm[VX_MAX_PATH + 1];
        vxfiles::copy_limited(norm, VX_MAX_PATH, base);
        simplify_file_name(norm);
        str_to_lower(norm);
        size_t len = strlen(norm);
        // The base path has to be a prefix of the mount path: "gam" covers "game/". Images mounted
        // without a path have length 0 and do not count.
        for (int s = 0; s < VROMFS_MAX_MOUNTS && table.images[s] && !flag; s++)
          if (table.mountPathLen[s] > 0 && strncmp(table.mountPath[s], norm, len) == 0)
            flag = 1;
      }
    }
    base_path_covers_mount[i] = flag;
  }
}

bool vromfs_base_path_covers_mount(int index)
{
  return index >= 0 && index < VX_MAX_BASE_PATHS && base_path_covers_mount[index] != 0;
}

VromfsFileData vromfs_find_mounted_file(const char *name, VromfsImage **out_image)
{
  if (out_image)
    *out_image = nullptr;
  if (!name || !__atomic_load_n(&table.images[0], __ATOMIC_ACQUIRE))
    return {0, 0};

  WinAutoLock lock(table_lock());
  char buf[VX_MAX_PATH + 1];
  vxfiles::copy_limited(buf, VX_MAX_PATH, name);
  simplify_file_name(buf);
  str_to_lower(buf);

  for (int s = 0; s < VROMFS_MAX_MOUNTS && table.images[s]; s++)
  {
    VromfsImage *img = table.images[s];
    const char *rel = buf;
    if (table.mountPath[s])
    {
      if (strncmp(buf, table.mountPath[s], size_t(table.mountPathLen[s])) != 0)
        continue;
      rel = buf + table.mountPathLen[s];
    }
    int i = find_in_image(img, rel);
    if (i < 0)
      continue;
    // A name without a data entry is treated as a miss here and the next image is tried; with a
    // dataCount of 0 the index is not checked against a limit.
    if (!img->dir.data || (img->dir.dataCount != 0 && uint64_t(i) >= img->dir.dataCount))
      continue;
    // Data of a pack is a file offset, which a caller unaware of the image would take for an
    // address, so the search ends here even if a later image holds the name.
    if (!out_image && img->isPack())
      return {0, 0};
    if (out_image)
      *out_image = img;
    return img->dir.data[i];
  }
  return {0, 0};
}

VromfsFileData vromfs_get_file_data(const char *name, VromfsImage **out_image)
{
  if (out_image)
    *out_image = nullptr;
  if (!name)
    return {0, 0};
  bool tried_empty = false;
  char path[VX_MAX_PATH + 1];
  int idx = 0;
  for (int i = 0; i < VX_MAX_BASE_PATHS; i++)
  {
    idx = i;
    const char *base = get_next_base_path(&idx);
    if (!base)
      break;
    // An unflagged base path is not tried at all, so an image without a mount path that holds
    // data/a.blk does not answer a.blk for the base path data/.
    if (!base_path_covers_mount[i])
      continue;
    if (!*base)
      tried_empty = true;
    vxfiles::concat_limited(path, VX_MAX_PATH, base, name);
    VromfsFileData r = vromfs_find_mounted_file(path, out_image);
    if (r)
      return r;
  }
  // The empty base path already looked up the bare name at its own place in the order, so a second
  // lookup would find nothing new.
  if (tried_empty)
    return {0, 0};
  return vromfs_find_mounted_file(name, out_image);
}
