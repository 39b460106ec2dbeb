#pragma once
// The read loops the zlib, zstd and LZMA readers share: they differ only in their decode pass.
#include <ioSys/vx_genIo.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <string.h>

// A decoding error inside a reader: the fatal path, or with quiet errors a logged error that
// ends the reader and leaves the pass with ret.
#define DECODE_FAIL(ret, ...) \
  do                          \
  {                           \
    ended = true;             \
    if (quietErrors)          \
    {                         \
      decodeFailed = true;    \
      logerr(__VA_ARGS__);    \
      return ret;             \
    }                         \
    VX_FATAL(__VA_ARGS__);    \
  } while (0)

namespace decode_read
{
// Takes the next chunk of packed input, never more than the packed bytes left; 0 when the
// source gives nothing more.
inline int pull_input(IGenLoad &src, int &remaining, unsigned char *in_buf, int chunk)
{
  int take = remaining < chunk ? remaining : chunk;
  int got = take > 0 ? src.tryRead(in_buf, take) : 0;
  if (got <= 0)
    return 0;
  remaining -= got;
  return got;
}

// The same for a reader that tracks its input as a position and fill of in_buf: refills it
// once it is used up, and sets dry when the source gives nothing more.
inline void refill(IGenLoad &src, int &remaining, unsigned char *in_buf, int chunk, int &pos, int &fill, bool &dry)
{
  if (pos < fill || dry)
    return;
  int got = pull_input(src, remaining, in_buf, chunk);
  if (got <= 0)
    dry = true;
  else
    fill = got, pos = 0;
}

// Runs decode passes until n bytes are produced or a pass gives nothing (end or error).
template <class Pass>
int fill(void *ptr, int n, Pass &&pass)
{
  int total = 0;
  while (total < n)
  {
    int got = pass((char *)ptr + total, n - total);
    if (got <= 0)
      break;
    total += got;
  }
  return total;
}

// Forward seek of a decoding reader: decodes and discards through its own read, which fails
// on data that ends first.
inline void skip_forward(IGenLoad &reader, int rel_ofs)
{
  constexpr int SKIP_CHUNK = 4096;
  unsigned char skip[SKIP_CHUNK];
  while (rel_ofs > 0)
  {
    int n = rel_ofs < SKIP_CHUNK ? rel_ofs : SKIP_CHUNK;
    reader.read(skip, n);
    rel_ofs -= n;
  }
}

// Small reads are served from buf (refilled whole by a decode); large ones bypass it and
// decode straight into the caller's memory.
template <int CAP, class Pass>
int buffered_read(unsigned char (&buf)[CAP], int &pos, int &filled, void *ptr, int n, Pass &&pass)
{
  constexpr int SMALL_READ = CAP / 2;
  if (n <= 0 || !ptr)
    return 0;
  unsigned char *dst = (unsigned char *)ptr;
  int avail = filled - pos;
  if (avail >= n)
  {
    memcpy(dst, buf + pos, size_t(n));
    pos += n;
    return n;
  }
  int total = 0;
  if (avail > 0)
  {
    memcpy(dst, buf + pos, size_t(avail));
    total = avail;
    n -= avail;
  }
  pos = filled = 0;
  if (n <= SMALL_READ)
  {
    int got = fill(buf, CAP, pass);
    int c = got < n ? got : n;
    memcpy(dst + total, buf, size_t(c));
    pos = c;
    filled = got;
    return total + c;
  }
  return total + fill(dst + total, n, pass);
}
} // namespace decode_read
