// The text element, measured by the recording renderer's stated metrics (10 pixels a
// character, boxes 12 high, lines 16, unless a case writes its own numbers over them): sizes
// from the text, the ellipsis and its cache, alignment, opacity, shade offsets, fonts and
// the blend of its looks.
#include <vxGUI/vxGuiElemText.h>

#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::PropText;

namespace
{
struct LineScale
{
  explicit LineScale(float s) { set_gui_line_scale(s); }
  ~LineScale() { set_gui_line_scale(1.0f); }
};

std::vector<DrawCall> strings_of(ElemScene &s, IRenderElem *e, int opacity = 100)
{
  s.renderer.clear();
  e->drawContent(opacity);
  return s.renderer.of(DrawCall::STRING);
}
} // namespace

TEST(GuiElemText, AutomaticSizeFromTheText)
{
  ElemScene s;
  s.renderer.textSizes["Hello"] = {50, 12};
  Object *o = s.add({{"re-type", "text"}, {"text", "Hello"}, {"padding", "4, 2, 6, 2"}});
  Object *fixed = s.add({{"re-type", "text"}, {"text", "Hello"}, {"size", "30, 20"}});
  Object *limited = s.add({{"re-type", "text"}, {"text", "Hello"}, {"max-width", "40"}, {"min-height", "50"}});
  Object *empty = s.add({{"re-type", "text"}, {"padding", "3"}});
  s.layout();
  RendElemText *e = s.elem<RendElemText>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->w, 60) << "50 + 4 + 6";
  EXPECT_EQ(e->h, 34) << "12 + 16 + 2 + 2 + 2";
  EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_X, -1), 50);
  EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_Y, -1), 28);
  EXPECT_STREQ(e->text, "Hello");
  EXPECT_EQ(s.elem<RendElemText>(fixed)->w, 30);
  EXPECT_EQ(s.elem<RendElemText>(fixed)->h, 20);
  EXPECT_EQ(s.elem<RendElemText>(limited)->w, 40);
  EXPECT_EQ(s.elem<RendElemText>(limited)->h, 50);

  // Without a text the element adds no text size and stays automatic.
  RendElemText *none = s.elem<RendElemText>(empty);
  none->calcSize(empty);
  EXPECT_EQ(none->w, 0);
  EXPECT_TRUE(none->flags & RE_WIDTH_AUTO);
  EXPECT_TRUE(none->flags & RE_HEIGHT_AUTO);
  EXPECT_EQ(none->text, nullptr);
  EXPECT_FALSE(empty->dynProps.has(PROP_TEXT_SIZE_X));
}

TEST(GuiElemText, PareTextCachedWhileTheWidthStays)
{
  ElemScene s;
  s.renderer.textSizes["..."] = {9, 12};
  Object *o = s.add({{"re-type", "text"}, {"text", "abcdefghij"}, {"width", "40"}, {"pare-text", "yes"}});
  s.layout();
  RendElemText *e = s.elem<RendElemText>(o);
  ASSERT_NE(e, nullptr);
  // 100 wide in 40: cut to at most 40 - 9, then "..." after it.
  EXPECT_STREQ(e->text, "abc...");
  EXPECT_STREQ(o->ownProps().getStr(PROP_PARED_TEXT), "abc...");
  EXPECT_EQ(o->dynProps.getInt(PROP_TEXT3POINTSIZE, -1), 9);
  std::vector<DrawCall> d = strings_of(s, e);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, "abc...");

  // While the width and "max-width" stay, the pared text is what is measured and kept (a
  // marker written in its place shows it was not rebuilt).
  o->setProp(PROP_PARED_TEXT, "ab..");
  s.layout();
  EXPECT_STREQ(e->text, "ab..");
  // Another width rebuilds it from the text.
  vxgui_test::set_own(o, {{"width", "50"}});
  o->markForApply();
  s.layout();
  EXPECT_EQ(e->w, 50);
  EXPECT_STREQ(e->text, "abcd...");
  // Switched off, the whole text comes back.
  vxgui_test::set_own(o, {{"pare-text", "no"}});
  o->markForApply();
  s.layout();
  EXPECT_STREQ(e->text, "abcdefghij");
  EXPECT_EQ(o->ownProps().getStr(PROP_PARED_TEXT), nullptr);
  EXPECT_FALSE(o->dynProps.has(PROP_TEXT3POINTSIZE));

  // A text narrower than the box but wider than the room inside its paddings is pared too.
  Object *padded = s.add({{"re-type", "text"}, {"text", "abcdefgh"}, {"width", "90"}, {"padding-left", "10"},
    {"padding-right", "10"}, {"pare-text", "yes"}});
  s.layout();
  RendElemText *p = s.elem<RendElemText>(padded);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->text, "abcdef...") << "80 pixels of text in 70: cut to at most 70 - 9";
}

