// Zip packs from outside, through the unpack step of the actions (the archive in the "packs"
// folder of an install folder of its own): an archive with an unsafe entry name, lying sizes,
// or cut or corrupt data fails the walk, which the download reports as error 6. Whatever the
// archive holds, files land only below the archive's folder (an old file moves to the
// project's ".obsolete"), no temporary stays, and every file written holds exactly the bytes
// and the CRC the archive's directory gives.
#include <kyFuzzSupport.h>

#include "internal/KydAction.h"
#include "internal/KydCrc32.h"
#include <packages/KydFiles.h>
#include "internal/KydProject.h"
#include "internal/KydZip.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;
using fuzzsupport::check;

namespace
{
// The run's own bounds, not the launcher's: a file stops growing at this size (the write
// fails, so the walk does), and archives whose directory claims more than the total are
// skipped, so one input never fills the disk.
constexpr uint64_t MAX_FILE = 16u << 20;
constexpr uint64_t MAX_TOTAL = 128u << 20;

class Callback final : public KydNullProjectCB
{};

// The bytes and CRC-32 of a file.
bool fileMatches(const std::string &path, uint64_t size, const KydZip::EntryInfo &info)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(256 * 1024);
  uint64_t got = 0;
  uint32_t crc = 0;
  while (in.read(buf.data(), long(buf.size())) || in.gcount() > 0)
  {
    crc = KydCrc32::update(crc, buf.data(), size_t(in.gcount()));
    got += uint64_t(in.gcount());
  }
  return got == size && (!info.hasCrc || crc == info.crc);
}

// Writes each entry as the download does, after checking where it goes.
class Unpack final : public KydProject::Action
{
public:
  Unpack(KydProject *p, const std::string &packs) : Action(p, "fuzz unpack"), packs(packs) {}
  void run() override { stop(); }
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override
  {
    const std::string t = target.str();
    check(t.size() > packs.size() + 1 && t.compare(0, packs.size() + 1, packs + "/") == 0 &&
            !fuzzsupport::may_not_become_a_path(t.substr(packs.size() + 1)),
      "an entry is written only below the archive's folder");
    check(!fuzzsupport::may_not_become_a_path(info.name), "no unsafe name reaches the writer");
    targets.insert(t);
    if (!KydFiles::unpackFile(entry, project->getFolder(), t, int64_t(info.size), info.mtime,
          kind == KydKypDescription::unpackExe))
      return false;
    check(fileMatches(t, info.size, info), "a written file holds the bytes the directory gives");
    return true;
  }

  const std::string packs;
  std::set<std::string> targets;
};

struct Place
{
  std::string root, game, packs, zip;
  Callback cb;
  KydProject *project = nullptr;

  Place()
  {
    root = fuzzsupport::scratch_folder();
    game = root + "/game";
    packs = game + "/packs";
    zip = packs + "/p.zip";
    fs::create_directories(packs);
    project = new KydProject(nullptr, "game", KyPath(game), &cb);
  }
  ~Place() { delete project; }
};

// Claimed sizes that fit the run's bounds (sizes that do not fit 63 bits are never written).
bool claimsFit(const std::string &zip)
{
  KydZip::Archive a;
  int error = 0;
  if (!a.open(zip, error))
    return true;
  uint64_t total = 0;
  for (int64_t i = 0; i < a.count(); i++)
  {
    KydZip::EntryInfo info;
    if (a.stat(uint64_t(i), info) && info.hasSize && info.size <= uint64_t(INT64_MAX))
      total += std::min(info.size, MAX_FILE);
    if (total > MAX_TOTAL)
      return false;
  }
  return true;
}

bool startsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Everything below the root: below the archive's folder only the archive, the targets and
// their folders; beside it only the project's ".obsolete"; no links anywhere.
void checkTree(const Place &p, const std::set<std::string> &targets)
{
  std::set<std::string> folders;
  for (const std::string &t : targets)
    for (size_t at = t.rfind('/'); at != std::string::npos && at > p.packs.size(); at = t.rfind('/', at - 1))
      folders.insert(t.substr(0, at));
  const std::string obsolete = p.game + "/.obsolete";
  for (auto it = fs::recursive_directory_iterator(p.root); it != fs::recursive_directory_iterator(); ++it)
  {
    const std::string path = it->path().string();
    check(!it->is_symlink(), "no link is made");
    if (path == p.game || path == p.packs || path == p.zip || path == obsolete || startsWith(path, obsolete + "/"))
      continue;
    check(startsWith(path, p.packs + "/"), "nothing lands outside the archive's folder");
    if (it->is_directory())
      check(folders.count(path) || targets.count(path), "no folder but those of the entries");
    else
      check(targets.count(path) == 1, "no file but the entries (no temporary stays)");
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = [] {
    fuzzsupport::init();
    // a file past the run's bound fails its write instead of ending the process
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{MAX_FILE, MAX_FILE};
    check(setrlimit(RLIMIT_FSIZE, &limit) == 0, "the file size bound is set");
    return true;
  }();
  (void)ready;
  static Place place;
  if (size > (1 << 20))
    return 0;
  std::error_code ec;
  fs::remove_all(place.game, ec);
  fs::create_directories(place.packs);
  std::ofstream(place.zip, std::ios::binary).write(reinterpret_cast<const char *>(data), long(size));
  if (!claimsFit(place.zip))
    return 0;

  Unpack action(place.project, place.packs);
  const int32_t kind = size & 1 ? KydKypDescription::unpackExe : KydKypDescription::unpackBin;
  // false is what the download reports as error 6; true only when every entry was written whole
  (void)action.unpack(place.zip, kind);
  checkTree(place, action.targets);
  return 0;
}
