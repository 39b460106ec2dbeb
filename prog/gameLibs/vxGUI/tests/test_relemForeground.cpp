// The nine-slice, drop-down and foreground elements: the foreground picture, its colour and
// opacity, its modes and alignment, culling; the drop-down's change on a new picture; the
// check box sized by its pictures; the tabs element from its tab offset, its foreground over
// itself; saved states.
#include <vxGUI/vxGuiElemCheck.h>
#include <vxGUI/vxGuiElemCombo.h>
#include <vxGUI/vxGuiElemTabs.h>

#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;

namespace
{
// Clears the recording first, so the result holds just this foreground pass. Text, lines and
// frames drawn in the same pass are filtered out.
std::vector<DrawCall> foreground_of(ElemScene &s, IRenderElem *e, int opacity = 100)
{
  s.renderer.clear();
  e->drawForeground(opacity);
  return s.renderer.of(DrawCall::TEXTURED_RECT);
}
// Corners in the order left, top, right, bottom, which the expected vectors below follow.
std::vector<float> rect_of(const DrawCall &c) { return {c.x0, c.y0, c.x1, c.y1}; }
} // namespace

TEST(GuiElemForeground, ColourOpacityAndPicture)
{
  ElemScene s;
  // The uv corners cover a quarter of the atlas, so a draw that used the whole texture would show
  // up in the uv check below.
  int pid = s.pictures.addPicture("ui/fg#frame", 20, 20, false, Point2(0.5f, 0), Point2(1, 0.5f));
  Object *none = s.add({{"re-type", "9rect"}, {"size", "40, 20"}, {"foreground-image", "ui/fg#frame"}});
  Object *black = s.add(
    {{"re-type", "9rect"}, {"size", "40, 20"}, {"foreground-image", "ui/fg#frame"}, {"foreground-color", "#00000000"}});
  // The leading "!" is not part of the picture's name: it selects blend mode 2, and the picture is
  // found under the name without it.
  Object *o = s.add(
    {{"re-type", "9rect"}, {"size", "40, 20"}, {"foreground-image", "!ui/fg#frame"}, {"foreground-color", "#FF808080"}});
  s.layout();
  EXPECT_TRUE(foreground_of(s, none->re).empty()) << "no colour, no foreground";
  EXPECT_TRUE(foreground_of(s, black->re).empty());

  RendElem9BlockRect *e = s.elem<RendElem9BlockRect>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fg.picture.pictureId, pid);
  std::vector<DrawCall> d = foreground_of(s, e, 50);
  ASSERT_EQ(d.size(), 1u) << "stretched by default";
  // Half opacity scales the alpha along with the colour channels, rounding down: 128 * 50 / 100 =
  // 64 and 255 * 50 / 100 = 127.
  EXPECT_EQ(d[0].color, E3DCOLOR(64, 64, 64, 127));
  EXPECT_EQ(d[0].blend, 2) << "the picture's own blend mode";
  EXPECT_EQ(d[0].texture, s.pictures.textureId("ui/fg#frame"));
  EXPECT_EQ(std::vector<float>({d[0].uv0[0], d[0].uv1[1]}), std::vector<float>({0.5f, 0.5f})) << "its atlas corners";
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({float(e->x), float(e->y), float(e->x + 40), float(e->y + 20)}));
  EXPECT_EQ(s.renderer.blend, 1) << "back to 1";
  EXPECT_EQ(e->fg.color, E3DCOLOR(128, 128, 128, 255)) << "the stored colour is kept";

  // Culling: 64 pixels past the viewport's right edge still draws, 65 does not.
  for (int past : {64, 65})
  {
    // The position is written straight into the element, with no layout in between, giving x = 864
    // and then 865 against a right edge at 800. Culling is a global switch, so it is turned off
    // again after each draw to keep it from reaching other tests.
    e->x = 800 + past;
    set_relem_culling(true);
    EXPECT_EQ(foreground_of(s, e).size(), past == 64 ? 1u : 0u) << past;
    set_relem_culling(false);
  }
}

