// Stripping a behaviour from every object that uses it.
#include <vxGuiScene.h>

namespace vxgui
{
void ObjScene::removeBehaviourFromTree(Object *obj, IBehaviour *bhv)
{
  if (!obj)
    return;
  for (int64_t i = 0; i < obj->children.size(); i++)
    removeBehaviourFromTree(obj->children[i], bhv);
  if (obj->behaviours.indexOf(bhv) < 0)
    return;
  // An object that used it loses all its behaviours: the next apply attaches the others anew.
  detachBehaviours(obj);
}

void ObjScene::removeBehaviour(IBehaviour *bhv)
{
  for (int64_t i = 0; i < objects.slots.size(); i++)
    removeBehaviourFromTree(objects.slots[i], bhv);
  removeBehaviourFromTree(root, bhv);
}
} // namespace vxgui
