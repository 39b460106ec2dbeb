// The Download's packs: priorities, completion while the torrent downloads, the final steps of
// a pack and of the whole torrent, and the clean-up of files the package no longer has.

#include "internal/KydDownload.h"
#include <packages/KydFiles.h>
#include <packages/KydLoader.h>

#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The prefix has five characters, and isPackTag and onFileCompleted cut tags at that fixed length:
// change them together.
const char *const packTagPrefix = "pack_";
// Stands in for a pack name and selects the files that belong to no pack.
const char *const noPack = "-";

// A bare prefix with no name after it is not a pack tag, so the name cut from a tag is never
// empty.
bool isPackTag(const std::string &tag) { return tag.size() > 5 && KyStr::equalNoCase(tag.substr(0, 5), packTagPrefix); }

std::string packTag(const std::string &pack) { return packTagPrefix + pack; }

bool inPackNamed(const KydKypDescription::Entry &e, const std::string &pack)
{
  if (pack == noPack)
    return !e.inPack;
  return e.inPack && e.tags.count(packTag(pack)) != 0;
}
} // namespace

// Changes the priorities in the running torrent, while packFilePriorities fills a list of them.
// Both go through forPackFiles, so the clamping and the choice of files stay the same.
void KydProject::Download::setPackPriority(const std::string &pack, int32_t priority)
{
  KydTorrent::Torrent t = getTorrent();
  if (stopEvent.isSet() || !t.isValid())
    return;
  forPackFiles(pack, priority, [&](int32_t file, int32_t used) { t.setFilePriority(file, used); });
}

void KydProject::Download::packFilePriorities(Bytes &priorities)
{
  // A file that is in several packs ends with the priority of the pack walked last.
  for (const auto &kv : project->packPriorities)
    forPackFiles(kv.first, kv.second, [&](int32_t file, int32_t used) {
      // The list keeps its size: files past its end are left out. The cast loses nothing, as
      // forPackFiles passes values from 0 to 7.
      if (size_t(file) < priorities.size())
        priorities[size_t(file)] = uint8_t(used);
    });
}

// Finds a pack's files by path and calls set with the torrent index of each. A stop ends the loop
// early, so some files may keep their former priority.
void KydProject::Download::forPackFiles(const std::string &pack, int32_t priority,
  const std::function<void(int32_t, int32_t)> &set)
{
  if (pack == noPack && project->taggedFilesOnly)
    return;
  // Values out of range are pulled to the nearest end: -1 becomes 0 and 9 becomes 7.
  const int32_t used = std::clamp(priority, 0, 7);
  KyLog::print("Setting priority %u for pack %s...", unsigned(used), pack.c_str());
  KyFile::PathSet paths;
  // Torrent paths begin with the install folder's name, while description names are relative to
  // that folder. For a folder ending in "game", the entry "bin/a" is looked up as "game/bin/a".
  const std::string top = project->folder.getFileName().str();
  for (const Entry &e : project->description.files)
    if (inPackNamed(e, pack))
      paths.insert(KyPath(top + "/" + e.name.str()));
  for (int32_t i = 0; i < metadata->numFiles() && !stopEvent.isSet(); i++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(i);
    if (f.pad || !paths.count(KyPath(f.path)))
      continue;
    set(i, used);
    KyLog::print("File %s priority set to %u", f.path.c_str(), unsigned(used));
  }
}

// Works in two modes. While removeObsoleteFiles has collectSet pointing at its list, the target
// path is only noted there and nothing is written; otherwise the entry is unpacked.
bool KydProject::Download::processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info,
  int32_t kind)
{
  if (collectSet)
  {
    collectSet->insert(KyPath::getRelative(target, project->folder));
    return true;
  }
  // The space is checked for each entry, not for the archive as a whole, and the comparison is
  // strict: an entry exactly as large as the free space is refused. The code set below is what
  // finishPack and finishTorrent report.
  if (info.size < KyFile::getFreeSpace(project->folder))
    return KydFiles::unpackFile(entry, project->folder, target, int64_t(info.size), info.hasTime ? info.mtime : 0,
      kind == KydKypDescription::unpackExe);
  unpackErrorCode = KydError::Space;
  return false;
}

