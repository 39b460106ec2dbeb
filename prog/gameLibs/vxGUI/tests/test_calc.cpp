// Coordinate expressions: texts evaluated for an object against the values they give, the cache
// keyed by interned text, its forgetting on a root resize, constants, and what the parent's
// behaviours and spring units add.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <guiTestTree.h>
#include <vxLogCapture.h>
#include <vxTestBlk.h>

#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <stddef.h>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;

namespace
{
void set_geometry(Object *o, int x, int y, int w, int h, std::initializer_list<int16_t> padding,
  std::initializer_list<int16_t> margin)
{
  IRenderElem &e = *o->re;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  int i = 0;
  for (int16_t v : padding)
    e.padding[i++] = v;
  i = 0;
  for (int16_t v : margin)
    e.margin[i++] = v;
}

// A root of 800 x 600 holding G > P > (O in the flow, A absolute), each with the geometry the
// comments give (set on the elements, not laid out).
struct CalcScene
{
  // The recorder outlives the scene, which reports to it as it goes.
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
  vxgui_test::TestTree tree;
  Object *g, *p, *o, *a;

  explicit CalcScene(int pool_size = 1 << 16)
  {
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    DataBlock b;
    std::string t = vxtest::spaced_blk("rootW:i=800; rootH:i=600");
    EXPECT_TRUE(b.loadFromText(t.c_str(), int(t.size())));
    scene = std::make_unique<ObjScene>(&b, pool_size);
    scene->errorHandler = &errors;
    scene->resetRoot();
    tree = vxgui_test::build_tree(*scene, scene->root, "box id=g { box id=p { box id=o; box id=a position=absolute } }");
    EXPECT_EQ(tree.error, "");
    scene->recalcChanged();
    g = tree["g"], p = tree["p"], o = tree["o"], a = tree["a"];
    set_geometry(g, 11, 12, 500, 400, {7, 7, 7, 7}, {1, 1, 1, 1});
    set_geometry(p, 20, 30, 300, 200, {5, 6, 5, 6}, {1, 2, 3, 4});
    set_geometry(o, 25, 36, 40, 20, {4, 0, 0, 0}, {2, 0, 3, 0});
    set_geometry(a, 25, 36, 40, 20, {0, 0, 0, 0}, {0, 0, 0, 0});
  }

  // The item of an interned copy of text evaluated for ctx; NAN when the text has no such item.
  float value(const char *text, int item, const Object *ctx)
  {
    Calculator::CacheEntry e = scene->calc->getCoord(scene->strTable->addString(text));
    const CalcCoord *c = scene->calc->coord(e.ids[item]);
    return c ? c->eval(ctx) : NAN;
  }
};
} // namespace

