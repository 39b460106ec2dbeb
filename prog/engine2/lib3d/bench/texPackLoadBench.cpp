// Delayed loading of pack textures against pread of the same byte ranges in the same program:
// 500 DXT1 textures with full mip chains in 4 packs, at three texture sizes. Ours: every
// texture queued again and tex_pack2_perform_delayed_data_loading run until nothing is
// pending (read through the read-ahead stream and uploaded into the GL textures); the
// reference: each record's bytes read with pread from the open pack files. The goal: at least
// 0.8 of pread's throughput. Each size runs twice: with the packs in the page cache (as just
// written) and with them dropped from it before every run of either side (posix_fadvise), so
// both sides read from the disk. A third figure, for the record, uploads the pread bytes into
// the same textures without the loader: the share of the loader's time that GL's upload takes.
// It runs on SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_dxpFormat.h>
#include <3d/vx_texPackMgr2.h>
#include <benchCompare.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <startup/vx_settings.h>

#include "ddsxWriter.h"
#include "internal/texPackMgr2.h"

#include <algorithm>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int TEXTURES = bench::full_or(500, 40), PACKS = 4;

int drop_line(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }

std::vector<uint8_t> bytes_of(size_t n, uint32_t seed)
{
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 77;
  for (auto &b : v)
  {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  return v;
}

struct Record
{
  int fd, offset, size;
  BaseTexture *tex;
  const DdsxHeader *hdr;
};

// Drops the packs' pages from the page cache (clean pages only; they were synced).
void drop_cached(const std::vector<int> &fds)
{
  for (int fd : fds)
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

volatile long sink;

bool start_gl()
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  static DataBlock settings;
  const char *text = "video{\nresolution:t=\"64x48\"\n}\n";
  settings.loadFromText(text, int(strlen(text)), "settings");
  static DataBlock *blk = &settings;
  get_settings_blk = [] { return blk; };
  if (!d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "pack bench", nullptr, nullptr))
  {
    fprintf(stderr, "no GL context: %s\n", d3d::get_last_error());
    return false;
  }
  d3d::lock_main_context();
  init_managed_textures();
  return true;
}

// The packs of one texture size, registered: their files, open descriptors, texture ids and
// every record's bytes in file order.
struct BenchPacks
{
  std::vector<std::string> paths;
  std::vector<TextureId> ids;
  std::vector<Record> records;
  std::vector<int> fds;
  int64_t total = 0;
};

// PACKS packs of side x side DXT1 textures with full mip chains, written and added.
bool write_packs(const std::string &dir, int side, BenchPacks &bp)
{
  int levels = 0;
  while ((side >> levels) >= 1)
    levels++;
  for (int p = 0; p < PACKS; p++)
  {
    std::vector<dxp::Entry> entries;
    std::vector<std::vector<uint8_t>> data;
    for (int i = p; i < TEXTURES; i += PACKS)
    {
      DdsxMakeOptions o;
      o.format = DDSX_FMT_DXT1;
      o.w = o.h = side;
      o.levels = levels;
      o.flags = DDSX_GAMMA1;
      DdsxHeader h = ddsx_make_header(o);
      std::vector<uint8_t> lv = bytes_of(size_t(h.chainBytes()), uint32_t(i));
      h.memSz = uint32_t(lv.size());
      char name[64];
      snprintf(name, sizeof(name), "bench%d_%03d*", side, i);
      entries.push_back({name, h, uint32_t(lv.size())});
      data.push_back(std::move(lv));
    }
    std::vector<uint8_t> pack;
    std::string err;
    if (!dxp::build_pack(entries, data, 0, pack, err))
    {
      fprintf(stderr, "%s\n", err.c_str());
      return false;
    }
    std::string path = dir + "/bench" + std::to_string(side) + "_" + std::to_string(p) + ".dxp.bin";
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    if (!ddsx::add_tex_pack(path.c_str()))
      return false;
    bp.paths.push_back(path);
    bp.fds.push_back(open(path.c_str(), O_RDONLY));
    dxp::PackView v;
    v.parse(pack.data() + 16, pack.size() - 16);
    for (int k = 0; k < v.count(); k++)
      bp.ids.push_back(get_managed_texture_id(v.name(k)));
  }
  return true;
}

