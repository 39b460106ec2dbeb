#pragma once
// Two versions of one game for the update and seed tests: files with chosen times, the old
// version installed as its own download would have left it, the new description beside it.

#include "KydSwarmKit.h"

namespace kydtest
{
struct TimedFile
{
  std::string content;
  int64_t mtime;
};

// Like makePackage, with each file's time set before the description is made.
inline Package makeTimedPackage(const std::string &dir, const std::string &name, const std::string &version,
  const std::map<std::string, TimedFile> &files, const std::string &kypArgs = "--piece-length 16384")
{
  Package p;
  p.project = "kalvorn";
  p.version = version;
  p.name = name;
  p.source = dir + "/" + name;
  for (const auto &kv : files)
  {
    const std::string path = p.source + "/" + kv.first;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << kv.second.content;
    setTime(path, kv.second.mtime);
    p.files[kv.first] = kv.second.content;
  }
  p.kyp = dir + "/" + name + ".kyp";
  makeKyp(p.source, p.project, p.version, p.kyp, kypArgs);
  p.infoHash = demo::infoHashHex(p.kyp);
  return p;
}

// The package's files copied into folder with their times, and its description as name.kyp.
inline void installCopy(const Package &p, const std::string &folder, const std::string &name)
{
  prepareInstall(folder, p, name);
  for (const auto &kv : p.files)
  {
    const std::string target = folder + "/" + kv.first;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(p.source + "/" + kv.first, target, std::filesystem::copy_options::overwrite_existing);
    setTime(target, fileTime(p.source + "/" + kv.first));
  }
}

// The file names the HTTP seed was asked for since request from.
inline std::set<std::string> requestedFiles(const demo::HttpSeed &seed, const Package &p, size_t from = 0)
{
  std::set<std::string> out;
  const std::string head = "GET /" + p.project + "/" + p.version + "/" + p.name + "/";
  const std::vector<std::string> log = seed.accessLog();
  for (size_t i = from; i < log.size(); i++)
    if (log[i].rfind(head, 0) == 0)
      out.insert(log[i].substr(head.size(), log[i].find(' ', head.size()) - head.size()));
  return out;
}
} // namespace kydtest
