// "menu": the object's children, and theirs to any depth, become an animated hierarchical menu.
// The items of the current level stand in a column that slides so that the selected item rests
// on a mark bar at a fixed height; entering an item with children pushes a new level to the
// right and folds the previous one onto its selected item; going back folds the current level
// away and unfolds its parent. While attached the behaviour takes the items out of the tree and
// places and draws them itself; detaching puts every item back where it was.
#include "internal/bhvMenu.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <math.h>
#include <stdlib.h>

namespace vxgui
{
// One instance serves all menus. It holds only the name ids found at registration; whatever
// belongs to a single menu lives in the State attached to its object, so a method fetches that
// first and does nothing when it is absent.
class MenuBhv final : public IBehaviour
{
public:
  using Node = MenuNode;
  using Level = MenuLevel;
  using State = MenuState;
  static constexpr int32_t FULL = MENU_FULL;

  bool onRegister() override
  {
    if (!register_behaviour_name(this, "menu"))
      return false;
    eventMask = 0x388080FF;
    hierLevelId = add_name_id("hierLevel");
    const char *names[KEY_COUNT] = {"shortcutActivate", "shortcutBack", "shortcutUp", "shortcutDown", "shortcutHome",
      "shortcutEnd"};
    for (int i = 0; i < KEY_COUNT; i++)
      keyIds[i] = add_name_id(names[i]);
    return true;
  }

  int attach(Object *obj) override
  {
    if (stateOf(obj))
      return 0;
    // The order matters: build takes the items out of the tree, current then points at the root
    // level, and the mark bar comes last because its height is read from the style.
    State *st = &obj->bhvState<State>(this);
    build(st->root, obj, nullptr, 0);
    st->current = &st->root;
    readStyle(obj, *st);
    st->markBar = makeMarkBar(obj, st->itemHeight);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    State *st = stateOf(obj);
    if (!st)
      return;
    if (Object *mb = st->markBar)
    {
      // The bar leaves the scene's list before it is destroyed, so that no dead pointer stays
      // there.
      int64_t i = obj->scene->detachedObjs.indexOf(mb);
      if (i >= 0)
        obj->scene->detachedObjs.erase(i);
      ObjScene::destroyObject(mb);
    }
    // The node tree lives in the state, so the items go back into the object tree before
    // dropBhvData releases it.
    restore(st->root);
    obj->dropBhvData(this);
    bhv::mark_changed(obj);
  }

  int onMouseLeft(Object *obj, int x, int y, bool, uint32_t) override
  {
    // A click only moves the selection to the item of the current level under the pointer. The
    // column then slides in onTimer, and the result of 0 leaves the click to others.
    if (State *st = stateOf(obj))
      for (int i = 0; i < st->current->childCount; i++)
        if (st->current->children[i].obj->pointInElem(x, y))
        {
          st->selected = i;
          break;
        }
    return 0;
  }

  void registerShortcuts(Object *obj) override
  {
    static const char *const defaults[KEY_COUNT] = {"Right | Enter", "Left | Esc", "Up", "Down", "Home", "End"};
    bhv::register_shortcuts(obj, keyIds, defaults, KEY_COUNT);
  }
  void unregisterShortcuts(Object *obj) override { bhv::unregister_shortcuts(obj, keyIds, KEY_COUNT); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    State *st = stateOf(obj);
    if (!st || !pressed)
      return 0;
    const ObjScene &s = *obj->scene;
    // The first action whose hotkey contains the key wins. With no match k ends as KEY_COUNT,
    // which navigate ignores.
    int k = 0;
    while (k < KEY_COUNT && !s.hotkeyHasKey(obj->dynProps.getInt(keyIds[k], -1), key))
      k++;
    navigate(*st, k);
    return 0;
  }

