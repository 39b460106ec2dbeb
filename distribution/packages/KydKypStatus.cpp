#include <packages/KydKypStatus.h>

#include <foundation/KyStringUtils.h>

KydKypStatus::File &KydKypStatus::File::operator=(const File &other)
{
  if (this != &other)
  {
    name = other.name;
    hash = other.hash;
    size = other.size;
    tags = other.tags;
    unpack = other.unpack;
    unpackKind = other.unpackKind;
    status = other.status;
    // the names point into our own copy of the set
    rebuildTagNames();
  }
  return *this;
}

bool KydKypStatus::File::hasPack(const char *packName) const
{
  if (!packName || !*packName)
    return false;
  return tags.count(KyStr::format("pack_%s", packName)) != 0;
}

void KydKypStatus::File::assign(const KydKypDescription::Entry &entry)
{
  name = entry.name.str();
  hash = entry.hash;
  size = entry.size;
  unpack = entry.unpack;
  unpackKind = entry.unpackKind;
  status = entry.status;
  tags = entry.tags;
  rebuildTagNames();
}

void KydKypStatus::File::rebuildTagNames()
{
  tagNames.clear();
  for (const std::string &t : tags)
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
