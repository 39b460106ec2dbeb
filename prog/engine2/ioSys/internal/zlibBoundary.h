#pragma once
// Our only door to zlib: the rest of the stream layer sees these calls and constants.
#include <stddef.h>
#include <stdint.h>

namespace zlib_boundary
{
// zlib's result and flush codes (checked against zlib.h in the boundary file).
enum
{
  OK = 0,
  STREAM_END = 1,
  NEED_DICT = 2,
  ERRNO = -1,
  STREAM_ERROR = -2,
  DATA_ERROR = -3,
  MEM_ERROR = -4,
  BUF_ERROR = -5,
  VERSION_ERROR = -6,
};
enum
{
  NO_FLUSH = 0,
  SYNC_FLUSH = 2,
  FINISH = 4,
};

// The buffers one step works on; the step advances them.
struct Window
{
  const unsigned char *in;
  unsigned inAvail;
  unsigned char *out;
  unsigned outAvail;
};

struct Stream;

// Codec memory comes from default_allocator. On failure *out stays null and the code is returned.
int inflate_begin(Stream *&out, bool raw);
int inflate_step(Stream *s, Window &w, int flush);
int inflate_finish(Stream *s); // inflateEnd, then frees s
int deflate_begin(Stream *&out, int level, bool raw);
int deflate_step(Stream *s, Window &w, int flush);
int deflate_finish(Stream *s);
// zlib's message of the last error, or "" when it gave none.
const char *message(Stream *s);
} // namespace zlib_boundary