TEST(GuiCalc, TextsAgainstValues)
{
  CalcScene s;
  struct Case
  {
    const char *text;
    char ctx; // 'o' in the flow, 'a' absolute, '-' no object
    int item;
    float want;
    const char *log; // a line "<...>" of the debug log, or null
  } cases[] = {
    // Precedence over a window of three terms.
    {"10 - 2 * 3", '-', 0, 4, nullptr},
    {"1 + 2 * 3", '-', 0, 7, nullptr},
    {"2 * 3 + 1", '-', 0, 7, nullptr},
    {"(1 + 2) * 3", '-', 0, 9, nullptr},
    {"10 * 2 $max 30", '-', 0, 30, nullptr},
    {"10 $min 20 $max 15", '-', 0, 10, nullptr},
    {"10 $max 20", '-', 0, 20, nullptr},
    {"7\\2", '-', 0, 3, nullptr},
    {"2+3)*100", '-', 0, 5, nullptr},
    // Implicit products, numbers, units.
    {"2(3+1)", '-', 0, 8, nullptr},
    {"3 4 + 1", '-', 0, 13, nullptr},
    {"10 20", '-', 0, 200, nullptr},
    {".5", '-', 0, 0, nullptr},
    {"1.5.5", '-', 0, 1.5f, nullptr},
    {"10px", '-', 0, 10, nullptr},
    {"50%", '-', 0, 0.5f, nullptr},
    // Signs: a "-" negates the next term and stands for "+".
    {"5 * -2", '-', 0, 3, nullptr},
    {"10 - -2", '-', 0, 12, nullptr},
    {"-(1+2)", '-', 0, 1, nullptr},
    // Hexadecimal items.
    {"#FF", '-', 0, 255, nullptr},
    {"-#10", '-', 0, -16, nullptr},
    {"10 + #10", '-', 0, 16, nullptr},
    {"#ffffffff", '-', 0, -1, nullptr},
    // The parent's size as the object sees it: 300 - 10 of paddings - 5 of own margins.
    {"pw-20", 'o', 0, 265, nullptr},
    {"pw", 'o', 0, 285, nullptr},
    {"ph", 'o', 0, 188, nullptr},
    {"pw", 'a', 0, 300, nullptr},
    {"50%pw", 'o', 0, 142.5f, nullptr},
    {"pw%50", 'o', 0, 142.5f, nullptr},
    {"2pw", 'o', 0, 570, nullptr},
    {"(pw-20)/5", 'o', 0, 53, nullptr},
    {"w/2,h/2", 'o', 1, 10, nullptr},
    {"sw/2, sh/2", '-', 0, 400, nullptr},
    {"sw/2, sh/2", '-', 1, 300, nullptr},
    {"pw + 5", '-', 0, 5, nullptr},
    // Ancestors and own sides.
    {"p.w", 'o', 0, 285, nullptr},
    {"parent.height", 'o', 0, 188, nullptr},
    {"p.p.w", 'o', 0, 500, nullptr},
    {"margin.left + p.w", 'o', 0, 302, nullptr},
    {"p.w + margin.left", 'o', 0, 302, nullptr},
    {"p.pos.x + p.pos.y", 'o', 0, 50, nullptr},
    {"p.padding.x", 'o', 0, 10, nullptr},
    {"p.p.margin.y", 'o', 0, 2, nullptr},
    {"padding.left + margin.x", 'o', 0, 9, nullptr},
    {"p.50", 'o', 0, 50, nullptr},
    // Undefined combinations: zero while reducing, the left operand at the end.
    {"pw*pw", 'o', 0, 285, nullptr},
    {"pw*pw*2", 'o', 0, 0, nullptr},
    {"pw/0", 'o', 0, 285, nullptr},
    {"7\\0", '-', 0, 7, nullptr},
    // Unknown characters and names.
    {"$max 5", '-', 0, 0, "<$max 5>"},
    {"pw + foo", 'o', 0, 0, "<foo>"},
    {"p.x", 'o', 0, 0, "<x>"},
    {"3 ^ 2", '-', 0, 0, "<^ 2>"},
  };
  VxLogCapture log;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    const Object *ctx = c.ctx == 'o' ? s.o : c.ctx == 'a' ? s.a : nullptr;
    log.clear();
    EXPECT_FLOAT_EQ(s.value(c.text, c.item, ctx), c.want);
    if (c.log)
    {
      EXPECT_TRUE(log.hasExactly(c.log)) << c.log;
      for (const CapturedLine &l : log.lines())
        if (l.text == c.log)
        {
          EXPECT_EQ(l.value, uint32_t(LOGLEVEL_DEBUG));
          EXPECT_NE(l.file.find("guiCalc.cpp"), std::string::npos) << "the line tells where it comes from";
        }
    }
  }
  EXPECT_TRUE(s.errors.entries.empty() || int(s.errors.entries.size()) == s.errors.count("onRootSizeChanged"))
    << "nothing but the root size goes to the scene";
}

