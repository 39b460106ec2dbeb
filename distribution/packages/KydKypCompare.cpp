#include <packages/KydFiles.h>
#include "internal/KydKypCompare.h"
#include <packages/KydStrings.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

#include <map>

KydProject::KypCompare::KypCompare(KydProject *p) : Action(p, ".kyp diff") {}

void KydProject::KypCompare::run()
{
  Selection changed;
  KydKypDescription previous;
  if (!selectChangedFiles(changed, &previous))
  {
    if (!stopEvent.isSet())
      project->reportCompareDone(nullptr);
    return;
  }
  std::map<std::string, size_t> byHash;
  for (size_t i = 0; i < previous.files.size(); i++)
    byHash[previous.files[i].hash] = i; // a later entry with the same hash wins
  if (stopEvent.isSet())
    return;

  const std::vector<Entry> &files = project->description.files;
  const KyPath &folder = project->folder;
  const bool coarse = project->coarseTimes;
  // names the new description lists: a file still listed under its old name must stay there
  NameSet currentNames;
  for (const Entry &e : files)
    currentNames.insert(e.name.str());

  uint32_t moved = 0;
  int64_t movedBytes = 0;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!isSelected(changed, i))
      continue;
    const Entry &e = files[i];
    auto it = byHash.find(e.hash);
    if (it != byHash.end() && !KyStr::equalNoCase(previous.files[it->second].name, e.name))
    {
      const Entry &old = previous.files[it->second];
      const KyPath oldPath = folder / old.name.str();
      const KyPath newPath = folder / e.name.str();
      if (KyFile::exists(oldPath))
      {
        const int64_t diskTime = KyFile::getModifyTime(oldPath);
        const bool oldTime = KydFiles::sameFileTime(old.mtime, diskTime, coarse);
        const bool copy = currentNames.count(old.name) != 0;
        const bool done = copy ? KyFile::copyFile(oldPath, newPath, true) : KyFile::moveFile(oldPath, newPath, true);
        if (done)
        {
          KyLog::print(copy ? "%s copied to %s" : "%s renamed to %s", oldPath.c_str(), newPath.c_str());
          // a copy carries its source's time, as a moved file does
          if (oldTime || copy)
            KyFile::setModifyTime(newPath, oldTime ? e.mtime : diskTime);
          unselect(changed, i);
          moved++;
          const int64_t size = KyFile::getSize(newPath);
          movedBytes += size > 0 ? size : 0;
        }
        else
          KyLog::print(copy ? "Couldn't copy file %s to %s" : "Couldn't rename file %s to %s", oldPath.c_str(),
            newPath.c_str());
      }
    }
    if (stopEvent.isSet())
      return;
  }
  if (stopEvent.isSet())
    return;
  if (moved)
    KyLog::print("Moved %s of %u files", KyStr::formatSize(movedBytes, "GB", "MB", "KB", "B").c_str(), moved);

  // the first previous entry of each name
  std::map<std::string, size_t, KyStr::LessNoCase> previousByName;
  for (size_t i = 0; i < previous.files.size(); i++)
    previousByName.emplace(previous.files[i].name, i);
  KydStrings *list = new KydStrings;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!isSelected(i))
      continue;
    if (stopEvent.isSet())
    {
      list->release();
      return;
    }
    const Entry &e = files[i];
    const KyPath path = folder / e.name.str();
    int64_t size = -1, mtime = 0;
    if (isSelected(changed, i) || !KydFiles::statFile(path, size, mtime) || size != e.size)
    {
      list->add(e.name.str());
      continue;
    }
    if (KydFiles::sameFileTime(e.mtime, mtime, coarse))
      continue;
    // the unchanged old file still carries the previous description's time
    auto old = previousByName.find(e.name);
    if (old == previousByName.end() || !KydFiles::sameFileTime(previous.files[old->second].mtime, mtime, coarse))
      list->add(e.name.str());
    if (stopEvent.isSet())
    {
      list->release();
      return;
    }
  }
  project->reportCompareDone(list);
}
