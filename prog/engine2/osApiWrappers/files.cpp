// The df_ file layer: stdio streams for real files and records of ours for files inside
// mounted images, told apart by the lowest bit of the handle.
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_fileName.h>
#include <util/vx_safeArg.h>
#include <debug/vx_log.h>
#include "filesInternal.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// With pack null, reads copy from data; otherwise pack is a stream of the record's own on the pack
// file, and the content begins at base. pos counts from the start of the contained file, not of
// the pack.
struct VromfsFileRec
{
  const char *data = nullptr; // null when read from the pack file
  int size = -1;              // -1: free record
  int pos = 0;
  FILE *pack = nullptr;
  int base = 0;
};
// Bit 0 of a record's address is therefore zero, so open_image_file can set it as the mark and
// as_rec can clear it without losing anything.
static_assert(alignof(VromfsFileRec) >= 2, "handles use the lowest bit");

constexpr int MAX_VROMFS_FILES = 128;
VromfsFileRec records[MAX_VROMFS_FILES];

CriticalSection &records_lock()
{
  // Never destroyed: static destructors elsewhere may still use it at exit.
  static CriticalSection *cs = new CriticalSection("vromfs files");
  return *cs;
}

inline VromfsFileRec *as_rec(file_ptr_t h)
{
  return df_is_vromfs_handle(h) ? reinterpret_cast<VromfsFileRec *>(reinterpret_cast<uintptr_t>(h) & ~uintptr_t(1))
                                : nullptr;
}
inline FILE *as_file(file_ptr_t h) { return df_is_vromfs_handle(h) ? nullptr : static_cast<FILE *>(h); }

// Turning negative values into 0 matters for sizes: a record with a negative size counts as free.
int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : (v < 0 ? 0 : int(v)); }

// Takes the first free record, or returns null when all 128 are in use. The size is stored last,
// so an early return leaves the record free with nothing to undo.
file_ptr_t open_image_file(const VromfsFileData &fd, const VromfsImage *img)
{
  // Held from the search until the size is stored; otherwise two threads could pick the same
  // record.
  WinAutoLock lock(records_lock());
  VromfsFileRec *rec = nullptr;
  for (VromfsFileRec &r : records)
    if (r.size < 0)
    {
      rec = &r;
      break;
    }
  if (!rec)
    return nullptr;

  rec->pos = 0;
  if (img && img->isPack())
  {
    if (img->dir.tag != 0)
      return nullptr;
    // Each open gets its own stream, so handles on the same pack do not move each other's
    // position.
    FILE *f = fopen(img->packFilePath(), "rb");
    if (!f)
      return nullptr;
    // For a pack, data is an offset into the pack file rather than an address. Offsets above
    // INT_MAX are refused because base is an int.
    int64_t off = fd.data < 0 ? 0 : int64_t(fd.data);
    if (off > INT_MAX || fseek(f, long(off), SEEK_SET) != 0)
    {
      fclose(f);
      return nullptr;
    }
    rec->data = nullptr;
    rec->pack = f;
    rec->base = int(off);
  }
  else
  {
    rec->data = fd.ptr();
    rec->pack = nullptr;
    rec->base = 0;
  }
  rec->size = clamp_int(fd.size);
  return reinterpret_cast<file_ptr_t>(reinterpret_cast<uintptr_t>(rec) | 1);
}

// On Linux fopen can open a folder for reading and only the reads then fail, so the type is
// checked on the open stream.
bool is_dir_stream(FILE *f)
{
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// A real file that is not a folder.
FILE *open_real(const char *path, const char *mode)
{
  FILE *f = fopen(path, mode);
  if (f && is_dir_stream(f))
  {
    fclose(f);
    return nullptr;
  }
  return f;
}

// Append is decided first and wins over the other flags. Read-write without DF_CREATE needs an
// existing file, while DF_WRITE alone empties the file whether or not DF_CREATE is set. Null means
// no usable access flag.
const char *stdio_mode(int flags)
{
  if (flags & DF_APPEND)
    return (flags & DF_READ) ? "a+b" : "ab";
  if ((flags & DF_RDWR) == DF_RDWR)
    return (flags & DF_CREATE) ? "w+b" : "r+b";
  if (flags & DF_WRITE)
    return "wb";
  if (flags & DF_READ)
    return "rb";
  return nullptr;
}

void fill_stat(const struct stat &st, DfStat *out)
{
  out->size = st.st_size;
  out->atime = st.st_atime;
  out->mtime = st.st_mtime;
  out->ctime = st.st_ctime;
}

// A position equal to the size is valid and means end of file; anything outside 0..size is refused
// and leaves pos alone. A pack stream moves along: with base 1000, position 20 puts it at 1020.
// The 64-bit parameter lets callers add an offset without int overflow.
int seek_image(VromfsFileRec *r, int64_t pos)
{
  if (pos < 0 || pos > r->size)
    return -1;
  r->pos = int(pos);
  if (r->pack)
    return fseek(r->pack, long(r->base) + r->pos, SEEK_SET);
  return 0;
}
} // namespace

