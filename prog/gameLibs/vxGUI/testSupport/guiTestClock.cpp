/*
 * Points the GUI's millisecond clock at one process-wide counter, so all ManualClock objects share
 * their time; destruction restores the previous reader, not the earlier count.
 */
#include <guiTestClock.h>

#include <atomic>

namespace vxgui_test
{
namespace
{
std::atomic<int> current_ms{0};
int read_clock() { return current_ms.load(); }
} // namespace

ManualClock::ManualClock(int start) : prev(vxgui::set_gui_msec_clock(&read_clock)) { current_ms = start; }
ManualClock::~ManualClock() { vxgui::set_gui_msec_clock(prev); }
void ManualClock::advance(int ms) { current_ms += ms; }
void ManualClock::set(int ms) { current_ms = ms; }
int ManualClock::now() const { return current_ms.load(); }
} // namespace vxgui_test
