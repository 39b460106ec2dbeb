// The unpack step of the actions: a zip pack walked entry by entry, and one entry written.

#include "internal/KydAction.h"
#include <packages/KydFiles.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{
// Walks a zip pack in index order, works out a target path for each file entry and hands the open
// entry to processArchiveEntry; a separate function writes one entry to disk. Writing goes through
// a temporary file beside the target: the data is copied, checked against the expected size,
// flushed and synced, and only then is an older file moved away and the new one renamed into its
// place. The first failure ends the walk, and a stop request is looked at between the steps of
// each entry, not during the copying shown here.
constexpr size_t chunkSize = 256 * 1024;

// A new file beside the target, removed again unless it was put in place.
class NewFile
{
public:
  explicit NewFile(const std::string &target)
  {
    // Only a name that got taken in the meantime (EEXIST) is worth another try with a fresh name;
    // other errors, such as a missing folder, end the loop at once.
    for (int attempt = 0; attempt < 16 && !file; attempt++)
    {
      path = KyFile::getUniqueName(target + ".part").str();
      if (path.empty())
        return;
      file = fopen(path.c_str(), "wbxe"); // created here, never an existing file
      if (!file && errno != EEXIST)
        break;
    }
    // Stays true after finish() has closed the file, so the destructor still removes a finished
    // file that was never renamed.
    created = file != nullptr;
  }
  ~NewFile()
  {
    if (file)
      fclose(file);
    // only a file this object made is removed
    if (created && !placed)
      unlink(path.c_str());
  }
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;

  bool isOpen() const { return file != nullptr; }
  bool write(const void *data, size_t len) { return fwrite(data, 1, len, file) == len; }
  bool finish()
  {
    const bool ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
    // The handle is cleared before the result is known, so the destructor cannot close it twice,
    // and fclose stands first so that it runs even when the flush or sync failed.
    return fclose(std::exchange(file, nullptr)) == 0 && ok;
  }
  bool placeAt(const std::string &target)
  {
    // The temporary name is the target plus a suffix, in the same folder, so the rename needs no
    // copying.
    placed = rename(path.c_str(), target.c_str()) == 0;
    return placed;
  }

private:
  std::string path;
  FILE *file = nullptr;
  bool created = false;
  bool placed = false;
};

bool pathPresent(const std::string &path)
{
  struct stat st;
  // lstat does not follow links, so a symbolic link whose destination is gone still counts as
  // present.
  return lstat(path.c_str(), &st) == 0;
}
} // namespace

bool KydFiles::unpackFile(KydZip::Entry &entry, const std::string &installFolder, const std::string &target, int64_t size,
  int64_t time, bool executable)
{
  KyLog::print("Unpacking %lld bytes to %s, exe = %d", (long long)size, target.c_str(), executable ? 1 : 0);
  const KyPath folder = KyPath(target).getFolder();
  if (!folder.empty() && !KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    KyLog::print("Couldn't create folder %s", folder.c_str());
    return false;
  }
  NewFile out(target);
  if (!out.isOpen())
  {
    KyLog::print("Couldn't save file %s", target.c_str());
    return false;
  }
  // For a size of 600000 the buffer is 262144 bytes, and full reads take 262144, 262144 and then
  // 75712. An empty file still gets one byte of buffer and skips the loop.
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(std::max<int64_t>(size, 1), int64_t(chunkSize))));
  int64_t left = size;
  while (left > 0)
  {
    const int64_t n = entry.read(buf.data(), uint64_t(std::min<int64_t>(left, int64_t(buf.size()))));
    if (n <= 0)
    {
      KyLog::print("Couldn't unpack file %s", target.c_str());
      return false;
    }
    if (!out.write(buf.data(), size_t(n)))
    {
      KyLog::print("Couldn't save file %s", target.c_str());
      return false;
    }
    left -= n;
  }
  // the end of the data is where the archive checks its CRC; more data than the directory
  // says is as wrong as less
  uint8_t extra;
  if (entry.read(&extra, 1) != 0)
  {
    KyLog::print("Couldn't unpack file %s", target.c_str());
    return false;
  }
  if (!out.finish())
  {
    KyLog::print("Couldn't save file %s", target.c_str());
    return false;
  }
  // The old file is touched only here, once the new data is complete on disk; any earlier failure
  // leaves it as it was.
  if (pathPresent(target) && !moveToObsolete(target, installFolder))
    return false;
  if (!out.placeAt(target))
  {
    KyLog::print("Couldn't save file %s", target.c_str());
    return false;
  }
  if (executable)
  {
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
    {
      KyLog::print("Couldn't get file attributes of %s", target.c_str());
      return false;
    }
    // The mask keeps the permission bits and drops the file type: 0644 becomes 0755.
    if (chmod(target.c_str(), (st.st_mode & 07777) | 0111) != 0)
    {
      KyLog::print("Couldn't set Executable attribute to %s", target.c_str());
      return false;
    }
  }
  if (time != 0)
  {
    if (KyFile::setModifyTime(target, time))
      KyLog::print("Set file %s time %lld", target.c_str(), (long long)time);
    else
      KyLog::print("Couldn't set time for file %s", target.c_str());
  }
  else
    KyLog::print("File %s time is 0, nothing to set", target.c_str());
  KyLog::print("Unpacked %s", target.c_str());
  return true;
}

