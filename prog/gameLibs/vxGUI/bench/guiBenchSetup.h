#pragma once
// The set-up the GUI benchmarks' mains share: the GUI's names, element factory and behaviours
// registered, a GUI clock that moves on by a fixed step at each read (so animations advance
// the same in every run), a keyboard with no key held for the key-driven behaviours, a bare
// scene, and the video with the 2D renderer (optionally the launcher's fonts) for those that
// draw.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>

#include <string>

namespace guibench
{
inline int fake_msec = 0;
inline int fake_msec_step = 16;
inline int fake_clock() { return fake_msec += fake_msec_step; }

// The names, the element factory and the standard behaviours, as the GUI's start-up registers
// them.
inline void register_gui()
{
  vxgui::register_prop_names();
  vxgui::register_event_names();
  vxgui::register_std_gui_factory();
  vxgui::register_std_behaviours();
}
// The GUI's clock moved on by step_ms at each read.
inline void use_fake_clock(int step_ms)
{
  fake_msec_step = step_ms;
  vxgui::set_gui_msec_clock(fake_clock);
}

// A keyboard driver with one keyboard and no key held, the behaviours' key state read from it;
// installed as the keyboard class driver for its lifetime.
class BenchKeyboard final : public HumanInput::IGenKeyboard, public HumanInput::IGenKeyboardClassDrv
{
public:
  explicit BenchKeyboard(const char *name) : name(name)
  {
    HumanInput::keyboard_class_drv = this;
    vxgui::init_keyboard_input();
  }
  ~BenchKeyboard() { HumanInput::keyboard_class_drv = nullptr; }
  const char *getName() const override { return name; }
  const HumanInput::KeyboardRawState &getRawState() const override { return st; }
  void setClient(HumanInput::IGenKeyboardClient *) override {}
  HumanInput::IGenKeyboardClient *getClient() const override { return nullptr; }
  void enableLayoutChange(bool) override {}
  void enableLocksChange(bool) override {}
  void clearState() override {}
  int getKeyCount() const override { return 238; }
  const char *getKeyName(int) const override { return nullptr; }
  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override {}
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 1; }
  void updateDevices() override {}
  HumanInput::IGenKeyboard *getDevice(int i) const override { return i == 0 ? const_cast<BenchKeyboard *>(this) : nullptr; }
  void useDefClient(HumanInput::IGenKeyboardClient *) override {}

private:
  const char *name;
  HumanInput::KeyboardRawState st = {};
};

// A scene with a root of w x h and nothing in it (memory_bytes for its objects).
inline vxgui::ObjScene *new_scene(int w, int h, int memory_bytes)
{
  DataBlock settings;
  settings.setInt("rootW", w);
  settings.setInt("rootH", h);
  vxgui::ObjScene *scene = new vxgui::ObjScene(&settings, memory_bytes);
  scene->resetRoot();
  return scene;
}
} // namespace guibench
