// Where the scene's next draw differs from its last: the boxes a window that keeps its last
// frame redraws. A change covers the objects it moved or changed and leaves the rest out, also
// where the tree changes its shape (an object gone); a new scene is drawn whole and
// an update with nothing marked damages nothing.
#include <vxGUI/vxGuiSceneDamage.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
const char *const PANEL = R"(
panel{ id:t="panel"; position:t="absolute"; pos:t="10,10"; width:t="400"; flow:t="vertical";
  box{ id:t="title"; size:t="200,20"; }
  box{ id:t="row"; flow:t="horizontal";
    box{ id:t="name"; size:t="60,20"; }
    box{ id:t="speed"; size:t="50,20"; }
    box{ id:t="tail"; size:t="10,20"; }
  }
  box{ id:t="status"; size:t="120,20"; }
  button{ id:t="ok"; size:t="80,20"; }
}
)";

// One update of the scene between the damage's two looks; whether it is whole, and its box.
bool update(BhvScene &s, SceneDamage &d, SceneDamage::Box &box)
{
  d.before(*s.scene);
  s.scene->recalcChanged();
  d.after(*s.scene);
  return d.takeWhole(box);
}

bool covers(const SceneDamage::Box &b, const Object *o)
{
  const IRenderElem *e = o->re;
  return e && b.x0 <= e->x && b.y0 <= e->y && b.x1 >= e->x + e->w && b.y1 >= e->y + e->h;
}

// Whether the box reaches into o further than the few pixels a box spares around its objects
// (anti-aliased edges, outlines).
bool meets(const SceneDamage::Box &b, const Object *o)
{
  const int spare = 3;
  const IRenderElem *e = o->re;
  return e && e->w > 2 * spare && e->h > 2 * spare && b.x0 < e->x + e->w - spare && e->x + spare < b.x1 &&
         b.y0 < e->y + e->h - spare && e->y + spare < b.y1;
}
} // namespace

TEST(GuiSceneDamage, AChangeCoversWhatItMovedOrChangedAndNothingElse)
{
  struct Case
  {
    const char *what;
    std::function<void(BhvScene &)> change;
    std::vector<const char *> covered, untouched;
  } cases[] = {
    {"a wider box moves what follows it in its row", [](BhvScene &s) { s.find("speed")->setProp(PROP_SIZE, "90,20"); },
      {"speed", "tail"}, {"title", "status", "ok"}},
    {"a colour repaints the object alone",
      [](BhvScene &s) { s.find("status")->setProp(PROP_BACKGROUND_COLOR, "#FF102030"); }, {"status"},
      {"title", "row", "ok"}},
    {"a hidden object keeps its place: that place only", [](BhvScene &s) { s.find("title")->setStateBits(OS_HIDE, 0); },
      {"title"}, {"status", "ok"}},
    {"an object gone: what moved into its place (the rest compared object by object)",
      [](BhvScene &s) { s.scene->deleteChild(s.find("row"), s.find("name"), true); }, {"speed", "tail"},
      {"title", "status", "ok"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(PANEL));
    SceneDamage d;
    SceneDamage::Box box;
    EXPECT_TRUE(update(s, d, box)) << "a new scene is drawn whole";
    EXPECT_FALSE(update(s, d, box));
    EXPECT_TRUE(box.empty()) << "nothing marked, nothing damaged";

    c.change(s);
    ASSERT_FALSE(update(s, d, box)) << "a change the boxes bound is not whole";
    ASSERT_FALSE(box.empty());
    for (const char *id : c.covered)
      EXPECT_TRUE(covers(box, s.find(id)))
        << id << " is not covered by " << box.x0 << "," << box.y0 << "-" << box.x1 << "," << box.y1;
    for (const char *id : c.untouched)
      EXPECT_FALSE(meets(box, s.find(id))) << id << " is damaged";
  }
}