// Every texture acquired and loaded once, then the records of the packs in file order.
void collect_records(BenchPacks &bp)
{
  sync();
  for (TextureId id : bp.ids)
    acquire_managed_texture(id);
  while (get_pending_tex_load_count(0) > 0)
    tex_pack2_perform_delayed_data_loading(0);
  {
    SpinRWLockReadAuto g(texpack::list_lock());
    for (TexPackEntry *e : texpack::packs)
      for (size_t p = 0; p < bp.paths.size(); p++)
        if (strcmp(e->name.str(), bp.paths[p].c_str()) == 0)
          for (int i = 0; i < e->pack->dir.count; i++)
          {
            const DxpTexRecord &r = e->pack->dir.records[i];
            bp.records.push_back({bp.fds[p], r.dataOffset, r.dataSize, r.texture, &e->pack->dir.headers[i]});
            bp.total += r.dataSize;
          }
  }
  std::sort(bp.records.begin(), bp.records.end(),
    [](const Record &a, const Record &b) { return a.fd != b.fd ? a.fd < b.fd : a.offset < b.offset; });
}

// The loader beside pread, from the page cache and from the disk, and (for the record) beside
// pread with the GL upload.
void measure(int side, BenchPacks &bp, bench::Goals &goals)
{
  bool cold = false;
  auto ours = [&] {
    // Queued again outside the timing; the loads are what is measured.
    {
      SpinRWLockReadAuto g(texpack::list_lock());
      for (TexPackEntry *e : texpack::packs)
        e->pack->requeueLoadedTextures(-1);
    }
    if (cold)
      drop_cached(bp.fds);
    return bench::time_ms([&] {
      while (get_pending_tex_load_count(0) > 0)
        tex_pack2_perform_delayed_data_loading(0);
    });
  };
  std::vector<uint8_t> buf(size_t(side) * side * 2);
  auto theirs = [&] {
    if (cold)
      drop_cached(bp.fds);
    return bench::time_ms([&] {
      long sum = 0;
      for (const Record &r : bp.records)
      {
        if ((size_t)r.size > buf.size())
          buf.resize(size_t(r.size));
        sum += pread(r.fd, buf.data(), size_t(r.size), r.offset);
      }
      sink = sum;
    });
  };
  auto upload = [&] {
    return bench::time_ms([&] {
      for (const Record &r : bp.records)
      {
        if ((size_t)r.size > buf.size())
          buf.resize(size_t(r.size));
        if (pread(r.fd, buf.data(), size_t(r.size), r.offset) != r.size)
          abort();
        InPlaceMemLoadCB crd(buf.data(), r.size);
        d3d::load_ddsx_tex_data(r.tex, *r.hdr, crd, 0);
      }
    });
  };
  const double mb = double(bp.total) / (1 << 20);
  for (int pass = 0; pass < 2; pass++)
  {
    cold = pass == 1;
    bench::Pair pr = bench::compare_self_timed(cold ? 5 : 7, bench::Order::ALTERNATE, ours, theirs, 1);
    char what[200];
    snprintf(what, sizeof(what), "%d textures %dx%d DXT1 (%.1f MB) from %d packs, %s: delayed loading vs pread", TEXTURES,
      side, side, mb, PACKS, cold ? "from disk" : "page cache");
    goals.ratio(what, "loader", "pread", pr, 0.8);
    bench::Goals::spread("loader", "pread", pr);
    printf("  throughput: loader %.0f MB/s, pread %.0f MB/s\n", mb / (pr.a_ms / 1000), mb / (pr.b_ms / 1000));
    if (!cold)
    {
      bench::Pair up = bench::compare_self_timed(7, bench::Order::ALTERNATE, ours, upload, 1);
      printf("  for the record: pread + GL upload without the loader %.3f ms (%.3f-%.3f), loader %.3f ms: %.2fx of it\n",
        up.b_ms, up.b_min, up.b_max, up.a_ms, up.speed());
    }
  }
}

// The textures released, the packs removed, closed and deleted.
void drop_packs(const BenchPacks &bp)
{
  for (TextureId id : bp.ids)
    release_managed_texture(id);
  for (const std::string &p : bp.paths)
    ddsx::remove_tex_pack(p.c_str());
  for (int fd : bp.fds)
    close(fd);
  for (const std::string &p : bp.paths)
    unlink(p.c_str());
}
} // namespace

int main()
{
  if (!start_gl())
    return 1;
  set_log_filter_hook(&drop_line);

  char dir_pattern[] = "/tmp/vxpackbench.XXXXXX";
  std::string dir = mkdtemp(dir_pattern) ? dir_pattern : "/tmp";
  bench::Goals goals;
  for (int side : bench::sizes({64, 256, 512}))
  {
    BenchPacks bp;
    if (!write_packs(dir, side, bp))
      return 1;
    collect_records(bp);
    measure(side, bp, goals);
    drop_packs(bp);
  }
  rmdir(dir.c_str());
  goals.summary();
  ddsx::release_all_tex_packs();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
