#pragma once
// The fast check: whether the installed files match the package description, judged by the
// update list left by an unfinished update, the version files of requested packs, and each
// selected file's size and time; unpacked pack entries are checked by size, CRC and time and
// unpacked again when they differ. Ends with the check result and a status per entry.

#include "internal/KydAction.h"

class KydStrings;

class KydProject::CheckFast : public KydProject::Action
{
public:
  explicit CheckFast(KydProject *project);

  void run() override;
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override;

  // Adds the files of requested, enabled packs that have no version file; false when it did.
  bool matchPackRequests(KydStrings &list);

private:
  // Every selected entry in order; false when a stop ended it.
  bool checkFiles(KydStrings &list);
  bool checkEntryData(const KyPath &path, const KydZip::EntryInfo &info);

  bool repairing = false;
};
