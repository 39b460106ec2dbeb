// Rebuilding an object's final properties and what follows from them: visibility, position
// mode, behaviours, effect, render element type and the derived numeric values.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>
#include <util/vx_fileName.h>

#include <math.h>
#include <stdlib.h>

#include <string>

namespace vxgui
{
namespace
{
// The pairs a final list has room for beyond the own ones when it is first made.
constexpr int FINAL_PROPS_ROOM = 4;

int overflow_mode(int ofs) { return ofs == KW_SCROLL ? OVERFLOW_SCROLL : ofs == KW_AUTO ? OVERFLOW_AUTO : OVERFLOW_OTHER; }

int position_mode(int ofs)
{
  switch (ofs)
  {
    case KW_ABSOLUTE: return POS_ABSOLUTE;
    case KW_RELATIVE: return POS_RELATIVE;
    case KW_FIXED: return POS_FIXED;
    case KW_ROOT: return POS_ROOT;
    default: return POS_STATIC;
  }
}

int flow_kind(int ofs)
{
  switch (ofs)
  {
    case KW_V_FLOW: return FLOW_V_FLOW;
    case KW_H_FLOW: return FLOW_H_FLOW;
    case KW_VERTICAL: return FLOW_VERTICAL;
    case KW_HORIZONTAL: return FLOW_HORIZONTAL;
    default: return FLOW_NONE;
  }
}

int flow_align(int ofs)
{
  if (ofs == KW_REVERSE || ofs == KW_BOTTOM || ofs == KW_RIGHT)
    return FLOW_ALIGN_END;
  return ofs == KW_CENTER ? FLOW_ALIGN_CENTER : FLOW_ALIGN_START;
}

void set_bit(uint32_t &word, uint32_t bit, bool on)
{
  if (on)
    word |= bit;
  else
    word &= ~bit;
}

bool has_record(const Tab<AttachRecord> &records, const Object *o, const IBehaviour *b)
{
  for (const AttachRecord &r : records)
    if (r.obj == o && r.bhv == b)
      return true;
  return false;
}
} // namespace

void Object::applyProps(bool copy_own, bool force)
{
  if (!force && (dynProps.stateFlags & OS_FROZEN))
    return;
  bool parent_hidden = false;
  for (const Object *p = parent; p; p = p->parent)
    if (p->isHidden())
    {
      parent_hidden = true;
      break;
    }
  Tab<AttachRecord> records;
  applyPass(records, copy_own, parent_hidden, force);
  bool changed = false;
  if (scene)
    scene->processAttach(records, changed);
}

void Object::applyPass(Tab<AttachRecord> &records, bool copy_own, bool parent_hidden, bool force)
{
  if ((dynProps.stateFlags & OS_FROZEN) && !force)
  {
    keepListedIfPending();
    return;
  }
  bool hidden = false;
  const bool was_dirty = applyOwn(records, copy_own, parent_hidden, hidden);

  for (int64_t i = 0; i < children.size(); i++)
    children[i]->applyPass(records, copy_own, hidden, false);

  if (was_dirty)
    tellStyleApplied();
  keepListedIfPending();
}

bool Object::applyOwn(Tab<AttachRecord> &records, bool copy_own, bool parent_hidden, bool &hidden)
{
  uint32_t &sf = dynProps.stateFlags;
  bool was_dirty = sf & OS_APPLY_NEEDED;
  if (was_dirty)
  {
    // What the rebuild changed marks the object: its size and place, or its look alone.
    const PropsLook before = props_look(*this);
    recomputeProps(records, copy_own);
    markChanged(props_look(*this).marksAgainst(before));
  }
  hidden = (sf & (OS_HIDE | OS_NONE)) || parent_hidden;

  if (!hidden && (sf & OS_DERIVED_BITS_NEEDED))
  {
    set_bit(sf, OS_TAB_STOP, finalProps().isStrOfs(PROP_TAB_STOP, KW_YES));
    if (ownProps().isStrOfs(PROP_FOCUS, KW_YES))
    {
      scene->selectObject(this, false, false);
      ownProps_.setStr(PROP_FOCUS, nullptr);
    }
    set_bit(sf, OS_SELECTED_BORDER, finalProps().isStrOfs(PROP_SELECTED_BORDER, KW_YES));
    set_bit(sf, OS_APPLICATION_WINDOW, finalProps().getStr(PROP_APPLICATION_WINDOW) != nullptr);
    bool transparent = scene->inputTransparentDefault ? !finalProps().isStrOfs(PROP_INPUT_TRANSPARENT, KW_NO)
                                                      : finalProps().isStrOfs(PROP_INPUT_TRANSPARENT, KW_YES);
    set_bit(sf, OS_INPUT_TRANSPARENT, transparent);
    sf &= ~uint32_t(OS_DERIVED_BITS_NEEDED);
    if (re)
      re->updateProps(this);
  }
  return was_dirty;
}

void Object::tellStyleApplied()
{
  if (eventMask & BM_STYLE_APPLIED)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_STYLE_APPLIED)
        behaviours[i]->onStyleApplied(this);
}

