// Where the scene's next draw differs from its last: the boxes a window that keeps its last
// frame redraws. A change covers the objects it moved or changed and leaves the rest out, also
// where the tree changes its shape (an object gone); a new scene is drawn whole and
// an update with nothing marked damages nothing.
#include <vxGUI/vxGuiSceneDamage.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <math.h>
#include <stdint.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::PropText;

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

int64_t area_of_box(const SceneDamage::Box &b) { return b.empty() ? 0 : int64_t(b.x1 - b.x0) * (b.y1 - b.y0); }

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

// Changes far apart stay separate boxes, so that what lies between them is not drawn again;
// changes side by side make one box. Together the boxes make the whole damage.
TEST(GuiSceneDamage, ChangesFarApartAreSeparateBoxesAndNeighboursJoin)
{
  const auto paint = [](BhvScene &s, const char *id) { s.find(id)->setProp(PROP_BACKGROUND_COLOR, "#FF102030"); };
  struct Case
  {
    const char *what;
    std::vector<const char *> changed, untouched;
    size_t boxes;
  } cases[] = {
    {"the first and the last object: a box each, the middle stays", {"title", "ok"}, {"row", "status"}, 2},
    {"three places apart", {"title", "status", "tail"}, {"name", "ok"}, 3},
    {"neighbours in a row join", {"name", "speed"}, {"title", "status", "ok"}, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(PANEL));
    SceneDamage d;
    SceneDamage::Box box;
    std::vector<SceneDamage::Box> boxes;
    update(s, d, box);
    for (const char *id : c.changed)
      paint(s, id);
    d.before(*s.scene);
    s.scene->recalcChanged();
    d.after(*s.scene);
    ASSERT_FALSE(d.takeWhole(box, boxes));
    EXPECT_EQ(boxes.size(), c.boxes);
    for (const char *id : c.changed)
    {
      const bool inOne =
        std::any_of(boxes.begin(), boxes.end(), [&](const SceneDamage::Box &b) { return covers(b, s.find(id)); });
      EXPECT_TRUE(inOne) << id << " is in no box";
      EXPECT_TRUE(covers(box, s.find(id))) << id << " is outside the union";
    }
    for (const char *id : c.untouched)
      for (const SceneDamage::Box &b : boxes)
        EXPECT_FALSE(meets(b, s.find(id))) << id << " is damaged";
    for (const SceneDamage::Box &b : boxes)
      EXPECT_TRUE(box.x0 <= b.x0 && box.y0 <= b.y0 && box.x1 >= b.x1 && box.y1 >= b.y1) << "a box leaves the union";
  }
}

// However many places change, the boxes stay few: past the limit they join, and still cover
// every change.
TEST(GuiSceneDamage, ManyPlacesJoinIntoAtMostTheLimitOfBoxes)
{
  std::string rows =
    "panel{ id:t=\"panel\"; position:t=\"absolute\"; pos:t=\"0,0\"; width:t=\"400\"; flow:t=\"vertical\";\n";
  const int n = int(SceneDamage::MAX_BOXES) * 3;
  for (int i = 0; i < n; i++)
    rows += "  box{ id:t=\"r" + std::to_string(i) + "\"; position:t=\"absolute\"; pos:t=\"0," + std::to_string(40 * i) +
            "\"; size:t=\"20,10\"; }\n";
  rows += "}\n";
  BhvScene s;
  ASSERT_TRUE(s.load(rows.c_str()));
  SceneDamage d;
  SceneDamage::Box box;
  std::vector<SceneDamage::Box> boxes;
  update(s, d, box);
  for (int i = 0; i < n; i++)
    s.find(("r" + std::to_string(i)).c_str())->setProp(PROP_BACKGROUND_COLOR, "#FF102030");
  d.before(*s.scene);
  s.scene->recalcChanged();
  d.after(*s.scene);
  ASSERT_FALSE(d.takeWhole(box, boxes));
  EXPECT_LE(boxes.size(), SceneDamage::MAX_BOXES);
  EXPECT_GT(boxes.size(), 1u);
  for (int i = 0; i < n; i++)
  {
    const Object *o = s.find(("r" + std::to_string(i)).c_str());
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const SceneDamage::Box &b) { return covers(b, o); }))
      << "r" << i << " is in no box";
  }
  // Taken, the damage is gone.
  EXPECT_FALSE(d.takeWhole(box, boxes));
  EXPECT_TRUE(box.empty());
  EXPECT_TRUE(boxes.empty());
}