TEST(GuiElemForeground, NineSliceBordersAndAlignment)
{
  ElemScene s;
  s.pictures.addPicture("ui/box#frame", 20, 20);
  Object *o = s.add({{"re-type", "9rect"}, {"size", "100, 40"}, {"foreground-image", "ui/box#frame"},
    {"foreground-color", "#FFFFFFFF"}, {"foreground-repeat", "expand-svg"}, {"foreground-position", "5"}});
  // A square 20 x 20 picture in 100 x 40 can grow by 2 before it meets the height, giving 40 x 40.
  // The 60 pixels left over go to its left because of the right alignment.
  Object *fg = s.add({{"re-type", "fgPict"}, {"size", "100, 40"}, {"foreground-image", "ui/box#frame"},
    {"foreground-color", "#FFFFFFFF"}, {"foreground-repeat", "aspect-ratio"}, {"foreground-align", "right-bottom"}});
  // An unknown keyword and an empty one both fall back to the centre.
  Object *unaligned = s.add({{"re-type", "fgPict"}, {"foreground-align", "sideways"}});
  Object *empty = s.add({{"re-type", "fgPict"}, {"foreground-align", ""}});
  s.layout();
  RendElem9BlockRect *e = s.elem<RendElem9BlockRect>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(e->fg.posUvLt[0], 0.25f) << "5 over 20";
  std::vector<DrawCall> d = foreground_of(s, e);
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({float(e->x), float(e->y), float(e->x + 5), float(e->y + 5)}));
  // The corner piece takes 5 / 20 of the texture, matching its 5 pixels on screen, so the border
  // is not stretched.
  EXPECT_FLOAT_EQ(d[0].uv1[0], 0.25f);

  RendElemBaseFg *f = s.elem<RendElemBaseFg>(fg);
  ASSERT_NE(f, nullptr);
  // Alignments count down the columns, column * 3 + row: right is column 2 and bottom is row 2,
  // hence 8.
  EXPECT_EQ(f->fgAlign(), 8);
  d = foreground_of(s, f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({float(f->x + 60), float(f->y), float(f->x + 100), float(f->y + 40)}))
    << "fitted to the height, at the right";
  EXPECT_EQ(s.elem<RendElemBaseFg>(unaligned)->fgAlign(), ALIGN_CENTER);
  EXPECT_EQ(s.elem<RendElemBaseFg>(empty)->fgAlign(), ALIGN_CENTER);
}

TEST(GuiElemForeground, ADropDownCountsANewPictureAsAChange)
{
  ElemScene s;
  s.pictures.addPicture("ui/a#arrow", 8, 8);
  s.pictures.addPicture("ui/b#arrow", 8, 8);
  Object *o = s.add({{"re-type", "dropdown-select"}, {"text", "One"}, {"foreground-image", "ui/a#arrow"},
    {"foreground-color", "#FFFFFFFF"}});
  s.layout();
  RendElemCombo *e = s.elem<RendElemCombo>(o);
  ASSERT_NE(e, nullptr);
  // calcSize answers whether something changed since it last looked. The layout has already taken
  // in the first picture and colour, so there is no change to report.
  EXPECT_FALSE(e->calcSize(o)) << "nothing new";
  vxgui_test::set_own(o, {{"foreground-image", "ui/b#arrow"}});
  // The own property was changed behind the computed ones, so those are reset before calcSize
  // reads them.
  o->resetFinalProps();
  EXPECT_TRUE(e->calcSize(o));
  EXPECT_EQ(e->fgPicture2.pictureId, s.pictures.pictureId("ui/b#arrow"));
  // The call before has stored the new picture, so one change is reported once.
  EXPECT_FALSE(e->calcSize(o));
  vxgui_test::set_own(o, {{"foreground-color", "#FF00FF00"}});
  o->resetFinalProps();
  EXPECT_TRUE(e->calcSize(o)) << "a new colour too";
  // It draws as the nine-slice element: its first picture, read with its properties.
  EXPECT_EQ(e->fg.picture.pictureId, s.pictures.pictureId("ui/a#arrow"));
}

TEST(GuiElemForeground, CheckSizedByItsPictures)
{
  ElemScene s;
  s.pictures.addPicture("ui/check#box", 20, 20);
  s.pictures.addPicture("ui/check#mark", 16, 16);
  Object *o = s.add({{"re-type", "check"}, {"background-image", "ui/check#box"}, {"foreground-image", "ui/check#mark"},
    {"background-color", "#FFFFFFFF"}, {"foreground-color", "#FFFFFFFF"}, {"border", "yes"}});
  // The height is given but the width is not: the height limits both pictures, while the width
  // still comes from them.
  Object *fixed = s.add({{"re-type", "radioButton"}, {"height", "10"}, {"background-image", "ui/check#box"},
    {"foreground-image", "ui/check#mark"}, {"foreground-color", "#FFFFFFFF"}});
  s.layout();
  RendElemCheck *e = s.elem<RendElemCheck>(o);
  ASSERT_NE(e, nullptr);
  // Without a given size the element takes the larger picture, 20 x 20 over 16 x 16.
  EXPECT_EQ(e->w, 20);
  EXPECT_EQ(e->h, 20);
  std::vector<DrawCall> mark = foreground_of(s, e);
  ASSERT_EQ(mark.size(), 1u);
  // The mark starts at the left edge and is centred vertically: (20 - 16) / 2 = 2 pixels above and
  // below.
  EXPECT_EQ(rect_of(mark[0]), std::vector<float>({float(e->x), float(e->y + 2), float(e->x + 16), float(e->y + 18)}));
  // foreground_of leaves its calls in the recording. Without this clear the mark's rectangle would
  // be counted together with the box.
  s.renderer.clear();
  e->drawBackground(100);
  std::vector<DrawCall> box = s.renderer.of(DrawCall::TEXTURED_RECT), frame = s.renderer.of(DrawCall::FRAME);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(rect_of(box[0]), std::vector<float>({float(e->x), float(e->y), float(e->x + 20), float(e->y + 20)}));
  ASSERT_EQ(frame.size(), 1u) << "the border around the whole element";

  RendElemCheck *f = s.elem<RendElemCheck>(fixed);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->h, 10);
  EXPECT_EQ(f->background.size[1], 10.f);
  EXPECT_EQ(f->fg.picture.size[1], 10.f);
  EXPECT_EQ(f->w, 20) << "the wider picture";
  mark = foreground_of(s, f);
  ASSERT_EQ(mark.size(), 1u);
  // The mark's height was cut from 16 to 10, the element's own, so centring leaves no gap above
  // it.
  EXPECT_EQ(mark[0].y0, float(f->y));
  EXPECT_EQ(mark[0].y1, float(f->y + 10));
}

