// Scene data block text: the tree with its layout blocks, inline styles, the scene's sheet text
// and sheet names, and the same text loaded into an object of the tree, then applied and laid
// out; never a crash, a hang or unbounded memory. The tree holds one object for every block
// that is not a layout block (the reader bounds the nesting), and every text lies in the
// scene's current pool.
#include <guiTestRenderElem.h>
#include <vxFuzzKernel.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <ioSys/vx_dataBlock.h>

#include <string.h>
#include <string>

namespace
{
// The objects a block gives, down to the nesting the tree builder takes (256 levels).
int64_t objects_of(const DataBlock &b, int level = 1)
{
  int64_t n = 0;
  for (int i = 0; i < b.blockCount(); i++)
  {
    const DataBlock *c = b.getBlock(i);
    const char *name = c->getBlockName();
    if (name && (!strcmp(name, "_newline") || !strcmp(name, "_newcolumn") || !strcmp(name, "_nbsp")))
      continue;
    if (level <= 256)
      n += 1 + objects_of(*c, level + 1);
  }
  return n;
}

int64_t objects_below(const vxgui::Object *o)
{
  int64_t n = 0;
  for (const vxgui::Object *c : o->children)
    n += 1 + objects_below(c);
  return n;
}

bool in_pool(vxgui::ObjScene &scene, const vxgui::Object *o)
{
  for (const vxgui::StProps *list : {&o->ownProps(), &o->finalProps(), &o->styleProps()})
    for (const vxgui::StProps::Prop &p : list->props)
      if (!scene.strTable->contains(p.str))
        return false;
  for (const vxgui::Object *c : o->children)
    if (!in_pool(scene, c))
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
    DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnFileMissing = false;
    DataBlock::fatalOnTypeConflict = false;
    DataBlock::fatalOnParamMissing = false;
    return true;
  }();
  (void)ready;
  if (size > (1 << 16))
    return 0;
  std::string text((const char *)data, size);
  DataBlock::allowUntypedParams = true;
  DataBlock blk;
  bool parsed = blk.loadFromText(text.c_str(), int(text.size()));
  DataBlock::allowUntypedParams = false;
  if (!parsed)
    return 0;

  vxgui::ObjScene scene(nullptr, 1024);
  scene.loadScene(blk, nullptr, nullptr);
  fuzzsupport::check(objects_below(scene.root) == objects_of(blk), "the tree does not hold one object a block");
  scene.applyRootProps(true);
  scene.recalcRoot();
  fuzzsupport::check(in_pool(scene, scene.root), "an object's text outside the current pool");

  // The same content into the first child, merged with indices kept, then replacing.
  if (!scene.root->children.empty())
  {
    vxgui::Object *holder = scene.root->children[0];
    int64_t before = objects_below(holder);
    scene.loadSceneFromText(holder, text.c_str(), nullptr, false, false, true, true);
    fuzzsupport::check(objects_below(holder) == before + objects_of(blk), "merged content lost objects");
    scene.loadSceneFromText(holder, text.c_str(), "holder", true, true, false, true);
    fuzzsupport::check(objects_below(holder) == objects_of(blk), "replaced content kept objects");
    fuzzsupport::check(scene.detachedObjs.empty(), "a loader's temporary object left over");
  }
  scene.applyRootProps(true);
  scene.recalcRoot();
  fuzzsupport::check(in_pool(scene, scene.root), "an object's text outside the current pool");
  return 0;
}
