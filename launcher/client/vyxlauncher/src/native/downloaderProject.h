#pragma once
// The one downloader project worker: the package project it keeps up to date, where its package
// description lies, its download and cache folders, and the dotted version comparison of the
// release choice. Its values are guarded by valueMutex (recursive); the worker's thread and its
// runs join this class.
#include <foundation/KyFileUtils.h>
#include <foundation/KyMutex.h>
#include <foundation/KyPath.h>

#include <string>
#include <vector>

class DataBlock;

class DownloaderProject
{
public:
  DownloaderProject();
  virtual ~DownloaderProject();
  DownloaderProject(const DownloaderProject &) = delete;
  DownloaderProject &operator=(const DownloaderProject &) = delete;

  // Names the package project: its description becomes <download folder>/<name>.kyp (a name's
  // own extension is replaced) and the statistics prefix <name>.<circuit selector of
  // config.blk, "curCircuitSel", default "production">. A name that is not a plain name (empty,
  // starting with ".", holding a slash or a backslash) would place the description elsewhere: it is
  // refused (false) and nothing changes.
  bool setProject(const char *name);
  static bool isPlainProjectName(const std::string &name);
  // A relative folder is taken below the launcher's base folder; "." and ".." are resolved; a
  // folder already there (compared without case) is not added twice.
  void addCacheFolder(const char *folder);
  KyFile::PathSet getCacheFolders();

  // -1, 0 or 1: a older than, equal to or newer than b. Each text is cut at "."; each part
  // gives the first run of decimal digits in it (parts without one give nothing); the lists
  // compare number by number, and a list that is a prefix of the other is the older.
  static int compareVersions(const char *a, const char *b);
  static std::vector<uint64_t> versionNumbers(const char *text);

  std::string getProjectName();
  KyPath getKypPath();
  KyPath getDownloadFolder();
  void setDownloadFolder(const KyPath &folder);

protected:
  KyMutex valueMutex;
  std::string projectName;
  KyPath kypPath;
  KyPath downloadFolder;
  KyFile::PathSet cacheFolders;
};

// The prefix of every download statistic: "<project>.<circuit>"; empty until a project is set.
std::string get_stat_bucket_prefix();
void set_stat_bucket_prefix(const std::string &prefix);