TEST(GuiCalc, ItemsOfAText)
{
  CalcScene s;
  struct Case
  {
    const char *text;
    float want[4]; // NAN: no such item
  } cases[] = {
    {"10", {10, NAN, NAN, NAN}},
    {"10,", {10, NAN, NAN, NAN}},
    {"10,,5", {10, 0, 5, NAN}},
    {"1:2;3,4,5", {1, 2, 3, 4}},
    {"", {NAN, NAN, NAN, NAN}},
    {"#10, -#2", {16, -2, NAN, NAN}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    for (int i = 0; i < 4; i++)
      if (isnan(c.want[i]))
        EXPECT_TRUE(isnan(s.value(c.text, i, nullptr))) << i;
      else
        EXPECT_FLOAT_EQ(s.value(c.text, i, nullptr), c.want[i]) << i;
  }
}

TEST(GuiCalc, Constants)
{
  CalcScene s;
  s.scene->addCssConstant("gap", "4");
  s.scene->addCssConstant("half", "pw/2");
  s.scene->addCssConstant("loop", "@loop+1");
  VxLogCapture log;
  EXPECT_FLOAT_EQ(s.value("@gap*2", 0, nullptr), 8);
  s.scene->addCssConstant("gap", "5");
  EXPECT_FLOAT_EQ(s.value("@gap*3", 0, nullptr), 15) << "the last constant of the name";
  EXPECT_FLOAT_EQ(s.value("-@gap", 0, nullptr), -5);
  EXPECT_FLOAT_EQ(s.value("@half + 1", 0, s.o), 143.5f);
  EXPECT_FLOAT_EQ(s.value("@10", 0, nullptr), 10) << "no such constant: read as if the @ were not there";
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FLOAT_EQ(s.value("@nothing", 0, nullptr), 0);
  EXPECT_TRUE(log.hasExactly("<nothing>"));
  log.clear();
  EXPECT_FLOAT_EQ(s.value("@loop", 0, nullptr), 0) << "a constant that names itself ends";
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(GuiCalc, TheParentsBehavioursAndSpringUnits)
{
  CalcScene s;
  vxgui_test::TestBehaviour content("calc-content-width", BM_COMMAND);
  ASSERT_TRUE(content.install());
  content.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op != "command")
      return;
    if (call.a == CMD_GET_CONTENT_WIDTH)
    {
      *static_cast<int *>(call.data) = 400;
      content.answer("command", {1});
    }
    else if (call.a == CMD_SCROLL_BAR)
    {
      *static_cast<int *>(call.data) = 12;
      content.answer("command", {1});
    }
  };
  s.p->setPropText(add_name_id("behaviour"), "calc-content-width");
  s.p->markForApply();
  s.scene->applyRootProps(true);
  ASSERT_EQ(s.p->behaviours.size(), 1);
  EXPECT_FLOAT_EQ(s.value("pw", 0, s.o), 385) << "the content width a behaviour gives";
  EXPECT_FLOAT_EQ(s.value("pw", 0, s.a), 300) << "an absolute child sees the element";
  s.p->re->flags |= RE_SCROLL_Y;
  EXPECT_FLOAT_EQ(s.value("pw", 0, s.o), 373) << "less the scroll bar";

  s.p->dynProps.setInt(PROP_SPRING_WIDTH, 50);
  s.p->dynProps.setInt(PROP_SPRING_HEIGHT, 30);
  s.o->setStateBits(0, OS_WIDTH_SPRING | OS_HEIGHT_SPRING);
  EXPECT_FLOAT_EQ(s.value("2fw", 0, s.o), 100);
  EXPECT_EQ(s.o->stateFlags() & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING), uint32_t(OS_WIDTH_SPRING));
  EXPECT_FLOAT_EQ(s.value("fh + 1", 0, s.o), 31);
  EXPECT_TRUE(s.o->stateFlags() & OS_HEIGHT_SPRING);
  s.scene->flags &= ~SF_CHANGED;
  EXPECT_FLOAT_EQ(s.value("fw + 1", 0, s.scene->root), 1) << "no parent: no units";
  EXPECT_TRUE(s.scene->flags & SF_CHANGED) << "and the scene is recalculated";
}

// The parent's sizes for every position mode, with the mode as the object's first number pair
// (what layout nearly always meets) and behind another pair: both give the same values, and
// both count the reads a relayout of the object's subtree alone must know of.
TEST(GuiCalc, ParentSizesForEveryPositionMode)
{
  CalcScene s;
  Calculator &calc = *s.scene->calc;
  // P is 300 x 200 with paddings 5, 6, 5, 6; O is 40 x 20 with margins 2, 0, 3, 0.
  const struct
  {
    int mode;
    float pw, ph;
  } modes[] = {
    {POS_STATIC, 285, 188},
    {POS_RELATIVE, 290, 188},
    {POS_ABSOLUTE, 300, 200},
    {POS_ROOT, 300, 200},
    {POS_FIXED, 290, 188},
  };
  const struct
  {
    const char *text;
    float (*want)(float pw, float ph);
    bool readsParent;
  } texts[] = {
    {"pw", [](float pw, float) { return pw; }, true},
    {"ph-30", [](float, float ph) { return ph - 30; }, true},
    {"(pw-w)/2", [](float pw, float) { return (pw - 40) / 2; }, true},
    {"50%ph+h", [](float, float ph) { return ph / 2 + 20; }, true},
    {"2*pw/3", [](float pw, float) { return 2 * pw / 3; }, true},
    {"pw+ph", [](float pw, float ph) { return pw + ph; }, true},
    {"w*2+h", [](float, float) { return 100.0f; }, false},
    {"12", [](float, float) { return 12.0f; }, false},
  };
  for (int behind = 0; behind < 2; behind++)
  {
    // A pair with a smaller id puts the mode second.
    if (behind)
      s.o->dynProps.setInt(PROP_POSITION - 1, 1);
    ASSERT_EQ(s.o->dynProps.props.empty() || s.o->dynProps.props[0].id == PROP_POSITION, !behind);
    for (const auto &m : modes)
    {
      s.o->dynProps.setInt(PROP_POSITION, m.mode);
      for (const auto &t : texts)
      {
        SCOPED_TRACE(std::string(t.text) + " in mode " + std::to_string(m.mode) + (behind ? ", behind" : ""));
        const char *text = s.scene->strTable->addString(t.text);
        s.scene->layoutScope = s.o;
        s.scene->contextReads = 0;
        float v = 0;
        ASSERT_EQ(calc.evalText(text, s.o, &v, 1), 1);
        EXPECT_FLOAT_EQ(v, t.want(m.pw, m.ph));
        EXPECT_EQ(s.scene->contextReads != 0, t.readsParent);
        s.scene->layoutScope = s.p;
        s.scene->contextReads = 0;
        EXPECT_FLOAT_EQ(s.value(t.text, 0, s.o), t.want(m.pw, m.ph));
        EXPECT_EQ(s.scene->contextReads, 0u) << "another object's scope";
      }
    }
  }
  s.scene->layoutScope = nullptr;
}

