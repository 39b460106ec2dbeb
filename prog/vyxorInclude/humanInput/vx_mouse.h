#pragma once
// The mouse driver: one device fed by the main window's mouse messages; positions in render
// pixels with a top-left origin.
#include <humanInput/vx_humanInput.h>

namespace HumanInput
{
// What the mouse device asks of the windowing system (in place of the window, screen and
// cursor services of the desktop). Window coordinates are the content area's, top-left origin,
// before the coordinate scale.
class IPointerHost
{
public:
  // The pointer location now (also outside the content area); false when there is no window.
  virtual bool getPointer(int &x, int &y) = 0;
  // Size of the main window's content area; false when there is no window.
  virtual bool getContentSize(int &w, int &h) = 0;
  // Movement since the last call (the deltas of the mouse events in between).
  virtual void getLastDelta(int &dx, int &dy) = 0;
  // Moves the system cursor to a point of the content area.
  virtual void warp(int x, int y) = 0;
  virtual void showCursor(bool show) = 0;
  // Couples (true) or decouples the system cursor from the mouse.
  virtual void associateCursor(bool on) = 0;
  virtual bool getMainScreenSize(int &w, int &h) = 0;
  virtual float getBackingScale() = 0;

protected:
  ~IPointerHost() = default;
};
// Null restores the platform's host (SDL's mouse and window state).
void set_pointer_host(IPointerHost *host);
IPointerHost &get_pointer_host();
IPointerHost &platform_pointer_host();

// A fixed render resolution for the coordinate scale (full-screen windows).
void set_mouse_coord_resolution(int w, int h);
void clear_mouse_coord_resolution();
void get_mouse_coord_scale(float &sx, float &sy);

// A new mouse class driver with its one device. Destroy it with destroy().
IGenPointingClassDrv *create_mouse_class_driver();

// Touch entry points of the mouse device, keyed by the platform's touch handle (up to 32 at
// once). Began answers false when no slot is free, else whether it is the only active touch.
bool mouse_touch_began(IGenPointing *mouse, const void *handle, uint32_t kind, float x, float y);
void mouse_touch_moved(IGenPointing *mouse, const void *handle, float x, float y);
void mouse_touch_ended(IGenPointing *mouse, const void *handle, bool cancelled, float x, float y);

// Creates and registers, on the first call only, "mouse@Windows" and "mouseMode@Windows".
void register_mouse_restart_procs();
} // namespace HumanInput
