#pragma once
// A scene for behaviour tests, driven the way the launcher's viewer drives one: the property
// and event names, the standard element factory and the standard behaviours registered (the
// behaviour registry emptied first, so every scene starts from the start-up's ids); a
// root of the given size; a keyboard whose keys have the GUI's fixed names and the letters
// A to Z; the recording renderer and the picture source of test support in place; recorders
// for the scene's reports and user events; a millisecond clock the test moves.
//
//   BhvScene s;
//   s.load("button{ id:t=\"ok\"; behaviour:t=\"button\"; position:t=\"absolute\"; pos:t=\"10,10\";"
//          " size:t=\"100,20\" }");
//   s.click(20, 15);                       // the pointer's events through the input queue
//   EXPECT_EQ(s.takeEvents(), "pushed@ok click@ok");
//
// Input goes through the scene's typed entries (addMouseButtonEvent, addKeyEvent and the
// others) and one frame each: act, the recalculation, the draw pass and the pointer position,
// as the viewer's frame. Every press moves the clock on by a second first, so that two presses
// never make a double click unless doubleClick asks for one.
#include <guiTestCallbacks.h>
#include <guiTestClock.h>
#include <guiTestKit.h>
#include <guiTestPictureSource.h>
#include <guiTestRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vxgui_test
{
// The user events a scene raised, recorded as they come (the object may die later).
class UserEventLog : public vxgui::ObjScene::IUserEventNotify
{
public:
  struct Event
  {
    int id;
    std::string name; // the event's registered name
    std::string obj;  // the object's final "id", else its tag
    void *param;
    int extra;
  };
  void onUserEvent(int event, vxgui::Object *obj, void *param, int extra) override;
  // "name@obj" of each event since the last take, joined by blanks; the log is emptied. The
  // pointer's "hover" and "unhover" (the scene's own) are left out unless asked for.
  std::string take(bool with_hover = false);
  // The last event of that name since the last take, null when none.
  const Event *last(const char *name) const;
  std::vector<Event> events;
  // Runs after each event is recorded (a test's handler: it may destroy the object).
  std::function<void(const Event &, vxgui::Object *)> hook;
};

class BhvKeyboard;

struct BhvScene
{
  explicit BhvScene(int root_w = 800, int root_h = 600);
  ~BhvScene();
  BhvScene(const BhvScene &) = delete;
  BhvScene &operator=(const BhvScene &) = delete;

  // ---- trees and sheets
  // A new object with these own properties (set by name as a scene file sets them), added
  // under parent (the root when null) as the scene adds children.
  vxgui::Object *add(std::initializer_list<PropText> props, vxgui::Object *parent = nullptr);
  // A scene file's text (a data block) as the tree under a new root, then one layout.
  bool load(const char *scene_text);
  // A style sheet read into the scene, applied to the tree, then one layout.
  bool loadCss(const char *css_text);
  // The object whose "id" is this text (case ignored), null when none.
  vxgui::Object *find(const char *id) const;

  // ---- frames
  // One frame of the viewer: act(dt), the recalculation, the draw pass, the pointer position.
  void frame(float dt = 0.016f);
  // The recalculation and the draw pass without act (what the first frame does to a new tree).
  void layout();

  // ---- the pointer
  void move(int x, int y);
  void press(int button = 0);
  void release(int button = 0);
  // move, press, release.
  void click(int x, int y, int button = 0);
  // Two clicks at one place within the double-click time.
  void doubleClick(int x, int y);
  void wheel(int amount);

  // ---- keys by the GUI's key names ("Space", "LShift", "A" ...)
  void keyDown(const char *name, int character = 0);
  void keyUp(const char *name);
  void tap(const char *name);
  // The keyboard key number of a name (-1 when unknown).
  int keyCode(const char *name) const;

  // ---- values
  std::string own(const vxgui::Object *o, const char *name) const;
  std::string fin(const vxgui::Object *o, const char *name) const;
  // The events since the last take ("pushed@ok click@ok").
  std::string takeEvents(bool with_hover = false) { return userEvents.take(with_hover); }

  ManualClock clock{100000};
  TestPictureSource pictures;
  RecordingRenderer renderer;
  ErrorRecorder errors;
  UserEventLog userEvents;
  vxgui::ObjScene *scene = nullptr;
  int pointerX = 0, pointerY = 0;
  uint32_t buttons = 0;

private:
  BhvKeyboard *keyboard = nullptr;
};
} // namespace vxgui_test
