#include "internal/KydPurify.h"
#include <packages/KydFiles.h>
#include <packages/KydLoader.h>
#include <packages/KydStrings.h>

#include <foundation/KyLog.h>

#include <sys/stat.h>
#include <vector>

namespace
{
using NoCaseSet = std::set<std::string, KyStr::LessNoCase>;
} // namespace

bool KydFiles::isInsideWithoutLinks(const KyPath &root, const KyPath &path, bool lastMayBeLink)
{
  const std::string &r = root.str();
  const std::string &p = path.str();
  if (r.empty() || p.size() <= r.size() + 1 || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/')
    return false;
  const KyPath relative = KyPath::getRelative(path, root);
  if (!KyPath::isSafeName(relative.str()))
    return false;
  KyPath current = root;
  const KyStr::Strings parts = KyStr::split(relative.str(), '/');
  for (size_t i = 0; i < parts.size(); i++)
  {
    current /= parts[i];
    struct stat st;
    if (lstat(current.c_str(), &st) != 0)
      return true; // what is missing cannot lead anywhere
    if (S_ISLNK(st.st_mode) && !(lastMayBeLink && i + 1 == parts.size()))
      return false;
  }
  return true;
}

KydProject::Action *KydProject::makePurify(const MaskSet &keepPaths) { return new Purify(this, keepPaths); }

KydProject::Action *KydProject::makePurify(const MaskSet &masks, const MaskSet &keepNames)
{
  return new Purify(this, masks, keepNames);
}

KydProject::Action *KydProject::makeUninstall() { return new Uninstall(this, loader ? loader->getPackageStore() : nullptr); }

KydProject::Purify::Purify(KydProject *p, const MaskSet &keepPaths) : Action(p, "Purify")
{
  for (const std::string &k : keepPaths)
    keepWithFolders(KyPath(k).isAbsolute() ? KyPath(k) : project->folder / k);
  keepFiles.insert(project->kypPath);
  keepFiles.insert(KydFiles::getOldFileName(project->kypPath));
}

KydProject::Purify::Purify(KydProject *p, const MaskSet &m, const MaskSet &k) : Action(p, "PurifyEx"), masks(m), keepNames(k)
{
  // the description and its previous form are never candidates, whatever the masks say
  const std::string own[] = {KydFiles::fileNamePart(project->kypPath),
    KydFiles::fileNamePart(KydFiles::getOldFileName(project->kypPath))};
  for (const std::string &mask : masks)
    for (const std::string &name : own)
      if ((project->folder / name).matchMask((project->folder / mask).str()))
        keepNames.insert(name);
  if (masks.empty())
  {
    keepFiles.insert(project->kypPath);
    keepFiles.insert(KydFiles::getOldFileName(project->kypPath));
  }
}

void KydProject::Purify::keepWithFolders(const KyPath &path)
{
  keepFiles.insert(path);
  for (const KyPath &f : path.getFolder().getParentChain())
    keepFolders.insert(f);
}

bool KydProject::Purify::processArchiveEntry(KydZip::Entry &, const KyPath &target, const KydZip::EntryInfo &, int32_t)
{
  keepWithFolders(target);
  return true;
}

void KydProject::Purify::run()
{
  if (stopEvent.isSet())
    return stop();
  project->reportProgress(0.f);
  KydStrings *failures = new KydStrings;
  const bool done = masks.empty() ? runFull(*failures) : runMasks(*failures);
  if (!done || stopEvent.isSet())
  {
    failures->release();
    return stop();
  }
  project->reportProgress(100.f);
  if (failures->empty())
  {
    failures->release();
    project->reportPurifyDone();
  }
  else
    project->reportCheckDone(failures);
  stop();
}

bool KydProject::Purify::runFull(KydStrings &failures)
{
  const KyPath &root = project->folder;
  PathSet files, folders;
  KydFiles::listFiles(files, root, "*", true);
  KydFiles::listFolders(folders, root, "*", true);
  if (stopEvent.isSet())
    return false;
  const std::vector<Entry> &entries = project->description.files;
  for (size_t i = 0; i < entries.size(); i++)
    if (isSelected(i) && entries[i].unpack)
      unpack((root / entries[i].name.str()).str(), entries[i].unpackKind);
  if (stopEvent.isSet())
    return false;
  PathSet keptFiles = keepFiles, keptFolders = keepFolders;
  if (!project->packRequestsFolder.empty())
  {
    for (const char *mask : {"*.rq2", "*.ver"})
    {
      PathSet packFiles;
      KydFiles::listFiles(packFiles, project->packRequestsFolder, mask, false);
      keptFiles.insert(packFiles.begin(), packFiles.end());
    }
  }
  if (stopEvent.isSet())
    return false;
  for (size_t i = 0; i < entries.size(); i++)
    if (isSelected(i))
    {
      const KyPath path = root / entries[i].name.str();
      keptFiles.insert(path);
      for (const KyPath &f : path.getFolder().getParentChain())
        keptFolders.insert(f);
    }
  size_t k = 0;
  for (const KyPath &file : files)
  {
    if (stopEvent.isSet())
      return false;
    project->reportProgress(float(k++ * 100) / float(files.size()));
    if (keptFiles.count(file))
      continue;
    if (!KydFiles::isInsideWithoutLinks(root, file))
    {
      KyLog::print("Link %s left alone", file.c_str());
      continue;
    }
    KyLog::print("File to clean: %s", file.c_str());
    if (!KyFile::deleteFile(file))
    {
      KyLog::print("Couldn't remove file %s", file.c_str());
      failures.add(file.str());
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
  {
    if (stopEvent.isSet())
      return false;
    if (keptFolders.count(*it) || !KydFiles::isInsideWithoutLinks(root, *it))
      continue;
    KyLog::print("Folder to clean: %s", it->c_str());
    if (!KyFile::removeEmptyFolder(*it))
      KyLog::print("Couldn't remove folder %s", it->c_str());
  }
  return true;
}

bool KydProject::Purify::runMasks(KydStrings &failures)
{
  const KyPath &root = project->folder;
  auto candidate = [&](const KyPath &relative) {
    return KydFiles::matchesAnyMask(relative, masks) && !KydFiles::matchesAnyMask(relative, keepNames);
  };
  PathSet files;
  KydFiles::listFiles(files, root, "*", true);
  NoCaseSet candidates;
  for (const KyPath &f : files)
  {
    const KyPath relative = KyPath::getRelative(f, root);
    if (candidate(relative))
      candidates.insert(relative.str());
  }
  KyLog::print("Found %zu purify candidates", candidates.size());
  keepFiles.clear();
  const std::vector<Entry> &entries = project->description.files;
  for (size_t i = 0; i < entries.size(); i++)
  {
    if (!isSelected(i))
      continue;
    candidates.erase(entries[i].name.str());
    if (entries[i].unpack)
      unpack((root / entries[i].name.str()).str(), entries[i].unpackKind);
    if (stopEvent.isSet())
      return false;
  }
  for (const KyPath &k : keepFiles)
    candidates.erase(KyPath::getRelative(k, root).str());
  keepFiles.clear();
  if (candidates.empty())
    KyLog::print("Nothing to delete");
  else
    KyLog::print("Will delete %zu files", candidates.size());
  for (const std::string &c : candidates)
  {
    if (stopEvent.isSet())
      return false;
    const KyPath path = root / c;
    if (!KydFiles::isInsideWithoutLinks(root, path))
    {
      KyLog::print("Link %s left alone", path.c_str());
      continue;
    }
    if (KyFile::deleteFile(path))
      KyLog::print("Removed file %s", c.c_str());
    else
      failures.add(path.str());
  }
  PathSet folders;
  KydFiles::listFolders(folders, root, "*", true);
  std::vector<KyPath> folderCandidates;
  for (const KyPath &f : folders)
    if (candidate(KyPath::getRelative(f, root)))
      folderCandidates.push_back(f);
  for (auto it = folderCandidates.rbegin(); it != folderCandidates.rend(); ++it)
  {
    if (stopEvent.isSet())
      return false;
    if (!KydFiles::isInsideWithoutLinks(root, *it) || !KyFile::isFolderEmpty(*it))
      continue;
    if (KyFile::removeEmptyFolder(*it))
      KyLog::print("Removed empty folder %s", KyPath::getRelative(*it, root).c_str());
    else
    {
      KyLog::print("Couldn't remove folder %s", it->c_str());
      failures.add(it->str());
    }
  }
  return true;
}

KydProject::Uninstall::Uninstall(KydProject *p, KydStorage *store) :
  Download(p, store, "Uninstall"), failures(new KydStrings)
{}

KydProject::Uninstall::~Uninstall()
{
  if (failures)
    failures->release();
}

bool KydProject::Uninstall::processArchiveEntry(KydZip::Entry &, const KyPath &target, const KydZip::EntryInfo &, int32_t)
{
  if (!KydFiles::isInsideWithoutLinks(project->folder, target))
  {
    KyLog::print("File %s is outside the install folder, left alone", target.c_str());
    return true;
  }
  if (!KyFile::exists(target))
  {
    KyLog::print("File %s already gone", target.c_str());
    return true;
  }
  addFolders(target);
  if (KyFile::deleteFile(target))
    KyLog::print("Removed file %s", target.c_str());
  else
  {
    KyLog::print("Couldn't remove file %s", target.c_str());
    failures->add(KyPath::getRelative(target, project->folder).str());
  }
  return true;
}

void KydProject::Uninstall::addFolders(const KyPath &file)
{
  const KyPath &root = project->folder;
  for (KyPath f = file.getFolder(); !f.empty() && !KyStr::equalNoCase(f.str(), root.str()) && f.size() > root.size();
       f = f.getFolder())
    folders.insert(f);
}

void KydProject::Uninstall::run()
{
  if (stopEvent.isSet())
    return stop();
  project->reportProgress(0.f);
  const KyPath &root = project->folder;
  const std::vector<Entry> &entries = project->description.files;
  for (size_t i = 0; i < entries.size(); i++)
  {
    if (stopEvent.isSet())
      return stop();
    const KyPath path = KyPath::joinSafe(root, entries[i].name.str());
    if (path.empty() || !KydFiles::isInsideWithoutLinks(root, path))
    {
      KyLog::print("File %s is outside the install folder, left alone", entries[i].name.c_str());
      continue;
    }
    addFolders(path);
    if (KyFile::exists(path))
    {
      if (entries[i].unpack)
        unpack(path.str(), entries[i].unpackKind);
      if (KyFile::deleteFile(path))
        KyLog::print("Removed file %s", path.c_str());
      else
      {
        KyLog::print("Couldn't remove file %s", path.c_str());
        failures->add(entries[i].name.str());
      }
    }
    project->reportProgress(float(i * 100) / float(entries.size()));
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (KydFiles::isInsideWithoutLinks(root, *it) && !KyFile::removeEmptyFolder(*it))
      KyLog::print("Couldn't remove folder %s", it->c_str());
  if (stopEvent.isSet())
    return stop();
  project->reportProgress(100.f);
  if (failures->empty())
    project->reportUninstallDone();
  else
  {
    project->reportCheckDone(failures);
    failures = nullptr;
  }
  stop();
}
