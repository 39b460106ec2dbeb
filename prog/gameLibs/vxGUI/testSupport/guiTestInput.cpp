/*
 * Builds a child whose test element has a fixed rectangle: the factory is installed and the
 * properties applied before the element is created and pinned.
 */
#include <guiTestInput.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui_test
{
using namespace vxgui;

Object *add_input_box(ObjScene &scene, Object *parent, const char *tag, int x, int y, int w, int h,
  std::initializer_list<const char *> behaviours, std::initializer_list<PropText> props)
{
  TestElemFactory::install();
  Object *o = add_child(scene, parent, tag, {{"re-type", "box"}});
  for (const char *b : behaviours)
    set_own(o, {{"behaviour", b}});
  set_own(o, props);
  o->applyProps(true, false);
  o->createRendElem();
  // Null when the element is missing or of another type; then nothing is pinned.
  if (TestElem *e = elem_of(o))
    e->pin(x, y, w, h);
  return o;
}

TestElem *elem_of(Object *obj) { return obj ? dynamic_cast<TestElem *>(obj->re) : nullptr; }
} // namespace vxgui_test
