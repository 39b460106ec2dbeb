#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

namespace
{
// Names only need to be hard to guess and must not disturb the process's rand() sequence.
std::mt19937_64 &randomSource()
{
  thread_local std::mt19937_64 gen{(uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
  return gen;
}

std::string randomLetters(size_t n)
{
  std::uniform_int_distribution<int> letter(0, 25);
  std::string out;
  for (size_t i = 0; i < n; i++)
    out += char('a' + letter(randomSource()));
  return out;
}

bool writeAll(int fd, const uint8_t *p, size_t len)
{
  while (len > 0)
  {
    const ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

// Temporaries are "<name>.<6 letters>.tmp" beside the target; a name too long for the suffix
// takes a hash of itself instead, so the sweep still knows whose temporary a file is.
constexpr size_t tempLetters = 6;
const std::string tempSuffix = ".tmp";

std::string tempPrefix(const std::string &name)
{
  if (name.size() + 1 + tempLetters + tempSuffix.size() <= NAME_MAX)
    return name;
  uint64_t h = 14695981039346656037ull;
  for (const char c : name)
    h = (h ^ uint8_t(c)) * 1099511628211ull;
  char buf[24];
  snprintf(buf, sizeof(buf), "~%016llx", (unsigned long long)h);
  return buf;
}

bool isTempOf(const char *entry, const std::string &prefix)
{
  const size_t len = strlen(entry);
  if (len != prefix.size() + 1 + tempLetters + tempSuffix.size() ||
      prefix.compare(0, prefix.size(), entry, prefix.size()) != 0 || entry[prefix.size()] != '.')
    return false;
  for (size_t i = 0; i < tempLetters; i++)
    if (entry[prefix.size() + 1 + i] < 'a' || entry[prefix.size() + 1 + i] > 'z')
      return false;
  return tempSuffix.compare(0, tempSuffix.size(), entry + len - tempSuffix.size()) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporaries of target that a killed save left: a live save holds its own locked.
void removeStaleTemps(const std::string &target)
{
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string prefix = tempPrefix(target.substr(folder.size()));
  DIR *d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d)
    return;
  while (dirent *e = readdir(d))
  {
    if (!isTempOf(e->d_name, prefix))
      continue;
    const std::string path = folder + e->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
      continue;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && sameFile(opened, named))
      unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}

// A new file beside the target that replaces it only once it is complete and on disk. It is
// locked while open, so the sweep of another save never takes it.
class AtomicFile
{
public:
  explicit AtomicFile(const std::string &target) : target(target)
  {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string prefix = tempPrefix(target.substr(folder.size()));
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++)
    {
      temp = folder + prefix + "." + randomLetters(tempLetters) + tempSuffix;
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0)
      {
        if (errno != EEXIST)
          break;
        continue;
      }
      // the sweep of another save may have taken the file between its creation and the lock
      struct stat made, named;
      if (flock(fd, LOCK_EX) != 0 || fstat(fd, &made) != 0 || lstat(temp.c_str(), &named) != 0 || !sameFile(made, named))
      {
        close(fd);
        fd = -1;
      }
    }
    if (fd < 0)
      return;
    created = true;
    // an existing file keeps its permissions, as it would when truncated in place
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      fchmod(fd, st.st_mode & 07777);
    removeStaleTemps(target);
  }
  ~AtomicFile()
  {
    if (fd >= 0)
      close(fd);
    if (created && !committed)
      unlink(temp.c_str());
  }
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  bool isOpen() const { return fd >= 0; }
  bool write(const void *data, size_t len) { return writeAll(fd, static_cast<const uint8_t *>(data), len); }
  bool commit()
  {
    // renamed while still open and locked, so no sweep can take it first
    committed = fsync(fd) == 0 && rename(temp.c_str(), target.c_str()) == 0;
    close(fd);
    fd = -1;
    return committed;
  }

private:
  std::string target;
  std::string temp;
  int fd = -1;
  bool created = false;
  bool committed = false;
};

bool saveBytes(const std::string &path, const void *data, size_t len)
{
  AtomicFile file(path);
  if (!file.isOpen())
  {
    KyLog::print("Couldn't save file %s, errno %d", path.c_str(), errno);
    return false;
  }
  if (!file.write(data, len) || !file.commit())
  {
    KyLog::print("Couldn't save file %s, errno %d", path.c_str(), errno);
    return false;
  }
  return true;
}

template <typename Buf>
bool readWhole(const std::string &path, Buf &out)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    KyLog::print("Couldn't get file %s stats, error %d", path.c_str(), errno);
    return false;
  }
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
  {
    KyLog::print("Couldn't open file %s for reading, error %d", path.c_str(), errno);
    return false;
  }
  const size_t size = size_t(st.st_size);
  out.resize(size);
  errno = 0;
  const size_t got = size ? fread(out.data(), 1, size, f) : 0;
  const int err = errno;
  fclose(f);
  if (got != size)
  {
    KyLog::print("%u bytes read from file %s, %u expected, error %d", unsigned(got), path.c_str(), unsigned(size), err);
    return false;
  }
  return true;
}

std::string childPath(const std::string &folder, const char *name)
{
  std::string out = folder;
  if (!out.empty() && out.back() != '/')
    out += '/';
  return out + name;
}

// Deep enough for any real tree; each level holds one open folder.
constexpr int maxRemoveDepth = 200;

// Removes what lies below an open folder without following a single symbolic link: entries are
// examined and removed relative to the folder's descriptor, and subfolders are opened with
// O_NOFOLLOW, so a link swapped in meanwhile cannot lead outside either.
bool removeBelow(int fd, const std::string &path, int depth)
{
  DIR *dir = fdopendir(fd);
  if (!dir)
  {
    close(fd);
    KyLog::print("Couldn't remove folder %s", path.c_str());
    return false;
  }
  std::vector<std::string> files, folders;
  while (dirent *e = readdir(dir))
  {
    // hidden entries are left alone, as a "*" search would not see them
    if (e->d_name[0] == '.')
      continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      folders.push_back(e->d_name);
    else
      files.push_back(e->d_name);
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());

  bool ok = true;
  for (const std::string &name : files)
  {
    const std::string child = childPath(path, name.c_str());
    if (unlinkat(fd, name.c_str(), 0) == 0)
      KyLog::print("File %s removed", child.c_str());
    else
    {
      KyLog::print("Couldn't delete file %s, error %d", child.c_str(), errno);
      KyLog::print("Couldn't remove file %s", child.c_str());
      ok = false;
    }
  }
  for (const std::string &name : folders)
  {
    const std::string child = childPath(path, name.c_str());
    const int sub = depth < maxRemoveDepth ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (sub < 0 || !removeBelow(sub, child, depth + 1) || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
    {
      KyLog::print("Couldn't remove folder %s", child.c_str());
      ok = false;
    }
    else
      KyLog::print("Folder %s removed", child.c_str());
  }
  closedir(dir);
  return ok;
}

// Whether a search descends into a folder: never twice into the same path, and never through
// a symbolic link whose text was met before (that ends link loops).
bool descendOnce(const KyPath &entry, KyFile::PathSet &visited)
{
  if (visited.count(entry))
  {
    KyLog::print("Folder %s was already visited during search", entry.c_str());
    return false;
  }
  visited.insert(entry);
  struct stat lst;
  if (lstat(entry.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
    return true;
  std::vector<char> text(4096);
  const ssize_t len = readlink(entry.c_str(), text.data(), text.size() - 1);
  if (len < 0)
    return true; // a text that cannot be read is ignored
  const KyPath target(std::string(text.data(), size_t(len)));
  if (visited.count(target))
  {
    KyLog::print("Symlink %s pointed to %s was already visited during search", entry.c_str(), target.c_str());
    return false;
  }
  visited.insert(target);
  return true;
}

bool folderReady(const std::string &target, bool create)
{
  const KyPath folder = KyPath(target).getFolder();
  if (folder.empty() || KyFile::isFolder(folder))
    return true;
  return create && KyFile::createFolder(folder);
}
} // namespace

namespace KyFile
{
bool readFile(const std::string &path, Bytes &out) { return readWhole(path, out); }
bool readFile(const std::string &path, std::string &out) { return readWhole(path, out); }

bool saveBuffer(const std::string &path, const Bytes &data) { return saveBytes(path, data.data(), data.size()); }
bool saveBuffer(const std::string &path, const void *data, size_t len) { return saveBytes(path, data, len); }
bool saveText(const std::string &path, const std::string &text) { return saveBytes(path, text.data(), text.size()); }

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
bool isWritable(const std::string &path) { return access(path.c_str(), W_OK) == 0; }

bool isFolder(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t getSize(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    KyLog::print("Couldn't get stat for file %s", path.c_str());
    return -1;
  }
  return int64_t(st.st_size);
}

int64_t getModifyTime(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
}

bool setModifyTime(const std::string &path, int64_t seconds)
{
  utimbuf times;
  times.actime = 0;
  times.modtime = time_t(seconds);
  return utime(path.c_str(), &times) == 0;
}

uint64_t getFreeSpace(const std::string &path)
{
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0)
    return 0;
  // f_bavail leaves out the blocks reserved for the superuser; it counts in f_frsize units
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

bool makeFolder(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

bool createFolder(const std::string &path)
{
  const KyPath p(path);
  if (p.empty())
    return false;
  for (const KyPath &prefix : p.getParentChain())
  {
    if (isFolder(prefix))
      continue;
    if (mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && isFolder(prefix)))
    {
      KyLog::print("Couldn't create folder %s", prefix.c_str());
      return false;
    }
  }
  return true;
}

bool removeEmptyFolder(const std::string &path) { return rmdir(path.c_str()) == 0; }

bool deleteFile(const std::string &path)
{
  if (unlink(path.c_str()) == 0)
    return true;
  KyLog::print("Couldn't delete file %s, error %d", path.c_str(), errno);
  return false;
}

bool removeFolderTree(const std::string &folder, bool keepRoot)
{
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
  {
    // a link is never followed, not even at the root
    KyLog::print("Couldn't remove folder %s", folder.c_str());
    return false;
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
  {
    KyLog::print("Couldn't remove folder %s", folder.c_str());
    return false;
  }
  bool ok = removeBelow(fd, folder, 0);
  if (!keepRoot && rmdir(folder.c_str()) != 0)
  {
    KyLog::print("Couldn't remove folder %s", folder.c_str());
    ok = false;
  }
  return ok;
}

bool moveFile(const std::string &source, const std::string &target, bool create)
{
  if (!folderReady(target, create))
    return false;
  // rename replaces an existing target in one step; deleting it first would lose it
  // whenever the rename then fails
  return rename(source.c_str(), target.c_str()) == 0;
}

bool copyFile(const std::string &source, const std::string &target, bool create)
{
  if (!exists(source) || KyPath(target).getFolder().empty() || !folderReady(target, create))
    return false;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  AtomicFile out(target);
  bool ok = out.isOpen();
  std::vector<uint8_t> buf(65536);
  while (ok)
  {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false; // a read error is a failed copy, not its end
    if (n <= 0)
      break;
    ok = out.write(buf.data(), size_t(n));
  }
  close(in);
  return ok && out.commit();
}

KyPath getTempFolder()
{
  const char *tmp = getenv("TMPDIR");
  return KyPath(tmp && *tmp ? tmp : "/var/tmp/");
}

KyPath getTempPath(const std::string &name) { return getTempFolder() / name; }

KyPath makeTempFileName()
{
  const KyPath folder = getTempFolder();
  for (;;)
  {
    KyPath candidate = folder / randomLetters(8);
    if (!exists(candidate))
      return candidate;
  }
}

KyPath getUniqueName(const std::string &base)
{
  std::uniform_int_distribution<int> number(0, INT_MAX);
  for (int i = 0; i < INT_MAX; i++)
  {
    KyPath candidate(KyStr::format("%s.%d", base.c_str(), number(randomSource())));
    if (!exists(candidate))
      return candidate;
  }
  KyLog::print("Couldn't find unique number for %s after %d tries", base.c_str(), INT_MAX);
  return KyPath();
}

KyPath getCurrentFolder()
{
  char buf[4096];
  if (!getcwd(buf, sizeof(buf)))
    return KyPath(".");
  return KyPath(buf);
}

bool setCurrentFolder(const std::string &path) { return chdir(path.c_str()) == 0; }

KyPath getModulePath()
{
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&getModulePath), &info) == 0 || !info.dli_fname)
    return KyPath();
  return KyPath(info.dli_fname);
}

KyPath getHomeFolder() { return KyPath(KyPath::homeFolder()); }

void search(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes, uint32_t includeType,
  uint32_t excludeType, bool recursive, PathSet *visited)
{
  PathSet ownVisited;
  if (!visited)
    visited = &ownVisited;

  // The descent keeps its folders on a list of its own rather than on the call stack, so a tree
  // as deep as paths allow (a downloaded package can make one) needs no more stack than a flat one.
  struct Level
  {
    glob_t matches{};
    size_t next = 0;
    // The folder entry being descended into; it is considered once its contents are in.
    bool holding = false;
    KyPath held;
    mode_t heldMode = 0;
    ~Level() { globfree(&matches); }
  };
  std::vector<std::unique_ptr<Level>> levels;
  auto open = [&](const KyPath &dir) {
    auto level = std::make_unique<Level>();
    KyPath pattern(dir);
    pattern /= mask;
    // a failure (no match included) adds nothing and logs nothing
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &level->matches) == 0)
      levels.push_back(std::move(level));
  };
  auto consider = [&](const KyPath &entry, mode_t mode) {
    if ((mode & excludeType) != 0 || (mode & includeType) == 0)
      return;
    for (const std::string &ex : excludes)
      if (entry.matchMask(ex))
        return;
    result.insert(entry);
  };

