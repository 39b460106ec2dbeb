// The element factory and the standard types: ids in registration order, names without case,
// each type's class, factories asked from the last registered, refusals that log, and an
// object whose "re-type" nobody knows. Which classes offer the box of their ink alone.
#include <vxGUI/vxGuiElemAnimated.h>
#include <vxGUI/vxGuiElemCheck.h>
#include <vxGUI/vxGuiElemCombo.h>
#include <vxGUI/vxGuiElemEdit.h>
#include <vxGUI/vxGuiElemList.h>
#include <vxGUI/vxGuiElemMultiEdit.h>
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiElemRotationFg.h>
#include <vxGUI/vxGuiElemSector.h>
#include <vxGUI/vxGuiElemTable.h>
#include <vxGUI/vxGuiElemTabs.h>
#include <vxGUI/vxGuiElemText.h>
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiElemTransparent.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiTestElemScene.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vxgui;

namespace
{
// The standard factory comes first in this program, as in the GUI's start-up.
class StdFactoryFirst : public ::testing::Environment
{
public:
  void SetUp() override { register_std_gui_factory(); }
};
::testing::Environment *const std_first = ::testing::AddGlobalTestEnvironment(new StdFactoryFirst);

// A factory registered after the standard one: a type of its own, and "text" made its way.
class LaterFactory : public IRenderElemFactory
{
public:
  class Own : public RendElemBase
  {};
  void registerTypes() override
  {
    registered++;
    ownType = add_rend_elem_type_name("gizmoPanel");
  }
  IRenderElem *createElem(int id) override
  {
    if (id != ownType && id != find_rend_elem_type_name("text"))
      return nullptr;
    IRenderElem *e = new Own;
    e->typeId = id;
    e->addRef();
    return e;
  }
  int ownType = -1, registered = 0;
};
} // namespace

TEST(GuiElemFactory, StandardTypesInOrderEachWithItsClass)
{
  struct Case
  {
    const char *name;
    std::function<bool(IRenderElem *)> isClass;
  };
  auto is = [](auto *p) { return [](IRenderElem *e) { return dynamic_cast<decltype(p)>(e) != nullptr; }; };
  auto exactly = [](const char *cls) {
    return [cls](IRenderElem *e) { return std::string(typeid(*e).name()).find(cls) != std::string::npos; };
  };
  const Case cases[] = {
    {"root", exactly("RendElemBase")},
    {"text", exactly("RendElemText")},
    {"9rect", exactly("RendElem9BlockRect")},
    {"select", is((RendElemList *)nullptr)},
    {"dropdown-select", is((RendElemCombo *)nullptr)},
    {"table", is((RendElemTable *)nullptr)},
    {"tabs", is((RendElemTabs *)nullptr)},
    {"tabStrip", exactly("RendElemBase")},
    {"check", is((RendElemCheck *)nullptr)},
    {"slider", exactly("RendElem9BlockRect")},
    {"sliderButton", exactly("RendElemBaseFg")},
    {"radioButton", is((RendElemCheck *)nullptr)},
    {"progress", is((RendElemProgress *)nullptr)},
    {"SlideListBox", is((RendElemList *)nullptr)},
    {"TextArea", is((RendElemTextArea *)nullptr)},
    {"edit", exactly("RendElemEdit")},
    {"multiEdit", is((RendElemMultiEdit *)nullptr)},
    {"Transparent", is((RendElemTransparent *)nullptr)},
    {"fgPict", exactly("RendElemBaseFg")},
    {"sector", is((RendElemSector *)nullptr)},
    {"rotation", is((RendElemRotation *)nullptr)},
    {"rotationFg", is((RendElemRotationFg *)nullptr)},
    {"animated", is((RendElemAnimated *)nullptr)},
  };
  ASSERT_EQ(std::size(cases), size_t(STD_ELEM_TYPE_COUNT));
  for (int i = 0; i < int(std::size(cases)); i++)
  {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(find_rend_elem_type_name(cases[i].name), i);
    IRenderElem *e = create_rend_elem(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->typeId, i);
    EXPECT_EQ(e->getRefCount(), 1);
    EXPECT_TRUE(cases[i].isClass(e)) << typeid(*e).name();
    e->delRef();
  }
  // Names are found without regard to case; null is "root".
  EXPECT_EQ(find_rend_elem_type("TEXT"), 1);
  EXPECT_EQ(find_rend_elem_type("Text"), 1);
  EXPECT_EQ(find_rend_elem_type("slidelistbox"), 13);
  EXPECT_EQ(find_rend_elem_type(nullptr), 0);
  // The base element starts at -777, the text element's family at 0.
  IRenderElem *base = create_rend_elem(0), *text = create_rend_elem(1);
  EXPECT_EQ(base->x, -777);
  EXPECT_EQ(text->x, 0);
  base->delRef();
  text->delRef();
}

