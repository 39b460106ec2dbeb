#pragma once
// The horizontal selector the event rules navigate: while one is active its selection changes
// call no handler; leaving it calls its "on_change" handler once when the value it ends with
// differs from the one it began with. Process-wide: it outlives skin reloads.
#include <string>

namespace gui_navigation
{
void begin_select_horizontal(const std::string &value);
// Ends it; whether the value changed since it began.
bool end_select_horizontal(const std::string &value);
} // namespace gui_navigation
