#pragma once
// The data block reader's switches while the scene reads data blocks of its own (sheet files,
// scene files and texts): untyped parameters as asked, and a missing or broken file an error
// the caller reports instead of the fatal end (skins are data). Restored on leaving the scope.
#include <ioSys/vx_dataBlock.h>

namespace vxgui
{
class BlkReadMode
{
public:
  explicit BlkReadMode(bool untyped) :
    savedUntyped(DataBlock::allowUntypedParams),
    savedLoadError(DataBlock::fatalOnLoadError),
    savedFileMissing(DataBlock::fatalOnFileMissing)
  {
    DataBlock::allowUntypedParams = untyped;
    DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnFileMissing = false;
  }
  ~BlkReadMode()
  {
    DataBlock::allowUntypedParams = savedUntyped;
    DataBlock::fatalOnLoadError = savedLoadError;
    DataBlock::fatalOnFileMissing = savedFileMissing;
  }
  BlkReadMode(const BlkReadMode &) = delete;
  BlkReadMode &operator=(const BlkReadMode &) = delete;

private:
  bool savedUntyped, savedLoadError, savedFileMissing;
};
} // namespace vxgui
