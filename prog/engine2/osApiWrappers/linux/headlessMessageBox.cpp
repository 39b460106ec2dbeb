// Until the window exists there is nobody to press a button: the box is logged and answered
// with a configured button (1 unless the application or a test says otherwise).
#include <osApiWrappers/vx_messageBox.h>
#include <debug/vx_log.h>
#include <atomic>

namespace
{
std::atomic<int> headless_answer{1};
}

void set_headless_message_box_answer(int button) { headless_answer = button; }

int headless_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count)
{
  int answer = headless_answer.load();
  if (answer < 1 || answer > count)
    answer = 1;
  debug_printf("message box (headless) caption=\"%s\" text=\"%s\" flags=0x%X answer=%s", caption, text, flags,
    labels[answer - 1]);
  return answer;
}