// False means a failure or a stop alike, and entries already handled are not undone here.
bool KydProject::Action::unpack(const std::string &archivePath, int32_t kind)
{
  if (stopEvent.isSet())
    return false;
  project->clearErrorText();
  KyLog::print("Processing %s...", archivePath.c_str());
  KydZip::Archive archive;
  int error = 0;
  if (!archive.open(archivePath, error))
  {
    KyLog::print("Couldn't open %s, error %d", archivePath.c_str(), error);
    return false;
  }
  if (stopEvent.isSet())
    return false;
  const int64_t count = archive.count();
  KyLog::print("%lld files in %s", (long long)count, archivePath.c_str());
  const KyPath archiveFolder = KyPath(archivePath).getFolder();
  for (int64_t i = 0; i < count; i++)
  {
    KydZip::EntryInfo info;
    if (!archive.stat(uint64_t(i), info))
    {
      KyLog::print("Couldn't read %s due to: %s", archivePath.c_str(), archive.errorText());
      return false;
    }
    // folders are made for the files in them; a folder entry names no file
    if (!info.hasName || !info.hasSize || (!info.name.empty() && info.name.back() == '/'))
      continue;
    if (!KyPath::isSafeName(info.name))
    {
      KyLog::print("Unsafe file name %s in %s", info.name.c_str(), archivePath.c_str());
      project->appendErrorText("\n" + info.name);
      return false;
    }
    if (stopEvent.isSet())
      return false;
    std::unique_ptr<KydZip::Entry> entry = archive.openEntry(uint64_t(i));
    if (!entry)
    {
      KyLog::print("Couldn't open file %s in %s. Error %d (%s)", info.name.c_str(), archivePath.c_str(), archive.errorCode(),
        archive.errorText());
      return false;
    }
    const KyPath defaultTarget = archiveFolder / info.name;
    if (stopEvent.isSet())
      return false;
    KyPath target = defaultTarget;
    // Null keeps the default target; otherwise the text is copied out before the returned object
    // is released.
    if (IKyvane2String *other = project->translateUnpackPath(defaultTarget, KyPath(info.name), kind))
    {
      target = KyPath(std::string(other->getText()));
      other->release();
    }
    KyLog::print("%s translated to %s", defaultTarget.c_str(), target.c_str());
    if (stopEvent.isSet())
      return false;
    if (!processArchiveEntry(*entry, target, info, kind))
    {
      KyLog::print("Stop processing %s", archivePath.c_str());
      project->appendErrorText("\n" + target.str());
      return false;
    }
  }
  KyLog::print("%s succesfully done", archivePath.c_str());
  return true;
}