// Evaluating a text gives each item its coordinate's own value to the bit and counts the same
// reads of the layout scope, for objects in every place: in the flow in every position mode,
// absolute, under the root, the root itself, under a parent whose behaviour answers for its
// content, of another scene, and none.
TEST(GuiCalc, EvaluatedTextsAreTheirCoordinatesToTheBit)
{
  CalcScene s, other;
  Calculator &calc = *s.scene->calc;
  vxgui_test::TestBehaviour content("calc-eval-content", BM_COMMAND);
  ASSERT_TRUE(content.install());
  content.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op == "command" && call.a == CMD_GET_CONTENT_HEIGHT)
    {
      *static_cast<int *>(call.data) = 150;
      content.answer("command", {1});
    }
  };
  // Under G, beside P: a parent with the behaviour, and a child with negative sides.
  vxgui_test::TestTree more = vxgui_test::build_tree(*s.scene, s.g, "box id=q { box id=k }");
  ASSERT_EQ(more.error, "");
  Object *q = more["q"], *k = more["k"];
  q->setPropText(add_name_id("behaviour"), "calc-eval-content");
  q->markForApply();
  s.scene->applyRootProps(true);
  s.scene->recalcChanged();
  ASSERT_EQ(q->behaviours.size(), 1);
  ASSERT_TRUE(q->re && k->re);
  // The relayout that gave them elements laid the others out too: the fixture's geometry again.
  set_geometry(s.g, 11, 12, 500, 400, {7, 7, 7, 7}, {1, 1, 1, 1});
  set_geometry(s.p, 20, 30, 300, 200, {5, 6, 5, 6}, {1, 2, 3, 4});
  set_geometry(s.o, 25, 36, 40, 20, {4, 0, 0, 0}, {2, 0, 3, 0});
  set_geometry(s.a, 25, 36, 40, 20, {0, 0, 0, 0}, {0, 0, 0, 0});
  set_geometry(q, 3, 4, 90, 70, {2, 3, 4, 5}, {0, 0, 0, 0});
  set_geometry(k, 1, 2, 33, 17, {-3, -1, 0, 2}, {-2, -5, 1, 0});
  const char *const texts[] = {"pw", "ph-30", "(pw-w)/2", "50%ph+h", "w", "h/3", "-w-h", "0*w+0*ph", "-0.5*pw+0*h",
    "pw-margin.left", "p.pos.x+w", "2fw", "sw/2", "12", "", "pw, ph-3, w; 7", "-1.5*pw:h, padding.y, ph+pw"};
  auto bits = [](float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
  };
  auto compare = [&](ObjScene *scope_scene, Object *obj) {
    for (const char *t : texts)
    {
      SCOPED_TRACE(t);
      const char *text = s.scene->strTable->addString(t);
      // The coordinates' own values, then the text's through its cache entry, found first.
      scope_scene->layoutScope = obj;
      scope_scene->contextReads = 0;
      const Calculator::CacheEntry e = calc.getCoord(text);
      float want[Calculator::MAX_ITEMS];
      int items = 0;
      for (; items < Calculator::MAX_ITEMS && e.ids[items] >= 0; items++)
        want[items] = calc.coord(e.ids[items])->eval(obj);
      const uint32_t reads = scope_scene->contextReads;
      scope_scene->contextReads = 0;
      float got[Calculator::MAX_ITEMS] = {};
      ASSERT_EQ(calc.evalText(text, obj, got, Calculator::MAX_ITEMS), items);
      EXPECT_EQ(scope_scene->contextReads, reads);
      for (int i = 0; i < items; i++)
        EXPECT_EQ(bits(got[i]), bits(want[i])) << "item " << i << ": " << got[i] << " against " << want[i];
      // The first item alone.
      float first = 0;
      ASSERT_EQ(calc.evalText(text, obj, &first, 1), items ? 1 : 0);
      if (items)
      {
        EXPECT_EQ(bits(first), bits(want[0]));
      }
      scope_scene->layoutScope = nullptr;
    }
  };
  for (int mode : {POS_STATIC, POS_RELATIVE, POS_ABSOLUTE, POS_ROOT, POS_FIXED})
  {
    SCOPED_TRACE(mode);
    s.o->dynProps.setInt(PROP_POSITION, mode);
    k->dynProps.setInt(PROP_POSITION, mode);
    compare(s.scene.get(), s.o);
    compare(s.scene.get(), k);
  }
  for (Object *obj : {s.a, s.p, s.g, s.scene->root})
    compare(s.scene.get(), obj);
  compare(other.scene.get(), other.o);
  // No object: the constants alone.
  for (const char *t : texts)
  {
    const char *text = s.scene->strTable->addString(t);
    float got[Calculator::MAX_ITEMS] = {};
    const int n = calc.evalText(text, nullptr, got, Calculator::MAX_ITEMS);
    for (int i = 0; i < n; i++)
      EXPECT_EQ(bits(got[i]), bits(calc.coord(calc.getCoord(text).ids[i])->constant)) << t;
  }
}

