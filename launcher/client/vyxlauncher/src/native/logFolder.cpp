/*
 * Names, starts and ages out the launcher's log files, and registers a certificate bundle for the
 * update hosts. init_log_folder picks the folder, starts the log on a name from
 * make_log_file_name, publishes the path and then purges; the purge removes just the names
 * is_launcher_log_file_name accepts. The name format and that shape test must change together, or
 * old logs stop being recognised. The published path is shared between threads under path_lock,
 * which is not held while folders or files are worked on.
 */
#include <native/launcherAddresses.h>
#include <native/launcherState.h>
#include <native/logFolder.h>

#include <debug/vx_log.h>
#include <foundation/KyConfig.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_commandLine.h>

#include <filesystem>
#include <mutex>
#include <vector>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

namespace
{
std::mutex path_lock;
// Empty until the log files have been started, and again after a call that couldn't make its
// folder.
std::string log_path;

// Matches name against a pattern where '#' stands for one decimal digit, '%' for one
// lower-case hexadecimal digit, '+' for one or more digits, and every other character for itself.
bool match_shape(const char *name, const char *shape)
{
  for (; *shape; shape++)
  {
    const char c = *name;
    if (*shape == '#' || *shape == '%')
    {
      const bool ok = (c >= '0' && c <= '9') || (*shape == '%' && c >= 'a' && c <= 'f');
      if (!ok)
        return false;
      name++;
    }
    else if (*shape == '+')
    {
      if (c < '0' || c > '9')
        return false;
      // Takes the whole run of digits, so a shape can't ask for another digit right after '+'.
      while (*name >= '0' && *name <= '9')
        name++;
    }
    else if (c == *shape)
      name++;
    else
      return false;
  }
  // The name must end where the shape ends: "12.txt" doesn't match a shape of "+" alone.
  return *name == 0;
}

bool ends_with(const std::string &s, const std::string &tail)
{
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

std::string make_log_file_name(int year, int month, int day, int hour, int minute, int second, int pid,
  const char *extension)
{
  // For 2024, 3, 7, 9, 5, 2, pid 4321 and "txt" the name is "2024_03_07_09_05_02_4321.txt". A long
  // extension is cut so that the name keeps to 127 characters.
  char name[128];
  snprintf(name, sizeof(name), "%04d_%02d_%02d_%02d_%02d_%02d_%d.%s", year, month, day, hour, minute, second, pid,
    extension ? extension : "");
  return name;
}

bool is_launcher_log_file_name(const std::string &name, const char *extension)
{
  // Crash dumps match whatever the extension is; an upper-case hexadecimal digit makes the name a
  // stranger's.
  if (match_shape(name.c_str(), "%%%%%%%%-%%%%-%%%%-%%%%-%%%%%%%%%%%%.dmp"))
    return true;
  // "2024_03_07_09_05_02_4321.txt.fatal" loses its 6-character tail here, then ".txt" below, and
  // the rest is held against the date shape. With a null or empty extension, "clog" is the one
  // ending left.
  std::string stem = ends_with(name, ".fatal") ? name.substr(0, name.size() - 6) : name;
  for (const std::string &ext : {std::string(extension ? extension : ""), std::string("clog")})
    if (!ext.empty() && ends_with(stem, "." + ext) &&
        match_shape(stem.substr(0, stem.size() - ext.size() - 1).c_str(), "####_##_##_##_##_##_+"))
      return true;
  return false;
}

void purge_old_log_files(const std::string &folder, const char *extension, int64_t now)
{
  // Listed with the file system's own walk, so characters of the folder's name are never read
  // as a pattern.
  std::vector<KyPath> files;
  // With an error code instead of exceptions, a folder that can't be opened gives an empty list.
  // The names are collected first, so nothing is removed while the walk is under way.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      files.emplace_back(it->path().string());
  for (const KyPath &f : files)
  {
    // Only the launcher's own files: whatever else a user keeps in the folder stays.
    if (!is_launcher_log_file_name(f.getFileName().str(), extension))
      continue;
    struct stat st;
    if (stat(f.c_str(), &st) != 0)
    {
      logdbg("Couldn't get stat for file %s", f.str());
      continue;
    }
    // An age of 2592000 seconds, exactly 30 days, still stays; 2592001 goes. The status time also
    // moves on a rename or a change of mode, which makes a file young again.
    if (now - int64_t(st.st_ctime) < LOG_MAX_AGE_SECONDS)
      continue;
    if (remove(f.c_str()) == 0)
      logdbg("File %s is older than %d days and has been removed", f.str(), LOG_KEEP_DAYS);
    else
      logdbg("Couldn't remove old file %s", f.str());
  }
}

std::string init_log_folder(const char *folder_name, const char *extension, const KyConfig &command_line)
{
  {
    std::lock_guard<std::mutex> g(path_lock);
    // Cleared before anything can fail, so a failed call leaves no path of an earlier log behind.
    log_path.clear();
  }
  KyPath folder = KyFile::getHomeFolder() / (folder_name ? folder_name : "");
  const std::string &dir = command_line.getString("log_dir");
  // "log_dir" replaces the home folder and folder_name altogether; a relative value starts at the
  // current folder.
  if (!dir.empty())
    folder = KyPath::resolve(KyFile::getCurrentFolder(), dir);
  if (!KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    KyLog::print("Couldn't create folder %s", folder.c_str());
    return std::string();
  }
  LocalTime lt{};
  get_local_time(&lt);
  KyPath path =
    folder / make_log_file_name(lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, get_process_id(), extension);
  logdbg("Log path %s", path.str());
  start_log_files(path.c_str(), true, false, 0, false);
  {
    std::lock_guard<std::mutex> g(path_lock);
    log_path = path.str();
  }
  // The log just started has a name of the launcher's shape too; its fresh status time is what
  // keeps it.
  purge_old_log_files(folder.str(), extension, int64_t(time(nullptr)));
  return path.str();
}

std::string init_log_folder(const char *folder_name, const char *extension)
{
  KyConfig config;
  read_launcher_config(get_command_line_argc(), get_command_line_argv(), config);
  return init_log_folder(folder_name, extension, config);
}

std::string get_launcher_log_path()
{
  std::lock_guard<std::mutex> g(path_lock);
  return log_path;
}

const char *const *get_distribution_hosts(int &count)
{
  count = DISTRIBUTION_HOST_COUNT;
  return DISTRIBUTION_HOSTS;
}

bool get_ca_bundle_path(const char *const *hosts, int count, const char *bundle_path)
{
  // Fixed as an absolute path now: the requests that read it may run after a change of folder.
  KyPath path = KyPath::resolve(KyFile::getCurrentFolder(), bundle_path ? bundle_path : CA_BUNDLE_RELATIVE);
  path.resolveDots();
  if (!KyFile::exists(path))
  {
    logdbg("CA file %s doesn't exist", path.str());
    return false;
  }
  // The built-in table brings its own count, so the caller's count is overwritten when hosts is
  // null.
  if (!hosts)
    hosts = get_distribution_hosts(count);
  for (int i = 0; i < count; i++)
    if (hosts[i] && *hosts[i])
      KyHttp::Manager::instance().setCaFile(hosts[i], path.str());
  return true;
}
