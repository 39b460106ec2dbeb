#pragma once
// File-system functions over the POSIX calls: whole-file reads and atomic saves, tests, sizes
// and times, folders, moving and copying, temporary names and a glob-based folder search.
// Failures show in the result (false, -1, 0 or an empty path) and at most one log line.

#include <foundation/KyPath.h>
#include <foundation/KyStringUtils.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace KyFile
{
using Bytes = std::vector<uint8_t>;
// Paths in case-insensitive order; two that differ only in case count as one.
using PathSet = std::set<KyPath, KyStr::LessNoCase>;
using MaskSet = std::set<std::string, KyStr::LessNoCase>;

constexpr uint32_t allTypes = 0xffffffffu;
constexpr uint32_t folderType = 0x4000;

bool readFile(const std::string &path, Bytes &out);
bool readFile(const std::string &path, std::string &out);
// Written to a temporary file beside the target and renamed over it, so the old file stays
// whole until the new one is complete.
bool saveBuffer(const std::string &path, const Bytes &data);
bool saveBuffer(const std::string &path, const void *data, size_t len);
bool saveText(const std::string &path, const std::string &text);

bool exists(const std::string &path);
bool isWritable(const std::string &path);
bool isFolder(const std::string &path);
int64_t getSize(const std::string &path);
int64_t getModifyTime(const std::string &path);
// Access time becomes the epoch.
bool setModifyTime(const std::string &path, int64_t seconds);
// Bytes available to this (unprivileged) user; 0 when unknown.
uint64_t getFreeSpace(const std::string &path);

bool makeFolder(const std::string &path);
// The folder and every missing parent.
bool createFolder(const std::string &path);
bool removeEmptyFolder(const std::string &path);
bool deleteFile(const std::string &path);
// Removes everything below the folder, and the folder unless keepRoot. Symbolic links are
// removed themselves and never followed, so nothing outside the folder is touched. Entries whose
// names begin with '.' are left, and then the folders holding them stay (result false).
bool removeFolderTree(const std::string &folder, bool keepRoot);
// Renames over the target; the old target stays when the rename fails.
bool moveFile(const std::string &source, const std::string &target, bool createFolder);
// Copies into a temporary file beside the target, then renames it into place.
bool copyFile(const std::string &source, const std::string &target, bool createFolder);

KyPath getTempFolder();
KyPath getTempPath(const std::string &name);
KyPath makeTempFileName();
KyPath getUniqueName(const std::string &base);
KyPath getCurrentFolder();
bool setCurrentFolder(const std::string &path);
KyPath getModulePath();
KyPath getHomeFolder();

// Adds glob matches of folder/mask whose st_mode passes the masks and that no exclude mask
// matches; descends into folders when recursive, never twice into the same path or link text.
void search(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes, uint32_t includeType,
  uint32_t excludeType, bool recursive, PathSet *visited = nullptr);
void findFiles(PathSet &result, const KyPath &folder, const std::string &mask, bool recursive);
void findFolders(PathSet &result, const KyPath &folder, const std::string &mask, bool recursive);
void findFilesExcept(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes,
  bool recursive);
void findFoldersExcept(PathSet &result, const KyPath &folder, const std::string &mask, const MaskSet &excludes,
  bool recursive);
bool isFolderEmpty(const KyPath &folder);
} // namespace KyFile
