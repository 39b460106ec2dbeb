#pragma once
// Objects for input tests: a child with a test element pinned to a rectangle (so hit tests
// find it where the test says, whatever the layout does), with behaviours and own properties.
// The test element factory is installed on first use.
#include <guiTestKit.h>
#include <guiTestRenderElem.h>

#include <initializer_list>

namespace vxgui_test
{
// Appended to parent (insertChild), properties applied, element made and pinned.
vxgui::Object *add_input_box(vxgui::ObjScene &scene, vxgui::Object *parent, const char *tag, int x, int y, int w, int h,
  std::initializer_list<const char *> behaviours = {}, std::initializer_list<PropText> props = {});
TestElem *elem_of(vxgui::Object *obj);
} // namespace vxgui_test
