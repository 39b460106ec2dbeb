// Images of exactly one file, built in memory: a region of a real file (a pack of one entry)
// or a memory block.
#include <osApiWrappers/vx_vromfs.h>
#include <memory/vx_memBase.h>
#include <util/vx_fileName.h>

#include <string.h>

namespace
{
struct SingleFileImage
{
  VromfsImage head;
  const char *nameTab[1];
  VromfsFileData dataTab[1];
  void *link;
  IMemAlloc *allocator;
  // then: the entry name, and the real file's path or the copied contents
};

SingleFileImage *make_single(IMemAlloc *allocator, const char *entry_name, size_t tail_size, char *&tail)
{
  if (!entry_name)
    entry_name = "";
  size_t nameLen = strlen(entry_name);
  auto *img = static_cast<SingleFileImage *>(allocator->alloc(sizeof(SingleFileImage) + nameLen + 1 + tail_size));
  memset(img, 0, sizeof(SingleFileImage));
  char *name = reinterpret_cast<char *>(img + 1);
  memcpy(name, entry_name, nameLen + 1);
  str_to_lower(name);
  simplify_file_name(name);

  img->head.mtime = -1;
  img->head.preferImage = 1;
  img->nameTab[0] = name;
  img->head.dir.names = img->nameTab;
  img->head.dir.namesCount = 1;
  img->head.dir.data = img->dataTab;
  img->head.dir.dataCount = 1;
  img->head.dir.tag = 0;
  img->allocator = allocator;
  tail = name + nameLen + 1;
  img->head.dir.dirSize = int32_t(tail - reinterpret_cast<char *>(&img->head.dir));
  return img;
}
} // namespace

VromfsImage *vromfs_single_file_from_file(IMemAlloc *allocator, const char *file_name, int offset, int size,
  const char *entry_name)
{
  if (!file_name)
    file_name = "";
  size_t pathLen = strlen(file_name);
  char *tail = nullptr;
  SingleFileImage *img = make_single(allocator, entry_name, pathLen + 1, tail);
  memcpy(tail, file_name, pathLen + 1);
  img->head.dir.packInfo = tail; // any non-zero marker makes it a pack
  // An offset of 0 is kept as -1 so the entry still counts as found; reads start at 0.
  img->dataTab[0].data = offset == 0 ? -1 : intptr_t(offset);
  img->dataTab[0].size = size < 0 ? 0 : size;
  return &img->head;
}

VromfsImage *vromfs_single_file_from_mem(IMemAlloc *allocator, const void *data, int size, const char *entry_name, bool copy)
{
  if (!data || size < 0)
    size = 0;
  char *tail = nullptr;
  SingleFileImage *img = make_single(allocator, entry_name, copy ? size_t(size) : 0, tail);
  const void *contents = data;
  if (copy && size > 0)
  {
    memcpy(tail, data, size_t(size));
    contents = tail;
  }
  img->head.dir.packInfo = nullptr;
  img->dataTab[0].data = size > 0 ? reinterpret_cast<intptr_t>(contents) : 1;
  img->dataTab[0].size = size;
  return &img->head;
}

void free_vromfs_single_file(VromfsImage *img)
{
  if (!img)
    return;
  auto *single = reinterpret_cast<SingleFileImage *>(img);
  if (IMemAlloc *a = single->allocator)
    a->free(single);
}
