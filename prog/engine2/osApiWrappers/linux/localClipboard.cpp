// Process-local clipboard, until the window layer provides the system one.
#include <osApiWrappers/vx_linuxLayer.h>
#include <mutex>
#include <string>
#include <string.h>

namespace
{
std::mutex &clip_mutex()
{
  static std::mutex m;
  return m;
}
std::string &clip_text()
{
  static std::string *s = new std::string; // never destroyed: usable from exit handlers
  return *s;
}
bool clip_has_text = false;

// Longest prefix of at most max bytes that does not end inside a UTF-8 sequence.
size_t utf8_cut(const std::string &s, size_t max)
{
  if (s.size() <= max)
    return s.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    n--;
  return n;
}
} // namespace

void vxos::clipboard_put(const char *utf8)
{
  std::lock_guard<std::mutex> g(clip_mutex());
  clip_text().assign(utf8 ? utf8 : "");
  clip_has_text = true;
}

void vxos::clipboard_clear()
{
  std::lock_guard<std::mutex> g(clip_mutex());
  clip_text().clear();
  clip_has_text = false;
}

bool vxos::clipboard_copy(char *buf, size_t size, bool ascii_only)
{
  std::lock_guard<std::mutex> g(clip_mutex());
  if (!clip_has_text)
    return false;
  const std::string &s = clip_text();
  if (ascii_only)
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80)
        return false;
  if (!buf || size == 0)
    return true;
  size_t n = utf8_cut(s, size - 1);
  memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return true;
}
