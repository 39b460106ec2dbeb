/*
 * Supplies the common part of a project's actions: loading the package description and choosing
 * the files to work on. start() fills the selection that the derived action's run() later
 * consults, either from the project's wanted files or, in changed-files mode, from a comparison
 * with an older description. The loading and comparing steps look at stopEvent in between and give
 * up with false.
 */
#include "internal/KydAction.h"
#include <packages/KydFiles.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

#include <map>

KydProject::Action::Action(KydProject *p, const char *n) : project(p), name(n ? n : "") {}

KydProject::Action::~Action() { KyLog::print("%s destructor", name.c_str()); }

// A false result makes ActionManager::run set the Kyp error and delete the action without calling
// run().
bool KydProject::Action::start()
{
  if (!project->loadKyp(true))
    return false;
  return selectFiles();
}

// The manager forwards peers and priorities to whichever action is current; those with no use for
// them inherit these empty versions.
void KydProject::Action::addPeers(const KydEndpointSet &) {}

void KydProject::Action::setPackPriority(const std::string &, int32_t) {}

bool KydProject::Action::processArchiveEntry(KydZip::Entry &, const KyPath &, const KydZip::EntryInfo &, int32_t)
{
  return false;
}

void KydProject::Action::stop()
{
  KyLog::print("Action \"%s\" stopped", name.c_str());
  project->reportTerminated();
}

void KydProject::Action::sizeSelection(Selection &bits) const
{
  // Room for four files per element, rounded up: 5 files need (5 + 3) / 4 = 2 elements.
  bits.assign((project->description.files.size() + 3) / 4, 0);
}

bool KydProject::Action::selectFiles()
{
  const std::vector<Entry> &files = project->description.files;
  selectionSize = files.size();
  sizeSelection(selection);
  const bool logSkipped = !project->skipLogged;
  if (project->changedFilesOnly)
  {
    if (!selectChangedFiles(selection, nullptr) || stopEvent.isSet())
      return false;
    if (logSkipped)
      for (size_t i = 0; i < files.size(); i++)
        if (!isSelected(selection, i))
          KyLog::print("Skipped file %s", files[i].name.c_str());
  }
  else
    for (size_t i = 0; i < files.size(); i++)
    {
      if (project->isFileWanted(files[i]))
        select(selection, i);
      else if (logSkipped)
        KyLog::print("Skipped file %s", files[i].name.c_str());
    }
  // Set only after a complete pass, so skipped files are logged once per project and an
  // interrupted pass does not use that up.
  project->skipLogged = true;
  return true;
}

// Selects wanted files that are new or whose hash differs. If the old description has a (hash 1)
// and b (hash 2) and the new one has a (1), b (3) and c, then b and c are selected. A caller that
// passes previous also gets the old description loaded into it.
bool KydProject::Action::selectChangedFiles(Selection &bits, KydKypDescription *previous)
{
  sizeSelection(bits);
  KydKypDescription own;
  KydKypDescription &old = previous ? *previous : own;
  if (!loadPreviousKyp(old) || stopEvent.isSet())
    return false;
  const std::vector<Entry> &files = project->description.files;
  std::map<std::string, size_t, KyStr::LessNoCase> wanted;
  for (size_t i = 0; i < files.size(); i++)
    if (project->isFileWanted(files[i]))
      wanted[files[i].name] = i; // a later name equal but for case replaces the earlier
  if (stopEvent.isSet())
    return false;
  for (const Entry &e : old.files)
  {
    auto it = wanted.find(e.name);
    if (it != wanted.end() && files[it->second].hash == e.hash)
      wanted.erase(it);
  }
  for (const auto &kv : wanted)
    select(bits, kv.second);
  return true;
}

// An explicitly set path wins over the name derived from the current description. A missing or
// unreadable file gives false, so changed-files mode cannot start without an older description.
bool KydProject::Action::loadPreviousKyp(KydKypDescription &previous)
{
  const KyPath path =
    project->previousKypPath.empty() ? KydFiles::getOldFileName(project->kypPath) : KyPath(project->previousKypPath);
  if (!KyFile::exists(path))
  {
    KyLog::print("File %s doesn't exist", path.c_str());
    return false;
  }
  if (stopEvent.isSet())
    return false;
  if (!KydFiles::loadKyp(path, previous, 0))
  {
    KyLog::print("Couldn't load %s", path.c_str());
    return false;
  }
  return true;
}
