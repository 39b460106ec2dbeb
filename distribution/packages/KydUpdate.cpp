/*
 * Prepares an installed project for a new description and then leaves the transfer to
 * Download::run. Update::run finds the changed files, deletes those the new description dropped,
 * and has prepareResumeData sort the rest by size and time. calculateResumeData turns the outcome
 * into resumeData, which loadResumeData hands over once; if it stays empty, the download runs
 * without it. Seed replaces these steps with resume data built straight from the selection.
 */
#include "internal/KydUpdate.h"
#include <packages/KydFiles.h>
#include <packages/KydLoader.h>
#include <packages/KydStrings.h>

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <set>

KydProject::Action *KydProject::makeUpdate() { return new Update(this, loader ? loader->getPackageStore() : nullptr); }

KydProject::Action *KydProject::makeSeed() { return new Seed(this, loader ? loader->getPackageStore() : nullptr); }

KydProject::Update::Update(KydProject *p, KydStorage *store, const char *n) : Download(p, store, n) {}

KydProject::Update::~Update() = default;

bool KydProject::Update::loadResumeData(Bytes &out)
{
  if (resumeData.empty())
    return false;
  out.swap(resumeData);
  // The swap leaves the caller's old bytes in the member, and a second call must not hand them out
  // as resume data.
  resumeData.clear();
  return true;
}

void KydProject::Update::run()
{
  const std::string &kyp = project->kypPath;
  // Asked before saveUpdateList below, so that a list written by this run can't pass for one an
  // earlier run left behind.
  const bool repeated = KyFile::exists(KydFiles::getUpdateFileName(kyp));
  {
    KydStrings *names = new KydStrings;
    const std::vector<Entry> &files = project->description.files;
    for (size_t i = 0; i < files.size(); i++)
      if (isSelected(i))
        names->add(files[i].name.str());
    // an empty list leaves the side file as it is
    if (!names->empty())
      KydFiles::saveUpdateList(kyp, *names);
    names->release();
  }
  if (stopEvent.isSet())
    return stop();
  removeResumeFile(true);
  if (stopEvent.isSet())
    return stop();
  Selection changed;
  KydKypDescription previous;
  if (!selectChangedFiles(changed, &previous))
  {
    // False covers a stop as well as a failed comparison. Only the latter goes on, as a plain
    // download that deletes nothing, since previous can't be relied on.
    if (stopEvent.isSet())
      return stop();
    Download::run();
    return;
  }
  if (stopEvent.isSet())
    return stop();
  deleteRemovedFiles(previous);
  if (stopEvent.isSet())
    return stop();
  if (repeated)
    KyLog::print("Already updating, fast update skipped, full files check must be performed");
  else if (!prepareResumeData(changed, previous))
  {
    resumeData.clear();
    KyLog::print("Breaked in resume info calculation");
    if (stopEvent.isSet())
      return stop();
  }
  if (stopEvent.isSet())
    return stop();
  Download::run();
}

void KydProject::Update::deleteRemovedFiles(const KydKypDescription &previous)
{
  if (stopEvent.isSet())
    return;
  // Names compare without case, so a file renamed from Data.bin to data.bin counts as still
  // present. Otherwise it would be deleted under its old name, which is the same file where the
  // file system ignores case.
  std::set<std::string, KyStr::LessNoCase> current;
  for (const Entry &e : project->description.files)
    current.insert(e.name.str());
  std::set<std::string, KyStr::LessNoCase> gone;
  for (const Entry &e : previous.files)
    if (!current.count(e.name.str()) && !KyStr::equalNoCase(e.name.getFileName().str(), "dbghelp.dll"))
      gone.insert(e.name.str());
  if (stopEvent.isSet())
    return;
  for (const std::string &name : gone)
  {
    // a name of the old description is outside data like any other
    const KyPath path = KyPath::joinSafe(project->folder, name);
    if (path.empty())
      KyLog::print("Unsafe file name %s", name.c_str());
    else
    {
      KyLog::print("File to delete: %s", path.c_str());
      if (KyFile::exists(path) && !KyFile::deleteFile(path))
        KyLog::print("Couldn't delete file: %s", name.c_str());
    }
    if (stopEvent.isSet())
      return;
  }
}

