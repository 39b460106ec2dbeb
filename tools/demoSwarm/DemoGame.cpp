#include "DemoGame.h"
#include "DemoSwarm.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace demo
{
namespace
{
struct Random
{
  uint64_t state;
  explicit Random(uint32_t seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
  uint64_t next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

bool writeFile(const std::string &path, int64_t size, Random &r, int64_t time, std::string &error)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (int64_t left = size; left > 0;)
  {
    chunk.clear();
    for (int i = 0; i < 8192 && left > 0; i++)
    {
      const uint64_t v = r.next();
      const size_t n = size_t(std::min<int64_t>(left, 8));
      chunk.append(reinterpret_cast<const char *>(&v), n);
      left -= int64_t(n);
    }
    out.write(chunk.data(), std::streamsize(chunk.size()));
  }
  out.close();
  if (!out)
  {
    error = "cannot write " + path;
    return false;
  }
  utimbuf t{time_t(time), time_t(time)};
  utime(path.c_str(), &t);
  return true;
}

const char *const packEntries[] = {"ui/menu.txt", "ui/fonts/main.fnt", "ui/images/logo.bin"};
} // namespace

std::vector<std::string> demoPackEntries() { return {std::begin(packEntries), std::end(packEntries)}; }

bool makeDemoGame(const std::string &folder, const GameOptions &o, std::vector<GameFile> &files, std::string &error)
{
  files.clear();
  Random r(o.seed);
  static const char *const folders[] = {"data", "data/levels", "sounds", "textures/hd", "scripts"};
  const int64_t average = o.files > 0 ? std::max<int64_t>(o.totalBytes / o.files, 1) : 1;
  for (int i = 0; i < o.files; i++)
  {
    // sizes between a tenth and nearly twice the average, and some small ones
    int64_t size = average / 10 + int64_t(r.next() % uint64_t(average * 19 / 10 + 1));
    if (i % 17 == 0)
      size = 1 + int64_t(r.next() % 300);
    GameFile f;
    f.path = std::string(folders[i % 5]) + "/file" + std::to_string(i) + ".bin";
    f.size = size;
    if (!writeFile(folder + "/" + f.path, size, r, o.firstTime + i, error))
      return false;
    files.push_back(f);
  }
  if (!o.zipPack)
    return true;
  // The pack's entries are made in a folder of their own and zipped by Info-ZIP's zip. The zip
  // must be the same bytes on every start (a description of it is kept by installs): each entry
  // and folder has a fixed time, the entries are named in a fixed order, the local times are
  // UTC and no extra fields are stored.
  const std::string parts = folder + "/.pack-parts";
  for (size_t i = 0; i < std::size(packEntries); i++)
    if (!writeFile(parts + "/" + packEntries[i], 2000 + int64_t(i) * 5000, r, o.firstTime - 1000 + int64_t(i), error))
      return false;
  static const char *const packFolders[] = {"ui/", "ui/fonts/", "ui/images/"};
  std::string names;
  for (const char *f : packFolders)
  {
    const utimbuf t{time_t(o.firstTime - 2000), time_t(o.firstTime - 2000)};
    utime((parts + "/" + f).c_str(), &t);
    names += std::string(" '") + f + "'";
  }
  for (const char *e : packEntries)
    names += std::string(" '") + e + "'";
  std::filesystem::create_directories(folder + "/packs");
  const std::string zip = folder + "/packs/ui.zip";
  std::filesystem::remove(zip);
  Process p;
  std::vector<std::string> argv = {"sh", "-c", "cd '" + parts + "' && TZ=UTC zip -q -X '" + zip + "'" + names};
  if (!p.start(argv, folder + "/.pack-zip.log", error) || p.waitExit(30000) != 0)
  {
    error = "zip failed for " + zip;
    return false;
  }
  std::filesystem::remove_all(parts);
  std::filesystem::remove(folder + "/.pack-zip.log");
  utimbuf t{time_t(o.firstTime - 1), time_t(o.firstTime - 1)};
  utime(zip.c_str(), &t);
  struct stat st;
  if (stat(zip.c_str(), &st) != 0)
  {
    error = "no pack made";
    return false;
  }
  files.push_back({"packs/ui.zip", int64_t(st.st_size)});
  return true;
}
} // namespace demo
