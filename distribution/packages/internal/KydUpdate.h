#pragma once
// Update and forced seeding: the Download started from resume data computed here rather than
// from a check of every file. The update brings an install from the previous description to
// the current one: it deletes what the package dropped, keeps the files that are still valid
// (same hash and size, a time of either description), takes identical copies from the package
// store, checks only the rest and adds the torrent with just the missing pieces left. The seed
// marks every piece of the selected files present and seeds them without a check.

#include "internal/KydDownload.h"

class KydProject::Update : public KydProject::Download
{
public:
  Update(KydProject *project, KydStorage *packageStore, const char *name = "Files update");
  ~Update() override;

  KydRtti *cast(int32_t id) override { return Download::cast(id); }
  void run() override;
  // Hands over the computed data once; false when there is none (the Download checks the files).
  bool loadResumeData(Bytes &out) override;
  int32_t initialTorrentState() override { return KydTorrent::stateDownloading; }

  // previous: the description the changed files were selected against, loaded once
  void deleteRemovedFiles(const KydKypDescription &previous);
  bool prepareResumeData(const Selection &changed, const KydKypDescription &previous);
  bool calculateResumeData(const BitSet &toUpdate);

protected:
  Bytes resumeData;
};

class KydProject::Seed : public KydProject::Update
{
public:
  Seed(KydProject *project, KydStorage *packageStore);
  void run() override;
};
