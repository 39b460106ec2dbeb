// Copying helpers over the stream interfaces.
#include <debug/vx_fatal.h>
#include <ioSys/vx_ioUtils.h>

#include <string.h>

namespace
{
// Zeros, another stream's bytes or a file's bytes go to an IGenSave in pieces of at most this size
// through a stack buffer, so no length needs heap memory. The named-file helper goes through the
// whole-file one to the sized copy.
constexpr int COPY_BUF = 32768;
}

void write_zeros(IGenSave &cwr, int n)
{
  unsigned char buf[COPY_BUF];
  // Clears only what will be written: 100 bytes for n = 100, the whole buffer for n = 70000,
  // nothing for a negative n.
  memset(buf, 0, n < COPY_BUF ? (n > 0 ? n : 0) : COPY_BUF);
  for (; n > COPY_BUF; n -= COPY_BUF)
    cwr.write(buf, COPY_BUF);
  // For n = 70000 the loop writes two full buffers and leaves 4464 bytes for here.
  if (n > 0)
    cwr.write(buf, n);
}

void copy_stream_to_stream(IGenLoad &crd, IGenSave &cwr, int size)
{
  unsigned char buf[COPY_BUF];
  while (size > 0)
  {
    int n = size < COPY_BUF ? size : COPY_BUF;
    crd.read(buf, n);
    cwr.write(buf, n);
    size -= n;
  }
}

void copy_file_to_stream(file_ptr_t handle, IGenSave &cwr, int size)
{
  unsigned char buf[COPY_BUF];
  while (size > 0)
  {
    int n = size < COPY_BUF ? size : COPY_BUF;
    int got = df_read(handle, buf, n);
    // Only what was read is written; a short file is a read error, never padding.
    if (got > 0)
      cwr.write(buf, got);
    if (got != n)
      VX_FATAL("exception: LoadException(\"read error\", tell())");
    size -= n;
  }
}

void copy_whole_file_to_stream(file_ptr_t handle, IGenSave &cwr) { copy_file_to_stream(handle, cwr, df_length(handle)); }

void copy_named_file_to_stream(const char *fname, IGenSave &cwr)
{
  file_ptr_t h = df_open(fname, DF_READ);
  if (!h)
    VX_FATAL("exception: IGenSave::SaveException(\"file not found\", 0)");
  copy_whole_file_to_stream(h, cwr);
  df_close(h);
}
