// Plain-text clipboard over the platform layer's clipboard.
#include <osApiWrappers/vx_clipboard.h>
#include <osApiWrappers/vx_linuxLayer.h>

bool clipboard_set_text(const char *text)
{
  vxos::clipboard_clear();
  vxos::clipboard_put(text);
  return true;
}

bool clipboard_set_utf8_text(const char *text)
{
  vxos::clipboard_clear();
  vxos::clipboard_put(text);
  return true;
}

bool clipboard_get_text(char *buf, int size) { return vxos::clipboard_copy(buf, size > 0 ? size_t(size) : 0, true); }

bool clipboard_get_utf8_text(char *buf, int size) { return vxos::clipboard_copy(buf, size > 0 ? size_t(size) : 0, false); }
