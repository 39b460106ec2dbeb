// The one file that calls Xlib: boxes of a frame put straight into the window (a software GL's
// swap sends every pixel of the window to the X server; a frame that changed a few boxes sends
// those alone this way), and the window's class.
#include "internal/platformState.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <string.h>

namespace vxwnd
{
namespace
{
struct X11Target
{
  Display *display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual *visual = nullptr;
  int depth = 0;
  // The window's pixels are 32-bit words 0x00RRGGBB (the common TrueColor layout): the
  // driver's BGRA rows go in as they are.
  bool usable = false;
} t;

bool is_xrgb_visual(const XWindowAttributes &a)
{
  const Visual *v = a.visual;
  return v && v->c_class == TrueColor && a.depth == 24 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
         v->blue_mask == 0xFF;
}

bool bind_window()
{
  void *display = nullptr;
  uint64_t window = 0;
  if (!sdl_x11_window(display, window))
  {
    x11_forget_window();
    return false;
  }
  if (display == t.display && Window(window) == t.window)
    return t.usable;
  x11_forget_window();
  t.display = (Display *)display;
  t.window = Window(window);
  // One round trip per window: the visual decides whether rows can go in as the driver reads them.
  XWindowAttributes a;
  if (!XGetWindowAttributes(t.display, t.window, &a) || !is_xrgb_visual(a))
    return false;
  t.gc = XCreateGC(t.display, t.window, 0, nullptr);
  t.visual = a.visual;
  t.depth = a.depth;
  t.usable = t.gc != nullptr;
  return t.usable;
}
} // namespace

void x11_forget_window()
{
  // The GC belongs to the display's connection: freed while that is still open.
  if (t.gc && t.display)
    XFreeGC(t.display, t.gc);
  t = X11Target();
}

bool x11_set_window_class(const char *name)
{
  void *display = nullptr;
  uint64_t window = 0;
  if (!name || !*name || !sdl_x11_window(display, window))
    return false;
  XClassHint hint;
  hint.res_name = const_cast<char *>(name);
  hint.res_class = const_cast<char *>(name);
  XSetClassHint((Display *)display, Window(window), &hint);
  XFlush((Display *)display);
  return true;
}

bool can_present_boxes() { return bind_window(); }

bool present_boxes(const int *xywh, int count, const void *pixels)
{
  if (count < 0 || (count > 0 && (!xywh || !pixels)) || !bind_window())
    return false;
  int drawW = 0, drawH = 0;
  get_drawable_size(drawW, drawH);
  for (int i = 0; i < count; i++)
  {
    const int *b = xywh + 4 * i;
    if (b[2] <= 0 || b[3] <= 0 || b[0] < 0 || b[1] < 0 || int64_t(b[0]) + b[2] > drawW || int64_t(b[1]) + b[3] > drawH)
      return false;
  }
  const char *data = (const char *)pixels;
  for (int i = 0; i < count; i++)
  {
    const int *b = xywh + 4 * i;
    XImage image;
    memset(&image, 0, sizeof(image));
    image.width = b[2];
    image.height = b[3];
    image.format = ZPixmap;
    image.data = const_cast<char *>(data);
    image.byte_order = LSBFirst; // B, G, R, X in memory: the words 0xXXRRGGBB of this machine
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = t.depth;
    image.bytes_per_line = b[2] * 4;
    image.bits_per_pixel = 32;
    image.red_mask = t.visual->red_mask;
    image.green_mask = t.visual->green_mask;
    image.blue_mask = t.visual->blue_mask;
    if (!XInitImage(&image))
      return false;
    XPutImage(t.display, t.window, t.gc, &image, 0, 0, b[0], b[1], unsigned(b[2]), unsigned(b[3]));
    data += size_t(b[2]) * size_t(b[3]) * 4;
  }
  // The GL's own swaps go out on this same connection (SDL hands its display to EGL), so the
  // requests reach the server in order: a box never lands under an earlier swap. A flush is
  // enough to send them now; no round trip.
  XFlush(t.display);
  return true;
}
} // namespace vxwnd
