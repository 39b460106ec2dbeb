#pragma once
// Set-up shared by the download library's fuzz targets: the log goes nowhere (its masking still
// runs), a failed check ends the run as a crash the fuzzer reports, and targets that read files
// get a folder of their own.
#include <foundation/KyLog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport
{
inline bool init()
{
  KyLog::setPrimaryCallback(nullptr);
  KyLog::setCallback(nullptr);
  return true;
}

inline void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
  }
}

// Checked without the library's own helper: an outside name that is empty, absolute,
// home-relative, holds a zero byte or a ".." component (either slash) may never become a path.
inline bool may_not_become_a_path(const std::string &name)
{
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name[0] == '~' || name.find('\0') != std::string::npos)
    return true;
  for (size_t start = 0;;)
  {
    const size_t end = name.find_first_of("/\\", start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
      return true;
    if (end == std::string::npos)
      return false;
    start = end + 1;
  }
}

// A new folder in memory where there is such a file system (many small writes per second
// would otherwise go to the disk), removed with all it holds when the run ends.
inline const std::string &scratch_folder()
{
  static const std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
    std::string pattern = std::string(base) + "/fuzz.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    return pattern;
  }();
  static const bool removed = (atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }),
    true);
  (void)removed;
  return path;
}
} // namespace fuzzsupport