// True lets run go on, either with resumeData filled or with it empty when a full check is needed.
// False means a stop or a failure, after which run clears resumeData and, unless stopped,
// downloads without it.
bool KydProject::Update::prepareResumeData(const Selection &changed, const KydKypDescription &previous)
{
  KyLog::print("Creating resume info for updated files...");
  project->setState(KydState::Checking);
  project->reportProgress(0.f);
  const std::vector<Entry> &files = project->description.files;
  BitSet toUpdate(files.size());
  for (size_t i = 0; i < files.size(); i++)
    toUpdate[i] = isSelected(changed, i);

  for (size_t i = 0; i < files.size(); i++)
  {
    const Entry &e = files[i];
    if (!isSelected(i))
    {
      toUpdate[i] = false;
      continue;
    }
    const KyPath path = project->folder / e.name.str();
    if (toUpdate[i])
    {
      KyLog::print("File to update due to hash changed: %s", path.c_str());
      continue;
    }
    int64_t size = 0, mtime = 0;
    if (!KydFiles::statFile(path, size, mtime))
    {
      toUpdate[i] = true;
      KyLog::print("File to update due to file inexistent: %s", path.c_str());
      continue;
    }
    if (size != e.size)
    {
      if (project->changedFilesOnly)
      {
        KyLog::print("File %s size mismatch", e.name.c_str());
        continue;
      }
      KyLog::print("File %s size mismatch (%lld instead of %lld), full files check must be performed", e.name.c_str(),
        (long long)size, (long long)e.size);
      // Empty data with a true result is deliberate: one unexpected size rules out the shortcut
      // for the whole project, not just for this file.
      resumeData.clear();
      return true;
    }
    if (KydFiles::sameFileTime(e.mtime, mtime, project->coarseTimes))
      continue;
    const Entry *old = nullptr;
    for (const Entry &o : previous.files)
      if (KyStr::equalNoCase(o.name.str(), e.name.str()))
      {
        old = &o;
        break;
      }
    // The file is not marked as changed, yet the previous description doesn't list it, so there is
    // no old time to judge it by and the shortcut is given up.
    if (!old)
      return false;
    // Say the old description has time 1000 and the new one 5000. A file on disk at 1000 is the
    // untouched old one and is only restamped to 5000; one at 3000 fits neither and goes to
    // toUpdate.
    if (KydFiles::sameFileTime(old->mtime, mtime, project->coarseTimes))
    {
      // the old file, unchanged: it only needs the new description's time
      if (KyFile::setModifyTime(path, e.mtime))
        KyLog::print("Set file %s time %lld", path.c_str(), (long long)e.mtime);
      else
      {
        toUpdate[i] = true;
        KyLog::print("Couldn't set time for file %s", path.c_str());
      }
    }
    else
    {
      toUpdate[i] = true;
      KyLog::print("File to update due to time mismatch: %s", path.c_str());
    }
  }

  KydStrings *names = new KydStrings;
  bool copied = false;
  for (size_t i = 0; i < files.size(); i++)
  {
    if (!toUpdate[i])
      continue;
    if (stopEvent.isSet())
    {
      names->release();
      return false;
    }
    // A file the store supplies leaves toUpdate, so calculateResumeData counts it as kept and
    // doesn't hash it. The names collected here are just those still to be fetched.
    if (copyFromStore(i, project->folder / files[i].name.str(), copied))
      toUpdate[i] = false;
    else
      names->add(files[i].name.str());
    if (stopEvent.isSet())
    {
      names->release();
      return false;
    }
    // Progress follows the position in the whole list, not the number of copies: index 50 of 200
    // files reports 25.
    if (copied)
      project->reportProgress(float(i * 100) / float(files.size()));
  }
  if (!names->empty())
    KyLog::print("Total %u files to update", names->getCount());
  if (!names->empty())
    KydFiles::saveUpdateList(project->kypPath, *names);
  names->release();
  if (stopEvent.isSet())
    return false;
  if (copied)
  {
    project->reportProgress(100.f);
    project->setState(KydState::Checking);
    project->reportProgress(0.f);
  }
  if (stopEvent.isSet())
    return false;
  return calculateResumeData(toUpdate);
}

bool KydProject::Update::calculateResumeData(const BitSet &toUpdate)
{
  const size_t count = project->description.files.size();
  BitSet complete(count), partly(count), pieces(size_t(metadata->numPieces()));
  Selection check;
  sizeSelection(check);
  // Only the files to update are read and hashed; skipping the kept ones is what makes this faster
  // than a full check.
  for (size_t i = 0; i < count; i++)
    if (i < toUpdate.size() && toUpdate[i])
      select(check, i);
  if (!checkFiles(check, complete, partly, pieces))
  {
    KyLog::print("Couldn't check updated files");
    return false;
  }
  // A piece is taken as present unread only when every byte of it lies in files kept as they
  // are; a piece shared with a file to update (or one not selected) counts only when the check
  // above verified it.
  BitSet shared(pieces.size());
  for (int32_t t = 0; t < metadata->numFiles(); t++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(t);
    // Padding doesn't make a piece shared, and an empty file has no last byte, so size - 1 would
    // be a negative offset.
    if (f.pad || f.size <= 0)
      continue;
    const size_t d = descriptionIndex(t);
    const bool kept = d < count && isSelected(d) && !(d < toUpdate.size() && toUpdate[d]);
    if (kept)
      continue;
    for (int32_t p = metadata->pieceOf(t, 0); p <= metadata->pieceOf(t, f.size - 1); p++)
      if (p >= 0 && size_t(p) < shared.size())
        shared[size_t(p)] = true;
  }
  // Bits are only added here, so pieces verified by checkFiles stay set. With pieces of 100 bytes,
  // a kept file at 0 to 149 and an updated one at 150 to 249, pieces 1 and 2 are shared: piece 0
  // is set here, while 1 and 2 depend on the check.
  for (size_t d = 0; d < count; d++)
  {
    if (!isSelected(d) || (d < toUpdate.size() && toUpdate[d]))
      continue;
    const int32_t t = int32_t(torrentFileIndex(d));
    const KydTorrent::Metadata::File &f = metadata->file(t);
    if (f.size <= 0)
      continue;
    for (int32_t p = metadata->pieceOf(t, 0); p <= metadata->pieceOf(t, f.size - 1); p++)
      if (p >= 0 && size_t(p) < pieces.size() && !shared[size_t(p)])
        pieces[size_t(p)] = true;
  }
  if (!buildResumeData(resumeData, selection, pieces))
  {
    resumeData.clear();
    return false;
  }
  KyLog::print("Calculated resume info for updated files");
  return true;
}

KydProject::Seed::Seed(KydProject *p, KydStorage *store) : Update(p, store, "Forced seeding") { seedMode = true; }

// Nothing is compared, deleted or copied here. Unlike in Update::run, a failure ends the action
// with reportTerminated instead of falling back to a download.
void KydProject::Seed::run()
{
  KyLog::print("Creating resume info for forced seeding...");
  project->setState(KydState::Checking);
  project->reportProgress(0.f);
  if (!buildSeedResumeData(resumeData, selection))
  {
    resumeData.clear();
    project->reportTerminated();
    return;
  }
  Download::run();
}