void (*file_not_found_hook)(const char *name) = nullptr;

// For plain reads an image wins if it is preferred or DF_VROMFS_ONLY is set, and a failure to open
// it there is final. Otherwise real files are tried first and the image entry is the fallback.
file_ptr_t df_open(const char *name, int flags)
{
  if (!name || !*name)
    return nullptr;

  VromfsImage *img = nullptr;
  VromfsFileData found = {0, 0};
  // Only plain reads look into images; an append open (even with DF_READ) writes real files.
  if ((flags & (7 | DF_APPEND)) == DF_READ)
  {
    found = vromfs_get_file_data(name, &img);
    if (found && ((flags & DF_VROMFS_ONLY) || (img && img->preferImage == 1)))
      return open_image_file(found, img);
    if (!found && (flags & DF_VROMFS_ONLY))
      return nullptr;
  }

  const char *mode = stdio_mode(flags);
  if (!mode)
  {
    logerr("cannot open '%s', expected DF_READ or DF_WRITE or DF_RDWR or DF_APPEND in flags", name);
    return nullptr;
  }

  char path[VX_MAX_PATH + 1];
  // An absolute name is tried as it stands; if that fails, it is still joined to the base paths
  // below.
  if (name[0] == '/')
  {
    vxfiles::copy_limited(path, VX_MAX_PATH, name);
    simplify_file_name(path);
    if (FILE *f = open_real(path, mode))
      return f;
  }
  int idx = 0;
  // The first base path where the open succeeds wins, so a creating mode puts the file in the
  // first one that accepts it.
  while (const char *base = get_next_base_path(&idx))
  {
    vxfiles::concat_limited(path, VX_MAX_PATH, base, name);
    simplify_file_name(path);
    if (FILE *f = open_real(path, mode))
      return f;
  }

  // Other than for plain reads, found is still empty here, so a failed write never ends up with an
  // image handle.
  if (found)
    return open_image_file(found, img);
  return nullptr;
}

int df_close(file_ptr_t h)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
  {
    WinAutoLock lock(records_lock());
    if (r->pack)
      fclose(r->pack);
    r->pack = nullptr;
    r->data = nullptr;
    // This is what frees the record for open_image_file, hence the lock. Data in memory is only
    // forgotten, not released.
    r->size = -1;
    return 0;
  }
  return fclose(as_file(h));
}

int df_read(file_ptr_t h, void *buf, int len)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
  {
    // Cut to what is left: at pos 90 of 100, a request for 64 gives 10. For a pack this also keeps
    // the read from running into whatever follows the file.
    int n = len < r->size - r->pos ? len : r->size - r->pos;
    if (n <= 0)
      return 0;
    if (r->pack)
    {
      int got = int(fread(buf, 1, size_t(n), r->pack));
      // Advances by what fread delivered, so pos stays in step with the stream after a short read.
      r->pos += got;
      return got;
    }
    memcpy(buf, r->data + r->pos, size_t(n));
    r->pos += n;
    return n;
  }
  if (len <= 0)
    return 0;
  return int(fread(buf, 1, size_t(len), as_file(h)));
}

int df_write(file_ptr_t h, const void *buf, int len)
{
  if (!h)
    return -1;
  // Image files cannot be written: the call reports zero bytes, not an error, and the print
  // functions do the same.
  if (as_rec(h))
    return 0;
  if (len <= 0)
    return 0;
  return int(fwrite(buf, 1, size_t(len), as_file(h)));
}

int df_vprintf(file_ptr_t h, const char *fmt, va_list ap)
{
  if (!h)
    return -1;
  if (as_rec(h))
    return 0;
  return vfprintf(as_file(h), fmt, ap);
}

int df_printf(file_ptr_t h, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = df_vprintf(h, fmt, ap);
  va_end(ap);
  return r;
}

int df_printf_safe(file_ptr_t h, const char *fmt, const SafeFmtArg *args, int count)
{
  if (!h)
    return -1;
  if (as_rec(h))
    return 0;
  return format_to_file(as_file(h), fmt, args, count);
}

