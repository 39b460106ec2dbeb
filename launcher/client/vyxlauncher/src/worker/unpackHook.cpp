// Where the files of the game's application bundle go when a pack is unpacked: the kind picks
// a folder of the bundle's Contents, and before the first framework or executable of a step is
// placed the old files of that folder go, so files the new version no longer has never stay.
#include <worker/downloaderProject.h>
#include "internal/folderTree.h"
#include <worker/projectCallbacks.h>

#include <debug/vx_log.h>
#include <foundation/KyLog.h>
#include <packages/KydKypDescription.h>

#include <string>

namespace
{
// A text handed to the download library, which releases it.
class UnpackPathString final : public IKyvane2String
{
public:
  explicit UnpackPathString(std::string text) : text(std::move(text)) {}
  void release() override { delete this; }
  size_t getLength() const override { return text.size(); }
  const char *getText() const override { return text.c_str(); }

private:
  ~UnpackPathString() = default;
  std::string text;
};

const char *kind_folder(int32_t kind)
{
  switch (kind)
  {
    case KydKypDescription::unpackBin: return "Contents/Frameworks";
    case KydKypDescription::unpackExe: return "Contents/MacOS";
    case KydKypDescription::unpackSign: return "Contents/_CodeSignature";
    default: return "Contents/Resources";
  }
}
} // namespace

IKyvane2String *DownProjectCb::translateUnpackPath(const char *, const char *entryName, int32_t kind)
{
  if (!entryName)
  {
    logdbg("In-archive path is NULL");
    return nullptr;
  }
  // The name comes from the archive: it may only name a place inside the kind's folder.
  if (!KyPath::isSafeName(entryName))
  {
    logdbg("Refused archive entry %s: not a path inside the game bundle", entryName);
    return nullptr;
  }
  const KyPath bundle = worker.services().gameBundlePath();
  const KyPath folder = bundle / kind_folder(kind);
  bool *cleaned = kind == KydKypDescription::unpackBin   ? &frameworksCleaned
                  : kind == KydKypDescription::unpackExe ? &macosCleaned
                                                         : nullptr;
  if (KyFile::isFolder(folder))
  {
    if (cleaned && !*cleaned)
    {
      KyFile::PathSet files, folders;
      list_folder_tree(folder, files, folders);
      for (const KyPath &f : files)
        KyLog::print(KyFile::deleteFile(f) ? "Removed obsolete file %s" : "Couldn't delete file %s", f.c_str());
      *cleaned = true;
    }
  }
  else if (!KyFile::createFolder(folder))
  {
    KyLog::print("Couldn't create folder %s", folder.c_str());
    return nullptr;
  }
  else if (cleaned)
    *cleaned = true;
  KyPath destination = folder;
  destination /= entryName;
  return new UnpackPathString(destination.str());
}
