// The parts of the platform layer that need no SDL or EGL: the error text, the translation of
// input events into window messages, and the per-context locks.
#include "internal/platformState.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <stdio.h>
#include <string.h>

namespace vxwnd
{
namespace
{
char error_text[512];

struct ContextLock
{
  void *ctx = nullptr;
  std::recursive_mutex *mutex = nullptr;
};
ContextLock context_locks[17];
std::mutex context_locks_guard;

std::recursive_mutex *find_lock(void *ctx)
{
  std::lock_guard<std::mutex> g(context_locks_guard);
  for (ContextLock &l : context_locks)
    if (l.ctx == ctx)
      return l.mutex;
  return nullptr;
}
} // namespace

namespace
{
std::mutex maker_guard;
// A process may end without waiting for the helper: it is joined on the way out.
struct Maker
{
  std::thread thread;
  ~Maker()
  {
    if (thread.joinable())
      thread.join();
  }
} maker;
void *made[16];
int made_count = 0;
} // namespace

void start_shared_contexts(int count)
{
  wait_shared_contexts(nullptr, 0);
  std::lock_guard<std::mutex> lock(maker_guard);
  made_count = count < 0 ? 0 : count > 16 ? 16 : count;
  for (void *&c : made)
    c = nullptr;
  maker.thread = std::thread([] {
    for (int i = 0; i < made_count; i++)
      made[i] = create_shared_context();
  });
}

int wait_shared_contexts(void **out, int max)
{
  std::lock_guard<std::mutex> lock(maker_guard);
  if (maker.thread.joinable())
    maker.thread.join();
  for (int i = 0; out && i < made_count && i < max; i++)
    out[i] = made[i];
  return made_count;
}

namespace
{
std::mutex warm_guard;

// A flag one thread raises and others wait for.
class Signal
{
public:
  explicit Signal(bool raised) : up(raised) {}
  void raise()
  {
    {
      std::lock_guard<std::mutex> g(lock);
      up = true;
    }
    cv.notify_all();
  }
  void lower()
  {
    std::lock_guard<std::mutex> g(lock);
    up = false;
  }
  void wait()
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [this] { return up; });
  }

private:
  std::mutex lock;
  std::condition_variable cv;
  bool up;
};

// The warm-up's display is up (or failed): the driver is loaded and its screen made.
Signal warm_display_done(true);
void warm_display_up() { warm_display_done.raise(); }
// Once released the helper ends its display and context itself (its draw done), on its own
// thread: the main thread goes on meanwhile.
Signal warm_released(false);

struct Warmer
{
  std::thread thread;
  bool started = false;
  // A process that ends before the window came still joins the helper.
  ~Warmer()
  {
    warm_released.raise();
    if (thread.joinable())
      thread.join();
  }
} warmer;

// Mesa allocates and takes its locks all through the warm-up; a child forked meanwhile would
// inherit them held by a thread it does not have. The helper ends once released.
void join_warmer_before_fork()
{
  std::lock_guard<std::mutex> lock(warm_guard);
  if (warmer.thread.joinable() && warmer.thread.get_id() != std::this_thread::get_id())
  {
    warm_released.raise();
    warmer.thread.join();
  }
}
} // namespace

void start_driver_warmup()
{
  std::lock_guard<std::mutex> lock(warm_guard);
  if (warmer.started)
    return;
  static const bool guarded = pthread_atfork(join_warmer_before_fork, nullptr, nullptr) == 0;
  (void)guarded;
  warmer.started = true;
  warm_display_done.lower();
  warm_released.lower();
  warmer.thread = std::thread([] {
    egl_warm_driver(warm_display_up);
    warm_released.wait();
    egl_end_warm_driver();
  });
}

void wait_warm_driver_display() { warm_display_done.wait(); }

void release_driver_warmup() { warm_released.raise(); }

void finish_driver_warmup()
{
  std::lock_guard<std::mutex> lock(warm_guard);
  if (!warmer.started)
    return;
  warm_released.raise();
  if (warmer.thread.joinable())
    warmer.thread.join();
  warmer.started = false;
}

void set_layer_error(const char *text) { snprintf(error_text, sizeof(error_text), "%s", text ? text : ""); }
const char *last_error() { return error_text; }
void *current_context() { return egl_current_context(); }

