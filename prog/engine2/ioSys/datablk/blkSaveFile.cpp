// Saving a data block to a file: written into a temporary beside the target and renamed over
// it only once every byte is on disk, so a failed or cut save leaves the old file as it was.
#include "blkReader.h"

#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_fileReplace.h>

namespace
{
// The file stream of a save. A write, seek or tell that fails (a full disk) marks the save
// failed instead of taking the fatal path, so the save can answer false and keep the old file.
class CheckedSaveCB final : public IBaseSave
{
public:
  explicit CheckedSaveCB(FileReplacement &f) : file(f) {}

  void write(const void *ptr, int size) override
  {
    if (!failed && size > 0 && df_write(file.getHandle(), ptr, size) != size)
      failed = true;
  }
  int tell() override
  {
    int pos = failed ? -1 : df_tell(file.getHandle());
    if (pos < 0)
      failed = true;
    return pos < 0 ? 0 : pos;
  }
  void seekTo(int abs_pos) override
  {
    if (!failed && df_seek_to(file.getHandle(), abs_pos) == -1)
      failed = true;
  }
  void seekToEnd(int rel_ofs) override
  {
    if (!failed && df_seek_end(file.getHandle(), rel_ofs) == -1)
      failed = true;
  }
  const char *getTargetName() override { return file.getTargetPath(); }
  void flush() override
  {
    if (!failed)
      df_flush(file.getHandle());
  }

  bool failed = false;

private:
  FileReplacement &file;
};
} // namespace

bool blkio::save_replacing(const char *fname, const std::function<bool(IGenSave &)> &write)
{
  if (!fname || !*fname)
    return false;
  FileReplacement file(fname);
  if (!file.isOpen())
    return false;
  CheckedSaveCB cb(file);
  bool ok = write(cb) && !cb.failed;
  // an unfinished replacement removes its temporary when it goes
  return ok && file.commit();
}
