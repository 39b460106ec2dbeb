// Plain-text clipboard: the window layer's system clipboard while it lends one, else the
// platform layer's process-local clipboard.
#include <osApiWrappers/vx_clipboard.h>
#include <osApiWrappers/vx_linuxLayer.h>

namespace
{
// The cast matters where plain char is signed: bytes from 0x80 up would be negative and pass the
// comparison.
bool is_ascii(const char *s)
{
  for (; *s; s++)
    if (static_cast<unsigned char>(*s) >= 0x80)
      return false;
  return true;
}
} // namespace

bool clipboard_set_text(const char *text) { return clipboard_set_utf8_text(text); }

bool clipboard_set_utf8_text(const char *text)
{
  // The global pointer is read once, so the test and the call use the same backend.
  if (const ClipboardBackend *b = clipboard_backend)
    return b->setText(text ? text : "");
  vxos::clipboard_clear();
  vxos::clipboard_put(text);
  return true;
}

bool clipboard_get_text(char *buf, int size)
{
  if (const ClipboardBackend *b = clipboard_backend)
  {
    // The text is read here first only to be judged: one byte outside ASCII makes the call fail
    // before buf is written.
    char tmp[4096];
    if (!b->getText(tmp, sizeof(tmp)) || !is_ascii(tmp))
      return false;
    return clipboard_get_utf8_text(buf, size);
  }
  // A negative size becomes 0 here, as a direct cast to size_t would turn it into a huge one.
  return vxos::clipboard_copy(buf, size > 0 ? size_t(size) : 0, true);
}

bool clipboard_get_utf8_text(char *buf, int size)
{
  if (const ClipboardBackend *b = clipboard_backend)
    return b->getText(buf, size);
  return vxos::clipboard_copy(buf, size > 0 ? size_t(size) : 0, false);
}