// Lists the torrent indexes of a pack's files. A pack without an entry in tagFiles gives an empty
// list, which isPackComplete counts as complete.
std::vector<int32_t> KydProject::Download::packTorrentFiles(const std::string &pack) const
{
  std::vector<int32_t> out;
  const KydKypDescription &d = project->description;
  if (pack == noPack)
  {
    for (size_t e = 0; e < d.files.size(); e++)
      if (!d.files[e].inPack)
        out.push_back(int32_t(torrentFileIndex(e)));
    return out;
  }
  auto it = d.tagFiles.find(packTag(pack));
  if (it != d.tagFiles.end())
    for (int64_t e : it->second)
      out.push_back(int32_t(torrentFileIndex(size_t(e))));
  return out;
}

// Every piece that touches a file of the pack must be there, including those at its ends that it
// shares with neighbours. A piece past the end of the given list counts as absent.
bool KydProject::Download::isPackComplete(const std::string &pack, const std::vector<bool> &pieces) const
{
  for (int32_t f : packTorrentFiles(pack))
  {
    const int64_t size = metadata->file(f).size;
    if (size <= 0)
      continue;
    for (int32_t p = metadata->pieceOf(f, 0); p <= metadata->pieceOf(f, size - 1); p++)
      if (size_t(p) >= pieces.size() || !pieces[size_t(p)])
        return false;
  }
  return true;
}

// Takes one file's completion and looks whether it makes a pack ready. With written set the file
// is only queued, and its status becomes 1 once the data is confirmed on disk; otherwise it is
// done at once.
void KydProject::Download::onFileCompleted(int32_t t, bool checked, bool written)
{
  if (t >= 0 && t < metadata->numFiles() && metadata->file(t).pad)
    return;
  if (t < 0 || t >= metadata->numFiles())
  {
    KyLog::print("Wrong torrent file index %d", t);
    return;
  }
  const size_t d = descriptionIndex(t);
  if (!isSelected(d))
    return;
  Entry &e = project->description.files[d];
  if (e.status == 1)
  {
    KyLog::print("File %s already done", e.name.c_str());
    return;
  }
  if (written)
  {
    // the library hashes a piece from its write buffer: the bytes may still fail to reach the disk
    if (std::find(writtenFiles.begin(), writtenFiles.end(), d) == writtenFiles.end())
      writtenFiles.push_back(d);
  }
  else
  {
    e.status = 1;
    KyLog::print(checked ? "File %s checked" : "File %s complete", e.name.c_str());
  }
  // One file can complete several packs, so each of its pack tags is a candidate: "pack_en" gives
  // "en". Packs already in finishedPacks are left out, which keeps their final steps from running
  // twice.
  PackSet candidates;
  if (e.inPack)
  {
    for (const std::string &tag : e.tags)
      if (isPackTag(tag) && !finishedPacks.count(tag.substr(5)))
        candidates.insert(tag.substr(5));
  }
  else if (finishedPacks.count(noPack))
    return;
  else
    candidates.insert(noPack);
  if (candidates.empty() || stopEvent.isSet())
    return;
  KydTorrent::Status s;
  if (stopEvent.isSet() || !getTorrent().status(s, KydTorrent::queryAll))
    return;
  // Taken before the loop adds packs, because only the change from no ready pack to some starts
  // the final steps here.
  const bool readyWasEmpty = readyPacks.empty();
  for (const std::string &pack : candidates)
  {
    if (stopEvent.isSet())
      return;
    if (isPackComplete(pack, s.pieces) && !readyPacks.count(pack))
    {
      KyLog::print("Pack %s complete", pack.c_str());
      readyPacks.insert(pack);
    }
  }
  // packs that complete while others wait for their files' writes join that wait
  if (readyWasEmpty && !readyPacks.empty() && !downloadComplete)
  {
    // Files that were checked have no writes under way, so their packs go straight to
    // completePacks.
    if (checked)
    {
      KyLog::print("Pack complete during files check or resume, nothing to wait for");
      completePacks();
    }
    else
      finishWhenWritten();
  }
}

// Moves queued files to status 1 once isWholeOnDisk accepts them; the others stay queued for a
// later call.
void KydProject::Download::confirmWrittenFiles()
{
  if (writeFailed || writtenFiles.empty())
    return;
  // What shows that a file's bytes went to disk is the library's own account of its pieces:
  // each one had (a failed write takes a piece back) with no block left to write, no write
  // error reported, and the file's size. No byte is read again: the library hashed every
  // piece as it came.
  WrittenPieces written;
  // When the library gives no usable answer, the queue stays as it is.
  if (!readWrittenPieces(written))
    return;
  std::vector<size_t> left;
  for (size_t i = 0; i < writtenFiles.size() && !stopEvent.isSet(); i++)
  {
    Entry &e = project->description.files[writtenFiles[i]];
    if (e.status == 1)
      continue;
    if (!isWholeOnDisk(writtenFiles[i], written))
    {
      left.push_back(writtenFiles[i]);
      continue;
    }
    e.status = 1;
    KyLog::print("File %s complete", e.name.c_str());
  }
  // After a stop, left may lack files the loop did not reach, so the old queue is kept. Files
  // already confirmed in it have status 1 and are passed over next time.
  if (!stopEvent.isSet())
    writtenFiles.swap(left);
}

