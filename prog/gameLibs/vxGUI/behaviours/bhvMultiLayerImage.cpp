// "multiLayerImage": a parallax of the children that follows the mouse's x (smoothed): each
// child moves by its "layerSensitivity" and turns by its "rotation-sensitivity" per cent of
// the pointer's distance from the screen's middle.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

#include <stdio.h>

namespace vxgui
{
bool MultiLayerImageBhv::onRegister() { return registerAs("multiLayerImage"); }

void MultiLayerImageBhv::onTimer(Object *obj, float dt)
{
  int mx = obj->scene->lastMouseX;
  int last = obj->dynProps.getInt(keys.lastMx, 0);
  if (mx == last)
    return;
  float blend = float(read_int_prop(obj, keys.blendTime, 100)) / 1000.0f;
  float x = blend > 0 ? approach(float(last), float(mx), dt, blend) : float(mx);
  int smoothed = int(x);
  applyMouseX(obj, smoothed);
  obj->dynProps.setInt(keys.lastMx, smoothed);
}

void MultiLayerImageBhv::applyMouseX(Object *obj, int mx)
{
  ObjScene &s = *obj->scene;
  const int w = s.root && s.root->re ? s.root->re->getInnerSize().x : 0;
  const int offset = (mx < 0 ? 0 : mx > w ? w : mx) - w / 2;
  for (int64_t i = 0; i < obj->children.size(); i++)
  {
    Object *c = obj->children[i];
    // Per cent as a double fraction: 10 per cent of 400 is 40, not 39.99999.
    double move = double(read_float_prop(c, keys.layerSensitivity, 0)) * 0.01;
    if (move != 0)
    {
      bhv::set_prop_int(c, PROP_LEFT, int(move * double(offset)));
      if (c->re && c->dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_ABSOLUTE)
      {
        const IRenderElem *pe = obj->re;
        c->recalcPos(pe ? IPoint2i{pe->x, pe->y} : IPoint2i{0, 0}, -1, -1, false);
      }
      else
        bhv::mark_changed(c);
    }
    double turn = double(read_float_prop(c, keys.rotationSensitivity, 0)) * 0.01;
    if (turn != 0)
    {
      float base = c->dynProps.getFloat(keys.rotationBase, -65535.0f);
      if (base == -65535.0f)
      {
        base = read_float_prop(c, PROP_ROTATION, 0);
        c->dynProps.setFloat(keys.rotationBase, base);
      }
      char text[32];
      snprintf(text, sizeof(text), "%.2f", turn * double(offset) + double(base));
      bhv::set_prop(c, PROP_ROTATION, text);
      bhv::mark_changed(c);
    }
  }
}

namespace
{
MultiLayerImageBhv instance;
}
IBehaviour &multi_layer_image_bhv() { return instance; }
} // namespace vxgui
