#pragma once
// File utilities the package actions share: the names of the side files kept beside a
// package, the update list, the ".obsolete" folder, file-time and mask tests, digests, an
// open-file handle with truncation, and folder listings that never treat a folder name as a
// pattern. Failures show in the result and one log line; nothing is thrown.

#include <packages/KydStrings.h>

#include <foundation/KyEvent.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyPath.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace KydZip
{
class Entry;
}

namespace KydFiles
{
using Sha1 = std::array<uint8_t, 20>;
using PathSet = KyFile::PathSet;

// Side-file names of a package description at kypPath.
KyPath getResumeFileName(const std::string &kypPath);
KyPath getUpdateFileName(const std::string &kypPath);
// The previous description: a final ".kyp" becomes "_old.kyp" (a/b.c.kyp gives a/b.c_old.kyp);
// a name without it gains "_old.kyp". Never the description's own name.
KyPath getOldFileName(const std::string &kypPath);
// The version file of a content pack: the whole pack name plus ".ver", in the pack folder.
// The completion step writes it and the checks read it, both through this name. A pack name
// that would lead out of the folder (see isSafePackName) gives an empty path.
KyPath getVersionFileName(const std::string &packFolder, const std::string &packName);
// Pack names come from description tags and request file names: refused when empty, absolute,
// starting with '~' or holding a ".." component.
bool isSafePackName(const std::string &name);
// The last component of a path found on disk, as it is ("~x" stays "~x"; a KyPath built from it
// would name the home folder).
std::string fileNamePart(const std::string &path);
// The same without its final extension ("~a.rq2" gives "~a").
std::string fileStem(const std::string &path);

// The update list: a bencoded list of the names an update still has to bring in. Saving an
// empty list removes a stale file, so an old list never outlives the update that wrote it.
bool saveUpdateList(const std::string &kypPath, const KydStrings &names);
// Null when the file is missing or unreadable; a root that is not a list gives an empty list.
KydStrings *loadUpdateList(const std::string &kypPath);
bool removeUpdateList(const std::string &kypPath);

// Moves a file into projectFolder/.obsolete under "<file name>.<random number>".
// A ".obsolete" that is a symbolic link is refused.
bool moveToObsolete(const std::string &file, const std::string &projectFolder, KyPath *newPath = nullptr);
// Deletes every file below projectFolder/.obsolete, never following a link; stops early
// (false) once cancel is set. Folders stay.
bool clearObsoleteFolder(const std::string &projectFolder, const KyEvent *cancel);

// With coarse times an odd expected time matches only a time one second off.
bool sameFileTime(int64_t expected, int64_t found, bool coarse);
bool hasCoarseFileTimes(const std::string &path);
// Some mask matches the whole path or its file-name part (case-insensitive fnmatch).
template <class Masks>
bool matchesAnyMask(const KyPath &path, const Masks &masks)
{
  for (const std::string &m : masks)
    if (path.matchMask(m) || path.matchFileName(m))
      return true;
  return false;
}

std::string toHex(const void *data, size_t len);
std::string sha1Hex(const void *data, size_t len);
Sha1 sha1(const void *data, size_t len);

// Zero bytes for hashing the zero tail of a piece; grows to the longest run asked for.
// Each check owns one, so two checks never share it.
class ZeroBuffer
{
public:
  // SHA-1 of data followed by (total - len) zero bytes; total >= len.
  Sha1 sha1ZeroPadded(const void *data, size_t len, size_t total);
  void release();
  size_t capacity() const { return zeros.capacity(); }

private:
  std::vector<uint8_t> zeros;
};

// One open C file, closed when reopened or destroyed.
class Handle
{
public:
  Handle() = default;
  ~Handle() { close(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;

  bool open(const std::string &path, bool forWriting, int64_t offset);
  bool seek(int64_t offset);
  bool truncate(int64_t size);
  bool write(const std::vector<uint8_t> &bytes);
  bool write(const void *data, size_t len);
  void close();
  bool isOpen() const { return file != nullptr; }

private:
  FILE *file = nullptr;
};

// Cuts or extends a file to size (zero bytes); a missing file is created.
bool truncateFile(const std::string &path, int64_t size);

bool isPlatformName(const std::string &name);

// Writes one archive entry of size bytes to target, read in chunks into a new file beside it
// that replaces the target only once it is whole (an existing target goes to ".obsolete" then).
// Entry data that is cut short, runs longer or fails its CRC leaves the target untouched.
bool unpackFile(KydZip::Entry &entry, const std::string &installFolder, const std::string &target, int64_t size,
  int64_t time, bool executable);

// Size and modification time from one status read; false when the file is missing.
bool statFile(const std::string &path, int64_t &size, int64_t &mtime);
// Hands the whole file to fn in chunks; false when it cannot be opened or read.
bool readChunks(const std::string &path, const std::function<void(const uint8_t *, size_t)> &fn);
// The file's SHA-1 is hexDigest (any case); false when it differs or the file cannot be read.
bool fileSha1Is(const std::string &path, const std::string &hexDigest);
// 40 hexadecimal digits: a SHA-1 as the descriptions give it.
bool isSha1Hex(const std::string &text);

// Files (or folders) below a folder whose names match the mask (fnmatch, case-sensitive, no
// escapes), full paths in case-insensitive order. The folder is opened by name, never read as
// a pattern; names beginning with '.' are not listed and links are never descended into
// (a link counts as a file).
void listFiles(PathSet &result, const std::string &folder, const std::string &mask, bool recursive);
void listFolders(PathSet &result, const std::string &folder, const std::string &mask, bool recursive);
} // namespace KydFiles
