// The flow of an object's children: measured into lines (horizontal flow) or columns (vertical
// flow) with margins that overlap between neighbours, springs sharing the free space, placed
// the same way and aligned line by line.
#include "internal/guiLayout.h"

#include <algorithm>

namespace vxgui
{
using namespace layout;

namespace
{
// A line (column) that holds spring children: where its springs end in layoutList and the
// extents its other children take.
struct SpringLine
{
  int64_t end;
  int fixedMain, fixedCross;
};

bool is_vertical(const Object *o)
{
  int f = dyn_int(o->dynProps, PROP_FLOW, FLOW_NONE);
  return f == FLOW_VERTICAL || f == FLOW_V_FLOW;
}

// The number that breaks the flow before a child (lineN across lines, colN across columns) and
// the other one, which offsets the child along the line.
struct FlowMarks
{
  int brk, other;
};
FlowMarks marks_of(const Object *c, bool columns)
{
  return columns ? FlowMarks{c->colN, c->lineN} : FlowMarks{c->lineN, c->colN};
}
bool breaks(FlowMarks m) { return m.brk != -1 && m.brk != -2 && m.other != -2; }

// A child's margins along the flow (lead before it, trail after it) and across it.
struct Margins
{
  int lead, trail, crossLead, crossTrail;
};
Margins margins_of(const Object *c, int main_axis)
{
  if (!c->re)
    return {0, 0, 0, 0};
  const int16_t *m = c->re->margin;
  int cross = 1 - main_axis;
  return {m[main_axis], m[main_axis + 2], m[cross], m[cross + 2]};
}

// Out of the flow: placed from the content origin, taking no room in it.
bool placed_apart(int mode) { return is_out_of_flow(mode) || mode == POS_FIXED; }

// Spring children take the free space of their line in the parent's spring units: first the
// cross axis over all lines, then the main axis line by line. Adds what they take to the extent.
void distribute_springs(Object *p, const Tab<SpringLine> &lines, int m, int &extent_main, int &extent_cross)
{
  int c = 1 - m;
  const int cross_unit = m ? PROP_SPRING_WIDTH : PROP_SPRING_HEIGHT;
  const int main_unit = m ? PROP_SPRING_HEIGHT : PROP_SPRING_WIDTH;
  const uint32_t cross_bit = m ? OS_WIDTH_SPRING : OS_HEIGHT_SPRING;
  const uint32_t main_bit = m ? OS_HEIGHT_SPRING : OS_WIDTH_SPRING;
  const int weight_prop = m ? PROP_SPRING_Y : PROP_SPRING_X;
  Tab<Object *> &springs = p->layoutList;
  IPoint2i inner = p->re->getInnerSize();

  p->dynProps.setInt(cross_unit, 100);
  int sum = 0;
  int64_t begin = 0;
  for (const SpringLine &line : lines)
  {
    int largest = 0;
    for (int64_t i = begin; i < line.end; i++)
      if (springs[i]->dynProps.stateFlags & cross_bit)
        largest = std::max(largest, eval_size_expr(springs[i], c));
    sum += largest;
    begin = line.end;
  }
  int free_cross = std::max(0, axis_of(inner, c) - extent_cross);
  p->dynProps.setInt(cross_unit, sum < 100 ? free_cross : free_cross * 100 / sum);

  int add_main = 0, add_cross = 0;
  begin = 0;
  for (const SpringLine &line : lines)
  {
    p->dynProps.setInt(main_unit, 100);
    int weights = 0;
    for (int64_t i = begin; i < line.end; i++)
      if (springs[i]->dynProps.stateFlags & main_bit)
      {
        int v = eval_size_expr(springs[i], m);
        springs[i]->dynProps.setInt(weight_prop, v);
        weights += v;
      }
    int free_main = std::max(0, axis_of(inner, m) - line.fixedMain);
    p->dynProps.setInt(main_unit, weights < 100 ? free_main : free_main * 100 / weights);
    int largest_cross = 0, main_sum = 0;
    for (int64_t i = begin; i < line.end; i++)
    {
      Object *s = springs[i];
      IPoint2i outer = s->recalcSize(false);
      largest_cross = std::max(largest_cross, axis_of(outer, c));
      if (s->re)
        main_sum += m ? s->re->h : s->re->w;
    }
    add_cross += std::max(0, largest_cross - line.fixedCross);
    add_main = std::max(add_main, main_sum);
    begin = line.end;
  }
  extent_main += add_main;
  extent_cross += add_cross;
}
} // namespace

IPoint2i Object::contentExtent()
{
  // No children: nothing to measure, and the lists the pass leaves empty are empty still.
  if (children.empty())
    return {0, 0};
  bool vertical = is_vertical(this);
  int m = vertical ? 1 : 0, c = 1 - m;
  IBehaviour *filter = layout_filter(this);
  Tab<SpringLine> lines;
  layoutList.clear();
  int line_top = 0, line_main = 0, line_cross = 0;
  int prev_trail = 0, remembered_lead = 0, line_lead_max = 0, pending_gap = 0;
  int extent_main = 0;
  auto close_line = [&] {
    if (layoutList.size() > (lines.empty() ? 0 : lines.back().end))
      lines.push_back(SpringLine{layoutList.size(), line_main, line_cross});
  };

  for (int64_t i = 0; i < children.size(); i++)
  {
    prefetch_ahead(children, i);
    Object *ch = children[i];
    int mode = position_mode(ch);
    if (is_out_of_flow(mode) || !filter_accepts(this, filter, ch) || (ch->dynProps.stateFlags & OS_HIDE))
      continue;
    FlowMarks fm = marks_of(ch, vertical);
    if (fm.brk > 0)
      pending_gap = fm.brk;
    if (breaks(fm))
    {
      close_line();
      line_top += line_cross + pending_gap;
      remembered_lead = line_lead_max;
      line_lead_max = line_main = line_cross = prev_trail = pending_gap = 0;
    }
    mark_springs(ch);
    bool spring = ch->dynProps.stateFlags & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING);
    if (spring)
      layoutList.push_back(ch);
    if (mode == POS_FIXED)
    {
      ch->recalcSize(false);
      continue;
    }
    int add_main, add_cross;
    Margins mg;
    if (spring)
    {
      // Sized later in the spring units; for now it takes only its margins. Its trailing
      // margin is the one the next child's overlaps, as when it is placed.
      mg = margins_of(ch, m);
      add_main = mg.trail + std::max(0, mg.lead - prev_trail);
      add_cross = mg.crossTrail + std::max(0, mg.crossLead - remembered_lead);
      prev_trail = mg.trail;
    }
    else
    {
      IPoint2i outer = ch->recalcSize(false);
      mg = margins_of(ch, m);
      add_main = (fm.other >= 0 ? fm.other : 0) + axis_of(outer, m) - std::min(mg.lead, prev_trail);
      add_cross = axis_of(outer, c) - std::min(mg.crossLead, remembered_lead);
      prev_trail = mg.trail;
    }
    if (mode == POS_RELATIVE)
    {
      int min_main = eval_prop_int(this, m ? PROP_MIN_HEIGHT : PROP_MIN_WIDTH, 0);
      bool min_reached = min_main != 0 && add_main >= min_main && re && axis_of(re->getOuterSize(), m) < add_main;
      if (!min_reached)
      {
        IPoint2i ofs = ch->evalPosition(false, nullptr);
        add_main += axis_of(ofs, m);
        add_cross += axis_of(ofs, c);
      }
    }
    line_main += add_main;
    line_cross = std::max(line_cross, add_cross);
    line_lead_max = std::max(line_lead_max, mg.crossLead);
    if (!spring)
      extent_main = std::max(extent_main, line_main);
  }
  int extent_cross = line_top + line_cross;
  if (!layoutList.empty())
  {
    close_line();
    distribute_springs(this, lines, m, extent_main, extent_cross);
  }
  layoutList.clear();
  return by_axes(extent_main, extent_cross, m);
}

