#pragma once
// Small builders for GUI tests: own properties by name, children, and style rules made in the
// test (one selector alternative per list of required values).
#include <vxGUI/vxGuiScene.h>

#include <initializer_list>

namespace vxgui_test
{
struct PropText
{
  const char *name;
  const char *value;
};

// Sets own properties by name (Object::setPropText, as a scene file would).
void set_own(vxgui::Object *obj, std::initializer_list<PropText> props);
// A new object with own "tag", appended to parent's children (insertChild: no behaviour steps).
vxgui::Object *add_child(vxgui::ObjScene &scene, vxgui::Object *parent, const char *tag,
  std::initializer_list<PropText> props = {});
// A rule appended to the scene's rules: each entry of selectors is one alternative (its
// required values, e.g. {{"tag", "button"}}); decls are its declarations.
vxgui::CssRule *add_rule(vxgui::ObjScene &scene, std::initializer_list<std::initializer_list<PropText>> selectors,
  std::initializer_list<PropText> decls);
} // namespace vxgui_test
