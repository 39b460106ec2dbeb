// What behaviours and the colour texts keep between calls belongs to the scene's context: two
// scenes of two contexts drag their strips apart, and the colour digit order set in one context
// is not another's.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestCallbacks.h>

#include <gtest/gtest.h>

#include <string.h>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// A strip at (100, 100), 300 x 40, with three items of 50 x 40.
const char STRIP[] = "strip{ id:t=\"strip\"; behaviour:t=\"listbox+slide\"; position:t=\"absolute\"; pos:t=\"100,100\";"
                     " size:t=\"300,40\"; item{ size:t=\"50,40\"; } item{ size:t=\"50,40\"; } item{ size:t=\"50,40\"; } }";

const int DRAG = 0x100000;
} // namespace

TEST(GuiContextGestures, StripsOfTwoContextsDragApart)
{
  BhvScene first;
  ASSERT_TRUE(first.load(STRIP));
  Object *a = first.find("strip");
  ASSERT_NE(a, nullptr);

  // A second scene with a context of its own, drawn by the same renderer.
  GuiContext own;
  own.renderer = &first.renderer;
  own.pictureSource = &first.pictures;
  DataBlock settings;
  settings.setInt("rootW", 800);
  settings.setInt("rootH", 600);
  // The recorder outlives the scene, which reports to it as it closes.
  vxgui_test::ErrorRecorder errors;
  ObjScene second(&settings, 1 << 16, &own);
  second.errorHandler = &errors;
  second.resetRoot();
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromText(STRIP, int(strlen(STRIP))));
  ASSERT_TRUE(second.loadScene(blk, nullptr, nullptr));
  second.flags |= SF_CHANGED;
  second.recalcChanged();
  second.render();
  Object *b = second.findObject("strip");
  ASSERT_NE(b, nullptr);

  IBehaviour *bhv = find_behaviour_by_id(BHV_LISTBOX_SLIDE);
  ASSERT_NE(bhv, nullptr);
  // A drag starts on each strip; the second press does not end the first one's drag.
  ASSERT_EQ(bhv->onMouseButton(a, 200, 120, DRAG, false, 0), BR_HANDLED);
  ASSERT_EQ(bhv->onMouseButton(b, 200, 120, DRAG, false, 0), BR_HANDLED);
  EXPECT_EQ(bhv->onMouseMove(a, 180, 120, 0), BR_HANDLED) << "the first strip still drags";
  EXPECT_EQ(bhv->onMouseMove(b, 220, 120, 0), BR_HANDLED) << "and so does the second";
  // The first drag ends; the second goes on.
  EXPECT_EQ(bhv->onMouseButton(a, 180, 120, DRAG, true, 0), 0);
  EXPECT_EQ(bhv->onMouseMove(a, 160, 120, 0), 0) << "a strip that no longer drags forwards the move";
  EXPECT_EQ(bhv->onMouseMove(b, 230, 120, 0), BR_HANDLED);
  EXPECT_EQ(bhv->onMouseButton(b, 230, 120, DRAG, true, 0), 0);
}

TEST(GuiContextGestures, ColourDigitOrderIsTheContexts)
{
  GuiContext own;
  {
    GuiContextScope scope(own);
    set_color_alpha_last(true);
    EXPECT_EQ(parse_hex_color("11223380"), 0x80112233u);
  }
  EXPECT_EQ(parse_hex_color("11223380"), 0x11223380u) << "the default context keeps its order";
  {
    GuiContextScope scope(own);
    EXPECT_EQ(parse_hex_color("11223380"), 0x80112233u) << "the context keeps its own";
  }
}
