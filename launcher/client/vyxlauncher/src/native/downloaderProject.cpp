/*
 * Holds the project's name, paths and cache folders behind valueMutex, and compares dotted
 * versions without touching that state. The getters return copies, so callers work on them after
 * the lock is released. The statistics prefix sits outside the class under its own lock, so
 * reading it needs no project object. Call setDownloadFolder before setProject, which builds the
 * description path from the folder set at that moment.
 */
#include <native/appLayer.h>
#include <native/downloaderProject.h>
#include <native/launcherState.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>

#include <ctype.h>
#include <mutex>

namespace
{
std::mutex prefix_lock;
std::string stat_bucket_prefix;
} // namespace

std::string get_stat_bucket_prefix()
{
  std::lock_guard<std::mutex> g(prefix_lock);
  return stat_bucket_prefix;
}

void set_stat_bucket_prefix(const std::string &prefix)
{
  std::lock_guard<std::mutex> g(prefix_lock);
  stat_bucket_prefix = prefix;
}

DownloaderProject::DownloaderProject() = default;
DownloaderProject::~DownloaderProject() = default;

bool DownloaderProject::isPlainProjectName(const std::string &name)
{
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

bool DownloaderProject::setProject(const char *name)
{
  const std::string n = name ? name : "";
  if (!isPlainProjectName(n))
  {
    logdbg("Refused project name \"%s\": not a plain name", n);
    return false;
  }
  KyMutexLock g(valueMutex);
  KyPath path = downloadFolder / n;
  // Only the path loses the name's own extension: "game.v2" gives "game.kyp", while projectName
  // and the statistics prefix keep "game.v2".
  path.replaceExtension(".kyp");
  projectName = n;
  kypPath = path;
  const DataBlock *config = get_config_blk();
  const char *circuit = config ? config->getStr("curCircuitSel", "production") : "production";
  // Takes prefix_lock while valueMutex is held; code holding prefix_lock must therefore never wait
  // for valueMutex.
  set_stat_bucket_prefix(n + "." + (circuit ? circuit : ""));
  return true;
}

void DownloaderProject::addCacheFolder(const char *folder)
{
  KyPath f(folder ? folder : "");
  if (!f.isAbsolute())
    f = get_launcher_base_folder() / f.str();
  // Resolved before the insert, so that two spellings of one folder, such as "a/../b" and "b",
  // become one entry.
  f.resolveDots();
  KyMutexLock g(valueMutex);
  cacheFolders.insert(f);
}

KyFile::PathSet DownloaderProject::getCacheFolders()
{
  KyMutexLock g(valueMutex);
  return cacheFolders;
}

std::vector<uint64_t> DownloaderProject::versionNumbers(const char *text)
{
  std::vector<uint64_t> out;
  if (!text)
    return out;
  const char *p = text;
  while (*p)
  {
    const char *end = p;
    while (*end && *end != '.')
      end++;
    // Skips to the part's first digit; digits after a later non-digit are ignored. "1.2rc3.x.4"
    // gives 1, 2, 4.
    const char *d = p;
    while (d < end && !isdigit((unsigned char)*d))
      d++;
    if (d < end)
    {
      uint64_t v = 0;
      for (; d < end && isdigit((unsigned char)*d); d++)
        v = v * 10 + uint64_t(*d - '0'); // wraps for absurd lengths, never overflows the type
      out.push_back(v);
    }
    p = *end ? end + 1 : end;
  }
  return out;
}

int DownloaderProject::compareVersions(const char *a, const char *b)
{
  const std::vector<uint64_t> x = versionNumbers(a), y = versionNumbers(b);
  // Numbers, not text, are compared: "1.10" is newer than "1.9".
  for (size_t i = 0; i < x.size() && i < y.size(); i++)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  if (x.size() == y.size())
    return 0;
  // All shared numbers are equal here, so length decides: "1.2" is older than "1.2.0".
  return x.size() < y.size() ? -1 : 1;
}

std::string DownloaderProject::getProjectName()
{
  KyMutexLock g(valueMutex);
  return projectName;
}

KyPath DownloaderProject::getKypPath()
{
  KyMutexLock g(valueMutex);
  return kypPath;
}

KyPath DownloaderProject::getDownloadFolder()
{
  KyMutexLock g(valueMutex);
  return downloadFolder;
}

void DownloaderProject::setDownloadFolder(const KyPath &folder)
{
  KyMutexLock g(valueMutex);
  downloadFolder = folder;
}