TEST(GuiCalc, EqualTextsShareOneId)
{
  CalcScene s;
  Calculator &calc = *s.scene->calc;
  const char *a = s.scene->strTable->addString("pw-20");
  const char *b = s.scene->strTable->addString("pw - 20");
  const char *c = s.scene->strTable->addString("pw+-20");
  int64_t cached = calc.cache.size();
  int16_t id = calc.getCoord(a).ids[0];
  EXPECT_GE(id, 0);
  EXPECT_EQ(calc.getCoord(b).ids[0], id);
  EXPECT_EQ(calc.getCoord(c).ids[0], id);
  EXPECT_EQ(calc.getCoord(a).ids[0], id);
  EXPECT_EQ(calc.cache.size(), cached + 3) << "one entry a text";
  EXPECT_EQ(calc.getCoord(s.scene->strTable->addString("p.w")).ids[0],
    calc.getCoord(s.scene->strTable->addString("pw")).ids[0]);
  for (int64_t i = 1; i < calc.cache.size(); i++)
    EXPECT_LT(uintptr_t(calc.cache[i - 1].key), uintptr_t(calc.cache[i].key)) << "sorted by address";

  // A text that is not the pool's is compiled, not remembered: its address may be reused.
  char local[] = "pw-21";
  cached = calc.cache.size();
  EXPECT_FLOAT_EQ(calc.coord(calc.getCoord(local).ids[0])->eval(s.o), 264);
  EXPECT_EQ(calc.cache.size(), cached);
}

TEST(GuiCalc, ARootResizeRecompilesScreenSizes)
{
  CalcScene s;
  EXPECT_FLOAT_EQ(s.value("sw/2", 0, nullptr), 400);
  s.scene->root->setPropInt(PROP_WIDTH, 1000);
  s.scene->recalcRoot();
  EXPECT_TRUE(s.errors.has("onRootSizeChanged(1000,600)", REPORT_NOTE));
  EXPECT_FLOAT_EQ(s.value("sw/2", 0, nullptr), 500);
  EXPECT_FLOAT_EQ(s.value("sh/2", 0, nullptr), 300);
}

TEST(GuiCalc, ManyRootSizesKeepTheIdsSmall)
{
  CalcScene s;
  Calculator &calc = *s.scene->calc;
  const char *text = s.scene->strTable->addString("sw/2, sh - 1, pw, 7");
  for (int w = 1; w <= 33000; w++)
  {
    calc.rootWidth = w;
    calc.onRootSizeChanged();
    Calculator::CacheEntry e = calc.getCoord(text);
    // A 16-bit id past 32,767 would wrap negative, or onto another coordinate (the values).
    for (int i = 0; i < 4; i++)
      ASSERT_GE(e.ids[i], 0) << w << " " << i;
    ASSERT_LT(calc.coords.size(), 32768) << w;
    ASSERT_FLOAT_EQ(calc.coord(e.ids[0])->eval(nullptr), float(w) / 2) << w;
    ASSERT_FLOAT_EQ(calc.coord(e.ids[1])->eval(nullptr), 599) << w;
    ASSERT_FLOAT_EQ(calc.coord(e.ids[2])->eval(s.o), 285) << w;
  }
  EXPECT_LE(calc.coords.size(), 4);
}

