// Inline style texts from scene files and scripts: declarations or nothing, never a crash, a
// hang or unbounded memory; every stored value is a text of the scene's current pool, also when
// interning it regathered the pool (the scene here starts small).
#include <vxFuzzKernel.h>
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <memory/vx_memBase.h>

#include <string.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init_kernel();
  (void)ready;
  if (size > (1 << 16))
    return 0;
  std::string text((const char *)data, size);

  char *name = nullptr, *value = nullptr;
  vxgui::split_css_decl(text.c_str(), int(text.size()), &name, &value);
  fuzzsupport::check(!value || name, "a value without a name");
  string_allocator->free(name);
  string_allocator->free(value);

  vxgui::register_prop_names();
  vxgui::ObjScene scene(nullptr, 512);
  vxgui::Object *o = scene.createObject(nullptr);
  o->setProp(vxgui::PROP_STYLE, text.c_str());
  o->applyStyleProp();
  fuzzsupport::check(!o->ownProps().getStr(vxgui::PROP_STYLE), "the style text left in the own properties");
  for (const vxgui::StProps::Prop &p : o->styleProps().props)
  {
    fuzzsupport::check(scene.strTable->contains(p.str), "a stored value outside the current pool");
    fuzzsupport::check(strlen(p.str) < size + 1, "a stored value longer than the input");
  }
  vxgui::ObjScene::destroyObject(o);
  return 0;
}
