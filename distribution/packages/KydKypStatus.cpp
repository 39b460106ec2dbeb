#include "internal/KydKypStatus.h"

#include <foundation/KyStringUtils.h>

KydKypStatus::File &KydKypStatus::File::operator=(const File &other)
{
  if (this != &other)
  {
    data = other.data;
    rebuildTagNames();
  }
  return *this;
}

bool KydKypStatus::File::hasPack(const char *packName) const
{
  if (!packName || !*packName)
    return false;
  return data.tags.count(KyStr::format("pack_%s", packName)) != 0;
}

void KydKypStatus::File::assign(const KydKypDescription::Entry &entry)
{
  data = Data{entry.name.str(), entry.hash, entry.size, entry.tags, entry.unpack, entry.unpackKind, entry.status};
  rebuildTagNames();
}

void KydKypStatus::File::rebuildTagNames()
{
  tagNames.clear();
  for (const std::string &t : data.tags)
    tagNames.push_back(t.c_str());
}

void KydKypStatus::fill(const KydKypDescription &description)
{
  project = description.project;
  version = description.version;
  pieceLength = uint32_t(description.pieceLength);
  files.resize(description.files.size());
  for (size_t i = 0; i < files.size(); i++)
    files[i].assign(description.files[i]);
}