namespace
{
// Style rules and the inline style over the own values: later candidates override earlier ones,
// all override the own values, and the inline style overrides everything.
void merge_rules(Object &o)
{
  ObjScene *scene = o.scene;
  CssRule *const *rules = nullptr;
  int rule_count = 0;
  scene->candidateRules(o.ownProps().getStrOfs(PROP_TAG), rules, rule_count);
  const char *any = scene->anyValue();
  for (int r = 0; r < rule_count; r++)
  {
    const CssRule *rule = rules[r];
    for (int64_t c = rule->selectors.size() - 1; c >= 0; c--)
    {
      // A subject that must hold a property the object's list has never stored (most objects
      // of a skin against its class rules) fails at once, without the full match.
      const CssCond *head = rule->selectors[c];
      if (!(head->combinator & CSS_COMB_DESCENDANT) && !head->props.props.empty() &&
          !o.finalProps().mayHave(head->props.props[0].id))
        continue;
      if (css_cond_matches(head, &o, any))
      {
        ObjectLists::finalOf(&o).merge(rule->props);
        break;
      }
    }
  }
  if (o.ownProps().getStr(PROP_STYLE))
    o.applyStyleProp();
  ObjectLists::finalOf(&o).merge(o.styleProps());
}

// "display" hide and none (the scene forgets a subtree that leaves the screen), and the popup order.
void apply_display(Object &o)
{
  uint32_t &sf = o.dynProps.stateFlags;
  ObjScene *scene = o.scene;
  int display = o.finalProps().getStrOfs(PROP_DISPLAY);
  if (display == KW_HIDE)
  {
    if (!(sf & OS_HIDE))
    {
      sf |= OS_HIDE;
      scene->forgetSubtree(&o, false);
    }
  }
  else if (sf & OS_HIDE)
  {
    sf &= ~uint32_t(OS_HIDE);
    scene->flags |= SF_CHANGED;
  }
  set_bit(sf, OS_ORDER_POPUP, o.finalProps().isStrOfs(PROP_ORDER_POPUP, KW_YES));
  if (display == KW_NONE)
  {
    if (!(sf & OS_NONE))
    {
      sf |= OS_NONE;
      scene->forgetSubtree(&o, false);
    }
  }
  else
    sf &= ~uint32_t(OS_NONE);
}

void apply_enable(Object &o)
{
  const uint32_t &sf = o.dynProps.stateFlags;
  ObjScene *scene = o.scene;
  if (o.finalProps().isStrOfs(PROP_ENABLE, KW_NO))
  {
    if (!(sf & OS_DISABLED))
    {
      scene->setSubtreeDisabled(&o, false);
      scene->setObjectDisabled(&o, false, false);
    }
  }
  else if (sf & OS_DISABLED)
  {
    scene->setSubtreeDisabled(&o, true);
    scene->setObjectDisabled(&o, true, false);
  }
}

void apply_effect_time(Object &o)
{
  if (const char *t = o.finalProps().getStr(PROP_EFFECT_TIME))
  {
    int v = atoi(t);
    o.dynProps.setInt(PROP_EFFECT_TIME, v);
    o.dynProps.setInt(PROP_TIMER_TIME, v);
  }
  else
  {
    o.dynProps.remove(PROP_EFFECT_TIME);
    o.dynProps.remove(PROP_TIMER_TIME);
  }
}

// Out of the flow and back: the line break is kept aside meanwhile.
void keep_line_break(Object &o, int mode)
{
  if (mode == POS_ABSOLUTE || mode == POS_ROOT)
  {
    if (o.lineN != -2 && o.colN != -2)
    {
      o.dynProps.setInt(PROP_LAST_LINE_N, o.lineN);
      o.lineN = o.colN = -2;
    }
  }
  else if (o.lineN == -2 || o.colN == -2)
  {
    int saved;
    if (o.dynProps.get(PROP_LAST_LINE_N, saved))
      o.lineN = int16_t(saved);
    o.dynProps.remove(PROP_LAST_LINE_N);
  }
}

// Behaviours no longer named are dropped (removed first, then detached).
void drop_unnamed_behaviours(Object &o)
{
  bool dropped = false;
  for (int64_t i = o.behaviours.size() - 1; i >= 0; i--)
  {
    if (i >= o.behaviours.size())
      continue;
    IBehaviour *b = o.behaviours[i];
    if (o.finalProps().hasBehaviourId(b->id))
      continue;
    o.behaviours.erase(i);
    b->detach(&o);
    o.dropBhvData(b);
    dropped = true;
  }
  if (dropped)
    o.updateBhvMask();
}

// The element type the final "re-type" names (-1, reported once, when there is no such type).
int named_elem_type(Object &o)
{
  const char *type_name = o.finalProps().getStr(PROP_RE_TYPE);
  int type = find_rend_elem_type(type_name);
  if (type < 0 && type_name && o.scene->firstReport(&o, (std::string("element ") + type_name).c_str()))
    o.scene->reportAt(o.source, REPORT_ERROR, "not exist element: '%s'", type_name);
  return type;
}

// The effect "effect" names, else the one "transition" names; a change abandons the old one.
void choose_effect(Object &o)
{
  uint32_t &sf = o.dynProps.stateFlags;
  ObjScene *scene = o.scene;
  const char *effect_name = o.finalProps().getStr(PROP_EFFECT);
  if (effect_name)
    sf &= ~uint32_t(OS_BY_TRANSITION);
  else
  {
    effect_name = o.finalProps().getStr(PROP_TRANSITION);
    sf |= OS_BY_TRANSITION;
  }
  int new_effect = find_effect_id(effect_name);
  if (new_effect < 0 && effect_name && str_icmp(effect_name, "none") != 0 &&
      scene->firstReport(&o, (std::string("effect ") + effect_name).c_str()))
    scene->reportAt(o.source, REPORT_ERROR, "can't find effect: <%s>", effect_name);
  int cur_effect = o.dynProps.getInt(PROP_EFFECT, -1);
  if (new_effect != cur_effect)
  {
    if (IEffect *e = get_effect_by_id(cur_effect))
      e->finishEffect(&o, EFFECT_END_ABANDON);
    if (new_effect >= 0)
      o.dynProps.setInt(PROP_EFFECT, new_effect);
    else
      o.dynProps.remove(PROP_EFFECT);
  }
}

// Named behaviours not yet on the object join it; their attachment is recorded for the caller.
void add_named_behaviours(Object &o, Tab<AttachRecord> &records)
{
  for (int32_t id : o.finalProps().bhvIds)
  {
    bool attached = false;
    for (IBehaviour *b : o.behaviours)
      if (b->id == id)
      {
        attached = true;
        break;
      }
    if (attached)
      continue;
    IBehaviour *b = find_behaviour_by_id(id);
    if (!b)
    {
      const char *name = get_behaviour_name_by_id(id);
      if (o.scene->firstReport(&o, (std::string("behaviour ") + (name ? name : "")).c_str()))
        o.scene->reportAt(o.source, REPORT_ERROR, "can't find bhv: <%s>", name);
      continue;
    }
    o.behaviours.push_back(b);
    if (!has_record(records, &o, b))
      records.push_back(AttachRecord{&o, b, 0});
  }
}

// The overflow modes, the table mark and the flow's kind and alignment.
void apply_overflow_and_flow(Object &o)
{
  const StProps &fp = o.finalProps();
  DynProps &dyn = o.dynProps;
  if (fp.getStr(PROP_OVERFLOW))
  {
    int m = overflow_mode(fp.getStrOfs(PROP_OVERFLOW));
    dyn.setInt(PROP_OVERFLOW_X, m);
    dyn.setInt(PROP_OVERFLOW_Y, m);
  }
  else
  {
    if (fp.getStr(PROP_OVERFLOW_X))
      dyn.setInt(PROP_OVERFLOW_X, overflow_mode(fp.getStrOfs(PROP_OVERFLOW_X)));
    if (fp.getStr(PROP_OVERFLOW_Y))
      dyn.setInt(PROP_OVERFLOW_Y, overflow_mode(fp.getStrOfs(PROP_OVERFLOW_Y)));
  }
  set_bit(dyn.stateFlags, OS_TABLE, fp.isStrOfs(PROP_TAG, KW_TABLE));
  dyn.setInt(PROP_FLOW, flow_kind(fp.getStrOfs(PROP_FLOW)));
  dyn.setInt(PROP_FLOW_ALIGN, flow_align(fp.getStrOfs(PROP_FLOW_ALIGN)));
}

// "css-hier-invalidate": unless a behaviour refuses, the children are invalidated ("all") or
// marked for re-apply where their own behaviours consent.
void invalidate_children(Object &o)
{
  if (!o.finalProps().getStr(PROP_CSS_HIER_INVALIDATE))
    return;
  uint8_t consent = 1;
  o.sendBhvCommand(CMD_REFRESH, VT_BOOL, &consent);
  if (!consent)
    return;
  bool all = o.finalProps().isStrOfs(PROP_CSS_HIER_INVALIDATE, KW_ALL);
  for (int64_t i = 0; i < o.children.size(); i++)
  {
    Object *c = o.children[i];
    if (all)
      c->invalidateProps();
    else
    {
      uint8_t child_consent = 1;
      c->sendBhvCommand(CMD_REFRESH, VT_BOOL, &child_consent);
      if (child_consent)
        c->markForApply();
    }
  }
}

void apply_rotation(Object &o)
{
  if (const char *rot = o.finalProps().getStr(PROP_ROTATION))
  {
    o.rotCs = o.finalProps().getInt(PROP_ROTATION_CS, 0);
    if (o.rotCs >= -1)
    {
      o.rotAngle = fmodf(float(atof(rot)), 360.0f) * 3.1415927f / 180.0f;
      if (fabsf(o.rotAngle) < 0.000001f)
        o.rotCs = -2;
    }
  }
  else
    o.rotCs = -2;
}
} // namespace

