#pragma once
// The animated element: its background picture is a numbered sequence of frames ("#" and a
// name with one integer conversion in "background-image", "background-frames" of them shown
// at "background-fps"), chosen by the time since the element was attached on the GUI's
// millisecond clock. It sizes itself to the largest frame. The element of "animated".
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiElemBase.h>

namespace vxgui
{
struct ObjScene;
class RendElemAnimated : public RendElemBase
{
public:
  ~RendElemAnimated() override;

  void attach(Object *obj) override;
  void readProps(Object *obj) override;
  bool calcSize(Object *obj) override;
  void drawBackground(int opacity) override;
  // No blendable looks: the property blend does not run on it.
  void *saveState() override { return nullptr; }

  // The frame shown now.
  int currentFrame() const;

  Tab<int> frameTextures;
  Tab<int> framePictures;
  int32_t fps = 0;
  int32_t frameCount = 0;
  uint32_t startMs = 0;
  // The scene of the object it was attached to: each draw asks it for the next frame's update.
  ObjScene *scene = nullptr;
};
} // namespace vxgui
