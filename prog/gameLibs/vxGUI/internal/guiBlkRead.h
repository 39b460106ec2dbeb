#pragma once
// The data block reader's options while the scene reads data blocks of its own (sheet files,
// scene files and texts): the reader's global options with untyped parameters as asked, and a
// missing or broken file an error the caller reports instead of the fatal end (skins are
// data). Given to the load, so no scene read touches the reader's globals.
#include <ioSys/vx_dataBlock.h>

namespace vxgui
{
inline DataBlock::ReadOptions scene_read_options(bool untyped)
{
  DataBlock::ReadOptions opts = DataBlock::globalReadOptions();
  opts.allowUntypedParams = untyped;
  opts.fatalOnLoadError = false;
  opts.fatalOnFileMissing = false;
  return opts;
}
} // namespace vxgui
