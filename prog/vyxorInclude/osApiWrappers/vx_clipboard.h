#pragma once
// Plain-text clipboard. Until the window layer provides the system one it is process-local.

bool clipboard_set_text(const char *text); // ASCII text
bool clipboard_set_utf8_text(const char *text);
// False when the clipboard holds no text (the buffer is then untouched); otherwise copies at
// most size - 1 bytes and terminates. The ASCII form is false when the text is not ASCII.
bool clipboard_get_text(char *buf, int size);
bool clipboard_get_utf8_text(char *buf, int size);
