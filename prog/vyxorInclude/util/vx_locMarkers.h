#pragma once
// Texts with localization markers: "@loc:" key "@" is replaced by the key's localized text
// (a missing key by the key itself, an empty key by nothing). An "@loc:" without a closing
// "@" is left as it stands, together with the rest of the text.
//
// keep_key: a localized text holding a single or a double quote is replaced by its key
// instead, so translations cannot break the syntax of the file they are put into.
// Main thread only, like the table's loading.
#include <generic/vx_tab.h>

class IGenLoad;
class MemGeneralLoadCB;
class String;

// Expands the zero-terminated text into out (its old contents replaced; no terminator added).
void expand_loc_markers(const char *text, bool keep_key, Tab<char> &out);

// A new stream over the expanded copy of the stream's text (up to its first zero byte). The
// caller owns the result, which owns its bytes; the stream passed in is not changed.
MemGeneralLoadCB *load_text_with_loc_markers(const MemGeneralLoadCB &stream, bool keep_key);

// Reads the stream to its end (at most LOC_MARKERS_MAX_INPUT bytes) and returns a new stream
// over the expanded text, also copied into copy when given. A longer input is an error
// (logged; null returned and copy emptied).
constexpr int LOC_MARKERS_MAX_INPUT = 0x1400000;
MemGeneralLoadCB *load_stream_with_loc_markers(IGenLoad &stream, String *copy = nullptr);