char *df_gets(char *buf, int size, file_ptr_t h)
{
  if (!h || !buf || size <= 0)
    return nullptr;
  VromfsFileRec *r = as_rec(h);
  if (!r)
    return fgets(buf, size, as_file(h));
  if (r->pos >= r->size)
    return nullptr;

  if (r->pack)
  {
    if (!fgets(buf, size, r->pack))
      return nullptr;
    // fgets knows nothing of the contained file's end. With size 10 and pos 6, a 9-byte line gives
    // at = 15; the terminator goes to buf[4], keeping the 4 bytes that belong to the file.
    long at = ftell(r->pack) - r->base;
    if (at > r->size)
    {
      // The line ran past the file's end: cut it there and put the stream back.
      buf[r->size - r->pos] = 0;
      fseek(r->pack, long(r->base) + r->size, SEEK_SET);
      r->pos = r->size;
    }
    else
      r->pos = int(at);
    return buf;
  }

  const char *start = r->data + r->pos;
  int avail = r->size - r->pos;
  // The search is bounded by avail, so the data needs no terminator of its own.
  const char *nl = static_cast<const char *>(memchr(start, '\n', size_t(avail)));
  int lineLen = nl ? int(nl - start) : avail;
  // One byte is kept for the terminator. A longer line comes out in pieces: with size 5, six
  // characters arrive as four and then two.
  int n = lineLen < size - 1 ? lineLen : size - 1;
  memcpy(buf, start, size_t(n));
  buf[n] = 0;
  r->pos += n;
  if (n == lineLen && nl)
    r->pos++;
  return buf;
}

void df_flush(file_ptr_t h)
{
  if (h && !as_rec(h))
    fflush(as_file(h));
}

int df_seek_to(file_ptr_t h, int offset)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
    return seek_image(r, offset);
  return fseek(as_file(h), offset, SEEK_SET);
}

int df_seek_rel(file_ptr_t h, int offset)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
    return seek_image(r, int64_t(r->pos) + offset);
  return fseek(as_file(h), offset, SEEK_CUR);
}

int df_seek_end(file_ptr_t h, int offset)
{
  if (!h)
    return -1;
  // Offsets count back from the end: -10 in a 100-byte file gives position 90.
  if (VromfsFileRec *r = as_rec(h))
    return offset > 0 ? -1 : seek_image(r, int64_t(r->size) + offset);
  return fseek(as_file(h), offset, SEEK_END);
}

int df_tell(file_ptr_t h)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
    return r->pos;
  return int(ftell(as_file(h)));
}

int df_length(file_ptr_t h)
{
  if (!h)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
    return r->size;
  FILE *f = as_file(h);
  // The length is found by seeking to the end, so the caller's position is saved and put back. A
  // stream that cannot seek gives -1.
  long pos = ftell(f);
  if (pos < 0 || fseek(f, 0, SEEK_END) != 0)
    return -1;
  long len = ftell(f);
  fseek(f, pos, SEEK_SET);
  return (len < 0 || len > INT_MAX) ? -1 : int(len); // lengths are 32-bit
}

int df_fstat(file_ptr_t h, DfStat *out)
{
  if (!h || !out)
    return -1;
  if (VromfsFileRec *r = as_rec(h))
  {
    out->size = r->size;
    // Image records carry no times, so -1 stands for unknown.
    out->atime = out->mtime = out->ctime = -1;
    return 0;
  }
  struct stat st;
  if (fstat(fileno(as_file(h)), &st) != 0)
    return -1;
  fill_stat(st, out);
  return 0;
}

// Images are asked first, and real paths only when none has the name. A real folder succeeds here,
// although df_open refuses it.
int df_stat(const char *name, DfStat *out)
{
  if (!name || !out)
    return -1;
  VromfsImage *img = nullptr;
  VromfsFileData found = vromfs_get_file_data(name, &img);
  if (found)
  {
    out->size = found.size;
    out->mtime = img ? img->mtime : -1;
    out->atime = out->ctime = -1;
    return 0;
  }

  char path[VX_MAX_PATH + 1];
  struct stat st;
  if (name[0] == '/')
  {
    vxfiles::copy_limited(path, VX_MAX_PATH, name);
    simplify_file_name(path);
    if (stat(path, &st) == 0)
    {
      fill_stat(st, out);
      return 0;
    }
  }
  int idx = 0;
  while (const char *base = get_next_base_path(&idx))
  {
    if (*base)
    {
      vxfiles::concat_limited(path, VX_MAX_PATH, base, name);
      simplify_file_name(path);
    }
    else
      vxfiles::copy_limited(path, VX_MAX_PATH, name);
    if (stat(path, &st) == 0)
    {
      fill_stat(st, out);
      return 0;
    }
  }
  return -1;
}

// mkstemp writes the chosen name into templ, so it must be a writable buffer ending in XXXXXX.
file_ptr_t df_mkstemp(char *templ)
{
  if (!templ)
    return nullptr;
  int fd = mkstemp(templ);
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, "w+b");
  // Without a stream nothing else owns the descriptor; on success the fclose in df_close closes
  // it.
  if (!f)
    close(fd);
  return f;
}
