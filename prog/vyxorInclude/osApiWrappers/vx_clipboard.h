#pragma once
// Plain-text clipboard. While the window layer has a window it lends the system clipboard
// (clipboard_backend); otherwise the clipboard is process-local.

bool clipboard_set_text(const char *text); // ASCII text
bool clipboard_set_utf8_text(const char *text);
// False when the clipboard holds no text (the buffer is then untouched); otherwise copies at
// most size - 1 bytes and terminates. The ASCII form is false when the text is not ASCII.
bool clipboard_get_text(char *buf, int size);
bool clipboard_get_utf8_text(char *buf, int size);

// The system clipboard of a window layer. getText follows clipboard_get_utf8_text's contract.
struct ClipboardBackend
{
  bool (*setText)(const char *utf8);
  bool (*getText)(char *buf, int size);
};
// Set by the window layer while its window lives (main thread), null otherwise. A variable of
// the header, so the layer below the window needs no link to it.
inline const ClipboardBackend *clipboard_backend = nullptr;