void Object::placeFlow(IPoint2i origin)
{
  // No children: nothing to place, and no line to align.
  if (!re || children.empty())
    return;
  bool vertical = is_vertical(this);
  int m = vertical ? 1 : 0, c = 1 - m;
  IBehaviour *filter = layout_filter(this);
  const IPoint2i content{origin.x + re->padding[0], origin.y + re->padding[1]};
  int run[2] = {content.x, content.y};
  const int content_main = axis_of(content, m);
  int line_cross = 0, prev_trail = 0, remembered_lead = 0, line_lead_max = 0, gap = 0;

  for (int64_t i = 0; i < children.size(); i++)
  {
    prefetch_ahead(children, i);
    Object *ch = children[i];
    if ((ch->dynProps.stateFlags & OS_HIDE) || !filter_accepts(this, filter, ch))
      continue;
    // Absolute, root and fixed children start at the content origin and take no room.
    if (placed_apart(position_mode(ch)))
    {
      ch->recalcPos(content, -1, -1, false);
      continue;
    }
    FlowMarks fm = marks_of(ch, vertical);
    if (fm.brk > gap)
      gap = fm.brk;
    if (breaks(fm))
    {
      run[m] = content_main;
      run[c] += line_cross + gap;
      // Margins across the flow overlap with the largest one of the line above, as the content
      // measurement counts them.
      remembered_lead = line_lead_max;
      line_cross = prev_trail = line_lead_max = gap = 0;
      if (fm.other > 0)
        run[m] += fm.other;
    }
    run[m] += eval_prop_int(ch, PROP_INTERVAL, 0);
    Margins mg = margins_of(ch, m);
    IPoint2i overrides = by_axes(std::max(0, mg.lead - prev_trail), std::max(0, mg.crossLead - remembered_lead), m);
    IPoint2i outer = ch->recalcPos(IPoint2i{run[0], run[1]}, overrides.x, overrides.y, false);
    IPoint2i pos;
    if (!(ch->dynProps.stateFlags & OS_ORDER_POPUP))
      eval_prop_pair(ch, PROP_POS, pos);
    run[m] += axis_of(outer, m) - std::min(mg.lead, prev_trail) + axis_of(pos, m);
    line_cross = std::max(line_cross, axis_of(outer, c) + axis_of(pos, c) - std::min(mg.crossLead, remembered_lead));
    prev_trail = mg.trail;
    line_lead_max = std::max(line_lead_max, mg.crossLead);
  }
  alignFlow(m, filter);
}