// A text that changes inside a box that stays redraws its ink, old and new, and not the rest of
// its box; over a background of its own the whole box is drawn again. Plain text and text area;
// the elements built on the text element draw more than the text and redraw their box.
TEST(GuiSceneDamage, ATextChangeInAWideBoxDamagesItsInkAndABackgroundItsBox)
{
  const char *const TEXTS = R"(
panel{ id:t="panel"; position:t="absolute"; pos:t="0,0"; size:t="600,300";
  text{ id:t="label"; re-type:t="text"; text:t="ab"; position:t="absolute"; pos:t="10,10"; size:t="500,20"; }
  text{ id:t="filled"; re-type:t="text"; text:t="ab"; position:t="absolute"; pos:t="10,50"; size:t="500,20";
    background-color:t="#FF203040"; }
  area{ id:t="area"; behaviour:t="textarea"; re-type:t="TextArea"; text:t="ab"; position:t="absolute"; pos:t="10,90";
    size:t="500,40"; }
  text{ id:t="nine"; re-type:t="9rect"; text:t="ab"; position:t="absolute"; pos:t="10,140"; size:t="500,20"; }
  text{ id:t="fg"; re-type:t="fgPict"; text:t="ab"; position:t="absolute"; pos:t="10,170"; size:t="500,20"; }
  text{ id:t="turned"; re-type:t="rotation"; text:t="ab"; position:t="absolute"; pos:t="10,200"; size:t="500,20";
    background-rotation:t="30"; }
  text{ id:t="edit"; re-type:t="edit"; text:t="ab"; position:t="absolute"; pos:t="10,230"; size:t="500,20"; }
}
)";
  struct Case
  {
    const char *id;
    bool inkOnly;
  } cases[] = {{"label", true}, {"filled", false}, {"area", true}, {"nine", false}, {"fg", false}, {"turned", false},
    {"edit", false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.id);
    BhvScene s;
    ASSERT_TRUE(s.load(TEXTS));
    SceneDamage d;
    SceneDamage::Box box;
    // Each update is drawn, as a window draws it (the draw takes the scene's paint request).
    const auto drawn = [&] {
      const bool whole = update(s, d, box);
      s.scene->render();
      return whole;
    };
    drawn();
    Object *o = s.find(c.id);
    ASSERT_TRUE(o && o->re);
    const IRenderElem &e = *o->re;
    const int x = e.x, y = e.y, w = e.w, h = e.h;
    // The first change seen draws the box (the ink drawn before is not known yet), the next
    // ones the ink.
    o->setText("abc");
    ASSERT_FALSE(drawn());
    EXPECT_TRUE(covers(box, o));
    o->setText("abcd");
    ASSERT_FALSE(drawn());
    ASSERT_EQ(e.w, w) << "the box stays";
    // The box's height is always in; across, the text alone (where its alignment put it).
    EXPECT_TRUE(box.y0 <= y && box.y1 >= y + h && box.x0 >= x - 20 && box.x1 <= x + w + 20 && box.x1 - box.x0 > 4)
      << box.x0 << "," << box.y0 << "-" << box.x1 << "," << box.y1;
    if (c.inkOnly)
      EXPECT_LT(box.x1 - box.x0, w / 2) << "the rest of the box is damaged";
    else
      EXPECT_TRUE(covers(box, o));
    // Back to a shorter text: the damage reaches as far as the longer one it had.
    const SceneDamage::Box longer = box;
    o->setText("a");
    ASSERT_FALSE(drawn());
    EXPECT_TRUE(box.x0 <= longer.x0 + 1 && box.x1 >= longer.x1 - 1) << "the old ink is left out";
  }
}

namespace
{
// What a whole draw of the scene puts on each pixel of a w x h screen: each rectangle the
// renderer was given, in order, over the pixels whose centres it holds, with its colour, blend,
// texture and texture place there.
struct Layer
{
  uint32_t color;
  int blend, texture;
  float u, v;
  // Texture places a rounding apart sample the same texels.
  bool operator==(const Layer &o) const
  {
    return color == o.color && blend == o.blend && texture == o.texture && fabsf(u - o.u) < 1e-4f && fabsf(v - o.v) < 1e-4f;
  }
};
std::vector<std::vector<Layer>> raster(const vxgui_test::RecordingRenderer &r, int w, int h)
{
  std::vector<std::vector<Layer>> px(size_t(w) * h);
  for (const vxgui_test::DrawCall &c : r.draws())
  {
    if (c.kind != vxgui_test::DrawCall::TEXTURED_RECT && c.kind != vxgui_test::DrawCall::FILL_RECT)
      continue;
    const float x0 = std::min(c.x0, c.x1), x1 = std::max(c.x0, c.x1), y0 = std::min(c.y0, c.y1), y1 = std::max(c.y0, c.y1);
    for (int y = std::max(0, int(y0)); y < std::min(h, int(y1) + 1); y++)
      for (int x = std::max(0, int(x0)); x < std::min(w, int(x1) + 1); x++)
      {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1)
          continue;
        const float u = c.uv0[0] + (cx - c.x0) / (c.x1 - c.x0) * (c.uv1[0] - c.uv0[0]);
        const float v = c.uv0[1] + (cy - c.y0) / (c.y1 - c.y0) * (c.uv1[1] - c.uv0[1]);
        px[size_t(y) * w + x].push_back(Layer{c.color.u, c.blend, c.texture, u, v});
      }
  }
  return px;
}
} // namespace