bool KydProject::Download::readWrittenPieces(WrittenPieces &out)
{
  // The pieces the torrent has before and after the read of its pieces still being written: a
  // piece whose write failed between the reads is had no more, and a piece had at both ends and
  // without a block left to write then had every write of it go through.
  KydTorrent::Torrent t = getTorrent();
  KydTorrent::Status before, after;
  // The read of unwritten pieces has to stay between the two status reads. Lists of different
  // length cannot be compared by index, so they count as a failed read.
  if (!t.status(before, KydTorrent::queryPieces) || !t.piecesNotWritten(out.notWritten) ||
      !t.status(after, KydTorrent::queryPieces) || before.pieces.size() != after.pieces.size())
    return false;
  out.have.swap(before.pieces);
  // Keeps only pieces had at both ends: before 1,1,0 and after 1,0,1 leave 1,0,0.
  for (size_t p = 0; p < out.have.size(); p++)
    if (!after.pieces[p])
      out.have[p] = false;
  return true;
}

// Asks for two proofs: the library has every piece of the file with none waiting to be written,
// and the file on disk has the size the description gives.
bool KydProject::Download::isWholeOnDisk(size_t entry, const WrittenPieces &written) const
{
  const Entry &e = project->description.files[entry];
  const int32_t f = int32_t(torrentFileIndex(entry));
  if (f < 0 || f >= metadata->numFiles())
    return false;
  const int64_t size = metadata->file(f).size;
  // The binary search needs notWritten in ascending order; in an unsorted list it could miss a
  // piece that is still being written.
  if (size > 0)
    for (int32_t p = metadata->pieceOf(f, 0); p <= metadata->pieceOf(f, size - 1); p++)
      if (size_t(p) >= written.have.size() || !written.have[size_t(p)] ||
          std::binary_search(written.notWritten.begin(), written.notWritten.end(), p))
        return false;
  int64_t onDisk = 0, mtime = 0;
  const KyPath path = project->folder / e.name.str();
  if (!KydFiles::statFile(path, onDisk, mtime) || onDisk != e.size)
    return false;
  return true;
}

// Returns true when the final steps must not run now, either because files still need time or
// because the action is ending. False means that every file they need is whole.
bool KydProject::Download::finalStepsWaitForDisk()
{
  // after a write error nothing is known to be whole: the action ends
  if (writeFailed)
    return true;
  // Every file the final steps need, not only those whose completion has been taken from the
  // library yet: a pack is complete by its pieces, and the completion of its last files may still
  // wait in the alerts.
  std::vector<size_t> needed;
  const std::vector<Entry> &files = project->description.files;
  for (size_t d = 0; d < files.size(); d++)
  {
    const Entry &e = files[d];
    if (e.status == 1 || e.size <= 0 || !isSelected(d))
      continue;
    // Once the torrent is complete, every selected file is needed; before that, only files of the
    // packs in readyPacks.
    bool wanted = downloadComplete;
    for (const std::string &pack : readyPacks)
      wanted = wanted || inPackNamed(e, pack);
    if (wanted)
      needed.push_back(d);
  }
  std::vector<size_t> waiting;
  WrittenPieces written;
  // With nothing needed, the library is not asked. When the read fails, all needed files count as
  // waiting, so a failure that lasts runs into the stall time as well.
  const bool read = !needed.empty() && readWrittenPieces(written);
  for (size_t d : needed)
  {
    Entry &e = project->description.files[d];
    if (!read || !isWholeOnDisk(d, written))
    {
      waiting.push_back(d);
      continue;
    }
    e.status = 1;
    KyLog::print("File %s complete", e.name.c_str());
    writtenFiles.erase(std::remove(writtenFiles.begin(), writtenFiles.end(), d), writtenFiles.end());
  }
  // Cancels the planned next look; it is set again below if files are still waiting.
  diskCheckDueMs = 0;
  if (waiting.empty())
  {
    diskWaitFiles = 0;
    return false;
  }
  // The library's last writes land a few milliseconds after it reports the pieces: the final
  // steps look again soon, then less often; a wait that sees no file become whole for the
  // stall time ends with the disk error.
  const uint64_t now = KySys::monotonicMs();
  // Only a shorter waiting list counts as progress and restarts the stall clock. Going from 3
  // files to 2 restarts it; going from 2 to 4, as when another pack joins, does not.
  if (diskWaitFiles == 0 || waiting.size() < diskWaitFiles)
  {
    diskWaitSinceMs = now;
    diskCheckStepMs = 0;
  }
  else if (now - diskWaitSinceMs >= (project->loader ? project->loader->getStallTimeoutMs() : 30000))
  {
    for (size_t d : waiting)
      KyLog::print("File %s is not whole on disk after its writes", project->description.files[d].name.c_str());
    project->setLastErrorFile(project->folder / project->description.files[waiting.front()].name.str());
    // This sets writeFailed, so later calls return true at the top and no final step can start
    // after the error.
    forgetWrittenFiles();
    sendErrorStat(KydError::Disk);
    stopEvent.set();
    return true;
  }
  if (diskWaitFiles == 0)
    KyLog::print("%zu files are not whole on disk yet, the final steps wait for their writes", waiting.size());
  diskWaitFiles = waiting.size();
  // The step doubles from 2 ms up to a ceiling of 500: 2, 4, 8 and so on to 256, then 500, since
  // 512 is cut.
  diskCheckStepMs = std::min<uint64_t>(std::max<uint64_t>(diskCheckStepMs * 2, 2), 500);
  diskCheckDueMs = now + diskCheckStepMs;
  return true;
}

