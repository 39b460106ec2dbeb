#pragma once
// The GUI's millisecond clock under a test's control while the object lives: it starts at
// `start` and moves only when the test moves it.
#include <vxGUI/vxGuiScene.h>

namespace vxgui_test
{
class ManualClock
{
public:
  explicit ManualClock(int start = 1000);
  ~ManualClock();
  ManualClock(const ManualClock &) = delete;
  ManualClock &operator=(const ManualClock &) = delete;

  void advance(int ms);
  void set(int ms);
  int now() const;

private:
  vxgui::gui_msec_clock_t prev;
};
} // namespace vxgui_test
