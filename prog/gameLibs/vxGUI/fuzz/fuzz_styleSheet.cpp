// Style sheet text: rules, constants, includes, comments and selectors into a scene that then
// finalises, indexes and applies them to a small tree, never a crash, a hang or unbounded
// memory; every stored text lies in the scene's current pool (the pool starts small, so the
// reading moves it), and the tag index stays within its table.
#include <guiTestRenderElem.h>
#include <vxFuzzKernel.h>
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <string>

namespace
{
bool in_pool(vxgui::ObjScene &scene, const vxgui::StProps &props)
{
  for (const vxgui::StProps::Prop &p : props.props)
    if (!scene.strTable->contains(p.str))
      return false;
  return true;
}

bool tree_in_pool(vxgui::ObjScene &scene, const vxgui::Object *o)
{
  if (!in_pool(scene, o->ownProps()) || !in_pool(scene, o->finalProps()) || !in_pool(scene, o->styleProps()))
    return false;
  for (const vxgui::Object *c : o->children)
    if (!tree_in_pool(scene, c))
      return false;
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = [] {
    fuzzsupport::init_kernel();
    vxgui::register_prop_names();
    vxgui_test::TestElemFactory::install();
    return true;
  }();
  (void)ready;
  if (size > (1 << 16))
    return 0;
  std::string text((const char *)data, size);

  vxgui::ObjScene scene(nullptr, 1024);
  scene.resetRoot();
  const char *tags[] = {"button", "label", "panel", "text", "root"};
  vxgui::Object *parent = scene.root;
  for (int i = 0; i < 10; i++)
  {
    vxgui::Object *o = scene.createObject(parent);
    o->setProp(vxgui::PROP_TAG, tags[i % 5]);
    o->setProp(vxgui::PROP_CLASS, i & 1 ? "big" : "big red");
    o->setProp(vxgui::PROP_TEXT, "@c");
    scene.insertChild(parent, o, -1);
    if (i % 3 == 2)
      parent = o;
  }
  scene.loadCssText(text.c_str(), nullptr);
  scene.applyCssToTree();
  scene.applyRootProps(true);
  scene.recalcRoot();

  for (const vxgui::CssRule *r : scene.css)
  {
    fuzzsupport::check(in_pool(scene, r->props), "a declaration outside the current pool");
    for (const vxgui::CssCond *c : r->selectors)
      for (const vxgui::CssCond *k = c; k; k = k->next)
        fuzzsupport::check(in_pool(scene, k->props), "a required value outside the current pool");
  }
  fuzzsupport::check(tree_in_pool(scene, scene.root), "an object's text outside the current pool");
  fuzzsupport::check(scene.cssCommonCount <= scene.cssByTag.size(), "more common rules than the index holds");
  for (int64_t i = 0; i < scene.tags.size(); i++)
  {
    const vxgui::ObjScene::TagRecord &t = scene.tags[i];
    fuzzsupport::check(t.first >= 0 && t.count > 0 && int64_t(t.first) + t.count <= scene.cssByTag.size(),
      "a tag range outside the index");
    fuzzsupport::check(i == 0 || scene.tags[i - 1].tagOfs < t.tagOfs, "tags out of order");
  }

  // The same text as a query selector.
  Tab<vxgui::Object *> found;
  scene.selectObjectsByCss(text.c_str(), found);
  fuzzsupport::check(found.size() <= 11, "an object found twice");
  return 0;
}