TEST(GuiElemForeground, TabsFromTheirOffsetTheForegroundOverThemselves)
{
  ElemScene s;
  s.pictures.addPicture("ui/tabs#line", 4, 4);
  Object *o = s.add({{"re-type", "tabs"}, {"size", "300, 50"}, {"background-color", "#FF203040"},
    {"foreground-image", "ui/tabs#line"}, {"foreground-color", "#FFFFFFFF"}, {"border", "yes"}});
  // The offset has to be in place before the layout, after which the element holds it in tabOfs.
  // The first half is the x offset, the second the y offset.
  o->dynProps.setHiLo16(PROP_TAB_POS, 120, 0);
  s.layout();
  RendElemTabs *e = s.elem<RendElemTabs>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->tabOfs[0], 120);
  s.renderer.clear();
  e->drawBackground(100);
  std::vector<DrawCall> bg = s.renderer.of(DrawCall::TEXTURED_RECT), frame = s.renderer.of(DrawCall::FRAME);
  ASSERT_EQ(bg.size(), 1u);
  // The background covers just the part after the offset, 300 - 120 = 180 pixels wide.
  EXPECT_EQ(rect_of(bg[0]), std::vector<float>({float(e->x + 120), float(e->y), float(e->x + 300), float(e->y + 50)}));
  ASSERT_EQ(frame.size(), 1u);
  // The frame lies one pixel outside the background, so it starts at 119 rather than at the
  // element's own edge.
  EXPECT_EQ(frame[0].x0, float(e->x + 120 - 1));

  std::vector<DrawCall> fg = foreground_of(s, e, 50);
  ASSERT_EQ(fg.size(), 1u);
  EXPECT_EQ(rect_of(fg[0]), std::vector<float>({float(e->x), float(e->y), float(e->x + 300), float(e->y + 50)}))
    << "over the element, not below it";
  EXPECT_EQ(fg[0].color, E3DCOLOR(127, 127, 127, 127));
  EXPECT_EQ(fg[0].blend, 1);
}

TEST(GuiElemForeground, SavedStates)
{
  ElemScene s;
  Object *fg = s.add({{"re-type", "fgPict"}, {"text", "x"}, {"text-shade", "glow:7"}, {"foreground-color", "#FF000000"},
    {"background-color", "#FF0000FF"}});
  Object *nine = s.add({{"re-type", "9rect"}, {"text", "x"}, {"text-shade", "glow:7"}, {"foreground-color", "#FF000000"}});
  s.layout();
  RendElemBaseFg *f = s.elem<RendElemBaseFg>(fg);
  // Proves that the element itself has strength 7, so the 0 in its saved state comes from
  // saveState and not from an effect that was never read.
  ASSERT_EQ(f->textFx[RendElemText::FX_STRENGTH], 7);
  RendElemFgState *saved = static_cast<RendElemFgState *>(f->saveState());
  EXPECT_EQ(saved->strength, 0) << "a foreground element does not keep the effect strength";
  EXPECT_EQ(saved->foregroundColor, E3DCOLOR(0, 0, 0, 255));
  EXPECT_EQ(saved->backgroundColor, E3DCOLOR(0, 0, 255, 255));
  RendElem9BlockRect *n = s.elem<RendElem9BlockRect>(nine);
  // The same properties on a nine-slice element do keep the strength, which is where the two
  // classes differ.
  RendElemFgState *kept = static_cast<RendElemFgState *>(n->saveState());
  EXPECT_EQ(kept->strength, 7);

  // Blending the foreground element to a white foreground mirrors it into the numbers.
  RendElemFgState to = *saved;
  // The target is a copy of the saved state on the stack, so it differs in these two values alone
  // and is not passed to freeState.
  to.foregroundColor = E3DCOLOR(255, 255, 255, 255);
  to.strength = 10;
  f->blendStates(fg, saved, &to, 0.5f);
  EXPECT_EQ(f->fg.color, E3DCOLOR(127, 127, 127, 255));
  EXPECT_EQ(uint32_t(fg->dynProps.getInt(PROP_FOREGROUND_COLOR, 0)), E3DCOLOR(127, 127, 127, 255).u);
  // Halfway from the saved 0 to 10 is 5. Starting from the element's own 7 would have given 8.
  EXPECT_EQ(fg->dynProps.getInt(PROP_TEXT_SHADE_F, -1), 5);
  // A state returned by saveState belongs to the caller, who hands it back to the element that
  // made it.
  f->freeState(saved);
  n->freeState(kept);
}
