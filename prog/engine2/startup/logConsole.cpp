// The system console log (syslog on this platform) with an optional mirror file.
#include <debug/vx_log.h>
#include <osApiWrappers/vx_linuxLayer.h>

#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>

namespace
{
constexpr int CONSOLE_BUF = 8192;
pthread_key_t console_key;
pthread_once_t console_key_once = PTHREAD_ONCE_INIT;
FILE *console_mirror = (FILE *)-1;

void init_console_buffer_key() { pthread_key_create(&console_key, free); }
} // namespace

void console_printf(const char *format, ...)
{
  pthread_once(&console_key_once, init_console_buffer_key);
  char *buf = (char *)pthread_getspecific(console_key);
  if (!buf)
  {
    buf = (char *)calloc(1, CONSOLE_BUF);
    if (!buf)
      return;
    pthread_setspecific(console_key, buf);
  }
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, CONSOLE_BUF, format, ap);
  va_end(ap);
  buf[CONSOLE_BUF - 1] = 0;
  console_write(buf);
}

void console_write(const char *text)
{
  if (!text)
    return;
  vxos::console_log_write("com.apple.console", text);
  FILE *m = console_mirror;
  if (m && m != (FILE *)-1)
  {
    fputs(text, m);
    fflush(m);
  }
}

void set_console_mirror_file(FILE *f) { console_mirror = f; }
FILE *get_console_mirror_file() { return console_mirror; }