  void onTimer(Object *obj, float dt) override
  {
    State *st = stateOf(obj);
    if (!st)
      return;
    State &m = *st;
    // The column's shift that puts the selected item on the mark bar, scaled by the unfolding in
    // 16.16. With items 20 high, item 3 selected and expand at 32768 (half), it is 20 * 3 / 2 =
    // 30.
    int target = (m.itemHeight * m.selected * m.expand) >> 16;
    bool column_moving = target != m.bar;
    if (column_moving)
    {
      // barF keeps the fraction that bar drops. At rate 50 and a tick of 0.016 the step is 0.8:
      // from 10 the float goes to 10.8 and 11.6 while bar shows 10 and 11. Adding to the integer
      // alone would never move it forward.
      float d = float(target) - m.barF, stepF = m.slideRate * dt;
      if (fabsf(d) < stepF)
      {
        m.bar = target;
        m.barF = float(target);
      }
      else
      {
        m.barF += d > 0 ? stepF : -stepF;
        m.bar = int(m.barF);
      }
    }
    // Rates are full foldings per second, turned into 16.16 steps: rate 4 over 0.01 s gives 2621.
    int hide_step = int(m.hideRate * dt * 65536.0f);
    // The parent level, whose view was saved when its item was entered, folds down to zero while
    // the new level unfolds below.
    if (m.previous && !m.levels.empty() && m.levels.back().expand != 0)
    {
      int32_t &e = m.levels.back().expand;
      e = e - hide_step > 0 ? e - hide_step : 0;
    }
    if (m.expand < FULL)
    {
      int grown = m.expand + int(m.expandRate * dt * 65536.0f);
      m.expand = grown < FULL ? grown : FULL;
    }
    // The level just left folds the same way; at zero it is dropped and no longer drawn.
    if (m.hiding && m.hide != 0)
    {
      m.hide -= hide_step;
      if (m.hide <= 0)
      {
        m.hiding = nullptr;
        m.hide = 0;
      }
    }
    // The offset to bring to zero is the parent level's when there is one, otherwise the current
    // level's. The parent thus comes to rest at the menu's left edge with the current level to its
    // right.
    int g = m.previous && !m.levels.empty() ? m.levels.back().offset : m.offset;
    if (g != 0)
    {
      // The step is at least one pixel, so a short tick still makes progress (0.004 s at 200 per
      // second would truncate to 0), and at most the distance left, so it can't overshoot and
      // swing back.
      int step = int(dt * m.menuSlideRate);
      step = step < 1 ? 1 : step;
      int mag = abs(g);
      step = step < mag ? step : mag;
      if (g < 0)
        step = -step;
      // All levels, the one being hidden too, move by the same step, which keeps the gaps between
      // them.
      for (Level &l : m.levels)
        l.offset -= step;
      m.offset -= step;
      m.hideOffset -= step;
    }
    if (m.markBar && m.markBar->re)
    {
      // The bar reaches from the menu's left edge to the right edge of the selected item, hence
      // the level's offset plus the item's width.
      int w = m.offset + itemWidth(*m.current, m.selected);
      int &width = m.markBar->re->w;
      if (width != w)
      {
        if (column_moving)
        {
          // The width closes in faster as the column nears its target: 5 pixels away the factor is
          // 0.1, so a difference of 50 shrinks by 5. column_moving was set before bar moved, so
          // the distance can be 0 here; the division then gives infinity, and the clamp turns it
          // into 1, the full width.
          float f = 0.5f / float(abs(target - m.bar));
          f = f < 0 ? 0 : f > 1 ? 1 : f;
          width += int(f * float(w - width));
        }
        else
          width = w;
      }
    }
  }

  bool onRender(Object *obj, int opacity, Tab<Object *> &) override
  {
    State *st = stateOf(obj);
    if (!st || st->current->childCount == 0)
      return false;
    State &m = *st;
    IPoint2i p = obj->getPos();
    // Item i stands at top + i * itemHeight when unfolded. As bar is the selected item's own
    // distance, subtracting it lands that item on mark_y.
    int x = p.x, y = p.y, mark_y = y + m.selectionTopOfs, top = mark_y - m.bar;
    draw_elem(obj, obj->re ? obj->re->x : x, obj->re ? obj->re->y : y, opacity);
    if (m.markBar)
      draw_elem(m.markBar, x, mark_y, 100);
    // The unfolding fraction sets both the spacing and the opacity: at 32768 items of height 20
    // stand 10 apart at 50 per cent.
    for (int i = 0; i < m.current->childCount; i++)
      draw_elem(m.current->children[i].obj, x + m.offset, top + ((m.itemHeight * i * m.expand) >> 16),
        int(int64_t(m.expand) * 100 / 65536));
    // While the parent level folds, its items are drawn gathering on the selected one. Once it is
    // folded, just the entered item stays, opaque on the mark bar.
    if (m.previous && !m.levels.empty())
    {
      const Level &l = m.levels.back();
      if (l.expand != 0)
        drawFolded(*m.previous, x + l.offset, mark_y, l.selected, l.expand, m.itemHeight);
      else if (l.selected >= 0 && l.selected < m.previous->childCount)
        draw_elem(m.previous->children[l.selected].obj, x + l.offset, mark_y, 100);
    }
    if (m.hiding)
      drawFolded(*m.hiding, x + m.hideOffset, mark_y, m.hideSelected, m.hide, m.itemHeight);
    return true;
  }

