/*
 * Gives the package code its file helpers: names of the files kept beside a .kyp, the saved update
 * list, the obsolete folder, SHA-1 checks, writing through a Handle and folder listings.
 * saveUpdateList() writes the bencoded list that loadUpdateList() parses and removeUpdateList()
 * deletes. moveToObsolete() puts files aside under unused names, and clearObsoleteFolder() later
 * lists and unlinks them; both refuse a folder that is a link. Failures come back as false, null
 * or an empty path, so callers have to look at the result.
 */
#include <packages/KydFiles.h>

#include <foundation/KyBencode.h>
#include <foundation/KyDigest.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char *const obsoleteFolderName = ".obsolete";

std::string joinName(const std::string &folder, const char *name)
{
  std::string out = folder;
  if (!out.empty() && out.back() != '/')
    out += '/';
  return out + name;
}

struct DirCloser
{
  void operator()(DIR *d) const { closedir(d); }
};

// One level of a listing: the folder is opened by name (no pattern expansion) and links are
// never descended into, so a listing stays inside the folder it was asked for.
void listLevel(KydFiles::PathSet &result, const std::string &folder, const std::string &mask, bool recursive,
  bool wantFolders, int depth)
{
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir)
    return;
  const int fd = dirfd(dir.get());
  std::vector<std::string> subfolders;
  while (dirent *e = readdir(dir.get()))
  {
    // Skips "." and "..", which would make the recursion loop, and every other hidden name. The
    // obsolete folder is therefore missing from a listing of its project, yet can be listed when
    // it is the folder asked for.
    if (e->d_name[0] == '.')
      continue;
    struct stat st;
    // The entry is looked up relative to the open folder and a link is not followed. A link to a
    // folder therefore counts as a file: it can be listed as one but is never entered.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder && recursive)
      subfolders.push_back(e->d_name);
    // The mask decides only what is listed. Subfolders are walked whether or not their names match
    // it.
    if (isFolder == wantFolders && fnmatch(mask.c_str(), e->d_name, FNM_NOESCAPE | FNM_PERIOD) == 0)
      result.insert(KyPath(joinName(folder, e->d_name)));
  }
  dir.reset();
  // each level holds one open folder at most, so deep trees cost no descriptors
  constexpr int maxDepth = 256;
  if (depth >= maxDepth)
    return;
  for (const std::string &sub : subfolders)
    listLevel(result, joinName(folder, sub.c_str()), mask, recursive, wantFolders, depth + 1);
}

// The obsolete folder itself: a link in its place would lead the clean-up elsewhere.
bool obsoleteFolderIsLink(const std::string &folder)
{
  // A folder that doesn't exist is no link, so the callers go on and handle its absence
  // themselves.
  struct stat st;
  if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    KyLog::print("Obsolete folder %s is a link, refused", folder.c_str());
    return true;
  }
  return false;
}

bool endsWithNoCase(const std::string &text, const char *suffix)
{
  const size_t n = strlen(suffix);
  return text.size() >= n && KyStr::equalNoCase(text.substr(text.size() - n), suffix);
}
} // namespace

