#pragma once
// A scene's input as it waits for the scene's act: one typed event per key, button, wheel step,
// pointer move and pad button, in a queue per scene. The scene's input entries
// (ObjScene::addMouseButtonEvent and its siblings) make the events; act reads them in order
// and hands each to the dispatch of its type.
#include <stdint.h>

namespace vxgui
{
// The kinds of event. The values are the numbers the scene's input callback and its numbered
// entries (ObjScene::onMouseEvent, onKbdEvent, onJoystickEvent) use.
enum class GuiInputType : uint8_t
{
  MOUSE_MOVE = 0,
  MOUSE_DOWN = 1,
  MOUSE_UP = 2,
  MOUSE_WHEEL = 3,
  KEY_DOWN = 4,
  KEY_UP = 5,
  JOY_BUTTON_UP = 8,
  JOY_BUTTON_DOWN = 9,
};

// The mouse driver's button numbers.
enum GuiMouseButton : int
{
  GUI_MB_LEFT = 0,
  GUI_MB_RIGHT = 1,
  GUI_MB_MIDDLE = 2,
  GUI_MB_4 = 3,
  GUI_MB_5 = 4,
  // The wheel's steps count as buttons of their own, which never pair into double clicks.
  GUI_MB_WHEEL_UP = 5,
  GUI_MB_WHEEL_DOWN = 6,
};

// The numbered kinds of ObjScene::onJoystickEvent: a release or press of a pad, of the
// default pad. The input callback hears JOY_BUTTON_UP/DOWN with a default flag.
enum GuiJoystickKind : int
{
  GUI_JOY_RELEASE = 8,
  GUI_JOY_PRESS = 9,
  GUI_DEFAULT_JOY_RELEASE = 10,
  GUI_DEFAULT_JOY_PRESS = 11,
};

struct GuiInputEvent
{
  GuiInputType type = GuiInputType::MOUSE_MOVE;
  // A press or release that ends a double click (found as the press arrived).
  bool doubleClick = false;
  // A pad event of the driver's default pad.
  bool defaultJoystick = false;
  // The pointer position (pointer events).
  int16_t x = 0, y = 0;
  // The mouse button, the wheel's amount (MOUSE_WHEEL) or the pad's raw button bit.
  int16_t button = 0;
  // The mouse buttons held (pointer events).
  uint32_t buttons = 0;
  // A keyboard key number (0 to 255), the modifier bits the scene keeps, the key's character.
  uint8_t key = 0;
  uint8_t modifiers = 0;
  uint16_t character = 0;
  // The pad: its GUI joystick index and its checked handle (joystick_handle), which resolves to
  // null once the pad left the list, so a device the driver freed is never reached.
  uint8_t joystickIndex = 0;
  uint64_t joystick = 0;
};

// The scene's queue. Its bound is counted in the units of the byte records the scene once
// kept, so a flood fills it at the same point: an event is charged its record's size (key 10,
// pointer 12, wheel 14, pad 16) and goes in only while its room is free (keys 12, pointer and
// wheel 14, pad 16). Writers may be on any thread; act drains it on the scene's.
class SceneInputQueue
{
public:
  static constexpr int CAPACITY = 16376;

  SceneInputQueue();
  ~SceneInputQueue();
  SceneInputQueue(const SceneInputQueue &) = delete;
  SceneInputQueue &operator=(const SceneInputQueue &) = delete;

  // The room an event of the type asks for, and what it takes once queued.
  static int roomOf(GuiInputType type);
  static int chargeOf(GuiInputType type);

  // Whether an event of the type would go in now.
  bool fits(GuiInputType type) const;
  // Queues the event; false (and nothing queued) when its room is short.
  bool push(const GuiInputEvent &ev);
  // The units left.
  int freeSpace() const;
  int size() const;

  // A drain: the count of events queued before it began (0 and no drain while another is on),
  // the i-th of them, and the end that takes them off. Events queued during a drain wait for
  // the next one.
  int beginDrain();
  GuiInputEvent at(int i) const;
  void endDrain();
  // Drops every queued event; nothing while a drain is on.
  void clear();

private:
  struct State;
  State *state;
};
} // namespace vxgui
