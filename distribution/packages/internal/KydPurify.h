#pragma once
// Purify removes what does not belong to the package from the install folder: every file the
// description does not select (nor its archives hold), except what the caller keeps, and the
// folders left empty. Uninstall removes what belongs to it: every listed file, the contents
// unpacked from its archives, then the folders they lived in once empty.
//
// Both stay inside the install folder: a path that leaves it, or that passes through a
// symbolic link, is left alone (a link itself is never removed), so nothing outside the
// folder is ever touched. The project's description and its previous form always survive a
// purify.

#include "internal/KydDownload.h"

#include <foundation/KyFileUtils.h>

#include <set>
#include <string>

class KydStrings;

class KydProject::Purify : public KydProject::Action
{
public:
  using PathSet = KyFile::PathSet;

  // Keep paths: absolute, or relative to the install folder.
  Purify(KydProject *project, const MaskSet &keepPaths);
  // Masks of what may go and names (or masks) that stay, both relative to the install folder.
  Purify(KydProject *project, const MaskSet &masks, const MaskSet &keepNames);

  void run() override;
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override;

private:
  void keepWithFolders(const KyPath &path);
  bool runFull(KydStrings &failures);
  bool runMasks(KydStrings &failures);

  PathSet keepFiles;
  PathSet keepFolders;
  MaskSet masks;
  MaskSet keepNames;
};

class KydProject::Uninstall : public KydProject::Download
{
public:
  Uninstall(KydProject *project, KydStorage *packageStore);
  ~Uninstall() override;

  void run() override;
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override;

private:
  // The folders holding file up to the install folder, for the pass that removes the empty ones.
  void addFolders(const KyPath &file);

  KydStrings *failures;
  // the folders of the removed files and of their archives' contents
  KyFile::PathSet folders;
};

namespace KydFiles
{
// The path lies below root and no part of it below root is a symbolic link (the path itself
// included when lastMayBeLink is false).
bool isInsideWithoutLinks(const KyPath &root, const KyPath &path, bool lastMayBeLink = false);
} // namespace KydFiles
