// The picture manager on offscreen GL. Lookups: 10,000 requests by name that hit pictures of a
// static atlas of 1,000 and 10,000 pictures (each request and its free_picture), beside the
// managed texture table's own lookup of 10,000 names. Filling: a 2048x2048 dynamic atlas with
// 500, 1,000 and 2,000 small pictures, from DDSx files and from a factory that draws nothing,
// beside the guillotine packer alone placing the same rectangles with the same rules. No goal
// is set: the figures show what the manager adds to the table and to the packer.
#include <3d/vx_drv3d.h>
#include <3d/vx_guillotinePacker.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texMgr.h>
#include <benchCompare.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <vxTestVideo.h>
#include <vxTempDir.h>

#include "ddsxWriter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
volatile long sink;

struct Size
{
  int w, h;
};

// Small sides from 6 to 37 pixels, the same sequence every run.
std::vector<Size> sizes_of(int n)
{
  std::vector<Size> out;
  uint32_t s = 12345;
  for (int i = 0; i < n; i++)
  {
    s = s * 1103515245u + 12345u;
    out.push_back({6 + int((s >> 16) % 32), 6 + int((s >> 8) % 32)});
  }
  return out;
}

class NothingFactory : public PictureManager::PicFactory
{
public:
  bool match(const DataBlock &blk, int &w, int &h) override
  {
    w = blk.getInt("w", 0), h = blk.getInt("h", 0);
    return w > 0;
  }
  bool render(BaseTexture *, int, int, int, int, const DataBlock &, PictureId) override { return true; }
};
NothingFactory nothing;

double packer_alone(const std::vector<Size> &sz)
{
  return bench::time_ms([&] {
    GuillotinePacker p(2048, 2048);
    p.insert(2, 2, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
    long placed = 0;
    for (const Size &s : sz)
      placed += p.insert(s.w + 1, s.h + 1, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false).height > 0;
    sink = placed;
  });
}

// Requests every name once into a fresh atlas; the manager's start and release stay outside.
double fill(const std::vector<std::string> &names)
{
  PictureManager::init(nullptr);
  PictureManager::add_factory(&nothing);
  std::vector<PictureId> ids(names.size());
  double ms = bench::time_ms([&] {
    for (size_t i = 0; i < names.size(); i++)
    {
      TextureId tid;
      PictureManager::get_picture(names[i].c_str(), ids[i], tid);
    }
  });
  long placed = 0;
  for (PictureId p : ids)
  {
    placed += PictureManager::get_picture_pix_size(p).x > 0;
    PictureManager::free_picture(p);
  }
  sink = placed;
  PictureManager::remove_factory(&nothing);
  PictureManager::release();
  return ms;
}
} // namespace

