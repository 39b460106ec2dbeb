// Sleeping, local time, process and thread identity, platform identity, handles and language.
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Sleeps for at least the requested time even when signals arrive. nanosleep stores the unslept
// part in rem, and the loop sleeps again for just that part.
void sleep_msec(int ms)
{
  if (ms <= 0)
  {
    // Zero and negative values give up the rest of the time slice without sleeping.
    sched_yield();
    return;
  }
  // nanosleep rejects a nanosecond field outside 0 to 999999999, so whole seconds are split off:
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec req{ms / 1000, long(ms % 1000) * 1000000L}, rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR)
    req = rem;
}

// _exit ends the process at once: no atexit handlers, no static destructors, no flush of stdio
// buffers.
void os_exit(int code) { _exit(code); }

// Returns 0 on success, otherwise the errno or -1. On failure the output is left untouched.
int get_local_time(LocalTime *out)
{
  if (!out)
    return -1;
  errno = 0;
  time_t now = time(nullptr);
  tm t;
  if (now == time_t(-1) || !localtime_r(&now, &t))
    return errno ? errno : -1;
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  out->year = uint16_t(t.tm_year + 1900);
  out->month = uint16_t(t.tm_mon + 1);
  out->day = uint16_t(t.tm_mday);
  out->hour = uint16_t(t.tm_hour);
  out->minute = uint16_t(t.tm_min);
  out->second = uint16_t(t.tm_sec);
  // time() has whole-second resolution.
  out->milliseconds = 0;
  return 0;
}

int get_process_id() { return int(getpid()); }

bool is_debugger_present() { return false; }

// Static initialisers run on the main thread, so that is the main thread until the engine's
// base initialisation records it explicitly.
static std::atomic<pthread_t> main_thread{pthread_self()};

// Relaxed order is enough, because the thread id is the only value passed between threads here.
void set_main_thread() { main_thread.store(pthread_self(), std::memory_order_relaxed); }
intptr_t get_main_thread_id() { return intptr_t(main_thread.load(std::memory_order_relaxed)); }
intptr_t get_current_thread_id() { return intptr_t(pthread_self()); }
bool is_main_thread() { return pthread_equal(pthread_self(), main_thread.load(std::memory_order_relaxed)) != 0; }

// The index is the platform id, so the order must not change. A new name also needs the count in
// the assertion below raised.
static const char *const platform_names[] = {"unknown", "win32", "win64", "iOS", "android", "macosx", "ps3", "ps4",
  "xbox360", "linux64", "linux32", "xboxOne", "tvOS", "nswitch"};
constexpr int PLATFORM_COUNT = int(sizeof(platform_names) / sizeof(platform_names[0]));
static_assert(PLATFORM_COUNT == 14);

const char *get_platform_name() { return vxos::PLATFORM_NAME; }
int get_platform_id() { return vxos::PLATFORM_ID; }

const char *get_platform_name_by_id(int id)
{
  // Zero, negative ids and ids from 14 up all give "unknown".
  return (id >= 1 && id < PLATFORM_COUNT) ? platform_names[id] : platform_names[0];
}

// Exact, case-sensitive search: "ps4" gives 7, while null or an unlisted name gives 0.
int get_platform_id_by_name(const char *name)
{
  if (!name)
    return 0;
  for (int id = 1; id < PLATFORM_COUNT; id++)
    if (strcmp(name, platform_names[id]) == 0)
      return id;
  return 0;
}

const char *get_platform_variant_name(int id)
{
  switch (id)
  {
    case 2: return "PRO";
    case 4: return "S";
    case 5: return "X";
    default: return "";
  }
}

static void *app_instance_handle = nullptr;
static void *main_window_handle = nullptr;
static char window_title[512] = "";

void set_app_instance_handle(void *h) { app_instance_handle = h; }
void *get_app_instance_handle() { return app_instance_handle; }
void set_main_window_handle(void *w) { main_window_handle = w; }
void *get_main_window_handle() { return main_window_handle; }

static void store_title(const char *text, bool ascii)
{
  // The title buffer has no lock, so calls from other threads are dropped silently.
  if (!is_main_thread())
    return;
  size_t n = 0;
  if (text)
    for (; text[n] && n < sizeof(window_title) - 1; n++)
      window_title[n] = (ascii && (unsigned char)text[n] >= 0x80) ? '?' : text[n];
  // Never leave a UTF-8 sequence cut in half at the end.
  if (!ascii && text && text[n])
    while (n > 0 && ((unsigned char)window_title[n] & 0xC0) == 0x80)
      n--;
  window_title[n] = '\0';
}

void set_window_title(const char *text) { store_title(text, true); }
void set_window_title_utf8(const char *text) { store_title(text, false); }
const char *get_window_title() { return window_title; }

const char *get_process_name() { return vxos::process_name(); }

static char language_buf[32];

const char *get_locale_language()
{
  // The static buffer is refilled on each call, so a pointer returned earlier sees the new text.
  if (!vxos::preferred_language(language_buf, sizeof(language_buf)) || !language_buf[0])
    strcpy(language_buf, "en");
  return language_buf;
}
