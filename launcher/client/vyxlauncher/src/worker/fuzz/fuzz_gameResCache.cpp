// A new header cache image from outside, patched (dry run) into a game folder of two valid old
// packs whose old cache is the same image: the run fails, or completes with a percentage, and
// changes no file.
#include "fuzzPatcher.h"

#include <worker/gameResPatcher.h>

#include <3d/vx_dxpFormat.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using fuzzpatch::check;

namespace
{
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

// A GRP2 pack of two resources, laid out as the game's pack writer does.
std::vector<uint8_t> grp_pack()
{
  std::vector<uint8_t> b(256, 0);
  put32(b, 0, 0x32505247), put32(b, 8, 112), put32(b, 12, uint32_t(b.size() - 16));
  put32(b, 16, 64), put32(b, 20, 2); // names
  put32(b, 32, 72), put32(b, 36, 2); // entries
  put32(b, 48, 0), put32(b, 52, 0);  // no descriptors
  put32(b, 64, 100), put32(b, 68, 104);
  put32(b, 72 + 4, 128), put32(b, 84 + 4, 192);
  b[72 + 8] = 0, b[72 + 9] = 0, b[84 + 8] = 1, b[84 + 9] = 0;
  memcpy(b.data() + 100, "r1\0\0r2", 7);
  for (size_t i = 128; i < b.size(); i++)
    b[i] = uint8_t(i * 13);
  return b;
}

std::vector<uint8_t> dxp_pack()
{
  DdsxHeader h;
  memset(&h, 0, sizeof(h));
  h.label = DDSX_MAGIC, h.d3dFormat = 0x31545844, h.w = h.h = 8, h.levels = 1, h.memSz = 32;
  std::vector<uint8_t> out;
  std::string error;
  dxp::build_pack({{"t1*", h, 0}, {"t2*", h, 0}}, {std::vector<uint8_t>(32, 7), std::vector<uint8_t>(32, 9)}, 0, out, error);
  return out;
}

std::string game_folder()
{
  char dir[] = "/tmp/vyxl_fuzz_grp.XXXXXX";
  if (!mkdtemp(dir))
    abort();
  const std::string root = dir;
  static const std::string removeAtExit = root;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  mkdir((root + "/res").c_str(), 0755);
  const std::vector<uint8_t> g = grp_pack(), t = dxp_pack();
  std::ofstream(root + "/res/a.grp", std::ios::binary).write(reinterpret_cast<const char *>(g.data()), g.size());
  std::ofstream(root + "/res/t.dxp.bin", std::ios::binary).write(reinterpret_cast<const char *>(t.data()), t.size());
  return root;
}

std::string snapshot(const std::string &root)
{
  std::string s;
  for (const char *f : {"/res/a.grp", "/res/t.dxp.bin"})
  {
    std::ifstream in(root + f, std::ios::binary);
    s.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    s += '|';
  }
  return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzpatch::init();
  static const std::string root = game_folder();
  static const std::string before = snapshot(root);
  (void)ready;
  if (size > (1 << 20))
    return 0;
  // the old cache is the same image, so its list names the old packs read from disk
  std::ofstream(root + "/res/grp_hdr.vromfs.bin", std::ios::binary | std::ios::trunc)
    .write(reinterpret_cast<const char *>(data), std::streamsize(size));
  const int r = patch_update_game_resources(root.c_str(), data, uint32_t(size), "res", nullptr, true, GAME_RES_CACHE_NAME,
    GAME_RES_LIST_NAME);
  check(r >= -1 && r <= 100, "a percentage or a failure");
  check(snapshot(root) == before, "a dry run changes no pack");
  return 0;
}
