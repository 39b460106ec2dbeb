// The resource patcher on generated game folders of 64 MB, 256 MB and 1 GB, against cp of as
// many bytes as the patch copies, in the same run. Two versions A and B of the folder differ in
// a tenth of their resources and textures (grown, so not reused), a twentieth moved between
// packs and a few new ones; the game folder is patched A to B and back, so every round
// rebuilds every pack. The patcher syncs each pack before it renames it over the old one, so
// cp is shown alone and followed by sync of the copy (cp alone never waits for the disk: its
// copy is removed again before the kernel writes it out). Packs are written by texPackMaker.
#include <worker/gameResPatcher.h>

#include <benchCompare.h>

#include <ioSys/vx_dataBlock.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
int run(const std::vector<std::string> &args)
{
  pid_t pid = fork();
  if (pid == 0)
  {
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Layout
{
  int grpPacks, dxpPacks, itemsPerPack;
  uint32_t itemSize;
};

// Version v (0 = A, 1 = B) of a game folder: the packs and the list, then its header cache.
bool write_version(const std::string &root, const Layout &l, int v)
{
  fs::create_directories(root + "/res");
  std::string list = "ddsxTexPacks{\n";
  for (int p = 0; p < l.dxpPacks; p++)
    list += "  pack:t=\"t" + std::to_string(p) + ".dxp.bin\"\n";
  list += "}\ngameResPacks{\n";
  for (int p = 0; p < l.grpPacks; p++)
    list += "  pack:t=\"r" + std::to_string(p) + ".grp\"\n";
  list += "}\n";
  std::ofstream(root + "/res/resPacks.blk") << list;
  for (int p = 0; p < l.grpPacks + l.dxpPacks; p++)
  {
    const bool tex = p >= l.grpPacks;
    const int pi = tex ? p - l.grpPacks : p;
    std::vector<std::string> args = {TEX_PACK_MAKER, tex ? "dxp" : "grp",
      root + "/res/" + (tex ? "t" : "r") + std::to_string(pi) + (tex ? ".dxp.bin" : ".grp")};
    for (int i = 0; i < l.itemsPerPack; i++)
    {
      // in B a tenth grow, a twentieth come from the next pack, every pack gets a new one
      int owner = p, id = i;
      uint32_t size = l.itemSize + uint32_t(i % 7) * 4096;
      if (v == 1 && i % 10 == 3)
        size += 16;
      if (v == 1 && i % 20 == 7)
        owner = (p + 1) % (tex ? l.dxpPacks : l.grpPacks) + (tex ? l.grpPacks : 0);
      const std::string name = (tex ? "tex" : "res") + std::to_string(owner) + "_" + std::to_string(id);
      const uint32_t seed = uint32_t(owner * 100000 + id);
      args.push_back(tex ? name + "*=@ddsx:DXT5:1024x1024:1:" + std::to_string(size) + ":" + std::to_string(seed)
                         : name + "=@gen:" + std::to_string(size) + ":" + std::to_string(seed));
    }
    if (v == 1)
      args.push_back(
        tex ? "new" + std::to_string(p) + "*=@ddsx:DXT5:64x64:1:4096:7" : "new" + std::to_string(p) + "=@gen:4096:7");
    if (run(args) != 0)
      return false;
  }
  return run({TEX_PACK_MAKER, "cache", root, "res", root + "/res/grp_hdr.vromfs.bin"}) == 0;
}

std::vector<uint8_t> read_all(const std::string &p)
{
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int64_t folder_bytes(const std::string &root)
{
  int64_t n = 0;
  for (auto &e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      n += int64_t(e.file_size());
  return n;
}

class Quiet final : public IGameResPatchProgressBar
{
public:
  void setStage(int) override {}
  void setProgress(int) override {}
  bool isCancelled() override { return false; }
  bool shouldSkipPack(const char *) override { return false; }
};
} // namespace

int main()
{
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  const char *base = getenv("VX_BENCH_DIR");
  const std::string work = std::string(base ? base : "/tmp") + "/vyxl_patch_bench." + std::to_string(getpid());
  bench::Goals goals;
  const Layout layouts[] = {{6, 4, 16, 350 * 1024}, {6, 4, 64, 350 * 1024}, {6, 4, 290, 350 * 1024}};
  for (const Layout &l : bench::sizes({layouts[0], layouts[1], layouts[2]}))
  {
    fs::remove_all(work);
    const std::string a = work + "/a", b = work + "/b", game = work + "/game";
    if (!write_version(a, l, 0) || !write_version(b, l, 1))
    {
      fprintf(stderr, "cannot write the game folders\n");
      return 1;
    }
    const std::vector<uint8_t> cacheA = read_all(a + "/res/grp_hdr.vromfs.bin"),
                               cacheB = read_all(b + "/res/grp_hdr.vromfs.bin");
    const int64_t bytesB = folder_bytes(b);
    fs::copy(a, game, fs::copy_options::recursive);
    Quiet q;
    // one patch in each direction, so every timed patch finds the other version
    auto patch = [&](const std::vector<uint8_t> &cache) {
      return patch_update_game_resources(game.c_str(), cache.data(), uint32_t(cache.size()), "res", &q, false,
        GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME);
    };
    int reuse = patch(cacheB);
    patch(cacheA);
    // the bytes a patch copies: the reused share of the new version's packs
    const int64_t copied = bytesB * reuse / 100;
    const std::string src = work + "/copied.bin", dst = work + "/copied.copy";
    {
      std::vector<char> chunk(1 << 20, 'x');
      std::ofstream f(src, std::ios::binary);
      for (int64_t left = copied; left > 0; left -= int64_t(chunk.size()))
        f.write(chunk.data(), std::streamsize(std::min<int64_t>(left, int64_t(chunk.size()))));
    }
    printf("== game folder of %.0f MB, %d packs, %d%% of B reusable from A (%.0f MB copied per patch) ==\n",
      double(bytesB) / 1048576, l.grpPacks + l.dxpPacks, reuse, double(copied) / 1048576);
    bool toB = true;
    const int rounds = bench::rounds(4);
    // The patch (to B and back to A in turn) against copying its bytes with cp, synced or not.
    auto against_cp = [&](const char *goal, const char *reference, bool sync, int warmup) {
      bench::Pair pair = bench::compare(
        rounds, bench::Order::ALTERNATE,
        [&] {
          patch(toB ? cacheB : cacheA);
          toB = !toB;
        },
        [&] {
          fs::remove(dst);
          run({"cp", src, dst});
          if (sync)
            run({"sync", dst});
        },
        warmup);
      goals.ratio(goal, "patch", reference, pair, 0);
      bench::Goals::spread("patch", reference, pair);
    };
    against_cp("patch vs cp of the copied bytes", "cp", false, 1);
    against_cp("patch vs cp + sync of the copied bytes", "cp+sync", true, 0);
  }
  fs::remove_all(work);
  goals.summary();
  return 0;
}
