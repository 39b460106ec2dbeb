// Loading a BLK file by name: the name and its ".blk", ".bin" and ".blk.bin" forms, read in
// whichever form it has, then edited by a ".patch" file that a mounted image may carry.
#include "blkReader.h"

#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>

#include <string.h>

// Takes the first existing file among the candidate names, parses it through loadFromStream(),
// then runs the patch text, if there is one, over the same block. Failures before parsing mark the
// block invalid and, unless it is quiet, go to blkio::report() with the read option for that kind
// of failure.
bool DataBlock::load(const char *fname) { return load(fname, globalReadOptions()); }

bool DataBlock::load(const char *fname, const ReadOptions &opts)
{
  blkio::reset_for_load(*this);
  const bool q = isQuiet();
  if (!fname || !*fname)
  {
    setValid(false);
    if (!q)
      blkio::report(opts.fatalOnFileMissing, "invalid BLK filename: '%s'", fname ? fname : "");
    return false;
  }

  String cand[4] = {String(fname), String(fname), String(fname), String(fname)};
  cand[1] += ".blk";
  cand[2] += ".bin";
  cand[3] += ".blk.bin";
  const String *found = nullptr;
  // Order decides: the exact name wins over the suffixed forms, so "cfg" is taken even if
  // "cfg.blk" exists too.
  for (const String &c : cand)
    if (file_exists(c.str()))
    {
      found = &c;
      break;
    }
  if (!found)
  {
    if (!q)
      logdbg("Unable to load BLK from files \"%s\", \"%s.blk\", \"%s.bin\", \"%s.blk.bin\"", fname, fname, fname, fname);
    setValid(false);
    if (!q)
      blkio::report(opts.fatalOnFileMissing, "BLK not found: '%s'", fname);
    return false;
  }
  const char *name = found->str();
  if (!isSharedNameMap())
    blkio::set_source_file(*this, name);

  FullFileLoadCB crd(name);
  // A file that was found can still fail to open; that counts as a load error, not as a missing
  // file.
  if (!crd.fileHandle)
  {
    setValid(false);
    if (!q)
      blkio::report(opts.fatalOnLoadError, "BLK not found: '%s'", name);
    return false;
  }
  int len = df_length(crd.fileHandle);
  if (len < 0)
  {
    setValid(false);
    if (!q)
      blkio::report(opts.fatalOnLoadError, "Bad BLK file: '%s'", name);
    return false;
  }
  if (opts.fileNotify)
    opts.fileNotify->onFileLoaded(name);
  // An empty file is a success and ends here, before the patch lookup.
  if (len == 0)
    return true;
  if (!loadFromStream(crd, name, unsigned(len), opts))
    return false;
  crd.close();

  // Built from the name that was found: "cfg" loaded as "cfg.blk" looks for "cfg.blk.patch".
  String patchName(name);
  patchName += ".patch";
  VromfsFileData pd = vromfs_get_file_data(patchName.str());
  if (!pd)
    return true;
  Tab<char> text(default_allocator);
  if (pd.size > 0)
    text.append(pd.ptr(), pd.size);
  // Parses into the block just filled, with no reset between, so the patch works on the loaded
  // data.
  if (!loadText(text, ".patch", opts))
  {
    logerr("failed to patch BLK after loading with: %s", patchName.str());
    return false;
  }
  logdbg("patched BLK after loading with: %s", patchName.str());
  return true;
}

// The constructor that loads: a root as the plain constructor makes it, then load().
DataBlock::DataBlock(const char *fname, IMemAlloc *allocator, int hash_bits) :
  DataBlock(allocator ? allocator : default_allocator, hash_bits)
{
  load(fname);
}
