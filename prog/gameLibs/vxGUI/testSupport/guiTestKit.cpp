/*
 * Turns name and value pairs into objects and style rules in a scene. Names are resolved with
 * add_name_id, so a test can use a property without having its id constant.
 */
#include <guiTestKit.h>
#include <vxGUI/vxGuiNames.h>

namespace vxgui_test
{
using namespace vxgui;

void set_own(Object *obj, std::initializer_list<PropText> props)
{
  for (const PropText &p : props)
    obj->setPropText(add_name_id(p.name), p.value);
}

Object *add_child(ObjScene &scene, Object *parent, const char *tag, std::initializer_list<PropText> props)
{
  Object *o = scene.createObject(parent);
  o->setPropText(PROP_TAG, tag);
  set_own(o, props);
  // The properties are already set here, so the object is complete when it joins the children.
  // With a null parent no insertion is made.
  if (parent)
    scene.insertChild(parent, o, -1);
  return o;
}

CssRule *add_rule(ObjScene &scene, std::initializer_list<std::initializer_list<PropText>> selectors,
  std::initializer_list<PropText> decls)
{
  CssRule *r = new CssRule(scene.strTable);
  for (const auto &alt : selectors)
  {
    CssCond *c = r->addSelector();
    for (const PropText &p : alt)
      c->props.setStr(add_name_id(p.name), p.value);
  }
  for (const PropText &p : decls)
    r->props.setPropText(add_name_id(p.name), p.value);
  scene.css.push_back(r);
  return r;
}
} // namespace vxgui_test