  // Defined after the instance, whose address is the key to the state.
  static State *stateOf(const Object *obj);

private:
  // The order is shared with the names in onRegister and the defaults in registerShortcuts, and
  // the values index keyIds, so a new key goes into all of them at the same place.
  enum Key : int
  {
    KEY_ACTIVATE,
    KEY_BACK,
    KEY_UP,
    KEY_DOWN,
    KEY_HOME,
    KEY_END,
    KEY_COUNT,
  };
  int32_t hierLevelId = -1;
  int32_t keyIds[KEY_COUNT] = {-1, -1, -1, -1, -1, -1};

  void build(Node &node, Object *obj, Node *parent, int depth)
  {
    node.obj = obj;
    node.parent = parent;
    node.childCount = int(obj->children.size());
    node.children = nullptr;
    // Allocated once at its final size: the children's parent pointers, current and previous point
    // into these arrays, so they must not move.
    if (node.childCount)
      node.children = new Node[node.childCount];
    // The recursion reads the object's children, so the list is cleared only after it.
    for (int i = 0; i < node.childCount; i++)
      build(node.children[i], obj->children[i], &node, depth + 1);
    obj->clearChildren();
    for (int i = 0; i < node.childCount; i++)
    {
      Object *c = node.children[i].obj;
      // The snapshot is taken before the item's properties change; restore pops it to undo them.
      c->pushProps();
      bhv::set_prop_int(c, hierLevelId, depth);
      bhv::set_prop(c, PROP_RE_TYPE, "text");
      c->applyProps(true, false);
    }
  }

  void restore(Node &node)
  {
    // Children go back in their first order, each appended at the end. The recursion follows
    // before the array is freed, because the child nodes live in it.
    for (int i = 0; i < node.childCount; i++)
      node.obj->scene->insertChild(node.obj, node.children[i].obj, -1);
    for (int i = node.childCount - 1; i >= 0; i--)
      restore(node.children[i]);
    delete[] node.children;
    node.children = nullptr;
    for (Object *c : node.obj->children)
    {
      c->popProps();
      bhv::mark_changed(c);
    }
    node.childCount = 0;
  }

  static float style_float(const Object *obj, const char *name, float def)
  {
    // An unknown name or an absent property gives the default. Text that isn't a number reads as
    // 0, as atof and atoi do.
    int id = get_name_id(name);
    const char *t = id >= 0 ? obj->finalProps().getStr(id) : nullptr;
    return t ? float(atof(t)) : def;
  }
  static int style_int(const Object *obj, const char *name, int def)
  {
    int id = get_name_id(name);
    const char *t = id >= 0 ? obj->finalProps().getStr(id) : nullptr;
    return t ? atoi(t) : def;
  }
  // Called from attach alone, so the values hold for as long as the behaviour stays attached.
  static void readStyle(const Object *obj, State &m)
  {
    m.itemHeight = style_int(obj, "item-height", 20);
    m.selectionTopOfs = style_int(obj, "selection-top-ofs", 40);
    m.slideRate = style_float(obj, "slide-rate", 50);
    m.menuSlideRate = style_float(obj, "menu-slide-rate", 200);
    m.expandRate = style_float(obj, "expand-rate", 1.5f);
    m.hideRate = style_float(obj, "hide-rate", 4);
  }

  static Object *makeMarkBar(Object *menu, int item_height)
  {
    ObjScene &s = *menu->scene;
    Object *mb = s.createObject(menu);
    mb->setProp(PROP_TAG, "markBar");
    mb->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    mb->setPropInt(PROP_HEIGHT, item_height);
    mb->setPropInt(PROP_WIDTH, 100);
    // The scene's list of detached objects holds the bar, not the menu's children; detach removes
    // it from there.
    s.detachedObjs.push_back(mb);
    mb->applyProps(true, true);
    mb->createRendElem();
    mb->recalcSize(true);
    return mb;
  }

  static int itemWidth(const Node &level, int i)
  {
    // An index out of range, or an item that was never drawn and so has no element, counts as 0
    // wide.
    if (i < 0 || i >= level.childCount)
      return 0;
    const Object *o = level.children[i].obj;
    return o->re ? o->re->w : 0;
  }