void Object::recomputeProps(Tab<AttachRecord> &records, bool copy_own)
{
  uint32_t &sf = dynProps.stateFlags;
  sf &= ~uint32_t(OS_APPLY_NEEDED);
  if (copy_own)
  {
    // The rules and the inline style add a few pairs to the own ones: room for them at the
    // first rebuild spares a growth step or two per object (a rebuild keeps the storage).
    if (finalProps_.props.capacity() < ownProps().props.size())
      finalProps_.props.reserve(ownProps().props.size() + FINAL_PROPS_ROOM);
    finalProps_.copyFrom(ownProps());
  }
  merge_rules(*this);
  apply_display(*this);

  int mode = position_mode(finalProps().getStrOfs(PROP_POSITION));
  dynProps.setInt(PROP_POSITION, mode);
  apply_enable(*this);
  apply_effect_time(*this);
  keep_line_break(*this, mode);
  drop_unnamed_behaviours(*this);

  sf |= OS_DERIVED_BITS_NEEDED;

  // The render element is made again at the next size recalculation when its type changed.
  int type = named_elem_type(*this);
  if (!re)
    sf |= OS_RECREATE_ELEM;
  else if (re->typeId != type)
  {
    if (sf & OS_TRANSITION_REGISTERED)
      scene->endTransition(this, EFFECT_END_ABANDON);
    releaseCurrentElem();
    sf |= OS_RECREATE_ELEM;
  }

  choose_effect(*this);
  if (ownProps().getStr(PROP_EFFECT_START) && scene->regTransitionEffect(this, false))
    ownProps_.setStr(PROP_EFFECT_START, nullptr);
  add_named_behaviours(*this, records);
  apply_overflow_and_flow(*this);
  invalidate_children(*this);
  apply_rotation(*this);
}
} // namespace vxgui
