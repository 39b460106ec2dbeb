/*
 * Judges an installation mainly by file sizes and times, reading contents only for files that came
 * out of archives. run() starts from the saved update list; if that is empty, it matches pack
 * requests and then checks each selected file. Bad names gather in one list, which decides both
 * the file statuses and the reported result. Archives are compared entry by entry through
 * processArchiveEntry, and a mismatch triggers a second pass that unpacks them again.
 */
#include "internal/KydCheckFast.h"
#include "internal/KydCrc32.h"
#include <packages/KydFiles.h>
#include <packages/KydStrings.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

#include <vector>

namespace
{
// CRC-32 of a file read in chunks; false when it cannot be read.
bool fileCrc(const std::string &path, uint32_t &crc)
{
  // Each chunk continues from the CRC of the one before, so the start value must be 0.
  crc = 0;
  return KydFiles::readChunks(path, [&](const uint8_t *p, size_t n) { crc = KydCrc32::update(crc, p, n); });
}

// The install path of an entry: folder, '/', name, without building a path object per file.
void entryPath(std::string &out, const std::string &folder, const std::string &name)
{
  // Reuses the caller's string. Folders "game" and "game/" both give "game/a.bin" for a.bin, and
  // an empty folder gives the bare name.
  out.assign(folder);
  if (!out.empty() && out.back() != '/')
    out += '/';
  out += name;
}
} // namespace

KydProject::CheckFast::CheckFast(KydProject *p) : Action(p, "Fast files check") {}

void KydProject::CheckFast::run()
{
  KyLog::print("Doing fast check...");
  if (stopEvent.isSet())
    return stop();
  project->reportProgress(0.f);
  // A null result becomes an empty list, so the code below always has one. Every early return must
  // release it; a failed check passes it to reportCheckDone instead.
  KydStrings *list = KydFiles::loadUpdateList(project->kypPath);
  if (!list)
    list = new KydStrings;
  bool filesChecked = false;
  bool packsMatch = false;
  // a non-empty update list means an update did not complete: its files are the result
  if (list->empty())
  {
    packsMatch = matchPackRequests(*list);
    // matchPackRequests returns false for a stop as well as for a mismatch, so the stop is ruled
    // out before the result is used.
    if (stopEvent.isSet())
    {
      list->release();
      return stop();
    }
    if (packsMatch)
    {
      // False here means stopped, not bad files; those are found in the list.
      if (!checkFiles(*list))
      {
        list->release();
        return stop();
      }
      filesChecked = true;
    }
  }
  const bool valid = filesChecked && packsMatch && list->empty();
  std::vector<Entry> &files = project->description.files;
  NameSet listed;
  if (!valid)
    for (const std::string &n : list->all())
      listed.insert(KyPath(n).str());
  for (size_t i = 0; i < files.size(); i++)
  {
    if (stopEvent.isSet())
    {
      list->release();
      return stop();
    }
    // 2 marks an unselected file, 1 a file of a fully passed check, 3 a listed one. When the check
    // fails, a selected file that is not listed keeps its earlier status.
    if (!isSelected(i))
      files[i].status = 2;
    else if (valid)
      files[i].status = 1;
    else if (listed.count(files[i].name))
      files[i].status = 3;
  }
  if (stopEvent.isSet())
  {
    list->release();
    return stop();
  }
  project->reportProgress(100.f);
  if (valid)
  {
    list->release();
    project->reportCheckDone(nullptr);
  }
  else
    project->reportCheckDone(list);
  project->setIdle();
  KyLog::print("Fast check done");
}

bool KydProject::CheckFast::checkFiles(KydStrings &list)
{
  const std::vector<Entry> &files = project->description.files;
  const std::string &folder = project->folder.str();
  std::string path;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!isSelected(i))
      continue;
    if (stopEvent.isSet())
      return false;
    const Entry &e = files[i];
    entryPath(path, folder, e.name.str());
    int64_t size = -1, mtime = 0;
    bool ok = false;
    // The first test that fails logs its reason and leaves ok false. An entry time of 0 skips the
    // time test, and an archive is opened only when its own size and time fit.
    if (!KydFiles::statFile(path, size, mtime))
      KyLog::print("File %s doesn't exist", path.c_str());
    else if (size != e.size)
      KyLog::print("File %s size mismatch: %lld instead of %lld", path.c_str(), (long long)size, (long long)e.size);
    else if (e.mtime != 0 && !KydFiles::sameFileTime(e.mtime, mtime, project->coarseTimes))
      KyLog::print("File %s time mismatch: %lld instead of %lld", path.c_str(), (long long)mtime, (long long)e.mtime);
    else if (!e.unpack || unpack(path, e.unpackKind))
      ok = true;
    else
    {
      // A stop also makes unpack fail; without this test it would be taken for a mismatch and
      // start the repair.
      if (stopEvent.isSet())
        return false;
      // With the flag set, processArchiveEntry writes entries instead of comparing them. It is
      // cleared afterwards so that the next archive is compared first. An ignorable archive passes
      // even if the repair fails.
      repairing = true;
      ok = unpack(path, e.unpackKind) || e.ignorable;
      repairing = false;
    }
    if (stopEvent.isSet())
      return false;
    if (!ok)
      list.add(e.name.str());
    // Stays below 100: the last of 200 files reports 199 * 100 / 200 = 99.5, and run() reports 100
    // itself.
    project->reportProgress(float(i) * 100.f / float(files.size()));
  }
  return true;
}

