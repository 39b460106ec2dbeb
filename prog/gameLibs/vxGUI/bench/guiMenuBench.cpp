// A three-level menu animating (the keys move the selection, enter and leave levels every few
// frames, so the column slides and levels unfold and fold all the time), against the same tree
// without the menu behaviour, both laid out and drawn by the same frames (act, recalculation,
// draw pass through the recording renderer), in turn, at several sizes. The figure is the time
// of one frame; no goal is set: the menu draws at most three levels of items where the plain
// tree draws every item, so the ratio says what the behaviour's own work costs beside that.
#include "internal/bhvMenu.h"

#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include "guiBenchSetup.h"

#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>

#include <stdio.h>

using namespace vxgui;

namespace
{
// A menu object whose n items have n items each, which have n items each.
struct MenuScene
{
  MenuScene(int n, bool menu)
  {
    scene = guibench::new_scene(1280, 720, 8 << 20);
    obj = scene->createObject(scene->root);
    obj->setProp(PROP_TAG, "menu");
    obj->setProp(PROP_POSITION, "absolute");
    obj->setProp(PROP_POS, "100,100");
    obj->setProp(PROP_SIZE, "900,500");
    if (menu)
      obj->setPropText(PROP_BEHAVIOUR, "menu");
    addItems(obj, n, 3);
    scene->onChildAdded(scene->root, obj, -1);
    scene->flags |= SF_CHANGED;
    scene->act(0);
    scene->recalcChanged();
    scene->render();
    scene->selectObject(obj, false, false);
    scene->act(0);
    scene->recalcChanged();
    for (int i = 0; i < KEYS; i++)
    {
      int id = obj->dynProps.getInt(get_name_id(KEY_NAMES[i]), -1);
      combos[i] = id >= 0 ? scene->getHotkeyMainCombo(id) : -1;
    }
  }
  ~MenuScene() { delete scene; }

  void addItems(Object *parent, int n, int depth)
  {
    if (depth == 0)
      return;
    char text[32];
    for (int i = 0; i < n; i++)
    {
      Object *o = scene->createObject(parent);
      o->setProp(PROP_TAG, "item");
      snprintf(text, sizeof(text), "item %d.%d", depth, i);
      o->setProp(PROP_TEXT, text);
      o->setProp(PROP_RE_TYPE, "text");
      o->setProp(PROP_SIZE, "80,20");
      addItems(o, n, depth - 1);
      scene->insertChild(parent, o, -1);
    }
  }

  // frames at 60 per second; every eighth takes the next key of the walk through the levels.
  void frames(int count)
  {
    static const int walk[] = {DOWN, ACTIVATE, DOWN, DOWN, ACTIVATE, DOWN, BACK, UP, BACK, DOWN};
    IBehaviour *menu = obj->behaviours.empty() ? nullptr : obj->behaviours[0];
    for (int i = 0; i < count; i++, frameNo++)
    {
      if (menu && frameNo % 8 == 0)
      {
        int c = combos[walk[(frameNo / 8) % (sizeof(walk) / sizeof(walk[0]))]];
        if (c >= 0)
          menu->onShortcut(obj, c, true);
      }
      scene->act(1.0f / 60);
      scene->recalcChanged();
      scene->render();
      if (const MenuState *m = menu_state(obj))
      {
        deepest = m->levels.size() > deepest ? int(m->levels.size()) : deepest;
        moving += m->expand < MENU_FULL || m->hiding || m->bar != (m->itemHeight * m->selected * m->expand) >> 16;
      }
    }
  }

  enum Key
  {
    ACTIVATE,
    BACK,
    UP,
    DOWN,
    KEYS,
  };
  static constexpr const char *KEY_NAMES[KEYS] = {"shortcutActivate", "shortcutBack", "shortcutUp", "shortcutDown"};
  int combos[KEYS] = {-1, -1, -1, -1};
  ObjScene *scene;
  Object *obj;
  int frameNo = 0;
  // What the walk did: the deepest level entered, the frames with something moving.
  int deepest = 0, moving = 0;
};
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  guibench::register_gui();
  guibench::use_fake_clock(16);
  // One keyboard device with no names of its own, so that the GUI's fixed key names (the menu's
  // default keys) are registered.
  guibench::BenchKeyboard keyboard("menu benchmark");
  bench::Goals goals;
  const int frames = bench::full_or(240, 60);
  bool failed = false; // a menu that did not take its items: status 1
  for (int n : bench::sizes({5, 10, 20}))
  {
    MenuScene with(n, true), without(n, false);
    if (!with.obj->children.empty() || with.combos[MenuScene::DOWN] < 0)
    {
      printf("the menu did not take its items (or its keys): %d behaviours, %d children, key %d\n",
        int(with.obj->behaviours.size()), int(with.obj->children.size()), with.combos[MenuScene::DOWN]);
      failed = true;
    }
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { with.frames(frames); }, [&] { without.frames(frames); }, 1);
    p.a_ms /= frames;
    p.b_ms /= frames;
    p.a_min /= frames;
    p.a_max /= frames;
    p.b_min /= frames;
    p.b_max /= frames;
    printf("the menu went %d levels deep and moved in %d of %d frames\n", with.deepest, with.moving, with.frameNo);
    char what[96];
    snprintf(what, sizeof(what), "one frame, %d items in three levels (%d a level)", n + n * n + n * n * n, n);
    goals.ratioWithRuns(what, "menu", "the tree without it", p, 0);
  }
  goals.summary();
  release_key_names();
  HumanInput::keyboard_class_drv = nullptr;
  return failed ? 1 : 0;
}