TEST(GuiCalc, AFullTableGivesNoIdUntilTheRootResizes)
{
  CalcScene s(1 << 20);
  Calculator &calc = *s.scene->calc;
  VxLogCapture log;
  char buf[32];
  int16_t last = -1;
  for (int i = 0; calc.coords.size() < Calculator::MAX_COORDS; i++)
  {
    snprintf(buf, sizeof(buf), "%d", 100000 + i);
    last = calc.getCoord(s.scene->strTable->addString(buf)).ids[0];
    ASSERT_GE(last, 0) << i;
  }
  EXPECT_EQ(last, Calculator::MAX_COORDS - 1);
  EXPECT_EQ(calc.getCoord(s.scene->strTable->addString("-5")).ids[0], -1);
  EXPECT_EQ(calc.getCoord(s.scene->strTable->addString("-6")).ids[0], -1);
  EXPECT_EQ(log.count("no room for more"), 1);
  calc.onRootSizeChanged();
  EXPECT_FLOAT_EQ(s.value("-5", 0, nullptr), -5);
}

// Compiled values to the bit: numbers of every length (the integer digits past fifteen and the
// fraction digits keep their double sums), names picked by their first letter, and coordinates
// whose factors differ only in their upper bits, which must each get their own id.
TEST(GuiCalc, CompiledValuesToTheBit)
{
  CalcScene s;
  // O sees pw 285 and ph 188; it is 40 x 20 with paddings 4, 0, 0, 0 and margins 2, 0, 3, 0.
  // P is at 20, 30, 300 x 200; G is at 11, 12, 500 x 400 with margins of 1.
  struct Case
  {
    const char *text;
    float want;
  } cases[] = {
    {"7", 7.0f},
    {"123456789012345", float(123456789012345.0)},
    {"1234567890123456", float(1234567890123456.0)},
    {"98765432109876543210", float(98765432109876543210.0)},
    {"0.5", 0.5f},
    {"2.25", 2.25f},
    {"0.1", float(0.1)},
    {"1.1", float(1.0 + 0.1)},
    {"12.000001", float(12.0 + 0.1 * 0 + 1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1)},
    {"20000%ph", 0.0f + 188.0f * (20000.0f * 0.01f)},
    {"200.5*ph", 0.0f + 188.0f * 200.5f},
    {"202.5*ph", 0.0f + 188.0f * 202.5f},
    {"w+h", 0.0f + (40.0f * 1 + 20.0f * 1)},
    {"w/3", 0.0f + 40.0f * (1.0f / 3.0f)},
    {"h/3", 0.0f + 20.0f * (1.0f / 3.0f)},
    {"pw/3+w", (0.0f + 40.0f * 1) + 285.0f * (1.0f / 3.0f)},
    {"ph/3-h", (0.0f + 20.0f * -1) + 188.0f * (1.0f / 3.0f)},
    {"(pw+ph)/7", (0.0f + 285.0f * (1.0f / 7.0f)) + 188.0f * (1.0f / 7.0f)},
    {"width", 0.0f},
    {"p.width", 285.0f},
    {"p.wid", 0.0f},
    {"p.height", 188.0f},
    {"p.pos.x + p.pos.y", 50.0f},
    {"p.p.pos.y", 12.0f},
    {"margin.left + margin.right", 5.0f},
    {"margin.x + padding.top", 5.0f},
    {"p.padding.y", 12.0f},
    {"p.p.margin.bottom + margin.left", 3.0f},
    {"margin.lef", 0.0f},
    {"padding.z", 0.0f},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    const float got = s.value(c.text, 0, s.o);
    uint32_t got_bits, want_bits;
    memcpy(&got_bits, &got, 4);
    memcpy(&want_bits, &c.want, 4);
    EXPECT_EQ(got_bits, want_bits) << got << " against " << c.want;
  }

  // A run of percentages: factors 0.01 apart share their lower bits in steps of two, yet each
  // text has its own coordinate and value.
  Calculator &calc = *s.scene->calc;
  calc.onRootSizeChanged();
  char buf[32];
  for (int n = 20000; n < 24000; n++)
  {
    snprintf(buf, sizeof(buf), "%d%%ph", n);
    ASSERT_EQ(calc.getCoord(s.scene->strTable->addString(buf)).ids[0], n - 20000) << buf;
  }
  for (int n = 20000; n < 24000; n += 397)
  {
    snprintf(buf, sizeof(buf), "%d%%ph", n);
    EXPECT_EQ(s.value(buf, 0, s.o), 0.0f + 188.0f * (float(n) * 0.01f)) << buf;
  }
  EXPECT_EQ(calc.coords.size(), 4000);
}