bool KydProject::CheckFast::processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info,
  int32_t kind)
{
  if (repairing)
  {
    // The free space must be strictly larger than the unpacked size; an exact fit is refused.
    if (info.size >= KyFile::getFreeSpace(project->folder))
      return false;
    return KydFiles::unpackFile(entry, project->folder, target, int64_t(info.size), info.hasTime ? info.mtime : 0,
      kind == KydKypDescription::unpackExe);
  }
  return checkEntryData(target, info);
}

// Tests go from cheap to costly: the CRC reads the whole file, so it is computed only when the
// size matches. An entry without a CRC or time cannot be confirmed and counts as a mismatch, which
// leads checkFiles to the repair pass.
bool KydProject::CheckFast::checkEntryData(const KyPath &path, const KydZip::EntryInfo &info)
{
  int64_t size = -1, mtime = 0;
  if (!KydFiles::statFile(path, size, mtime))
  {
    KyLog::print("File %s doesn't exist", path.c_str());
    return false;
  }
  if (uint64_t(size) != info.size)
  {
    KyLog::print("File %s size mismatch: %lld instead of %lld", path.c_str(), (long long)size, (long long)info.size);
    return false;
  }
  KyLog::print("In-zip file %s size match: %lld", path.c_str(), (long long)size);
  if (!info.hasCrc)
  {
    KyLog::print("Couldn't get in-zip CRC for file %s", path.c_str());
    return false;
  }
  uint32_t crc = 0;
  if (!fileCrc(path, crc))
  {
    KyLog::print("Couldn't read file %s", path.c_str());
    return false;
  }
  if (crc != info.crc)
  {
    KyLog::print("In-zip file %s CRC mismatch: %08x instead of %08x", path.c_str(), crc, info.crc);
    return false;
  }
  if (!info.hasTime)
  {
    KyLog::print("Couldn't get in-zip file time for %s", path.c_str());
    return false;
  }
  if (!KydFiles::sameFileTime(info.mtime, mtime, project->coarseTimes))
  {
    KyLog::print("In-zip file %s time mismatch: %lld instead of %lld", path.c_str(), (long long)mtime,
      (long long)info.mtime);
    return false;
  }
  return true;
}

// True when no requested pack lacks its version file, which includes having no requests. Otherwise
// the files of the lacking packs are added to the list.
bool KydProject::CheckFast::matchPackRequests(KydStrings &list)
{
  KyLog::print("Checking .rq2 and .ver files match...");
  KydFiles::PathSet requests;
  if (!project->packRequestsFolder.empty())
    KydFiles::listFiles(requests, project->packRequestsFolder, "*.rq2", false);
  if (stopEvent.isSet())
    return false;
  if (requests.empty())
    return true;
  const KydKypDescription &d = project->description;
  NameSet missing;
  for (const KyPath &request : requests)
  {
    KyLog::print("Found pack request %s", request.c_str());
    const std::string pack = KydFiles::fileStem(request);
    const KyPath versionFile = KydFiles::getVersionFileName(project->packRequestsFolder, pack);
    if (stopEvent.isSet())
      return false;
    // The presence of the version file is enough; its content is not compared here.
    if (KyFile::exists(versionFile))
      continue;
    // Requests for packs that the description does not contain or the project has not enabled are
    // passed over.
    if (!d.packs.count(pack) || !project->packs.count(pack))
      continue;
    const std::string tag = KyStr::format("pack_%s", pack.c_str());
    auto it = d.tagFiles.find(tag);
    // A pack without files has nothing to fetch, so its version file is written at once. Failing
    // to save it is logged but does not spoil the match.
    if (it == d.tagFiles.end() || it->second.empty())
    {
      if (KyFile::saveText(versionFile, d.version))
        KyLog::print("Version file %s for empty pack %s updated", versionFile.c_str(), pack.c_str());
      else
        KyLog::print("Couldn't save file %s", versionFile.c_str());
    }
    else
    {
      missing.insert(tag);
      KyLog::print("%s matches pack %s and have no corresponding %s", request.c_str(), pack.c_str(), versionFile.c_str());
    }
  }
  if (missing.empty())
    return true;
  // Going by file rather than by pack adds a file once even if it carries the tags of several
  // missing packs.
  for (const Entry &e : d.files)
    if (e.inPack && e.hasAnyTag(missing))
      list.add(e.name.str());
  return false;
}
