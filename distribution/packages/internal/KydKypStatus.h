/*
 * Answers the launcher's questions about a package from values held in the object itself. fill()
 * takes a description and File::assign() one entry of it. The getters hand out pointers into the
 * object's own strings and file vector, not copies, so nothing obtained from them may be used
 * after release().
 */
#pragma once
// A read-only copy of a project's package description with the per-file check results, as
// the launcher receives it; it lives until the launcher releases it.

#include <packages/IKyvane2DownloaderProject.h>
#include <packages/KydKypDescription.h>

#include <string>
#include <vector>

class KydKypStatus final : public IKyvane2Kyp
{
public:
  class File final : public IKyvane2KypFile
  {
  public:
    File() = default;
    // Copies only the data and rebuilds the tag pointers, since copied ones would still point into
    // the other file's set. The vector relies on this too: File has no move constructor, so
    // growing the vector copies its elements.
    File(const File &other) : data(other.data) { rebuildTagNames(); }
    File &operator=(const File &other);

    const char *getName() const override { return data.name.c_str(); }
    const char *getHash() const override { return data.hash.c_str(); }
    int64_t getSize() const override { return data.size; }
    uint32_t getTagCount() const override { return uint32_t(tagNames.size()); }
    const char *getTag(uint32_t index) const override { return index < tagNames.size() ? tagNames[index] : nullptr; }
    bool isUnpack() const override { return data.unpack; }
    int32_t getUnpackKind() const override { return data.unpackKind; }
    bool hasPack(const char *packName) const override;
    int32_t getStatus() const override { return data.status; }

    void assign(const KydKypDescription::Entry &entry);

  private:
    // The tag names point into the file's own copy of the set.
    void rebuildTagNames();

    struct Data
    {
      std::string name;
      std::string hash;
      int64_t size = 0;
      KydKypDescription::NameSet tags;
      bool unpack = false;
      int32_t unpackKind = 0;
      int32_t status = 0;
    } data;
    // Must be rebuilt whenever data.tags changes.
    std::vector<const char *> tagNames; // in set order
  };

  KydKypStatus() = default;
  KydKypStatus(const KydKypStatus &) = delete;
  KydKypStatus &operator=(const KydKypStatus &) = delete;

  const char *getProject() const override { return project.c_str(); }
  const char *getVersion() const override { return version.c_str(); }
  uint32_t getPieceLength() const override { return pieceLength; }
  uint32_t getFileCount() const override { return uint32_t(files.size()); }
  // An index past the end gives null: with 3 files, 0 to 2 are valid.
  const IKyvane2KypFile *getFile(uint32_t index) const override { return index < files.size() ? &files[index] : nullptr; }
  void release() override { delete this; }

  void fill(const KydKypDescription &description);

private:
  // Private, so the object must be created with new and can end only through release().
  ~KydKypStatus() = default;

  std::string project;
  std::string version;
  uint32_t pieceLength = 0;
  std::vector<File> files;
};