  open(folder);
  while (!levels.empty())
  {
    Level &level = *levels.back();
    if (level.holding)
    {
      level.holding = false;
      consider(level.held, level.heldMode);
      continue;
    }
    if (level.next == level.matches.gl_pathc)
    {
      levels.pop_back();
      continue;
    }
    const KyPath entry(level.matches.gl_pathv[level.next++]);
    struct stat st;
    if (stat(entry.c_str(), &st) != 0)
    {
      KyLog::print("Couldn't read FS stat for %s", entry.c_str());
      continue;
    }
    if (recursive && S_ISDIR(st.st_mode) && descendOnce(entry, *visited))
    {
      level.holding = true;
      level.held = entry;
      level.heldMode = st.st_mode;
      open(entry);
      continue;
    }
    consider(entry, st.st_mode);
  }
}

void findFiles(PathSet &result, const KyPath &folder, const std::string &mask, bool recursive)
{
  result.clear();
  search(result, folder, mask, MaskSet(), allTypes, folderType, recursive);
}

void findFolders(PathSet &result, const KyPath &folder, const std::string &mask, bool recursive)
{
  result.clear();
  search(result, folder, mask, MaskSet(), folderType, 0, recursive);
}

void findFilesExcept(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes, bool recursive)
{
  result.clear();
  search(result, folder, mask, excludes, allTypes, folderType, recursive);
}

void findFoldersExcept(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes,
  bool recursive)
{
  result.clear();
  search(result, folder, mask, excludes, folderType, 0, recursive);
}

bool isFolderEmpty(const KyPath &folder)
{
  PathSet found;
  search(found, folder, "*", MaskSet(), allTypes, 0, false);
  return found.empty();
}
} // namespace KyFile