  void navigate(State &m, int key)
  {
    // The reference stays on the level being left even after m.current changes below.
    Node &cur = *m.current;
    switch (key)
    {
      case KEY_UP:
        if (m.selected > 0)
          m.selected--;
        break;
      case KEY_DOWN:
        if (m.selected + 1 < cur.childCount)
          m.selected++;
        break;
      case KEY_ACTIVATE:
      {
        // An item without children has no level to open, so activating it does nothing.
        if (m.selected < 0 || m.selected >= cur.childCount || cur.children[m.selected].childCount == 0)
          break;
        // Capacity grows by half, from 3 to 4 to 6, with 3 as the least.
        if (m.levels.size() == m.levels.capacity())
        {
          int64_t grown = m.levels.capacity() + m.levels.capacity() / 2;
          m.levels.reserve(grown < 3 ? 3 : grown);
        }
        // The whole view of this level is saved before the fields are reset; KEY_BACK takes it
        // from here.
        m.levels.push_back(Level{m.bar, m.barF, m.selected, m.offset, m.expand});
        int width = itemWidth(cur, m.selected);
        m.previous = m.current;
        m.current = &cur.children[m.selected];
        m.bar = 0;
        m.barF = 0;
        m.selected = 0;
        // The new level starts 20 pixels right of the entered item. From offset 0 and a width of
        // 100 it starts at 120, and onTimer slides the levels left if the parent isn't at the
        // edge.
        m.offset += width + 20;
        m.expand = 0;
        break;
      }
      case KEY_BACK:
      {
        // The top level has no parent, so going back stops there.
        if (!cur.parent || m.levels.empty())
          break;
        // The hide fields copy the view of the level being left before the current ones take the
        // parent's values. A level still fading from an earlier step back is replaced.
        m.hiding = m.current;
        m.hideBar = m.bar;
        m.hideBarF = m.barF;
        m.hideSelected = m.selected;
        m.hideOffset = m.offset;
        m.hide = FULL;
        Level l = m.levels.back();
        m.levels.pop_back();
        m.selected = l.selected;
        m.offset = l.offset;
        // The parent unfolds from wherever its folding had got to, not necessarily from zero.
        m.expand = l.expand;
        m.current = cur.parent;
        m.previous = m.current->parent;
        // Computed from the restored expand, since the level folded after its bar was saved. With
        // expand at 0 the bar is 0 and the items start together on the mark bar.
        m.bar = (m.itemHeight * m.selected * m.expand) >> 16;
        m.barF = float(m.bar);
        break;
      }
      case KEY_HOME: m.selected = 0; break;
      case KEY_END: m.selected = cur.childCount - 1; break;
      default: break;
    }
  }

  // An element drawn at (x, y) with an opacity; an item that never had an element gets one.
  static void draw_elem(Object *o, int x, int y, int opacity)
  {
    if (!o->re)
    {
      // Items are outside the tree, so their elements are made on first drawing. If none can be
      // made, the item is skipped.
      o->createRendElem();
      o->recalcSize(false);
      if (!o->re)
        return;
    }
    IRenderElem &e = *o->re;
    e.x = x;
    e.y = y;
    e.drawBackground(opacity);
    e.beginContentClip();
    if (e.isSelfVisible())
      e.drawContent(opacity);
    e.endContentClip();
    e.drawForeground(opacity);
  }

  // A level gathered onto its selected item by the fraction e (16.16): the selected item
  // opaque, the others at e.
  static void drawFolded(const Node &level, int x, int mark_y, int sel, int e, int item_height)
  {
    // The selected item keeps to mark_y, and others approach it from their own side: with height
    // 20, sel 2 and e at 32768, item 0 is 20 above.
    for (int i = 0; i < level.childCount; i++)
      draw_elem(level.children[i].obj, x, mark_y + ((item_height * (i - sel) * e) >> 16),
        i == sel ? 100 : int(int64_t(e) * 100 / 65536));
  }
};

namespace
{
MenuBhv instance;
}
MenuBhv::State *MenuBhv::stateOf(const Object *obj) { return obj->findBhvData<State>(&instance); }
IBehaviour &menu_bhv() { return instance; }
MenuState *menu_state(const Object *obj) { return MenuBhv::stateOf(obj); }
} // namespace vxgui
