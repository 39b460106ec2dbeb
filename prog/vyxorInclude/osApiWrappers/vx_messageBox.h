#pragma once
// Modal message boxes from any thread: the box is always shown by the main thread, and a
// caller on another thread waits for it. Results: 1, 2 or 3 for the pressed button, -1 when
// text or caption is null.

enum
{
  GUI_MB_OK_CANCEL = 1,
  GUI_MB_YES_NO = 2,
  GUI_MB_RETRY_CANCEL = 3,
  GUI_MB_ABORT_RETRY_IGNORE = 4,
  GUI_MB_YES_NO_CANCEL = 5,
  GUI_MB_CANCEL_TRY_CONTINUE = 6,
  GUI_MB_BUTTON_1 = 1,
  GUI_MB_BUTTON_2 = 2,
  GUI_MB_BUTTON_3 = 3,
};

int os_message_box(const char *text, const char *caption, int flags = 0);

// The buttons of the low four bits of flags, first (default) button first; returns the
// count (1 to 3).
int get_message_box_buttons(int flags, const char *out_labels[3]);

// Platform layer: the backend that shows one box on the main thread and returns the pressed
// button (1 to button_count). Until a window backend is installed, boxes go to the headless
// backend, which logs them and answers with the configured button.
typedef int (
  *message_box_backend_t)(const char *text, const char *caption, int flags, const char *const *labels, int button_count);
message_box_backend_t set_message_box_backend(message_box_backend_t backend);
void set_headless_message_box_answer(int button);

inline constexpr int MESSAGE_BOX_MAX_TEXT = 4095;
inline constexpr int MESSAGE_BOX_MAX_CAPTION = 511;