namespace KydFiles
{
KyPath getResumeFileName(const std::string &kypPath) { return KyPath(kypPath + ".resume"); }

KyPath getUpdateFileName(const std::string &kypPath) { return KyPath(kypPath + ".update"); }

// The extension is matched in any case and replaced: "game.kyp" and "game.KYP" both give
// "game_old.kyp". A name without it just gets the ending, so "game" gives the same.
KyPath getOldFileName(const std::string &kypPath)
{
  const KyPath path(kypPath);
  const std::string &text = path.str();
  if (endsWithNoCase(text, ".kyp"))
    return KyPath(text.substr(0, text.size() - 4) + "_old.kyp");
  return KyPath(text + "_old.kyp");
}

KyPath getVersionFileName(const std::string &packFolder, const std::string &packName)
{
  // The name becomes part of a path, so one that isn't accepted gives an empty path, which the
  // caller must check for.
  if (!isSafePackName(packName))
    return KyPath();
  return KyPath(packFolder) / (packName + ".ver");
}

bool isSafePackName(const std::string &name) { return KyPath::isSafeName(name); }

std::string fileNamePart(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fileStem(const std::string &path)
{
  std::string name = fileNamePart(path);
  const size_t dot = name.rfind('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar". A dot at the very start is no
  // extension: ".profile" stays whole.
  if (dot != std::string::npos && dot != 0)
    name.resize(dot);
  return name;
}

bool saveUpdateList(const std::string &kypPath, const KydStrings &names)
{
  const KyPath file = getUpdateFileName(kypPath);
  // An empty list is stored as no file at all, and it is a success if there was none to begin
  // with.
  if (names.empty())
    return !KyFile::exists(file) || removeUpdateList(kypPath);
  // A bencoded list: each name follows its length in bytes, so names need no escaping. The single
  // name "a.txt" gives "l5:a.txte".
  std::string text = "l";
  for (const std::string &n : names.all())
    text += KyStr::format("%zd:", ssize_t(n.size())) + n;
  text += "e";
  return KyFile::saveText(file, text);
}

// Null means that there is no saved list or that it couldn't be parsed. Otherwise the caller owns
// the list and has to release it.
KydStrings *loadUpdateList(const std::string &kypPath)
{
  const KyPath file = getUpdateFileName(kypPath);
  if (!KyFile::exists(file))
    return nullptr;
  KyBencode parser;
  if (!parser.parseFile(file))
    return nullptr;
  KydStrings *list = new KydStrings;
  for (const KyParserVal &v : parser.result.getArray())
    list->add(v.toString());
  return list;
}

bool removeUpdateList(const std::string &kypPath)
{
  const KyPath file = getUpdateFileName(kypPath);
  if (!KyFile::exists(file))
    return true;
  if (KyFile::deleteFile(file))
    return true;
  KyLog::print("Couldn't remove file %s", file.c_str());
  return false;
}

bool moveToObsolete(const std::string &file, const std::string &projectFolder, KyPath *newPath)
{
  const KyPath folder = KyPath(projectFolder) / obsoleteFolderName;
  if (obsoleteFolderIsLink(folder))
    return false;
  if (!KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    KyLog::print("Couldn't create folder %s", folder.c_str());
    return false;
  }
  const std::string name = fileNamePart(file);
  KyPath target;
  // Draws numbers until the name is free, so files of the same name from different folders can lie
  // side by side, such as "data.bin.17" and "data.bin.42".
  do
    target = folder / KyStr::format("%s.%d", name.c_str(), rand());
  while (KyFile::exists(target));
  if (!KyFile::moveFile(file, target, true))
  {
    KyLog::print("Couldn't rename %s to %s", file.c_str(), target.c_str());
    return false;
  }
  KyLog::print("%s renamed to %s", file.c_str(), target.c_str());
  // Set only after the move succeeded; on failure the caller's path keeps its value.
  if (newPath)
    *newPath = target;
  return true;
}

bool clearObsoleteFolder(const std::string &projectFolder, const KyEvent *cancel)
{
  const KyPath folder = KyPath(projectFolder) / obsoleteFolderName;
  if (obsoleteFolderIsLink(folder))
    return false;
  PathSet files;
  // A missing folder gives an empty list, and so the result is true. Only files are listed, so
  // emptied subfolders stay.
  listFiles(files, folder, "*", true);
  if (cancel && cancel->isSet())
    return false;
  bool ok = true;
  for (const KyPath &f : files)
  {
    // unlink removes a link itself and not what it points to. One failure doesn't stop the rest,
    // it only turns the result false.
    if (unlink(f.c_str()) == 0)
      KyLog::print("Obsolete %s removed", f.c_str());
    else
    {
      KyLog::print("Couldn't remove obsolete %s", f.c_str());
      ok = false;
    }
    // A cancelled run answers false even if files were already removed; a later call goes on with
    // those left.
    if (cancel && cancel->isSet())
      return false;
  }
  return ok;
}

bool sameFileTime(int64_t expected, int64_t found, bool coarse)
{
  // With coarse times an odd expected second matches only its even neighbours: 101 accepts 100 and
  // 102. An even one has to match exactly.
  if (coarse && (expected & 1) != 0)
    return found == expected - 1 || found == expected + 1;
  return expected == found;
}

bool hasCoarseFileTimes(const std::string &) { return false; }

std::string toHex(const void *data, size_t len) { return KyStr::toHex(data, len); }

std::string sha1Hex(const void *data, size_t len) { return KyDigest::sha1Hex(data, len); }

Sha1 sha1(const void *data, size_t len)
{
  Sha1 out{};
  KyDigest::sha1(data, len, out.data());
  return out;
}

// Hashes the data as if zeros filled it up to total: 10 bytes with a total of 16 get 6 zeros. Data
// as long as total or longer is hashed unchanged. The zeros are kept for the next call and only
// grow, so one ZeroBuffer must not be used by two threads at once.
Sha1 ZeroBuffer::sha1ZeroPadded(const void *data, size_t len, size_t total)
{
  Sha1 out{};
  const size_t pad = total > len ? total - len : 0;
  if (zeros.size() < pad)
    zeros.resize(pad, 0);
  KyDigest d(KyDigest::Algo::Sha1);
  d.update(data, len);
  d.update(zeros.data(), pad);
  d.finish(out.data());
  return out;
}

void ZeroBuffer::release()
{
  zeros.clear();
  // clear() alone would keep the memory allocated.
  zeros.shrink_to_fit();
}

// Closes whatever the handle held before, then creates the parent folder if needed, also when
// opening for reading.
bool Handle::open(const std::string &path, bool forWriting, int64_t offset)
{
  close();
  const KyPath folder = KyPath(path).getFolder();
  if (!folder.empty() && !KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    KyLog::print("Couldn't create folder %s", folder.c_str());
    return false;
  }
  // "r+b" comes first because it keeps the existing content, which "wb" would cut to nothing. It
  // can't create a file, hence the second try.
  file = fopen(path.c_str(), forWriting ? "r+b" : "rb");
  if (!file && forWriting)
    file = fopen(path.c_str(), "wb");
  if (!file)
  {
    KyLog::print("Couldn't save file %s, errno %d", path.c_str(), errno);
    return false;
  }
  if (offset != 0 && fseeko(file, off_t(offset), SEEK_SET) != 0)
  {
    KyLog::print("Couldn't set file %s position %lld, error %d", path.c_str(), (long long)offset, errno);
    close();
    return false;
  }
  return true;
}

bool Handle::seek(int64_t offset) { return file && fseeko(file, off_t(offset), SEEK_SET) == 0; }

bool Handle::truncate(int64_t size)
{
  if (!file || size < 0)
    return false;
  // Bytes still in the stream's buffer have to go out first: written after the cut, they could
  // make the file longer again.
  fflush(file);
  return ftruncate(fileno(file), off_t(size)) == 0;
}

bool Handle::write(const std::vector<uint8_t> &bytes) { return write(bytes.data(), bytes.size()); }

bool Handle::write(const void *data, size_t len) { return file && fwrite(data, 1, len, file) == len; }

void Handle::close()
{
  if (file)
    fclose(file);
  file = nullptr;
}

// A longer file loses its end and a shorter one grows with zeros. One that already has the size is
// not opened at all.
bool truncateFile(const std::string &path, int64_t size)
{
  int64_t found = 0, mtime = 0;
  // a missing file is created, even for size 0
  if (statFile(path, found, mtime) && found == size)
    return true;
  Handle h;
  if (!h.open(path, true, 0))
  {
    KyLog::print("Couldn't open file %s for truncate", path.c_str());
    return false;
  }
  if (!h.truncate(size))
  {
    KyLog::print("Couldn't truncate file %s to size %lld", path.c_str(), (long long)size);
    return false;
  }
  KyLog::print("Truncated file %s to size %lld", path.c_str(), (long long)size);
  return true;
}

bool isPlatformName(const std::string &name)
{
  static const char *const names[] = {"pc", "mac", "ps4", "win64", "linux", "xbone", "android", "nswitch"};
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

// Follows links, unlike the listings. On failure size and mtime are left as they were.
bool statFile(const std::string &path, int64_t &size, int64_t &mtime)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  size = int64_t(st.st_size);
  mtime = int64_t(st.st_mtime);
  return true;
}

// Passes the file on in pieces of up to 256 KiB, so its size doesn't matter for memory. The
// pointer is valid only during the call of fn. On a read error fn may already have had some
// pieces, so their result counts only if this returns true.
bool readChunks(const std::string &path, const std::function<void(const uint8_t *, size_t)> &fn)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::vector<uint8_t> buf(256 * 1024);
  bool ok = true;
  for (;;)
  {
    const ssize_t n = read(fd, buf.data(), buf.size());
    // A read interrupted by a signal is simply repeated; 0 is the end of the file.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    fn(buf.data(), size_t(n));
  }
  close(fd);
  return ok;
}

// False means either a different content or a file that couldn't be read. The digest may be in
// upper or lower case.
bool fileSha1Is(const std::string &path, const std::string &hexDigest)
{
  KyDigest d(KyDigest::Algo::Sha1);
  uint8_t out[KyDigest::sha1Size];
  if (!readChunks(path, [&](const uint8_t *p, size_t n) { d.update(p, n); }) || !d.finish(out))
    return false;
  return KyStr::equalNoCase(toHex(out, sizeof(out)), hexDigest);
}

bool isSha1Hex(const std::string &text)
{
  // The cast matters because isxdigit is undefined for negative values, which a plain char can
  // hold.
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) { return isxdigit((unsigned char)c) != 0; });
}

void listFiles(PathSet &result, const std::string &folder, const std::string &mask, bool recursive)
{
  // Cleared here and not in listLevel(), which adds to the same set at each level.
  result.clear();
  listLevel(result, folder, mask, recursive, false, 0);
}

void listFolders(PathSet &result, const std::string &folder, const std::string &mask, bool recursive)
{
  result.clear();
  listLevel(result, folder, mask, recursive, true, 0);
}
} // namespace KydFiles
