#pragma once
// The engine's file layer. A handle is either a stdio stream (real files) or, for a file
// inside a mounted image, a record of ours tagged with the lowest bit; every df_ operation
// accepts a null handle. Positions and lengths are signed 32-bit.
#include <stdarg.h>
#include <stdint.h>

struct SafeFmtArg;

typedef void *file_ptr_t;

enum
{
  DF_READ = 1,
  DF_WRITE = 2,
  DF_RDWR = 3,
  DF_CREATE = 4, // with DF_RDWR: create or truncate
  DF_APPEND = 8,
  DF_IGNORE_MISSING = 0x10, // a failure is expected; callers passing flags on stay quiet
  DF_VROMFS_ONLY = 0x20,    // with a plain read: look only in the mounted images
};

struct DfStat
{
  int64_t size;
  int64_t atime, mtime, ctime; // seconds since 1970; -1 where unknown
};

// Relative names go along the base paths; plain reads look into the mounted images first.
file_ptr_t df_open(const char *name, int flags);

// Told the name of a file that a caller looked for and did not find (the font loading calls it
// with a font's base path). Process-wide, null unless the program sets it; nothing in the
// engine sets it.
extern void (*file_not_found_hook)(const char *name);
int df_close(file_ptr_t h);
int df_read(file_ptr_t h, void *buf, int len);
int df_write(file_ptr_t h, const void *buf, int len);
int df_vprintf(file_ptr_t h, const char *fmt, va_list ap);
int df_printf(file_ptr_t h, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int df_printf_safe(file_ptr_t h, const char *fmt, const SafeFmtArg *args, int count);
// Lines of image files held in memory come without their newline.
char *df_gets(char *buf, int size, file_ptr_t h);
void df_flush(file_ptr_t h);
int df_seek_to(file_ptr_t h, int offset);
int df_seek_rel(file_ptr_t h, int offset);
int df_seek_end(file_ptr_t h, int offset);
int df_tell(file_ptr_t h);
int df_length(file_ptr_t h);
int df_fstat(file_ptr_t h, DfStat *out);
int df_stat(const char *name, DfStat *out);
// mkstemp on the template (changed in place), opened "w+b".
file_ptr_t df_mkstemp(char *templ);

// True for a handle of a file inside a mounted image.
inline bool df_is_vromfs_handle(file_ptr_t h)
{
  return (reinterpret_cast<uintptr_t>(h) & 1) && h != reinterpret_cast<file_ptr_t>(1);
}

// Raw read-only descriptors (0 on failure; a valid descriptor is never 0).
int file_handle_open_read(const char *path, int flags);
void file_handle_close(int fd);
int file_handle_sector_size(const char *path); // read alignment: 2048
int file_handle_size(int fd);                  // 0 on failure

// Pool of 64 asynchronous read slots.
int async_read_alloc_handle(); // lowest free slot, -1 when all are taken
void async_read_free_handle(int index);
bool async_read_start(int fd, int index, int offset, void *buf, int size);
// True when done; count = bytes read, 0 when cancelled, -1 on error (errno set).
bool async_read_poll(int index, int *out_count);
// Blocks until the slot's read has finished (poll then reports it) or timeout_ms passed;
// false on time-out.
bool async_read_wait(int index, int timeout_ms);
