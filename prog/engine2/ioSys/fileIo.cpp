// Streams over df_ file handles.
#include <debug/vx_fatal.h>
#include <ioSys/vx_fileIo.h>
#include <memory/vx_memBase.h>

namespace
{
char *copy_name(char *old, const char *fname)
{
  // Passing the stored name back in must return early, or it would be freed and then copied.
  // Otherwise old is consumed and the caller owns the result, which is null for a null or empty
  // name.
  if (old == fname)
    return old;
  if (old)
    string_allocator->free(old);
  return (fname && *fname) ? str_dup(fname, string_allocator) : nullptr;
}
} // namespace

// ---- output ----

LFileGeneralSaveCB::~LFileGeneralSaveCB()
{
  // Only the name is released here; closing the handle is the job of FullFileSaveCB.
  if (targetFilename)
    string_allocator->free(targetFilename);
  targetFilename = nullptr;
}

void LFileGeneralSaveCB::setName(const char *fname) { targetFilename = copy_name(targetFilename, fname); }

void LFileGeneralSaveCB::write(const void *ptr, int size)
{
  if (!fileHandle)
    VX_FATAL("exception: SaveException(\"file not open\", 0)");
  // A partial write counts as a failure too; tryWrite() is for callers that want the count.
  if (df_write(fileHandle, ptr, size) != size)
    VX_FATAL("exception: SaveException(\"write error\", tell())");
}

int LFileGeneralSaveCB::tryWrite(const void *ptr, int size)
{
  if (!fileHandle)
    return -1;
  return df_write(fileHandle, ptr, size);
}

int LFileGeneralSaveCB::tell()
{
  if (!fileHandle)
    VX_FATAL("exception: SaveException(\"file not open\", 0)");
  int pos = df_tell(fileHandle);
  if (pos == -1)
    VX_FATAL("exception: SaveException(\"tell returns error\", 0)");
  return pos;
}

void LFileGeneralSaveCB::seekTo(int abs_pos)
{
  if (!fileHandle)
    VX_FATAL("exception: SaveException(\"file not open\", 0)");
  if (df_seek_to(fileHandle, abs_pos) == -1)
    VX_FATAL("exception: SaveException(\"seek error\", tell())");
}

void LFileGeneralSaveCB::seekToEnd(int rel_ofs)
{
  if (!fileHandle)
    VX_FATAL("exception: SaveException(\"file not open\", 0)");
  if (df_seek_end(fileHandle, rel_ofs) == -1)
    VX_FATAL("exception: SaveException(\"seek error\", tell())");
}

void LFileGeneralSaveCB::flush()
{
  // Unlike write() and the seeks, flushing with no open file quietly does nothing.
  if (fileHandle)
    df_flush(fileHandle);
}

FullFileSaveCB::FullFileSaveCB(const char *fname)
{
  setName(fname);
  // A failed open is not reported here; it shows as a null handle, and the first write() is then
  // fatal.
  if (fname)
    fileHandle = df_open(fname, DF_WRITE | DF_CREATE);
}

FullFileSaveCB::~FullFileSaveCB() { close(); }

bool FullFileSaveCB::open(const char *fname, int flags)
{
  // The old handle must be closed before it is overwritten, or it would leak. The new name is kept
  // even if the open fails.
  close();
  setName(fname);
  fileHandle = fname ? df_open(fname, flags) : nullptr;
  return fileHandle != nullptr;
}

void FullFileSaveCB::close()
{
  if (fileHandle)
    df_close(fileHandle);
  // Clearing the handle makes a repeated close() harmless, as when the destructor follows an
  // explicit one.
  fileHandle = nullptr;
}

// ---- input ----

LFileGeneralLoadCB::~LFileGeneralLoadCB()
{
  if (targetFilename)
    string_allocator->free(targetFilename);
  targetFilename = nullptr;
}

void LFileGeneralLoadCB::setName(const char *fname) { targetFilename = copy_name(targetFilename, fname); }

void LFileGeneralLoadCB::read(void *ptr, int size)
{
  if (!fileHandle)
    VX_FATAL("exception: LoadException(\"file not open\",0)");
  // Reaching the end of the file early is an error here; callers that can take less use tryRead().
  if (df_read(fileHandle, ptr, size) != size)
    VX_FATAL("exception: LoadException(\"read error\", tell())");
}

int LFileGeneralLoadCB::tryRead(void *ptr, int size)
{
  if (!fileHandle)
    return 0;
  return df_read(fileHandle, ptr, size);
}

int LFileGeneralLoadCB::tell()
{
  if (!fileHandle)
    VX_FATAL("exception: LoadException(\"file not open\",0)");
  int pos = df_tell(fileHandle);
  if (pos == -1)
    VX_FATAL("exception: LoadException(\"tell returns error\",0)");
  return pos;
}

void LFileGeneralLoadCB::seekTo(int abs_pos)
{
  if (!fileHandle)
    VX_FATAL("exception: LoadException(\"file not open\",0)");
  if (df_seek_to(fileHandle, abs_pos) == -1)
    VX_FATAL("exception: LoadException(\"seek error\", tell())");
}

void LFileGeneralLoadCB::seekRel(int rel_ofs)
{
  if (!fileHandle)
    VX_FATAL("exception: LoadException(\"file not open\",0)");
  if (df_seek_rel(fileHandle, rel_ofs) == -1)
    VX_FATAL("exception: LoadException(\"seek error\",tell())");
}

int LFileGeneralLoadCB::beginFullFileBlock()
{
  int len = df_length(fileHandle);
  // A failed length query becomes an empty block, since the cast below would turn -1 into a huge
  // size.
  if (len < 0)
    len = 0;
  // The block starts at offset 0, not at the current position, and the position is not moved.
  blocks.push_back(Block{0, uint32_t(len)});
  return len;
}

FullFileLoadCB::FullFileLoadCB(const char *fname, int flags)
{
  setName(fname);
  if (fname)
    fileHandle = df_open(fname, flags);
}

FullFileLoadCB::~FullFileLoadCB() { close(); }

bool FullFileLoadCB::open(const char *fname, int flags)
{
  // Closing first lets one object read several files in turn; a null name just closes the current
  // one and returns false.
  close();
  setName(fname);
  fileHandle = fname ? df_open(fname, flags) : nullptr;
  return fileHandle != nullptr;
}

void FullFileLoadCB::close()
{
  if (fileHandle)
    df_close(fileHandle);
  fileHandle = nullptr;
}
