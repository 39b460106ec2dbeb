/*
 * Shows a message box through a replaceable backend and returns which button was chosen, counted
 * from 1. A call on the main thread goes straight to the backend, or to the headless version while
 * none is set. A call from another thread is wrapped in a delayed action that carries the texts
 * and flags to the main thread. Both ways meet in one function, which turns the flags into button
 * labels and limits the answer to 1, 2 or 3.
 */
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>
#include <debug/vx_log.h>
#include <util/vx_delayedAction.h>
#include <atomic>
#include <stdio.h>
#include <string.h>

int headless_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count);

namespace
{
std::atomic<message_box_backend_t> backend{nullptr};

int show_on_main_thread(const char *text, const char *caption, int flags)
{
  const char *labels[3];
  int count = get_message_box_buttons(flags, labels);
  message_box_backend_t b = backend.load();
  int answer = (b ? b : headless_message_box)(text, caption, flags, labels, count);
  // The first two buttons map to 1 and 2; any other answer counts as the third.
  return answer == 1 ? 1 : answer == 2 ? 2 : 3;
}

class MessageBoxAction : public DelayedAction
{
public:
  MessageBoxAction(const char *t, const char *c, int f, int *res) : flags(f), result(res)
  {
    // The texts are copied, so the action does not depend on the caller's strings; longer ones are
    // cut to the buffer.
    snprintf(text, sizeof(text), "%s", t);
    snprintf(caption, sizeof(caption), "%s", c);
  }
  void performAction() override { *result = show_on_main_thread(text, caption, flags); }

private:
  char text[MESSAGE_BOX_MAX_TEXT + 1];
  char caption[MESSAGE_BOX_MAX_CAPTION + 1];
  int flags;
  int *result;
};
} // namespace

int get_message_box_buttons(int flags, const char *out[3])
{
  static const char *const sets[7][3] = {
    {"OK"},
    {"OK", "Cancel"},
    {"Yes", "No"},
    {"Retry", "Cancel"},
    {"Abort", "Retry", "Ignore"},
    {"Yes", "No", "Cancel"},
    {"Cancel", "Try", "Continue"},
  };
  // The low four bits choose the button set and unknown kinds fall back to a single OK. Flags 0x23
  // give kind 3: Retry and Cancel, count 2.
  int kind = flags & 0xF;
  if (kind > 6)
    kind = 0;
  int n = 0;
  // Shorter sets are padded with null, which ends the copy; entries of out past the returned count
  // are not written.
  for (; n < 3 && sets[kind][n]; n++)
    out[n] = sets[kind][n];
  return n;
}

// Returns the previous backend so that a caller can restore it; null brings back the headless box.
message_box_backend_t set_message_box_backend(message_box_backend_t b) { return backend.exchange(b); }

int os_message_box(const char *text, const char *caption, int flags)
{
  debug_printf("%s(%s, %s, %d)", "os_message_box", text ? text : "(null)", caption ? caption : "(null)", flags);
  if (!text || !caption)
  {
    debug_printf("%s no text or caption", "os_message_box");
    return -1;
  }
  if (is_main_thread())
    return show_on_main_thread(text, caption, flags);

  debug_printf("trying to show messahe box on main thread");
  int result = 0;
  execute_delayed_action_on_main_thread(new MessageBoxAction(text, caption, flags, &result));
  return result;
}
