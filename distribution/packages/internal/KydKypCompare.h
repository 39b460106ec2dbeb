#pragma once
// Prepares an install for a new package description without downloading: files listed under a
// new name with the hash of a previous file are moved (or copied, when the new description
// still lists the old name) into place, then the files still to download are reported.

#include "internal/KydAction.h"

class KydProject::KypCompare : public KydProject::Action
{
public:
  explicit KypCompare(KydProject *project);

  void run() override;
};