TEST(GuiElemFactory, LaterFactoriesAreAskedFirstAndRegisterOnce)
{
  static LaterFactory later;
  add_create_gui_factory(&later);
  int count = rend_elem_factory_count();
  add_create_gui_factory(&later);
  EXPECT_EQ(later.registered, 1) << "registering again calls nothing";
  EXPECT_EQ(rend_elem_factory_count(), count);
  EXPECT_EQ(later.ownType, STD_ELEM_TYPE_COUNT);

  struct Case
  {
    const char *name;
    bool fromLater;
  } cases[] = {{"gizmoPanel", true}, {"text", true}, {"9rect", false}, {"root", false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    IRenderElem *e = create_rend_elem(find_rend_elem_type(c.name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dynamic_cast<LaterFactory::Own *>(e) != nullptr, c.fromLater);
    e->delRef();
  }
}

TEST(GuiElemFactory, IdsNoFactoryMakesAreRefusedWithALine)
{
  VxLogCapture log;
  EXPECT_EQ(create_rend_elem(-1), nullptr);
  EXPECT_EQ(create_rend_elem(5000), nullptr);
  EXPECT_EQ(log.count("can't create GUI control element"), 2);
  EXPECT_EQ(find_rend_elem_type_name("nothing-like-it"), -1);
}

TEST(GuiElemFactory, AnObjectWithoutReTypeGetsTheBaseElementAndAnUnknownOneNone)
{
  vxgui_test::ElemScene s;
  VxLogCapture log;
  Object *plain = s.add({{"width", "10"}});
  Object *unknown = s.add({{"re-type", "gizmoWidget"}, {"width", "10"}});
  Object *after = s.add({{"re-type", "9rect"}, {"text", "still drawn"}});
  s.layout();
  ASSERT_NE(plain->re, nullptr);
  EXPECT_STREQ(typeid(*plain->re).name(), typeid(RendElemBase).name());
  // Reported to the scene as the kind it names, and the object stays without an element;
  // the rest of the scene is laid out and drawn.
  EXPECT_EQ(unknown->re, nullptr);
  EXPECT_EQ(s.errors.count("not 're' created: gizmoWidget", REPORT_FATAL), 1);
  EXPECT_EQ(s.errors.count("not exist element: 'gizmoWidget'", REPORT_ERROR), 1);
  ASSERT_NE(s.elem<RendElemText>(after), nullptr);
  s.draw(s.scene->root);
  std::vector<vxgui_test::DrawCall> strings = s.renderer.of(vxgui_test::DrawCall::STRING);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].text, "still drawn");
}

// Only the elements that draw their text and nothing else tell where their ink is; every class
// derived from the text element draws more (a picture, a turn, a cursor) and answers no.
TEST(GuiElemFactory, OnlyThePlainTextAndTheTextAreaOfferTheirInkBox)
{
  struct Case
  {
    const char *cls;
    IRenderElem *elem;
    bool ink;
  } cases[] = {
    {"base", new RendElemBase, false},
    {"text", new RendElemText, true},
    {"text area", new RendElemTextArea, true},
    {"nine-slice", new RendElem9BlockRect, false},
    {"foreground", new RendElemBaseFg, false},
    {"list", new RendElemList, false},
    {"combo", new RendElemCombo, false},
    {"tabs", new RendElemTabs, false},
    {"check", new RendElemCheck, false},
    {"progress", new RendElemProgress, false},
    {"edit", new RendElemEdit, false},
    {"multi-line edit", new RendElemMultiEdit, false},
    {"rotation", new RendElemRotation, false},
    {"rotation with foreground", new RendElemRotationFg, false},
    {"transparent", new RendElemTransparent, false},
    {"table", new RendElemTable, false},
    {"sector", new RendElemSector, false},
    {"animated", new RendElemAnimated, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.cls);
    c.elem->addRef();
    EXPECT_EQ(c.elem->drawsOnlyText(), c.ink);
    // A fresh element has no background colour: the answer is the class's alone.
    int32_t box[4] = {-1, -1, -1, -1};
    EXPECT_EQ(c.elem->elemCommand(ELEM_CMD_INK_BOX, nullptr, box), c.ink);
    if (c.ink)
    {
      EXPECT_TRUE(box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0) << "no text, no ink";
    }
    c.elem->delRef();
  }
}