// A progress bar whose value changes redraws what lies between the old and the new end of its
// fill, as long as nothing else of its look changed; else its box. Each case draws the scene
// whole before and after and checks that every pixel that differs lies in one of the boxes.
TEST(GuiSceneDamage, ABarsValueChangeDamagesWhereItsFillChanged)
{
  const int W = 600, H = 200;
  struct Case
  {
    const char *what;
    std::vector<PropText> props;
    int from, to;
    std::vector<PropText> alsoSet; // set with the second value, in the same update
    bool strip;
  } cases[] = {
    {"a growing colour fill", {}, 30, 55, {}, true},
    {"a shrinking colour fill", {}, 55, 40, {}, true},
    {"to empty", {}, 40, 0, {}, true},
    {"a picture stretched along", {{"foreground-image", "ui/bar#fill"}}, 20, 45, {}, true},
    {"a vertical fill", {{"flow", "vertical"}, {"size", "30,150"}}, 20, 60, {}, true},
    {"with a new fill colour", {}, 30, 55, {{"foreground-color", "#FF00FF00"}}, false},
    {"with a new track colour", {}, 30, 55, {{"background-color", "#FF400000"}}, false},
    {"with a new picture", {}, 30, 55, {{"foreground-image", "ui/bar#fill"}}, false},
    {"with a new padding", {}, 30, 55, {{"padding", "6,2"}}, false},
    {"a picture with insets", {{"foreground-image", "ui/bar#fill"}, {"foreground-position", "4,0,4,0"}}, 20, 70, {}, false},
    {"a falling range", {{"min", "100"}, {"max", "0"}}, 30, 55, {}, false},
    {"a text over the fill", {{"text", "half"}}, 30, 55, {}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s(W, H);
    s.pictures.addPicture("ui/bar#fill", 50, 10, false, Point2(0.25f, 0), Point2(1, 1));
    Object *bar = s.add({{"behaviour", "progress"}, {"re-type", "progress"}, {"position", "absolute"}, {"pos", "20,20"},
      {"size", "500,16"}, {"padding", "2,2"}, {"background-color", "#FF202830"}, {"foreground-color", "#FF2F80ED"}});
    vxgui_test::set_own(bar, {{"min", "0"}, {"max", "100"}});
    for (const PropText &p : c.props)
      vxgui_test::set_own(bar, {p});
    s.layout();
    SceneDamage d;
    std::vector<SceneDamage::Box> boxes;
    SceneDamage::Box area;
    const auto step = [&](const std::function<void()> &change) {
      change();
      d.before(*s.scene);
      s.scene->recalcChanged();
      d.after(*s.scene);
      const bool whole = d.takeWhole(area, boxes);
      s.renderer.clear();
      s.scene->render();
      return whole;
    };
    step([] {});
    // The first change seen draws the box (the fill drawn before is not known yet).
    step([&] { bar->setValue(c.from + 10); });
    ASSERT_FALSE(step([&] { bar->setValue(c.from); }));
    const auto before = raster(s.renderer, W, H);
    ASSERT_FALSE(step([&] {
      bar->setValue(c.to);
      for (const PropText &p : c.alsoSet)
        vxgui_test::set_own(bar, {p});
    }));
    const auto after = raster(s.renderer, W, H);
    int differ = 0, outside = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (before[size_t(y) * W + x] != after[size_t(y) * W + x])
        {
          differ++;
          const bool in = std::any_of(boxes.begin(), boxes.end(),
            [&](const SceneDamage::Box &b) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; });
          if (!in && outside++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the damage";
        }
    EXPECT_GT(differ, 0) << "the change shows";
    const IRenderElem &e = *bar->re;
    if (c.strip)
      EXPECT_LT(area_of_box(area), int64_t(e.w) * e.h / 2) << "the whole bar is damaged";
    else
      EXPECT_TRUE(covers(area, bar)) << "a change of its look leaves part of the bar out";
  }
}
