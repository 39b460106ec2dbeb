// The mouse device's window and cursor services from the platform window layer (its pointer
// calls stand in for AppKit's pointer location and Core Graphics' delta, warp and cursor
// association). Window coordinates have a top-left origin, so no flip is needed.
#include <3d/vx_platformWindow.h>
#include <humanInput/vx_mouse.h>

namespace HumanInput
{
namespace
{
class WindowPointerHost final : public IPointerHost
{
public:
  bool getPointer(int &x, int &y) override { return vxwnd::get_pointer_position(x, y); }
  bool getContentSize(int &w, int &h) override
  {
    vxwnd::get_window_size(w, h);
    return vxwnd::has_window();
  }
  void getLastDelta(int &dx, int &dy) override { vxwnd::get_last_pointer_delta(dx, dy); }
  void warp(int x, int y) override { vxwnd::warp_pointer(x, y); }
  void showCursor(bool show) override { vxwnd::show_cursor(show); }
  void associateCursor(bool on) override { vxwnd::set_pointer_relative(!on); }
  bool getMainScreenSize(int &w, int &h) override
  {
    vxwnd::get_screen_size(w, h);
    return w > 0 && h > 0;
  }
  // Pixels of the window are render pixels here.
  float getBackingScale() override { return 1; }
};
} // namespace

IPointerHost &platform_pointer_host()
{
  static WindowPointerHost host;
  return host;
}
} // namespace HumanInput