TEST(GuiElemText, AlignmentInsideThePaddings)
{
  struct Case
  {
    const char *align;
    int width;
    int x;
  } cases[] = {
    {"right", 100, 5 + 85 - 30}, // padding left + inner width - text width
    {"left", 100, 5},
    {nullptr, 100, 5 + (85 - 30) / 2},
    {"center", 100, 5 + (85 - 30) / 2},
    {"right", 30, 5}, // a negative x starts at the padding
    {nullptr, 30, 5},
    {"left", 30, 5},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.align ? c.align : "(none)");
    ElemScene s;
    std::string size = std::to_string(c.width) + ", 40";
    Object *o = s.add({{"re-type", "text"}, {"text", "abc"}, {"size", size.c_str()}, {"padding-left", "5"},
      {"padding-right", "10"}, {"padding-top", "4"}});
    if (c.align)
      vxgui_test::set_own(o, {{"text-align", c.align}});
    s.layout();
    RendElemText *e = s.elem<RendElemText>(o);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->w, c.width);
    EXPECT_EQ(e->textOfs[0], c.x);
    // The line centred in the padding box: the pen's baseline is the top padding, half the room
    // the line leaves (36 - 16), and the ascent (the box height, 12).
    EXPECT_EQ(e->textOfs[1], 4 + (36 - 16) / 2 + 12);
    std::vector<DrawCall> d = strings_of(s, e);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x0, float(e->x + c.x));
    EXPECT_EQ(d[0].y0, float(e->y + e->textOfs[1]));
  }
}

TEST(GuiElemText, OpacityShadeAndFonts)
{
  LineScale ls(1.5f);
  ElemScene s;
  s.renderer.lineHeights[2] = 30;
  Object *o = s.add({{"re-type", "text"}, {"text", "Hi"}, {"color", "#C8804020"}, {"text-shade", "glow:20"},
    {"text-shade-color", "#FE102030"}, {"text-shade-x", "2"}, {"font", "big"}, {"font-kerning", "3"}});
  Object *unknown = s.add({{"re-type", "text"}, {"text", "Hi"}, {"font", "no such font"}});
  Object *scaled = s.add({{"re-type", "text"}, {"text", "Hi"}, {"font-ht", "32"}});
  Object *numeric = s.add({{"re-type", "text"}, {"text", "Hi"}, {"font-ht", "8"}, {"font-scale", "3"}});
  numeric->dynProps.setFloat(PROP_FONT_HT, 2.5f);
  Object *byScale = s.add({{"re-type", "text"}, {"text", "Hi"}, {"font-scale", "1.5"}, {"text-mono-width", "W"}});
  s.renderer.charWidths['W'] = 14;
  s.layout();
  RendElemText *e = s.elem<RendElemText>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->textFx[RendElemText::FX_SHADE_X], 3) << "2 at line scale 1.5";
  EXPECT_EQ(e->textFx[RendElemText::FX_SHADE_Y], 1) << "the default 1 times 1.5, truncated";
  EXPECT_EQ(e->textFx[RendElemText::FX_STRENGTH], 30);
  EXPECT_EQ(e->font.fontId, 2);
  EXPECT_EQ(e->font.spacing, 3);

  std::vector<DrawCall> d = strings_of(s, e, 50);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].color, E3DCOLOR(0x40, 0x20, 0x10, 0x64)) << "all four channels halved";
  EXPECT_EQ(d[0].fxColor, E3DCOLOR(0x08, 0x10, 0x18, 0x7F));
  EXPECT_EQ(d[0].fxType, 2);
  EXPECT_EQ(d[0].fxX, 3);
  EXPECT_EQ(d[0].blend, 1);
  EXPECT_EQ(d[0].font, 2);
  EXPECT_EQ(d[0].spacing, 3);
  d = strings_of(s, e, 100);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].color, E3DCOLOR(0x80, 0x40, 0x20, 0xC8));
  EXPECT_TRUE(strings_of(s, e, 0).empty()) << "a colour scaled to 0 draws nothing";

  EXPECT_EQ(s.elem<RendElemText>(unknown)->font.fontId, 0) << "an unknown font is font 0";
  EXPECT_FLOAT_EQ(s.elem<RendElemText>(scaled)->font.scale, 2.0f) << "32 over the nominal 16";
  EXPECT_FLOAT_EQ(s.elem<RendElemText>(numeric)->font.scale, 2.5f) << "a numeric font-ht is the scale";
  RendElemText *bs = s.elem<RendElemText>(byScale);
  EXPECT_FLOAT_EQ(bs->font.scale, 1.5f);
  EXPECT_EQ(bs->font.monoWidth, 14) << "the advance of the first character";
  EXPECT_EQ(bs->w, 42) << "two characters of 14 at scale 1.5";
}

