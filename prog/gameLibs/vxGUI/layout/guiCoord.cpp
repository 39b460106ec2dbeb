// The checked conversion of property values to coordinates (internal/guiCoord.h).
#include "internal/guiCoord.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <mutex>
#include <stdint.h>
#include <stdio.h>
#include <unordered_set>

namespace vxgui
{
namespace
{
// Objects and properties reported so far (serials are unique in the process); a layout runs
// every frame, so each offender is reported once. Past the cap nothing more is reported.
constexpr size_t MAX_REPORTED = 4096;
std::mutex reported_lock;
std::unordered_set<uint64_t> reported;

bool first_report(const Object *obj, int prop_id)
{
  const uint64_t key = (uint64_t(uint32_t(obj->serial)) << 32) | uint32_t(prop_id);
  std::lock_guard<std::mutex> g(reported_lock);
  if (reported.size() >= MAX_REPORTED)
    return false;
  return reported.insert(key).second;
}
} // namespace

int checked_coord(float v, const Object *obj, int prop_id)
{
  const int c = clamp_coord(v);
  const bool in_range = v == v && v >= float(-COORD_RANGE) - 0.5f && v < float(COORD_RANGE) + 0.5f;
  if (in_range || !obj || !obj->scene || !first_report(obj, prop_id))
    return c;
  const char *name = prop_id >= 0 ? get_name_by_id(prop_id) : nullptr;
  const char *id = obj->finalProps().getStr(PROP_ID);
  char value[32];
  snprintf(value, sizeof(value), "%g", double(v));
  obj->scene->reportError(REPORT_ERROR, "coordinate out of range: '%s' of '%s' is %s, clamped to %d", name ? name : "?",
    id ? id : "", value, c);
  return c;
}
} // namespace vxgui
