// Saving a data block to a file: written beside the target and renamed over it only once
// every byte is in the file, so a failed or cut save leaves the old file as it was.
#include "blkReader.h"

#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_files.h>

#include <stdio.h>

bool blkio::save_replacing(const char *fname, const std::function<bool(IGenSave &)> &write)
{
  if (!fname || !*fname)
    return false;
  String tmp(fname);
  tmp += ".~tmp";
  bool ok;
  {
    FullFileSaveCB cb(tmp.str());
    if (!cb.fileHandle)
      return false;
    ok = write(cb);
    // The last buffered bytes reach the file only at close: a full disk shows up there.
    file_ptr_t h = cb.fileHandle;
    cb.fileHandle = nullptr;
    ok = df_close(h) == 0 && ok;
  }
  if (!ok || rename(tmp.str(), fname) != 0)
  {
    remove(tmp.str());
    return false;
  }
  return true;
}