// Confirms the queued files first, then runs the final steps if no file they need is still
// waiting. Called too early it does no harm, because the wait is looked at anew each time.
void KydProject::Download::finishWhenWritten()
{
  confirmWrittenFiles();
  if (stopEvent.isSet() || finalStepsWaitForDisk())
    return;
  KyLog::print("Files written for %s", downloadComplete ? "torrent complete" : "pack complete");
  completePacks();
}

// Marks the write error and drops the queue. The resume file goes too, since it could still list
// pieces whose bytes did not reach the disk.
void KydProject::Download::forgetWrittenFiles()
{
  writeFailed = true;
  for (size_t d : writtenFiles)
  {
    Entry &e = project->description.files[d];
    if (e.status != 1)
      KyLog::print("File %s may not be whole on disk after the write error: it is checked again", e.name.c_str());
  }
  writtenFiles.clear();
  removeResumeFile(true);
}

// Runs the final steps of the ready packs, then those of the whole torrent, and reports packs
// last, so a pack is reported only after its files have been unpacked.
void KydProject::Download::completePacks()
{
  std::vector<std::string> done;
  if (!readyPacks.empty() || downloadComplete)
  {
    if (!readyPacks.empty())
    {
      KyStr::StringSet names(readyPacks.begin(), readyPacks.end());
      KyLog::print("%zu packs was marked as done: %s", readyPacks.size(), KyStr::joinSet(names, ", ").c_str());
    }
    for (const std::string &pack : readyPacks)
    {
      if (stopEvent.isSet())
        return;
      // Entered before the steps run, so onFileCompleted does not offer this pack again, even if
      // they fail.
      finishedPacks.insert(pack);
      if (!finishPack(pack))
      {
        KyLog::print("Could not complete pack %s post-download action", pack.c_str());
        readyPacks.clear();
        return;
      }
      done.push_back(pack);
    }
    readyPacks.clear();
    if (downloadComplete)
    {
      if (stopEvent.isSet())
        return;
      // Cleared first, so a later call does not run the torrent's final steps again.
      downloadComplete = false;
      onTorrentComplete();
      project->setState(KydState::Seeding);
    }
  }
  for (const std::string &pack : done)
  {
    if (stopEvent.isSet())
      return;
    project->reportPackComplete(pack.c_str());
  }
}

// A failed save is only logged; it does not make the pack fail.
void KydProject::Download::writeVersionFile(const std::string &pack)
{
  const KyPath path = KydFiles::getVersionFileName(project->packRequestsFolder, pack);
  if (KyFile::saveText(path, project->description.version))
    KyLog::print("Version file %s updated", path.c_str());
  else
    KyLog::print("Couldn't save file %s", path.c_str());
}

