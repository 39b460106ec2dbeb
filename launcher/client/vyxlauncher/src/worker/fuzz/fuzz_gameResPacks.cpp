// One GRP2 or DxP2 pack from outside (the first byte chooses which), read as the patcher reads
// a pack's header cache from a mounted image: left out, or a record whose every entry lies
// inside the directory and whose lookups find its own entries.
#include "fuzzPatcher.h"

#include "internal/gameResPacks.h"

#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <string.h>

using fuzzpatch::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzpatch::init();
  (void)ready;
  if (size < 1 || size > (1 << 20))
    return 0;
  // The low bit of the first byte picks the format; the bytes after it are the pack image.
  const bool tex = data[0] & 1;
  // The list names both packs although only one is mounted. The other cannot be opened and is left
  // out, which still counts as a loaded list.
  static const char list[] = "ddsxTexPacks{\n  pack:t=\"p.dxp\"\n}\ngameResPacks{\n  pack:t=\"p.grp\"\n}\n";
  VromfsImage *listImg = vromfs_single_file_from_mem(default_allocator, list, int(sizeof(list) - 1), "list.blk", false);
  VromfsImage *packImg = vromfs_single_file_from_mem(default_allocator, data + 1, int(size - 1),
    tex ? "p.dxpcache.bin" : "p.grpcache.bin", false);
  char m1[] = "/fz/", m2[] = "/fz/";
  add_vromfs(listImg, true, m1);
  add_vromfs(packImg, true, m2);
  gameres::PackList grp, dxp;
  check(gameres::load_res_pack_list("/fz/list.blk", "/fz", grp, dxp, true, nullptr), "the list loads");
  check(grp.size() + dxp.size() <= 1, "at most the one pack");
  for (auto &p : grp)
  {
    // The image is header plus directory rounded up to 16: a directory of 50 bytes gives 66,
    // padded to 80.
    check(p->headerImage.size() % 16 == 0 && p->headerImage.size() >= 16 + p->dir.size(), "a padded header image");
    for (size_t i = 0; i < p->res.size(); i++)
    {
      const gameres::ResEntry &e = p->res[i];
      // Entries the loader found corrupted are kept with offset and size 0, so they pass this too.
      check(e.size >= 0 && e.offset >= 0 && e.offset + e.size <= p->fileSize, "resources lie inside the file");
      int op = -1, oe = -1;
      // The size comes from the entry findRes returns, not from e, because two entries may share a
      // name and differ in size. Nameless entries are skipped first, since findRes gives -1 for
      // them and that cannot be an index.
      if (*e.name && gameres::find_res_in_old_packs(grp, 0, e.name, p->res[size_t(p->findRes(e.name))].size, op, oe))
        check(op == 0 && oe >= 0 && strcmp(p->res[size_t(oe)].name, e.name) == 0, "a name finds its entry");
    }
  }
  for (auto &p : dxp)
  {
    check(p->headerImage.size() == 16 + p->dir.size(), "the header image is header and directory");
    for (int i = 0; i < p->tex.count(); i++)
    {
      const gameres::TexEntry &t = p->texData[size_t(i)];
      check(t.size >= 0 && t.offset >= 0 && t.offset + t.size <= p->fileSize, "textures lie inside the file");
      int op = -1, ot = -1;
      check(gameres::find_tex_in_old_packs(dxp, 0, p->tex.name(i), p->tex.header(i), t.size, op, ot),
        "a texture finds itself or one of its name");
    }
  }
  // Both images are unmounted before they are freed, so no mount outlives its memory and the next
  // input starts with the same paths unused.
  remove_vromfs(packImg);
  remove_vromfs(listImg);
  free_vromfs_single_file(packImg);
  free_vromfs_single_file(listImg);
  return 0;
}