void Object::alignFlow(int axis, IBehaviour *filter)
{
  int align = dyn_int(dynProps, PROP_FLOW_ALIGN, FLOW_ALIGN_START);
  if (align == FLOW_ALIGN_START || !re)
    return;
  const int m = axis ? 1 : 0;
  const int edge = m ? re->y + re->h - re->padding[3] : re->x + re->w - re->padding[2];
  // Children placed apart from the flow belong to no line.
  auto in_line = [&](Object *ch) {
    return !(ch->dynProps.stateFlags & OS_HIDE) && !placed_apart(position_mode(ch)) && filter_accepts(this, filter, ch);
  };
  for (int64_t hi = children.size() - 1; hi >= 0;)
  {
    // A run: back from hi to the child that starts its line (or the first child).
    Object *last = nullptr;
    int64_t lo = hi;
    for (; lo >= 0; lo--)
    {
      Object *ch = children[lo];
      if (!in_line(ch))
        continue;
      if (!last && ch->re)
        last = ch;
      if (breaks(marks_of(ch, m == 1)))
        break;
    }
    if (lo < 0)
      lo = 0;
    if (last)
    {
      const IRenderElem &e = *last->re;
      int free = edge - (m ? e.y + e.h + e.margin[3] : e.x + e.w + e.margin[2]);
      if (align == FLOW_ALIGN_CENTER)
        free /= 2;
      if (free)
        for (int64_t k = lo; k <= hi; k++)
          if (in_line(children[k]))
            children[k]->moveBy(m ? 0 : free, m ? free : 0);
    }
    hi = lo - 1;
  }
}
} // namespace vxgui
