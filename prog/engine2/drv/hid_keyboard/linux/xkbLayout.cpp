// The keyboard layout identifier from the X keyboard extension: the layout of the current
// group in the server's rules names ("evdev", "pc105", "us,de", ...). The only file that
// includes Xlib. Without an X display there is no input source.
#include <humanInput/vx_keyboard.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

namespace HumanInput
{
namespace
{
Display *display = nullptr;
char display_name[256] = "";
// Connections to servers that went away: kept, never used again.
Display *abandoned[16];
unsigned abandoned_count = 0;

// Xlib ends the process on a request over a lost connection, so a connection whose server
// went away is found before use (the socket reads end-of-file) and abandoned: closing it
// would talk to the server too.
bool connection_alive(Display *dpy)
{
  pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0)
    return true;
  if (p.revents & (POLLHUP | POLLERR))
    return false;
  char c;
  return recv(p.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// One connection per display name; a changed DISPLAY (a test's own server) opens a new one.
Display *get_display()
{
  const char *name = getenv("DISPLAY");
  if (!name || !*name)
    return nullptr;
  if (display && !connection_alive(display))
  {
    abandoned[abandoned_count++ % 16] = display;
    display = nullptr;
  }
  if (display && strcmp(name, display_name) == 0)
    return display;
  if (display)
    XCloseDisplay(display);
  int major = XkbMajorVersion, minor = XkbMinorVersion, err = 0;
  display = XkbOpenDisplay(const_cast<char *>(name), nullptr, nullptr, &major, &minor, &err);
  if (display)
    snprintf(display_name, sizeof(display_name), "%s", name);
  return display;
}

// Entry n of a comma-separated list (the last one when there are fewer).
void list_entry(const char *list, int n, char *out, int size)
{
  const char *start = list;
  for (int i = 0; i < n; i++)
  {
    const char *comma = strchr(start, ',');
    if (!comma)
      break;
    start = comma + 1;
  }
  int len = int(strcspn(start, ","));
  snprintf(out, size, "%.*s", len, start);
}
} // namespace

bool platform_keyboard_layout_id(char *buf, int size)
{
  Display *dpy = get_display();
  if (!dpy || size <= 0)
    return false;
  XkbStateRec st;
  if (XkbGetState(dpy, XkbUseCoreKbd, &st) != Success)
    return false;
  Atom rules = XInternAtom(dpy, "_XKB_RULES_NAMES", True);
  if (rules == None)
    return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), rules, 0, 1024, False, XA_STRING, &type, &format, &count, &rest,
        &data) != Success ||
      !data)
    return false;
  // Zero-separated: rules, model, layouts, variants, options.
  const char *fields[5] = {};
  const char *p = (const char *)data, *end = p + count;
  for (int i = 0; i < 5 && p < end; i++)
  {
    fields[i] = p;
    p += strnlen(p, size_t(end - p)) + 1;
  }
  bool ok = false;
  if (fields[2] && *fields[2])
  {
    char layout[64], variant[64] = "";
    list_entry(fields[2], st.group, layout, sizeof(layout));
    if (fields[3])
      list_entry(fields[3], st.group, variant, sizeof(variant));
    if (variant[0])
      snprintf(buf, size, "org.xkb.keylayout.%s.%s", layout, variant);
    else
      snprintf(buf, size, "org.xkb.keylayout.%s", layout);
    ok = layout[0] != 0;
  }
  XFree(data);
  return ok;
}
} // namespace HumanInput
