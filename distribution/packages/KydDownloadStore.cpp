// What surrounds the download itself: copies from the package store before the torrent is
// added, the list of files still to fetch and the write-permission check when it starts to
// download, and the error events.

#include "internal/KydDownload.h"
#include <packages/KydFiles.h>
#include <packages/KydStorage.h>
#include <packages/KydStrings.h>

#include <foundation/KyLog.h>

#include <algorithm>
#include <sys/stat.h>

namespace
{
const char *const errorEvents[] = {"error.unknown", "error.access", "error.space", "error.running", "error.kyp",
  "error.disk", "error.unzip", "error.locked", "error.network"};
} // namespace

void KydProject::Download::restoreFromStore()
{
  makeFilesWritable();
  std::vector<Entry> &files = project->description.files;
  bool copied = false;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (isSelected(i))
      copyFromStore(i, project->folder / files[i].name.str(), copied);
    else
      files[i].status = 2;
    if (stopEvent.isSet())
      return;
    if (copied)
      project->reportProgress(float(i * 100) / float(files.size()));
  }
  if (!stopEvent.isSet() && copied)
    project->reportProgress(100.f);
}

bool KydProject::Download::copyFromStore(size_t index, const KyPath &target, bool &copied)
{
  if (!packageStore)
    return false;
  const Entry &e = project->description.files[index];
  const KyPath source = packageStore->findFile(e.hash, project->folder, e.size);
  if (source.empty())
    return false;
  int64_t size = 0, mtime = 0;
  if (KydFiles::statFile(target, size, mtime) && size == e.size &&
      KydFiles::sameFileTime(mtime, e.mtime, project->coarseTimes))
    return false;
  if (!copied)
  {
    copied = true;
    project->setState(KydState::Copying);
  }
  // the copy replaces the installed file only once its content is the entry's: a store copy
  // that changed since it was registered never lands
  const KyPath part = KyFile::getUniqueName(target.str() + ".copy");
  const bool ok = !part.empty() && KyFile::copyFile(source, part, true) && KydFiles::fileSha1Is(part, e.hash) &&
                  KyFile::moveFile(part, target, true);
  if (!ok)
  {
    if (!part.empty() && KyFile::exists(part))
      KyFile::deleteFile(part);
    KyLog::print("Couldn't copy %s to %s", source.c_str(), target.c_str());
    return false;
  }
  KyLog::print("Copied %s to %s", source.c_str(), target.c_str());
  KyFile::setModifyTime(target, e.mtime);
  return true;
}

void KydProject::Download::makeFilesWritable()
{
  for (int32_t i = 0; i < metadata->numFiles(); i++)
    makeWritable(storagePath(i));
}

void KydProject::Download::makeWritable(const std::string &path)
{
  if (!KyFile::exists(path) || KyFile::isWritable(path))
    return;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    KyLog::print("Couldn't get file attributes of %s", path.c_str());
    return;
  }
  mode_t mode = st.st_mode & 07777;
  for (mode_t bit : {mode_t(0200), mode_t(0020), mode_t(0002)})
  {
    mode |= bit;
    if (chmod(path.c_str(), mode) != 0)
      KyLog::print("Couldn't add Writable attribute to %s", path.c_str());
    if (KyFile::isWritable(path))
      return;
  }
  KyLog::print("File %s still isn't writable", path.c_str());
}

KydStrings *KydProject::Download::collectFilesToUpdate()
{
  KydStrings *list = new KydStrings;
  KydTorrent::Torrent t = getTorrent();
  KydTorrent::Status s;
  t.status(s, KydTorrent::queryPieces);
  const std::vector<int32_t> priorities = t.filePriorities();
  const int64_t pieceLength = metadata->pieceLength();
  int64_t total = 0, have = 0;
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(i);
    // -1 as filePriority() answers when the torrent went away meanwhile
    if (f.pad || (size_t(i) < priorities.size() ? priorities[size_t(i)] : -1) == 0)
      continue;
    bool whole = true;
    if (f.size > 0)
    {
      const int32_t first = metadata->pieceOf(i, 0), last = metadata->pieceOf(i, f.size - 1);
      for (int32_t p = first; p <= last; p++)
      {
        // the file's own bytes in the piece: a piece it shares counts only its part
        const int64_t pieceStart = int64_t(p) * pieceLength;
        const int64_t count = std::min(f.offset + f.size, pieceStart + pieceLength) - std::max(f.offset, pieceStart);
        const bool present = size_t(p) < s.pieces.size() && s.pieces[size_t(p)];
        total += count;
        if (present)
          have += count;
        else
          whole = false;
      }
    }
    if (stopEvent.isSet())
    {
      list->release();
      return nullptr;
    }
    if (whole)
    {
      onFileCompleted(i, false);
      continue;
    }
    const std::string name = KyPath(f.path).removeFirstComponent().str();
    KyLog::print("Update file %s", name.c_str());
    list->add(name);
    project->description.files[descriptionIndex(i)].status = 3;
  }
  if (!list->empty())
  {
    KyLog::print("Total %u files to update", list->getCount());
    KyLog::print("Will download %s of total %s", KyStr::formatSize(total - have, " GiB", " MiB", " KiB", " B").c_str(),
      KyStr::formatSize(total, " GiB", " MiB", " KiB", " B").c_str());
  }
  return list;
}

void KydProject::Download::waitForUpdateListSave()
{
  if (updateListSave.joinable())
    updateListSave.join();
}

void KydProject::Download::reportFilesToUpdate()
{
  KydStrings *list = collectFilesToUpdate();
  if (!list)
    return;
  if (!stopEvent.isSet())
  {
    // The list is saved through a synced file: on a busy disk that took a tenth of a second,
    // which the download's start waited for. A thread of its own saves it; whatever removes
    // the list waits for that first (waitForUpdateListSave).
    waitForUpdateListSave();
    KydStrings *names = new KydStrings;
    for (const std::string &n : list->all())
      names->add(n);
    updateListSave = std::thread([path = project->kypPath.str(), names] {
      KydFiles::saveUpdateList(path, *names);
      names->release();
    });
  }
  if (stopEvent.isSet())
  {
    list->release();
    return;
  }
  project->reportFilesToDownload(list);
}

bool KydProject::Download::checkWritePermissions()
{
  KyFile::PathSet folders;
  folders.insert(project->folder);
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    const KyPath folder = storagePath(i).getFolder();
    if (KyFile::isFolder(folder))
      folders.insert(folder);
  }
  bool all = true;
  for (const KyPath &f : folders)
    if (!KyFile::isWritable(f))
    {
      KyLog::print("No write permissions on folder %s", f.c_str());
      all = false;
    }
  return all;
}

void KydProject::Download::sendErrorStat(int32_t code)
{
  if (statsPlugin)
  {
    if (code > 8 || code < 0)
    {
      KyLog::print("Error code %d is out of metrics name range", code);
      statsPlugin->sendEvent("error.metric_lost");
    }
    else
    {
      statsPlugin->sendEvent(errorEvents[code]);
      KyLog::print("Stats \"%s\" sent", errorEvents[code]);
    }
  }
  project->setError(code);
}
