// "accesskey": the object's access key (its "accesskey" text) activates its other behaviours.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

namespace vxgui
{
class AccessKeyBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "accesskey"))
      return false;
    eventMask = BM_ACCESS_KEY;
    return true;
  }

  void registerShortcuts(Object *obj) override
  {
    // Keeps the scene's id for the text in dynProps under the same property; onAccessKey later
    // tests keys against that id, and -1 stands for no id.
    if (const char *text = obj->finalProps().getStr(PROP_ACCESSKEY))
      obj->dynProps.setInt(PROP_ACCESSKEY, obj->scene->getAccessKeyId(text));
    else
      obj->dynProps.remove(PROP_ACCESSKEY);
  }

  void unregisterShortcuts(Object *obj) override { obj->dynProps.remove(PROP_ACCESSKEY); }

  int onAccessKey(Object *obj, int key, bool released) override
  {
    if (!obj->scene->accessKeyHasKey(obj->dynProps.getInt(PROP_ACCESSKEY, -1), key))
      return 0;
    if (obj->isDisabled() || obj->modalCounter > 0 || !obj->isVisible(false))
      return 0;
    int res = 0;
    bhv::WeakSlot alive;
    alive.set(obj);
    // An activation may destroy the object or shorten its list, so the slot is tested before obj
    // is read again and the index is rechecked: if three behaviours drop to one after i = 2, i = 1
    // is skipped and i = 0 still runs.
    for (int64_t i = obj->behaviours.size() - 1; i >= 0 && alive.get(); i--)
    {
      if (i >= obj->behaviours.size())
        continue;
      IBehaviour *b = obj->behaviours[i];
      // Results are OR-ed, so a later 0 does not erase an earlier answer.
      if (b != this && (b->eventMask & BM_ACTIVATE))
        res |= b->activate(obj, released);
    }
    alive.reset();
    return res;
  }
};

namespace
{
AccessKeyBhv instance;
}
IBehaviour &access_key_bhv() { return instance; }
} // namespace vxgui