// Arguments: "lookups" or "fill" runs that part alone (both by default).
int main(int argc, char **argv)
{
  bool lookups = argc < 2 || !strcmp(argv[1], "lookups"), filling = argc < 2 || !strcmp(argv[1], "fill");
  if (!vxtest::start_test_video("video{resolution:t=\"640x480\"}", "pictures"))
  {
    fprintf(stderr, "no GL: %s\n", d3d::get_last_error());
    return 1;
  }
  init_managed_textures();
  VxTempDir dir;
  if (chdir(dir.path().c_str()) != 0)
    return 1;
  add_base_path("");
  bench::Goals goals;

  // Lookups that hit: a static atlas description of n pictures with a small texture of its own.
  const int LOOKUPS = 10000;
  {
    DdsxMakeOptions o;
    o.w = o.h = 16, o.levels = 1;
    std::vector<uint8_t> px(16 * 16 * 4, 0x80), file;
    std::string err;
    ddsx_write(o, ddsx_levels_from_bgra(px.data(), 16, 16, 1, o.format), file, err);
    FILE *f = fopen("big.ddsx", "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  for (int n : bench::sizes({1000, 10000}))
  {
    if (!lookups)
      break;
    std::string desc = "tex{\nname:t=\"big\"\nwd:r=4096\nht:r=4096\n";
    for (int i = 0; i < n; i++)
      desc += "pic{\nname:t=\"icon_" + std::to_string(i) + "\"\nleft:r=" + std::to_string(i % 64 * 64) +
              "\ntop:r=" + std::to_string(i / 64 % 64 * 64) + "\nwd:r=60\nht:r=60\n}\n";
    desc += "}\n";
    std::string blk_name = "atlas" + std::to_string(n) + ".blk";
    FILE *f = fopen(blk_name.c_str(), "wb");
    fwrite(desc.data(), 1, desc.size(), f);
    fclose(f);
    std::vector<std::string> queries, tex_names;
    std::vector<TextureId> tex_ids;
    for (int i = 0; i < LOOKUPS; i++)
      queries.push_back("atlas" + std::to_string(n) + "#icon_" + std::to_string(int((i * 7919L) % n)));
    for (int i = 0; i < LOOKUPS; i++)
    {
      tex_names.push_back("ui/textures/icon_" + std::to_string(i) + ".ddsx");
      tex_ids.push_back(add_managed_texture(tex_names.back().c_str()));
    }
    PictureManager::init(nullptr);
    PictureId first;
    TextureId tid;
    PictureManager::get_picture(queries[0].c_str(), first, tid); // reads the description
    auto ours = [&] {
      long hits = 0;
      for (const std::string &q : queries)
      {
        PictureId p;
        TextureId t;
        PictureManager::get_picture(q.c_str(), p, t);
        hits += p >= 0;
        PictureManager::free_picture(p);
      }
      sink = hits;
    };
    auto table = [&] {
      long hits = 0;
      for (const std::string &q : tex_names)
        hits += get_managed_texture_id(q.c_str()) >= 0;
      sink = hits;
    };
    bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, table, 2);
    char what[160];
    snprintf(what, sizeof(what),
      "%d picture lookups (hits, with free_picture) in an atlas of %d vs %d texture table lookups", LOOKUPS, n, LOOKUPS);
    goals.ratioWithRuns(what, "pictures", "texture table", p, 0);
    PictureManager::free_picture(first);
    PictureManager::release();
    for (TextureId t : tex_ids)
      unregister_managed_texture(t);
  }

  // Filling: DDSx files (a load, a copy and four margin strips each) and factory pictures
  // (the manager's own work: names, jobs, placement).
  const std::vector<int> fills = bench::sizes({500, 1000, 2000});
  std::vector<Size> all = sizes_of(filling ? fills.back() : 0);
  for (size_t i = 0; i < all.size(); i++)
  {
    DdsxMakeOptions o;
    o.w = all[i].w, o.h = all[i].h, o.levels = 1, o.flags = DDSX_GAMMA1;
    std::vector<uint8_t> px(size_t(o.w) * o.h * 4, uint8_t(i));
    std::vector<uint8_t> file;
    std::string err;
    ddsx_write(o, ddsx_levels_from_bgra(px.data(), o.w, o.h, 1, o.format), file, err);
    FILE *f = fopen(("p" + std::to_string(i) + ".ddsx").c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  for (int n : fills)
  {
    if (!filling)
      break;
    std::vector<Size> sz(all.begin(), all.begin() + n);
    std::vector<std::string> files, renders;
    for (int i = 0; i < n; i++)
    {
      files.push_back("fill::2048:2048:M#p" + std::to_string(i));
      renders.push_back("fillr::2048:2048:MR#render{\nid:i=" + std::to_string(i) + "\nw:i=" +
                        std::to_string(sz[size_t(i)].w) + "\nh:i=" + std::to_string(sz[size_t(i)].h) + "\n}.render");
    }
    bench::Pair pf = bench::compare_self_timed(
      5, bench::Order::ALTERNATE, [&] { return fill(files); }, [&] { return packer_alone(sz); }, 1);
    char what[160];
    snprintf(what, sizeof(what), "%d DDSx pictures into a 2048x2048 atlas vs the packer alone", n);
    goals.ratioWithRuns(what, "atlas fill", "packer", pf, 0);
    bench::Pair pr = bench::compare_self_timed(
      5, bench::Order::ALTERNATE, [&] { return fill(renders); }, [&] { return packer_alone(sz); }, 1);
    snprintf(what, sizeof(what), "%d factory pictures into a 2048x2048 atlas vs the packer alone", n);
    goals.ratioWithRuns(what, "atlas fill", "packer", pr, 0);
  }
  goals.summary();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