// The forms skins write (ancestors, sides, constants, comparisons, unknown names) take the short
// compiler and give their values; it hands on "#" items and constants whose values hold a
// separator or a "#", which the whole compiler reads otherwise than an item.
TEST(GuiCalc, TheSkinsFormsTakeTheShortCompiler)
{
  CalcScene s;
  s.scene->addCssConstant("edge", "16");
  s.scene->addCssConstant("pair", "1,2");
  s.scene->addCssConstant("colour", "#10");
  // O sees pw 285 and ph 188; it is 40 x 20 with margins 2, 0, 3, 0. P is 300 x 200 with
  // paddings 5, 6, 5, 6; G has margins of 1.
  struct Case
  {
    const char *text;
    float want[2]; // items 0 and 1 for O; NAN: no such item
    int handedOn;
    const char *log;
  } cases[] = {
    {"pw-@edge-@edge, 24", {253, 24}, 0, nullptr},
    {"-p.padding.left, ph-p.padding.top+12", {-5, 194}, 0, nullptr},
    {"(pw-w)/2, 130", {122.5f, 130}, 0, nullptr},
    {"50%pw-50%w, 50%ph-50%h", {122.5f, 84}, 0, nullptr},
    {"p.w/3+margin.left+7", {109, NAN}, 0, nullptr},
    {"parent.p.margin.x - p.pos.y", {-28, NAN}, 0, nullptr},
    {"@edge $max 20, @edge $min 20", {20, 16}, 0, nullptr},
    {"pw + foo, 3", {0, 3}, 0, "<foo>"},
    {"p.p.p.p.p.p.p.p.p.w", {0, NAN}, 0, "<p.p.p.p.p.p.p.p.p.w>"},
    {"#10, 5", {16, 5}, 1, nullptr},
    {"@pair", {2, NAN}, 1, nullptr},
    {"@colour+1", {0, NAN}, 1, "<#10>"},
  };
  Calculator &calc = *s.scene->calc;
  VxLogCapture log;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    log.clear();
    const int64_t handed = calc.itemsHandedOn;
    for (int i = 0; i < 2; i++)
      if (isnan(c.want[i]))
        EXPECT_TRUE(isnan(s.value(c.text, i, s.o))) << i;
      else
        EXPECT_FLOAT_EQ(s.value(c.text, i, s.o), c.want[i]) << i;
    EXPECT_EQ(calc.itemsHandedOn - handed, c.handedOn);
    if (c.log)
      EXPECT_TRUE(log.hasExactly(c.log)) << c.log;
    else
      EXPECT_TRUE(log.lines().empty());
  }
}

