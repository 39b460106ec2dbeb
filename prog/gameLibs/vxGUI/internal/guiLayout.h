#pragma once
// What the layout passes share: property expressions evaluated for an object, the flow's
// skipping rules, and the table passes the size and position passes call.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>
#include "guiCoord.h"

#include <math.h>

namespace vxgui
{
namespace layout
{
// Sizes are integers: expression values round to nearest, within the scene's range.
inline int round_coord(float v) { return clamp_coord(v); }

// The leading components of a property's final text evaluated for obj (at most max); the
// count, 0 when the property is absent.
inline int eval_prop(Object *obj, int prop, float *out, int max)
{
  const char *text = obj->finalProps().getStr(prop);
  if (!text || !obj->scene || !obj->scene->calc)
    return 0;
  return obj->scene->calc->evalText(text, obj, out, max);
}
// The first component rounded, def when the property gives none.
inline int eval_prop_int(Object *obj, int prop, int def)
{
  float v;
  return eval_prop(obj, prop, &v, 1) ? checked_coord(v, obj, prop) : def;
}
// Both components rounded (a missing second one is 0); false when the property gives none.
inline bool eval_prop_pair(Object *obj, int prop, IPoint2i &out)
{
  float v[2] = {0, 0};
  if (!eval_prop(obj, prop, v, 2))
    return false;
  out = {checked_coord(v[0], obj, prop), checked_coord(v[1], obj, prop)};
  return true;
}
// A keyword's text (an offset of the scene's pool) evaluated for obj, two components.
inline void eval_keyword(Object *obj, int keyword_ofs, float out[2])
{
  out[0] = out[1] = 0;
  obj->scene->calc->evalText(obj->scene->strTable->strAtOfs(keyword_ofs), obj, out, 2);
}

// A numeric property's low 32 bits, read in place (layout reads a few per object).
// (The position mode, set on every object with a small id, is nearly always the first pair.)
inline int dyn_int(const DynProps &d, int id, int def)
{
  if (!d.props.empty() && d.props[0].id == id)
    return int(d.props[0].value);
  int i = d.find(id);
  return i >= 0 ? int(d.props[i].value) : def;
}
inline int position_mode(const Object *obj) { return dyn_int(obj->dynProps, PROP_POSITION, POS_STATIC); }
inline bool is_out_of_flow(int mode) { return mode == POS_ABSOLUTE || mode == POS_ROOT; }

// The object's layout-filter behaviour: its first behaviour with the filter bit, present only
// when the object's own mask has it.
inline IBehaviour *layout_filter(const Object *obj)
{
  if (!(obj->eventMask & BM_LAYOUT_FILTER))
    return nullptr;
  for (IBehaviour *b : obj->behaviours)
    if (b->eventMask & BM_LAYOUT_FILTER)
      return b;
  return nullptr;
}
// False when the filter refuses the child.
inline bool filter_accepts(Object *parent, IBehaviour *filter, Object *child)
{
  if (!filter)
    return true;
  LayoutQuery q{child, position_mode(child)};
  return filter->onCommand(parent, {BhvCmd::LayoutQuery, VT_NONE, &q});
}

// The child's spring marks start over and its size expressions are evaluated once, which sets
// them again when they use the parent's spring units.
inline void mark_springs(Object *child)
{
  child->dynProps.stateFlags &= ~uint32_t(OS_WIDTH_SPRING | OS_HEIGHT_SPRING);
  float v[2];
  eval_prop(child, PROP_WIDTH, v, 1);
  eval_prop(child, PROP_HEIGHT, v, 1);
  eval_prop(child, PROP_SIZE, v, 2);
}

// The child's size expression along an axis ("width"/"height", else that component of
// "size"), evaluated now; 0 when it has none.
inline int eval_size_expr(Object *child, int axis)
{
  float v[2] = {0, 0};
  if (eval_prop(child, axis ? PROP_HEIGHT : PROP_WIDTH, v, 1))
    return checked_coord(v[0], child, axis ? PROP_HEIGHT : PROP_WIDTH);
  if (eval_prop(child, PROP_SIZE, v, 2) > axis)
    return checked_coord(v[axis], child, PROP_SIZE);
  return 0;
}

// A walk of the children is bound by memory: each child's record, its lists, its element and
// its child list are separate blocks, and the reads of one child wait for each other. What the
// next children need is asked for ahead while the current one is laid out, each step once the
// step before it is in: the lines of the record that layout reads (four children ahead), the
// blocks they point at (two ahead), the records of the first grandchildren (one ahead).
// (Inlined always: a prefetch changes nothing the compiler sees, so a call left out of line
// counts as one without effect and is dropped.)
// (The fields the passes read lie together, from the record's start to its placed margins:
// each line of that span is asked for; the record is not aligned to lines.)
[[gnu::always_inline]] inline void prefetch_record(const Object *o)
{
  const char *begin = reinterpret_cast<const char *>(o), *end = reinterpret_cast<const char *>(&o->placedMargin + 1);
  for (const char *p = begin; p < end; p += 64)
    __builtin_prefetch(p);
  __builtin_prefetch(end - 1);
}
// Each block from its first to its last byte (a few pairs, an element: one or two lines).
template <typename T>
[[gnu::always_inline]] inline void prefetch_span(const T *p, int64_t n)
{
  if (n <= 0)
    return;
  __builtin_prefetch(p);
  __builtin_prefetch(reinterpret_cast<const char *>(p + n) - 1);
}
[[gnu::always_inline]] inline void prefetch_blocks(const Object *o)
{
  prefetch_span(o->dynProps.props.data(), o->dynProps.props.size());
  prefetch_span(o->finalProps().props.data(), o->finalProps().props.size());
  prefetch_span(o->re, o->re ? 1 : 0);
  __builtin_prefetch(o->children.data());
}
[[gnu::always_inline]] inline void prefetch_first_children(const Object *o)
{
  const int64_t n = o->children.size() < 3 ? o->children.size() : 3;
  for (int64_t k = 0; k < n; k++)
    prefetch_record(o->children[k]);
}
// Before the child at index i of list is laid out.
[[gnu::always_inline]] inline void prefetch_ahead(const Tab<Object *> &list, int64_t i)
{
  const int64_t n = list.size();
  if (i == 0)
  {
    for (int64_t k = 0; k < 4 && k < n; k++)
      prefetch_record(list[k]);
    for (int64_t k = 0; k < 2 && k < n; k++)
      prefetch_blocks(list[k]);
    if (n > 0)
      prefetch_first_children(list[0]);
  }
  if (i + 4 < n)
    prefetch_record(list[i + 4]);
  if (i + 2 < n)
    prefetch_blocks(list[i + 2]);
  if (i + 1 < n)
    prefetch_first_children(list[i + 1]);
}

inline int axis_of(IPoint2i p, int axis) { return axis ? p.y : p.x; }
inline IPoint2i by_axes(int main_value, int cross_value, int main_axis)
{
  return main_axis ? IPoint2i{cross_value, main_value} : IPoint2i{main_value, cross_value};
}

// Tables: their size pass (sizes the rows and cells and returns the table's outer size) and
// their position pass from the table's content origin.
IPoint2i size_table(Object *table);
void place_table(Object *table, IPoint2i origin);
} // namespace layout
} // namespace vxgui