// Sets times and unpacks archives for one pack. The version file comes last, so it is not written
// for a pack that was stopped or failed on a file it needs.
bool KydProject::Download::finishPack(const std::string &pack)
{
  KyLog::print("Doing final steps for pack %s", pack.c_str());
  std::vector<Entry> &files = project->description.files;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (stopEvent.isSet())
      return false;
    Entry &e = files[i];
    if (!inPackNamed(e, pack))
      continue;
    e.status = 1;
    const KyPath path = project->folder / e.name.str();
    setFileTime(i, path);
    if (stopEvent.isSet())
      return false;
    // Files that are not selected are not unpacked. A failed unpack is reported unless a stop
    // caused it, and ends the pack only when the entry is not ignorable.
    if (e.unpack && isSelected(i) && !unpack(path, e.unpackKind))
    {
      if (!stopEvent.isSet())
        sendErrorStat(unpackErrorCode);
      if (!e.ignorable)
        return false;
    }
  }
  if (pack != noPack && !project->packRequestsFolder.empty())
    writeVersionFile(pack);
  return true;
}

// True means the time was changed. False covers a time of 0, a time that is already right and a
// failure; the final steps go on in each case.
bool KydProject::Download::setFileTime(size_t index, const KyPath &path)
{
  const Entry &e = project->description.files[index];
  if (e.mtime == 0)
  {
    KyLog::print("File %s time is 0, nothing to set", path.c_str());
    return false;
  }
  if (KyFile::getModifyTime(path) == e.mtime)
    return false;
  if (KyFile::setModifyTime(path, e.mtime))
  {
    KyLog::print("Set file %s time %lld", path.c_str(), (long long)e.mtime);
    return true;
  }
  KyLog::print("Couldn't set time for file %s", path.c_str());
  return false;
}

// The statuses and the closing reports follow only when finishTorrent succeeds. Selected files
// then get status 1, the others 2.
void KydProject::Download::onTorrentComplete()
{
  KyLog::print("Torrent complete");
  if (!finishTorrent())
  {
    KyLog::print("Could not complete torrent post-download action");
    return;
  }
  if (stopEvent.isSet())
    return;
  std::vector<Entry> &files = project->description.files;
  for (size_t i = 0; i < files.size(); i++)
    files[i].status = isSelected(i) ? 1 : 2;
  if (stopEvent.isSet())
    return;
  statsFreshUntilMs = 0;
  project->reportProgress(100.f);
  project->reportDownloadDone();
}

// Repeats the time and unpack steps for all selected files, whichever packs were finished before,
// then updates version files and clears what is obsolete. Removing the update list comes last and
// decides the result.
bool KydProject::Download::finishTorrent()
{
  // The resume data records file times, which the loop below may change, so the old file is
  // removed first.
  removeResumeFile(true);
  if (stopEvent.isSet())
    return false;
  const std::vector<Entry> &files = project->description.files;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!isSelected(i))
      continue;
    if (stopEvent.isSet())
      return false;
    const Entry &e = files[i];
    const KyPath path = project->folder / e.name.str();
    setFileTime(i, path);
    if (stopEvent.isSet())
      return false;
    if (e.unpack && !unpack(path, e.unpackKind))
    {
      if (!stopEvent.isSet())
        sendErrorStat(unpackErrorCode);
      if (!e.ignorable)
        return false;
    }
  }
  if (!project->packRequestsFolder.empty())
    for (const std::string &pack : project->packs)
    {
      // A requested pack that the description no longer has loses its version file, so that no
      // version stays on record for it.
      if (project->description.packs.count(pack))
      {
        writeVersionFile(pack);
        continue;
      }
      KyLog::print("Pack %s isn't presented in %s", pack.c_str(), project->kypPath.c_str());
      const KyPath version = KydFiles::getVersionFileName(project->packRequestsFolder, pack);
      if (!KyFile::exists(version))
        continue;
      if (KyFile::deleteFile(version))
        KyLog::print("File %s has been removed", version.c_str());
      else
        KyLog::print("Couldn't remove file %s", version.c_str());
    }
  removeObsoleteFiles();
  // A save still running could write the list again after its removal, so it has to end first.
  waitForUpdateListSave();
  return KydFiles::removeUpdateList(project->kypPath);
}

void KydProject::Download::removeResumeFile(bool log)
{
  const KyPath path = KydFiles::getResumeFileName(project->kypPath);
  if (!KyFile::exists(path))
    return;
  if (!KyFile::deleteFile(path))
    KyLog::print("Couldn't remove file %s", path.c_str());
  else if (log)
    KyLog::print("Obsolete resume info has been removed");
}

