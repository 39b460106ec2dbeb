/*
 * Builds a scene, fills it with objects and runs its recalculation and drawing on request. Names
 * and the element factory are registered before the scene is created, and add() sets properties
 * before inserting the object.
 */
#include <guiTestElemScene.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <ioSys/vx_dataBlock.h>

namespace vxgui_test
{
using namespace vxgui;

ElemScene::ElemScene()
{
  register_prop_names();
  register_std_gui_factory();
  DataBlock settings;
  settings.setInt("rootW", 800);
  settings.setInt("rootH", 600);
  scene = new ObjScene(&settings, 1 << 16);
  scene->errorHandler = &errors;
  scene->resetRoot();
}

// Runs before the members are destroyed, so the renderer, pictures and error recorder are still
// alive while the scene goes.
ElemScene::~ElemScene() { delete scene; }

Object *ElemScene::add(std::initializer_list<PropText> props, Object *parent)
{
  Object *o = scene->createObject(parent ? parent : scene->root);
  set_own(o, props);
  scene->insertChild(parent ? parent : scene->root, o, -1);
  scene->flags |= SF_CHANGED;
  return o;
}

void ElemScene::layout()
{
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
}

void ElemScene::draw(Object *obj)
{
  set_relem_culling(true);
  Tab<Object *> deferred;
  obj->draw(deferred, 0);
  set_relem_culling(false);
}
} // namespace vxgui_test
