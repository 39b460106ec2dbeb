#pragma once
// A scene for render-element tests: the property names and the standard element factory
// registered, a root of 800 x 600 at (0, 0), the recording renderer and the picture source of
// test support in place (they outlive the scene's elements), and an error recorder as the
// scene's error handler.
//
//   ElemScene s;
//   Object *o = s.add({{"re-type", "text"}, {"text", "Hello"}, {"width", "100"}});
//   s.layout();                         // applies the properties, makes the elements, sizes
//   auto *t = s.elem<RendElemText>(o);  // and places them as the scene does
//   s.draw(o);                          // the object's layers, as the draw pass calls them
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestPictureSource.h>
#include <guiTestRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <initializer_list>

namespace vxgui_test
{
struct ElemScene
{
  ElemScene();
  ~ElemScene();
  ElemScene(const ElemScene &) = delete;
  ElemScene &operator=(const ElemScene &) = delete;

  // A new object with these own properties, appended under parent (the root when null).
  vxgui::Object *add(std::initializer_list<PropText> props, vxgui::Object *parent = nullptr);
  // The scene's recalculation: properties applied, elements made, sized and placed.
  void layout();
  // The object's drawing as the scene's pass does it (culling on), subtree included.
  void draw(vxgui::Object *obj);
  template <typename T>
  T *elem(vxgui::Object *obj) const
  {
    return obj ? dynamic_cast<T *>(obj->re) : nullptr;
  }

  TestPictureSource pictures;
  RecordingRenderer renderer;
  ErrorRecorder errors;
  vxgui::ObjScene *scene = nullptr;
};
} // namespace vxgui_test