// Gathers every path that must stay, then walks the install folder. Files that come out of
// archives are not in the description, so they have to be collected from the archives.
void KydProject::Download::removeObsoleteFiles()
{
  KyFile::PathSet keep;
  // the project's own description and side files are never obsolete, whatever the masks say
  for (const KyPath &own : {project->kypPath, KydFiles::getOldFileName(project->kypPath),
         KydFiles::getResumeFileName(project->kypPath), KydFiles::getUpdateFileName(project->kypPath)})
    keep.insert(KyPath::getRelative(own, project->folder));
  // From here on processArchiveEntry adds target paths to keep and unpacks nothing.
  collectSet = &keep;
  const std::vector<Entry> &files = project->description.files;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!isSelected(i))
      continue;
    keep.insert(files[i].name);
    if (files[i].unpack)
      unpack(project->folder / files[i].name.str(), files[i].unpackKind);
  }
  // Must be reset before the next real unpack, which would otherwise write no files; keep is also
  // local and ends with this method.
  collectSet = nullptr;
  removeObsoleteFolder(project->folder, keep, nullptr);
}

// Cleans one folder and calls itself for subfolders. The first call passes no visited set and uses
// its own; the calls below share it, so a folder reached twice is cleaned once.
void KydProject::Download::removeObsoleteFolder(const KyPath &folder, const KyFile::PathSet &keep,
  KyFile::PathSet *visitedIn)
{
  KyFile::PathSet own;
  KyFile::PathSet &visited = visitedIn ? *visitedIn : own;
  if (visited.count(folder))
  {
    KyLog::print("Directory was already cleaned up: %s", folder.c_str());
    return;
  }
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and never show a link.
  if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    char buf[4097];
    const ssize_t n = readlink(folder.c_str(), buf, 4096);
    // readlink adds no closing zero, so the length comes from n; a failed read gives an empty
    // target.
    const KyPath target(std::string(buf, n > 0 ? size_t(n) : 0));
    if (visited.count(target))
    {
      KyLog::print("Symlink %s pointing to %s was already cleaned up", folder.c_str(), target.c_str());
      return;
    }
    visited.insert(target);
  }
  visited.insert(folder);
  const KydProject::MaskSet &removable = project->removableMasks;
  const KydProject::MaskSet &protect = project->protectedMasks;
  // A file is obsolete only if it is not in keep, matches a removable mask and matches no
  // protected one.
  auto obsolete = [&](const KyPath &file) {
    const KyPath rel = KyPath::getRelative(file, project->folder);
    return !keep.count(rel) && KydFiles::matchesAnyMask(rel, removable) && !KydFiles::matchesAnyMask(rel, protect);
  };
  // listings never descend into links, so the walk stays inside the install folder
  KydFiles::PathSet found;
  KydFiles::listFiles(found, folder, "*", false);
  for (const KyPath &file : found)
    if (obsolete(file))
      KydFiles::moveToObsolete(file, project->folder);
  KydFiles::PathSet subfolders;
  KydFiles::listFolders(subfolders, folder, "*", false);
  for (const KyPath &sub : subfolders)
  {
    const KyPath rel = KyPath::getRelative(sub, project->folder);
    // These folders are skipped whole, so files inside them are not tested at all.
    if (KyStr::equalNoCase(rel, ".obsolete") || KydFiles::matchesAnyMask(rel, protect))
      continue;
    // In a folder that is not removable itself, each file is judged on its own. In a removable one
    // everything below is moved away except paths in keep; the masks are not asked for single
    // files there.
    if (!KydFiles::matchesAnyMask(rel, removable))
    {
      removeObsoleteFolder(sub, keep, &visited);
      continue;
    }
    KydFiles::PathSet below;
    KydFiles::listFiles(below, sub, "*", true);
    bool kept = false;
    for (const KyPath &file : below)
    {
      if (keep.count(KyPath::getRelative(file, project->folder)))
        kept = true;
      else
        KydFiles::moveToObsolete(file, project->folder);
    }
    // One kept file at any depth keeps the folder, along with any subfolders left empty.
    if (kept)
      continue;
    if (KyFile::removeEmptyFolder(sub))
      KyLog::print("Obsolete folder %s removed", sub.c_str());
    else
      KyLog::print("Couldn't remove folder %s", sub.c_str());
  }
}