TEST(GuiElemText, FontTextureAndBlend)
{
  ElemScene s;
  int tex = s.pictures.addTexture("ui/pattern.png", 32, 32);
  Object *o = s.add({{"re-type", "text"}, {"text", "Hi"}, {"font-tex", "ui/pattern.png"}, {"font-tex-scale-u", "16"},
    {"color", "#FF000000"}});
  s.layout();
  RendElemText *e = s.elem<RendElemText>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fontTexture, tex);
  EXPECT_EQ(s.pictures.textureRefs(tex), 1);
  s.renderer.clear();
  e->drawContent(100);
  std::vector<DrawCall> t = s.renderer.of(DrawCall::FONT_TEX2);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].fontTex2, tex);
  EXPECT_EQ(t[1].fontTex2, -1);
  EXPECT_EQ(s.renderer.of(DrawCall::STRING)[0].fontTex2, tex);

  // The blend of two saved looks, mirrored into the numeric properties.
  void *from = e->saveState();
  e->textColor = E3DCOLOR(200, 100, 50, 255);
  e->textFx[RendElemText::FX_SHADE_X] = 11;
  e->font.scale = 3;
  void *to = e->saveState();
  e->blendStates(o, from, to, 0.5f);
  EXPECT_EQ(e->textColor, E3DCOLOR(100, 50, 25, 255));
  EXPECT_EQ(e->textFx[RendElemText::FX_SHADE_X], 6);
  EXPECT_FLOAT_EQ(e->font.scale, 2.0f);
  EXPECT_EQ(uint32_t(o->dynProps.getInt(PROP_COLOR, 0)), E3DCOLOR(100, 50, 25, 255).u);
  EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SHADE_X, 0), 6);
  EXPECT_FLOAT_EQ(o->dynProps.getFloat(PROP_FONT_SCALE, 0), 2.0f);
  e->freeState(from);
  e->freeState(to);

  // Without "font-tex" the texture is given back.
  o->setProp(PROP_FONT_TEX, nullptr);
  o->markForApply();
  s.layout();
  EXPECT_EQ(e->fontTexture, -1);
  EXPECT_EQ(s.pictures.textureRefs(tex), 0);
}

TEST(GuiElemText, AFrozenElementKeepsItsLooks)
{
  // The blend effect freezes the outgoing element: re-reading the properties keeps its text's
  // colour, font and effect as well as its background.
  ElemScene s;
  Object *o = s.add({{"re-type", "text"}, {"text", "Hi"}, {"color", "#FF102030"}, {"background-color", "#FF0000FF"}});
  s.layout();
  RendElemText *e = s.elem<RendElemText>(o);
  ASSERT_NE(e, nullptr);
  e->flags |= RE_FROZEN;
  vxgui_test::set_own(o,
    {{"color", "#FFFFFFFF"}, {"background-color", "#FFFF0000"}, {"font", "big"}, {"text-shade", "glow"}});
  o->resetFinalProps();
  e->readProps(o);
  EXPECT_EQ(e->textColor, E3DCOLOR(0x10, 0x20, 0x30));
  EXPECT_EQ(e->backgroundColor, E3DCOLOR(0, 0, 255));
  EXPECT_EQ(e->font.fontId, 0);
  EXPECT_EQ(e->textFx[RendElemText::FX_TYPE], 0);
  e->flags &= ~uint32_t(RE_FROZEN);
  e->readProps(o);
  EXPECT_EQ(e->textColor, E3DCOLOR(255, 255, 255));
  EXPECT_EQ(e->font.fontId, 2);
}

TEST(GuiElemText, TheSizeFollowsEveryChangeOfTextAndFont)
{
  // The element remembers the last text it measured: each step changes one thing the size
  // depends on (or nothing) and the size is that of a fresh measurement.
  ElemScene s;
  s.renderer.charWidths['W'] = 30;
  Object *o = s.add({{"re-type", "text"}, {"text", "abc"}});
  s.layout();
  struct Step
  {
    const char *what;
    const char *prop, *value;
    int width, textHeight;
  } steps[] = {
    {"the text as first measured", nullptr, nullptr, 30, 28},
    {"nothing changed", nullptr, nullptr, 30, 28},
    {"a longer text", "text", "abcdef", 60, 28},
    {"a text of the same length", "text", "abcdeW", 80, 28},
    {"back to a text measured before", "text", "abc", 30, 28},
    {"twice the font scale", "font-scale", "2", 60, 56},
    {"the scale back", "font-scale", "1", 30, 28},
    {"another font", "font", "big", 30, 28},
    {"a spacing of its own", "font-kerning", "3", 39, 28},
  };
  for (const Step &st : steps)
  {
    SCOPED_TRACE(st.what);
    if (st.prop)
      vxgui_test::set_own(o, {{st.prop, st.value}});
    o->markForApply();
    s.layout();
    RendElemText *e = s.elem<RendElemText>(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->w, st.width);
    EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_X, -1), st.width);
    EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_Y, -1), st.textHeight);
  }
}
