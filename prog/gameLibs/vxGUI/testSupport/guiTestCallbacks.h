#pragma once
// Recording implementations of the scene's callbacks: the error handler, the user-event
// receiver and the input callback.
#include <vxGUI/vxGuiScene.h>

#include <string>
#include <vector>

namespace vxgui_test
{
class ErrorRecorder : public vxgui::ObjScene::IErrorHandler
{
public:
  struct Entry
  {
    std::string text;
    int kind;
    std::string file; // empty: the report has no place
    int line = 0, column = 0;
  };
  void onDiagnostic(const vxgui::Diagnostic &d) override
  {
    entries.push_back({d.text ? d.text : "", d.kind, d.file ? d.file : "", d.line, d.column});
  }
  // Entries whose text contains part (of the given kind; -1 any kind).
  int count(const std::string &part, int kind = -1) const;
  bool has(const std::string &part, int kind = -1) const { return count(part, kind) > 0; }
  // The first entry whose text contains part, or null.
  const Entry *find(const std::string &part) const
  {
    for (const Entry &e : entries)
      if (e.text.find(part) != std::string::npos)
        return &e;
    return nullptr;
  }
  // Whether an entry of at least this kind came.
  bool any(int min_kind) const
  {
    for (const Entry &e : entries)
      if (e.kind >= min_kind)
        return true;
    return false;
  }
  std::vector<Entry> entries;
};

class UserEventRecorder : public vxgui::ObjScene::IUserEventNotify
{
public:
  struct Event
  {
    int id;
    vxgui::Object *obj;
    void *param;
    int extra;
  };
  void onUserEvent(int event, vxgui::Object *obj, void *param, int extra) override
  {
    events.push_back({event, obj, param, extra});
  }
  void onObjectCloned(vxgui::Object *clone, vxgui::Object *source) override { cloned.push_back({clone, source}); }
  void onCustomDataReleased(vxgui::Object *obj) override { released.push_back(obj); }
  std::vector<Event> events;
  std::vector<std::pair<vxgui::Object *, vxgui::Object *>> cloned;
  std::vector<vxgui::Object *> released;
};

class InputRecorder : public vxgui::ObjScene::IInputCallback
{
public:
  struct Event
  {
    char device; // 'm' mouse, 'k' keyboard, 'j' joystick
    int type, button, x, y, buttons;
  };
  void onMouse(int type, int button, int x, int y, int buttons) override
  {
    events.push_back({'m', type, button, x, y, buttons});
  }
  void onKeyboard(int type, int key, int modifiers, int character) override
  {
    events.push_back({'k', type, key, modifiers, character, 0});
  }
  void onJoystick(HumanInput::IGenJoystick *, int index, int kind, int button, const uint32_t *buttons,
    bool is_default) override
  {
    events.push_back({'j', kind, button, index, is_default, buttons ? int(buttons[0]) : 0});
  }
  std::vector<Event> events;
};
} // namespace vxgui_test