// Items take a shorter compiler than the whole one: over texts made of every kind of piece
// (numbers, sizes, ancestors, sides, constants, comparisons, unknown names, bounds passed, "#"
// items it hands on), both compilers give each item the same coordinate to the bit, the same id,
// and log the same lines; it hands on no more items than hold a "#" or a constant.
TEST(GuiCalc, TheShortCompilerAgreesWithTheWholeOne)
{
  CalcScene s;
  const struct
  {
    const char *name, *value;
  } constants[] = {{"gap", "4"}, {"half", "pw/2"}, {"chain", "p.margin.x + margin.left"}, {"neg", "-(p.w)"},
    {"loop", "@loop+1"}, {"odd", "1,2"}, {"hex", "#10"}, {"bad", "foo"}, {"close", "3)*2"}, {"mx", "5 $max 9"},
    {"deep", "(((((((((((((((1"}, {"twice", "@gap*@gap"}};
  for (const auto &c : constants)
    s.scene->addCssConstant(c.name, c.value);
  const std::string long_name(300, 'q');
  const char *const pieces[] = {"0", "7", "12", "250", "1.5", "2.25", ".5", "3.", "0.000001", "123456789012345678",
    "99999999999999999999999999999999999999999", "w", "h", "pw", "ph", "fw", "fh", "sw", "sh", "px", "p.w", "p.h",
    "parent.width", "margin.left", "padding.y", "p.pos.x", "wx", "pz", "s", "+", "-", "-", "*", "/", "\\", "%", "%", " ",
    " ", "\t", "(", "(", ")", ")", "$max ", "$min ", "@", "#1f", "#", "^", ",", ";", ":", "((((((((((((((((((",
    // Ancestors, their names and prefixes alone, chains at and past the bound.
    "p.", "p.p.", "parent.", "parent.p.", "p.width", "p.height", "p.wid", "p.p.w", "p.margin.x", "p.padding.bottom",
    "parent.p.pos.y", "p.pos.", "p.pos.z", "p.margin.", "p.p.p.p.p.p.p.p.h", "p.p.p.p.p.p.p.p.p.w",
    // The object's sides, whole and cut short, and names that are none.
    "margin.", "padding.", "margin.right", "padding.top", "margin.y", "padding.lef", "marg", "pos.x", "x", "left",
    "\xc3\xa9", long_name.c_str(),
    // Constants of every kind, unknown ones, and comparisons cut short.
    "@gap", "@half", "@chain", "@neg", "@loop", "@odd", "@hex", "@bad", "@close", "@mx", "@deep", "@twice", "@none", "@10",
    "$max", "$mi", "$min"};
  Calculator fast(s.scene.get()), whole(s.scene.get());
  whole.flatPath = false;
  for (Calculator *c : {&fast, &whole})
  {
    c->rootWidth = 800;
    c->rootHeight = 600;
  }
  auto bits = [](float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
  };
  VxLogCapture log;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int compared = 0;
  int64_t may_hand_on = 0;
  for (int n = 0; n < 8000; n++)
  {
    std::string text;
    for (int k = 1 + int(next() % 9); k > 0; k--)
      text += pieces[next() % std::size(pieces)];
    SCOPED_TRACE(text);
    for (const char *p = text.c_str(), *item = p;; p++)
      if (!*p || *p == ',' || *p == ':' || *p == ';')
      {
        const std::string one(item, p);
        may_hand_on += one.find('#') != std::string::npos || one.find('@') != std::string::npos;
        if (!*p)
          break;
        item = p + 1;
      }
    log.clear();
    const Calculator::CacheEntry a = fast.getCoord(text.c_str());
    const std::vector<CapturedLine> fast_lines = log.lines();
    log.clear();
    const Calculator::CacheEntry b = whole.getCoord(text.c_str());
    const std::vector<CapturedLine> whole_lines = log.lines();
    ASSERT_EQ(fast_lines.size(), whole_lines.size());
    for (size_t i = 0; i < fast_lines.size(); i++)
      EXPECT_EQ(fast_lines[i].text, whole_lines[i].text);
    for (int item = 0; item < Calculator::MAX_ITEMS; item++)
    {
      ASSERT_EQ(a.ids[item], b.ids[item]) << "item " << item;
      const CalcCoord *x = fast.coord(a.ids[item]), *y = whole.coord(b.ids[item]);
      if (!x || !y)
        continue;
      compared++;
      const float fx[] = {x->wFactor, x->hFactor, x->pwFactor, x->phFactor, x->fwFactor, x->fhFactor, x->constant};
      const float fy[] = {y->wFactor, y->hFactor, y->pwFactor, y->phFactor, y->fwFactor, y->fhFactor, y->constant};
      for (size_t f = 0; f < std::size(fx); f++)
        ASSERT_EQ(bits(fx[f]), bits(fy[f])) << "item " << item << " factor " << f;
      ASSERT_EQ(x->flags, y->flags) << "item " << item;
      ASSERT_EQ(x->chain == nullptr, y->chain == nullptr) << "item " << item;
      for (const CalcNode *u = x->chain, *v = y->chain; u && v; u = u->next, v = v->next)
      {
        ASSERT_EQ(memcmp(&u->width, &v->width, offsetof(CalcNode, next)), 0) << "item " << item;
        ASSERT_EQ(u->next == nullptr, v->next == nullptr) << "item " << item;
      }
    }
  }
  EXPECT_GT(compared, 8000);
  EXPECT_EQ(fast.coords.size(), whole.coords.size());
  EXPECT_GT(fast.itemsHandedOn, 0) << "the texts hold items it hands on";
  EXPECT_LE(fast.itemsHandedOn, may_hand_on) << "only a \"#\" or a constant hands an item on";
  EXPECT_EQ(whole.itemsHandedOn, 0);
}
