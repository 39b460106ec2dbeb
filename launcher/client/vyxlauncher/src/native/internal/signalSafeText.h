#pragma once
// Text building for places where only async-signal-safe calls are allowed (a crash handler,
// a forked child before exec): no allocation, no locale, no stdio. Output is cut at capacity
// and always terminated.
#include <stddef.h>
#include <stdint.h>

class SignalSafeText
{
public:
  SignalSafeText(char *buffer, size_t capacity) : buf(buffer), cap(capacity)
  {
    if (cap)
      buf[0] = 0;
  }

  SignalSafeText &put(const char *text)
  {
    for (const char *p = text ? text : ""; *p; p++)
      putChar(*p);
    return *this;
  }
  SignalSafeText &putChar(char c)
  {
    if (len + 1 < cap)
    {
      buf[len++] = c;
      buf[len] = 0;
    }
    return *this;
  }
  SignalSafeText &putDec(int64_t v)
  {
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    if (v < 0)
      putChar('-');
    return putUnsigned(m);
  }
  SignalSafeText &putUnsigned(uint64_t v)
  {
    char digits[24];
    int n = 0;
    do
    {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (n)
      putChar(digits[--n]);
    return *this;
  }
  // "0x" and at least min_digits lower-case digits.
  SignalSafeText &putHex(uint64_t v, int min_digits = 1)
  {
    put("0x");
    return putHexDigits(v, min_digits);
  }
  SignalSafeText &putHexDigits(uint64_t v, int min_digits)
  {
    char digits[16];
    int n = 0;
    do
    {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v && n < 16);
    while (n < min_digits && n < 16)
      digits[n++] = '0';
    while (n)
      putChar(digits[--n]);
    return *this;
  }

  const char *text() const { return buf; }
  size_t size() const { return len; }

private:
  char *buf;
  size_t cap;
  size_t len = 0;
};