int utf8_to_utf16_units(const char *text, uint16_t *out, int max)
{
  const uint8_t *p = (const uint8_t *)text;
  int n = 0;
  while (*p && n < max)
  {
    uint32_t c = *p++;
    int extra = 0;
    if (c >= 0xF0 && c < 0xF8)
      extra = 3, c &= 0x07;
    else if (c >= 0xE0)
      extra = c < 0xF0 ? 2 : -1, c &= 0x0F;
    else if (c >= 0xC0)
      extra = 1, c &= 0x1F;
    else if (c >= 0x80)
      extra = -1;
    if (extra < 0)
    {
      out[n++] = 0xFFFD;
      continue;
    }
    bool bad = false;
    for (int k = 0; k < extra; k++)
    {
      if ((*p & 0xC0) != 0x80)
      {
        bad = true;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (bad || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      c = 0xFFFD;
    if (c >= 0x10000)
    {
      if (n + 2 > max)
        break;
      c -= 0x10000;
      out[n++] = uint16_t(0xD800 + (c >> 10));
      out[n++] = uint16_t(0xDC00 + (c & 0x3FF));
    }
    else
      out[n++] = uint16_t(c);
  }
  return n;
}

bool MessageTranslator::takePending(Out &o)
{
  if (!pending)
    return false;
  pending = false;
  o = Out{WNDMSG_KEY_DOWN, pendingCode, 0};
  return true;
}

int MessageTranslator::translate(const InputEvent &ev, Out *out)
{
  int n = 0;
  if (ev.kind == InputEvent::TEXT)
  {
    uint16_t units[MAX_UNITS];
    int count = utf8_to_utf16_units(ev.text, units, MAX_UNITS);
    int first = 0;
    if (pending)
    {
      pending = false;
      out[n++] = Out{WNDMSG_KEY_DOWN, pendingCode, count ? intptr_t(units[0]) : 0};
      first = 1;
    }
    for (int i = first; i < count; i++)
      out[n++] = Out{WNDMSG_CHAR, units[i], 0};
    return n;
  }
  if (takePending(out[n]))
    n++;
  switch (ev.kind)
  {
    case InputEvent::KEY_DOWN:
    {
      int code = mac_key_code(ev.scancode);
      if (code >= 0)
      {
        pending = true;
        pendingCode = unsigned(code);
      }
      break;
    }
    case InputEvent::KEY_UP:
    {
      int code = mac_key_code(ev.scancode);
      if (code >= 0)
        out[n++] = Out{WNDMSG_KEY_UP, unsigned(code), 0};
      break;
    }
    case InputEvent::MOUSE_MOVE: out[n++] = Out{WNDMSG_MOUSE_MOVE, ev.button, 0}; break;
    case InputEvent::BUTTON_DOWN: out[n++] = Out{WNDMSG_BUTTON_DOWN, ev.button, 0}; break;
    case InputEvent::BUTTON_UP: out[n++] = Out{WNDMSG_BUTTON_UP, ev.button, 0}; break;
    case InputEvent::WHEEL:
    {
      // The message carries the view's scroll delta times -100. The view scrolls opposite to
      // the wheel's turn (content follows the wheel), so a notch away from the user, SDL's
      // positive amount, comes out as +100: the GUI reads a positive amount as "up".
      float wheel = ev.wheel_y != 0.f ? ev.wheel_y : ev.wheel_x;
      float delta = -wheel;
      out[n++] = Out{WNDMSG_WHEEL, uintptr_t(intptr_t(int(delta * -100.f))), 0};
      break;
    }
    case InputEvent::FOCUS_GAINED: out[n++] = Out{WNDMSG_ACTIVATE, WNDMSG_ACTIVE, 0}; break;
    case InputEvent::FOCUS_LOST: out[n++] = Out{WNDMSG_ACTIVATE, WNDMSG_INACTIVE, 0}; break;
    default: break;
  }
  return n;
}

void register_context_lock(void *ctx)
{
  std::lock_guard<std::mutex> g(context_locks_guard);
  for (ContextLock &l : context_locks)
    if (!l.ctx)
    {
      l.ctx = ctx;
      l.mutex = new std::recursive_mutex;
      return;
    }
}

void unregister_context_lock(void *ctx)
{
  std::lock_guard<std::mutex> g(context_locks_guard);
  for (ContextLock &l : context_locks)
    if (l.ctx == ctx)
    {
      delete l.mutex;
      l = ContextLock{};
    }
}

void lock_context(void *ctx)
{
  if (std::recursive_mutex *m = find_lock(ctx))
    m->lock();
}

void unlock_context(void *ctx)
{
  if (std::recursive_mutex *m = find_lock(ctx))
    m->unlock();
}

bool try_lock_context(void *ctx)
{
  std::recursive_mutex *m = find_lock(ctx);
  return m && m->try_lock();
}
} // namespace vxwnd
