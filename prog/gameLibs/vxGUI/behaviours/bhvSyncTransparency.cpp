// "syncTransparency": the transparency whose phase follows the GUI's animation clock, so every
// object with the same duration shows the same phase.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"

#include <vxGUI/vxGuiScene.h>

#include <math.h>

namespace vxgui
{
bool SyncTransparencyBhv::onRegister() { return registerAs("syncTransparency"); }

float SyncTransparencyBhv::calcPhase(Object *obj, Params &p, float dt)
{
  // A zero duration stops the phase where it is (the clock cannot be divided by it).
  if (p.duration != 0)
    p.phase = fmodf(gui_sync_time(), p.duration) / p.duration;
  // The end rules of the common phase, without a further step.
  float saved = p.duration;
  p.duration = 0;
  float phase = BasicSizeBhv::calcPhase(obj, p, dt);
  p.duration = saved;
  return phase;
}

namespace
{
SyncTransparencyBhv instance;
}
IBehaviour &sync_transparency_bhv() { return instance; }
} // namespace vxgui
