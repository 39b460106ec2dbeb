/*
 * Provides an element whose layout follows from the object's properties and which logs the
 * operations called on it. calcSize passes property texts to the scene's calculator through
 * eval_prop and leaves its results in the size, margins, paddings and RE_ flags. Table commands
 * first store spans and later queries are answered from them. The factory recognises its types by
 * the ids that registerTypes stored, so that has to run before createElem can make anything.
 */
#include <guiTestRenderElem.h>
#include <vxGUI/vxGuiScene.h>
#include "internal/guiCoord.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace vxgui_test
{
using namespace vxgui;

int TestElem::live = 0;

TestElem::TestElem() { live++; }
TestElem::~TestElem() { live--; }

int TestElem::count(const std::string &op) const
{
  int n = 0;
  for (const std::string &c : calls)
    n += c == op;
  return n;
}

namespace
{
// Rounded within the scene's range, as the real elements' readers do (they report, too).
int round_coord(float v) { return clamp_coord(v); }

// The leading values of a property's expression.
int eval_prop(Object *obj, int id, float *out, int max)
{
  // A result of 0 covers an absent property as well as a missing scene or calculator. Callers may
  // read `out` only up to the returned count.
  const char *text = obj->finalProps().getStr(id);
  if (!text || !obj->scene || !obj->scene->calc)
    return 0;
  return obj->scene->calc->evalText(text, obj, out, max);
}

// A property as a pixel coordinate: its expression; else a numeric value above 0; else -1.
int prop_coord(Object *obj, int id)
{
  if (obj->finalProps().getStr(id))
  {
    float v;
    // A text without a value gives 0, not -1. As a maximum both mean no limit.
    return eval_prop(obj, id, &v, 1) ? round_coord(v) : 0;
  }
  int n;
  return obj->dynProps.get(id, n) && n > 0 ? n : -1;
}

// A four-side property with its per-axis and per-side properties (ids: left, top, right,
// bottom, x, y follow main).
void read_sides(Object *obj, int main_id, int16_t out[4])
{
  // Sides are in the order left, top, right, bottom, and each later step overrides the earlier
  // ones. Three values 1, 2, 3 give left 1, top 2, right 3, bottom 2.
  float side[4] = {0, 0, 0, 0}, v[4];
  switch (eval_prop(obj, main_id, v, 4))
  {
    case 1: side[0] = side[1] = side[2] = side[3] = v[0]; break;
    case 2:
      side[0] = side[2] = v[0];
      side[1] = side[3] = v[1];
      break;
    case 3:
      side[0] = v[0];
      side[1] = side[3] = v[1];
      side[2] = v[2];
      break;
    case 4: memcpy(side, v, sizeof(side)); break;
    default: break;
  }
  // Axis 0 sets sides 0 and 2, axis 1 sets sides 1 and 3. The ids are computed from main_id, so
  // the seven properties must keep consecutive ids in this order.
  for (int axis = 0; axis < 2; axis++)
    if (int n = eval_prop(obj, main_id + 5 + axis, v, 2))
    {
      side[axis] = v[0];
      side[axis + 2] = n > 1 ? v[1] : v[0];
    }
  // A side property that is present but yields no value sets its side to 0 instead of keeping the
  // shorthand's value.
  for (int i = 0; i < 4; i++)
    if (obj->finalProps().getStr(main_id + 1 + i))
      side[i] = eval_prop(obj, main_id + 1 + i, v, 1) ? v[0] : 0;
  for (int i = 0; i < 4; i++)
    out[i] = int16_t(round_coord(side[i]));
}
} // namespace

void TestElem::pin(int px, int py, int pw, int ph)
{
  // calcSize and updatePos return early on this, so margins, paddings and size flags also keep
  // their values.
  pinned = true;
  x = px;
  y = py;
  w = pw;
  h = ph;
}

bool TestElem::calcSize(Object *obj)
{
  calls.push_back("calcSize");
  if (pinned)
    return false;
  read_sides(obj, PROP_MARGIN, margin);
  read_sides(obj, PROP_PADDING, padding);
  int size[2] = {0, 0};
  float v[2];
  if (obj->finalProps().getStr(PROP_SIZE))
  {
    int n = eval_prop(obj, PROP_SIZE, v, 2);
    size[0] = n > 0 ? round_coord(v[0]) : 0;
    size[1] = n > 1 ? round_coord(v[1]) : 0;
  }
  else
    for (int a = 0; a < 2; a++)
      size[a] = eval_prop(obj, a ? PROP_HEIGHT : PROP_WIDTH, v, 1) ? round_coord(v[0]) : 0;
  // `fixed` is settled here and does not change later, while `automatic` can still be cleared. A
  // dimension with both false was sized by stretching or by a numeric property.
  bool fixed[2] = {size[0] > 0, size[1] > 0}, automatic[2] = {!fixed[0], !fixed[1]};
  w = size[0];
  h = size[1];
  if (automatic[0] || automatic[1])
  {
    IPoint2i stretch = obj->stretchSize();
    for (int a = 0; a < 2; a++)
      if (automatic[a] && (a ? stretch.y : stretch.x))
      {
        (a ? h : w) = a ? stretch.y : stretch.x;
        automatic[a] = false;
      }
  }
  for (int a = 0; a < 2; a++)
  {
    int32_t &dim = a ? h : w;
    int n;
    // Tests `fixed` and not `automatic`, so a numeric value also replaces a stretch size.
    if (!fixed[a] && obj->dynProps.get(a ? PROP_HEIGHT : PROP_WIDTH, n) && n >= 0)
    {
      dim = n;
      automatic[a] = false;
    }
    // The minimum and maximum are not applied to a dimension that stays automatic.
    if (automatic[a])
      continue;
    int lo = prop_coord(obj, a ? PROP_MIN_HEIGHT : PROP_MIN_WIDTH),
        hi = prop_coord(obj, a ? PROP_MAX_HEIGHT : PROP_MAX_WIDTH);
    if (dim < lo)
      dim = lo;
    // Applied after the minimum, so the maximum wins: minimum 50 and maximum 40 give 40. A stretch
    // width of 300 with maximum 200 ends as 200 with neither width flag set.
    if (hi > 0 && hi < dim)
      dim = hi;
  }
  // Cleared first, because the element may be sized again after its properties changed.
  flags &= ~uint32_t(RE_WIDTH_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_FIXED | RE_HEIGHT_AUTO);
  auto bit = [](bool on, uint32_t flag) { return on ? flag : 0u; };
  flags |= bit(fixed[0], RE_WIDTH_FIXED) | bit(automatic[0], RE_WIDTH_AUTO);
  flags |= bit(fixed[1], RE_HEIGHT_FIXED) | bit(automatic[1], RE_HEIGHT_AUTO);
  read_sides(obj, PROP_MARGIN, margin);
  read_sides(obj, PROP_PADDING, padding);
  return false;
}

bool TestElem::elemCommand(int id, void *in, void *out)
{
  if (id == TABLE_SET_COLUMNS || id == TABLE_SET_ROWS)
  {
    const TableSpanList *list = static_cast<const TableSpanList *>(in);
    std::vector<std::pair<int, int>> &dst = id == TABLE_SET_COLUMNS ? columns : rows;
    dst.clear();
    // Each end includes the spacings before it. Sizes 10 and 20 with spacings 4 and 6 are stored
    // as (10, 4) and (34, 6). A null list just empties the spans.
    int end = 0;
    for (int i = 0; list && i < list->count; i++)
    {
      end += (i ? dst.back().second : 0) + list->spans[i].size;
      dst.push_back({end, list->spans[i].spacing});
    }
    return true;
  }
  if (id < TABLE_COLUMN_BOUNDARY || id > TABLE_ROW_SPACING_AFTER || !in || !out)
    return false;
  const std::vector<std::pair<int, int>> &spans = id < TABLE_ROW_BOUNDARY ? columns : rows;
  // The remainder selects the query, so the ids must be consecutive: three for columns, then the
  // same three for rows.
  int query = (id - TABLE_COLUMN_BOUNDARY) % 3, i = *static_cast<const int *>(in);
  int n = int(spans.size());
  if (i < 0 || i >= n)
    return false;
  bool last = i == n - 1;
  int &answer = *static_cast<int *>(out);
  // A boundary lies in the middle of the spacing, except after the last span, where the spacing is
  // ignored. With the spans (10, 4) and (34, 6) the boundaries are 12 and 34.
  if (query == 0)
    answer = spans[i].first + (last ? 0 : spans[i].second / 2);
  else if (query == 1)
    answer = i ? spans[i - 1].second / 2 : 0;
  else
    answer = last ? 0 : spans[i].second;
  return true;
}

void TestElem::updateProps(Object *obj)
{
  calls.push_back("updateProps");
  IRenderElem::updateProps(obj);
}

void TestElem::attach(Object *obj)
{
  calls.push_back("attach");
  IRenderElem::attach(obj);
}

void TestElem::sizeChanged(Object *) { calls.push_back("sizeChanged"); }

bool TestElem::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  calls.push_back("updatePos");
  if (pinned)
    return false;
  return IRenderElem::updatePos(origin, obj, margin_x, margin_y);
}

void TestElem::drawBackground(int opacity)
{
  calls.push_back("drawBackground");
  lastOpacity = opacity;
  lastDrawPos = {x, y};
}
void TestElem::drawContent(int) { calls.push_back("drawContent"); }
void TestElem::drawForeground(int) { calls.push_back("drawForeground"); }

TestElemFactory &TestElemFactory::install()
{
  // One instance serves the whole process, so `created` keeps adding up from test to test.
  static TestElemFactory factory;
  add_create_gui_factory(&factory);
  return factory;
}

void TestElemFactory::registerTypes()
{
  rootType = add_rend_elem_type_name("root");
  boxType = add_rend_elem_type_name("box");
  labelType = add_rend_elem_type_name("label");
}

IRenderElem *TestElemFactory::createElem(int type_id)
{
  if (type_id != rootType && type_id != boxType && type_id != labelType)
    return nullptr;
  TestElem *e = new TestElem;
  e->typeId = type_id;
  // The element is handed out with one reference already counted.
  e->addRef();
  created++;
  return e;
}
} // namespace vxgui_test
