// DxP2 packs from outside through the loader: the bytes are added as a pack and then once
// more as a patch pack (so HQ parts find bases and patches replace textures), every name the
// directory holds is asked for its description and contents, and both packs are removed.
// A bad pack is refused or registers what it can; nothing reads outside the data, ends the
// process or keeps a texture registered after its pack went.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_dxpFormat.h>
#include <3d/vx_texPackMgr2.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace
{
int drop_line(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }
bool fatal_is_a_crash(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal error at %s,%d: %s\n", file, line, message);
  abort();
}
void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}
std::string made_dir;
// The two pack files and their folder go when the fuzzer ends.
void remove_temp_dir()
{
  unlink((made_dir + "/base.dxp.bin").c_str());
  unlink((made_dir + "/patch.dxp.bin").c_str());
  rmdir(made_dir.c_str());
}
std::string temp_dir()
{
  char pattern[] = "/tmp/vxfuzz.XXXXXX";
  if (!mkdtemp(pattern))
    return "/tmp";
  made_dir = pattern;
  atexit(&remove_temp_dir);
  return made_dir;
}
bool write_file(const std::string &path, const uint8_t *data, size_t size)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready =
    (fatal_handler = &fatal_is_a_crash, set_log_filter_hook(&drop_line), init_managed_textures(), true);
  (void)ready;
  static const std::string dir = temp_dir();
  const std::string base = dir + "/base.dxp.bin", patch = dir + "/patch.dxp.bin";
  if (!write_file(base, data, size) || !write_file(patch, data, size))
    return 0;

  int code = -1;
  bool added = ddsx::add_tex_pack(base.c_str(), &code);
  check(added == (code != 4), "only a failed read answers false");
  int pcode = -1;
  bool padded = ddsx::add_tex_pack(patch.c_str(), &pcode, true);
  check(padded == (pcode != 4), "only a failed read answers false");

  dxp::FileHeader h;
  dxp::PackView v;
  if (dxp::read_header(data, size, h) == dxp::OK && size - 16 >= h.dirSize && v.parse(data + 16, h.dirSize) == dxp::OK)
    for (int i = 0; i < v.count(); i++)
    {
      const char *n = v.name(i);
      DdsxTexInfo info;
      uint32_t sz = ddsx::get_pack_tex_info(n, info, true);
      Tab<char> out;
      DdsxTexInfo cinfo;
      bool read = ddsx::read_pack_tex_contents(n, out, cinfo);
      check(read || out.empty(), "a failed read leaves no contents");
      if (sz == 0xFFFFFFFFu)
        check(!read, "a name without a pack texture has no contents");
      TextureId id = get_managed_texture_id(n);
      ddsx::is_hq_part_missing(id);
      int idx = -1;
      if (ddsx::find_texture_pack(id, idx))
        check(idx >= 0, "a found pack names the index");
    }

  if (padded && pcode == 0)
    ddsx::remove_tex_pack(patch.c_str());
  if (added && code == 0)
    ddsx::remove_tex_pack(base.c_str());
  if (v.count() > 0)
    for (int i = 0; i < v.count(); i++)
      check(get_managed_texture_id(v.name(i)) == BAD_TEXTUREID, "no texture outlives its pack");
  return 0;
}
