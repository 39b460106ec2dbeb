#pragma once
// Buffered output for the BLK writers: text is gathered in a local buffer and handed to the
// stream in large pieces, so a big tree costs few virtual writes.
#include <ioSys/vx_genIo.h>
#include <stdio.h>
#include <string.h>

namespace blkio
{
class OutBuf
{
public:
  explicit OutBuf(IGenSave &s) : cb(s) {}
  ~OutBuf() { flush(); }
  OutBuf(const OutBuf &) = delete;
  OutBuf &operator=(const OutBuf &) = delete;

  void put(char c)
  {
    if (n == CAP)
      flush();
    buf[n++] = c;
  }
  void put(const char *s, int len)
  {
    if (len > CAP - n)
    {
      flush();
      if (len > CAP)
      {
        cb.write(s, len);
        return;
      }
    }
    memcpy(buf + n, s, len);
    n += len;
  }
  void put(const char *s) { put(s, int(strlen(s))); }
  void spaces(int count)
  {
    while (count > 0)
    {
      int k = count < 8 ? count : 8;
      put("        ", k);
      count -= k;
    }
  }
  template <typename... A>
  void fmt(const char *f, A... a)
  {
    if (CAP - n < 256)
      flush();
    int w = snprintf(buf + n, 256, f, a...);
    if (w > 255)
      w = 255;
    n += w > 0 ? w : 0;
  }
  void flush()
  {
    if (n)
      cb.write(buf, n);
    n = 0;
  }

private:
  static constexpr int CAP = 16384;
  IGenSave &cb;
  int n = 0;
  char buf[CAP];
};
} // namespace blkio
