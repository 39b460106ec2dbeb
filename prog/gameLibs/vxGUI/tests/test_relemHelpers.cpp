// The drawing helpers the elements share: alignment keywords, text effects, measuring and the
// ellipsis, text drawing state, pictures by name (synchronous and deferred loads, the owner
// kept alive), animation frame names, and the picture modes.
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiElemBase.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiTestElemScene.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::RecordingRenderer;
using vxgui_test::TestPictureSource;

namespace
{
// Sets the global line scale for one scope. The destructor runs on an early return from a failed
// ASSERT too, so later tests start at scale 1. It restores 1, not the value before, so an inner
// guard would also end the effect of an outer one.
struct LineScale
{
  explicit LineScale(float s) { set_gui_line_scale(s); }
  ~LineScale() { set_gui_line_scale(1.0f); }
};

std::vector<float> rect_of(const DrawCall &c) { return {c.x0, c.y0, c.x1, c.y1}; }
// Left u, top v, right u, bottom v, in the same order as rect_of.
std::vector<float> uv_of(const DrawCall &c) { return {c.uv0[0], c.uv0[1], c.uv1[0], c.uv1[1]}; }

// draw_picture of a picture of pw x ph into (0, 0)-(w, h) with insets, uv (0, 0)-(1, 1).
std::vector<DrawCall> draw_mode(RecordingRenderer &r, int mode, float w, float h, float pw, float ph,
  std::vector<int16_t> insets = {0, 0, 0, 0}, int align = ALIGN_CENTER)
{
  // One renderer serves many calls, so the recording is cleared for the result to hold this mode's
  // rectangles alone.
  r.clear();
  const float p0[2] = {0, 0}, p1[2] = {w, h}, uv0[2] = {0, 0}, uv1[2] = {1, 1}, size[2] = {w, h}, pic[2] = {pw, ph};
  // The insets (left, top, right, bottom) as fractions of the picture's size: 4 of 20 pixels is
  // 0.2. For a picture without a size they stay 0, which avoids a division by zero.
  float lt[2] = {0, 0}, rb[2] = {0, 0};
  if (pw && ph)
    lt[0] = insets[0] / pw, lt[1] = insets[1] / ph, rb[0] = insets[2] / pw, rb[1] = insets[3] / ph;
  // The right-bottom fractions go before the left-top ones. Both are float pairs, so swapping them
  // would still compile, and symmetric insets would not reveal it.
  draw_picture(mode, p0, p1, insets.data(), uv0, uv1, rb, lt, size, pic, align);
  return r.of(DrawCall::TEXTURED_RECT);
}
} // namespace

TEST(GuiDrawHelpers, AlignmentKeywords)
{
  // The first number is column * 3 + row, so "right-bottom" is 2 * 3 + 2 = 8. The second is the
  // text's horizontal alignment, 0 to 2 for the bare words "left", "center" and "right" and 3 for
  // anything else, corners included. Case does not matter; null and unknown words give 4 and 3.
  struct Case
  {
    const char *name;
    int align, halign;
  } cases[] = {{"left-top", 0, 3}, {"left", 1, 0}, {"LEFT", 1, 0}, {"left-bottom", 2, 3}, {"top", 3, 3}, {"center", 4, 1},
    {"Center", 4, 1}, {"bottom", 5, 3}, {"right-top", 6, 3}, {"right", 7, 2}, {"RIGHT", 7, 2}, {"right-bottom", 8, 3},
    {"", 4, 3}, {"middle", 4, 3}, {nullptr, 4, 3}};
  for (const Case &c : cases)
  {
    EXPECT_EQ(align_by_name(c.name), c.align) << (c.name ? c.name : "(null)");
    EXPECT_EQ(text_halign_by_name(c.name), c.halign) << (c.name ? c.name : "(null)");
  }
}

TEST(GuiDrawHelpers, TextEffects)
{
  // A given strength is multiplied by the line scale, rounded down and kept within 0 to 64:
  // "outline:10" at scale 2 is 20, "smooth:7" at 1.5 is 10.5 and becomes 10, "glow:100" is cut to
  // 64 and "blur:-4" raised to 0.
  struct Case
  {
    const char *value;
    float lineScale;
    int type, strength;
  } cases[] = {{"glow:20", 1, 2, 20}, {"glow:100", 1, 2, 64}, {"smooth", 1, 1, 48}, {"shadow", 1, 1, 48},
    {"outline:10", 2, 4, 20}, {"blur", 2, 3, 64}, {"blur:-4", 1, 3, 0}, {"none", 1, 0, 0}, {nullptr, 1, 0, 0},
    {"smooth:7", 1.5f, 1, 10}};
  for (const Case &c : cases)
  {
    LineScale ls(c.lineScale);
    // Starts at a value no case expects, so "none" and null must really write their 0.
    int strength = -1;
    EXPECT_EQ(parse_text_fx(c.value, &strength), c.type) << (c.value ? c.value : "(null)");
    EXPECT_EQ(strength, c.strength) << (c.value ? c.value : "(null)");
  }
}

TEST(GuiDrawHelpers, MeasuringAndTheEllipsis)
{
  RecordingRenderer r;
  // A width unlike the usual 10 shows whether the two bytes of this character are measured as one
  // character or as two.
  r.charWidths[0xE9] = 8; // 'é'
  FontDrawSetting f;
  f.fontId = 0;
  EXPECT_EQ(measure_text("Hello", f), (IPoint2i{50, 12}));
  // A text block is a line height taller than the measured text: 12 + 16 = 28. With no text the
  // line height alone remains.
  EXPECT_EQ(measure_text_block("Hello", f), (IPoint2i{50, 28}));
  EXPECT_EQ(measure_text_block("", f), (IPoint2i{0, 16})) << "the line height also for no text";
  EXPECT_EQ(measure_text_width(3, "Hello", f), 30);
  // A count beyond the end of the text measures all of it.
  EXPECT_EQ(measure_text_width(99, "Hello", f), 50);
  int lh = 0;
  f.scale = 1.5f;
  // The scale applies to width, height and line height alike: 30, 12 and 16 times 1.5 give 45, 18
  // and 24.
  EXPECT_EQ(measure_text_line("abc", f, &lh), (IPoint2i{45, 18}));
  EXPECT_EQ(lh, 24);
  f.scale = 1;
  f.spacing = 2;
  // Spacing is added after the last character as well: 3 * (10 + 2) = 36.
  EXPECT_EQ(measure_text("abc", f).x, 36);
  FontDrawSetting none;
  EXPECT_EQ(measure_text("abc", none), (IPoint2i{0, 0})) << "font -1 measures nothing";
  f.spacing = 0;
  int bytes = 0;
  // Five characters in six bytes: 10 + 8 + 3 * 10 = 48 pixels. The byte count tells the caller
  // where the measured part ends in the string.
  EXPECT_EQ(measure_chars_width(99, "h\xC3\xA9llo", f, &bytes), 48);
  EXPECT_EQ(bytes, 6);
  r.utf8 = false;
  EXPECT_EQ(measure_chars_width(99, "h\xC3\xA9llo", f, &bytes), 60) << "bytes one by one";
  // The cases below cut at whole characters, so decoding has to be on again.
  r.utf8 = true;

  // The width limits the kept beginning and does not count the dots. In 55 pixels "Hello" takes 50
  // and the blank after it would make 60, so five characters stay. An exact fit is kept: 18 holds
  // 10 + 8, while 17 loses the second character.
  struct Case
  {
    const char *text;
    int maxWidth;
    const char *want;
  } cases[] = {
    {"Hello world", 55, "Hello..."},
    {"Hello world", 200, "Hello world..."}, // callers ask only for text that does not fit
    {"h\xC3\xA9llo", 18, "h\xC3\xA9..."},   // whole characters: 'h' 10 + 'é' 8
    {"h\xC3\xA9llo", 17, "h..."},
    {"Hello", 5, "..."},
    {"", 5, "..."},
  };
  for (const Case &c : cases)
  {
    char buf[64];
    int len = int(strlen(c.text));
    make_ellipsis_text(c.text, len, measure_text(c.text, f).x, c.maxWidth, f, buf, int(sizeof(buf)));
    EXPECT_STREQ(buf, c.want) << c.text << " in " << c.maxWidth;
  }
}

TEST(GuiDrawHelpers, DrawTextSetsItsStateAndPutsSpacingBack)
{
  RecordingRenderer r;
  // A spacing unlike both 0 and the font setting's 5, so that restoring it can be told from
  // resetting it.
  r.set_spacing(3);
  FontDrawSetting f;
  f.fontId = 2;
  f.spacing = 5;
  f.monoWidth = 9;
  f.scale = 2;
  const float pos[2] = {10, 20};
  E3DCOLOR c(1, 2, 3, 200);
  r.clear();
  Point2 end = draw_text(pos, &c, f, 2, 1, 1, E3DCOLOR(9, 9, 9), 30, "abc");
  std::vector<DrawCall> s = r.of(DrawCall::STRING);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].text, "abc");
  EXPECT_EQ(s[0].font, 2);
  EXPECT_EQ(s[0].spacing, 5);
  EXPECT_EQ(s[0].monoWidth, 9);
  EXPECT_EQ(s[0].color, c);
  EXPECT_EQ(s[0].blend, 1);
  EXPECT_EQ(s[0].fxType, 2);
  EXPECT_EQ(s[0].fxStrength, 30);
  EXPECT_EQ(s[0].thickness, 2.f) << "the scale";
  EXPECT_EQ(std::vector<float>({s[0].x0, s[0].y0}), std::vector<float>({10, 20}));
  // The fixed width 9 replaces the character's own 10, and the scale covers the spacing too: 3 *
  // (9 + 5) * 2 = 84 pixels past x = 10.
  EXPECT_EQ(end.x, 10 + 3 * (9 + 5) * 2.f);
  EXPECT_EQ(r.spacing, 3) << "the spacing before";
  EXPECT_EQ(r.monoWidth, 0);
  r.clear();
  // Not even state changes are recorded for an empty string, so a caller cannot count on this call
  // to set the font or the colour.
  draw_text(pos, &c, f, 0, 0, 0, E3DCOLOR(0), 0, "");
  EXPECT_TRUE(r.calls.empty()) << "nothing at all for no text";
}

TEST(GuiDrawHelpers, PictureNamesBlendModesAndVectorSizes)
{
  TestPictureSource pics;
  // The same name exists as a texture and as a picture, so the ids in the result show which way
  // the load went: by texture without an owner, as a picture with one.
  pics.addTexture("ui/panel", 64, 32);
  pics.addPicture("ui/panel", 64, 32);
  pics.addPicture("pic.svg:32:16:K", 32, 16);
  pics.addPicture("pic.svg", 100, 50);
  RendElemBase owner;
  // The owner lives on the stack, so the test holds a reference of its own. The loads below take
  // and drop theirs without the count reaching zero.
  owner.addRef();
  // The size is added to a vector picture's name when both numbers are set: {32, 16} asks for
  // "pic.svg:32:16:K", {32, 0} for the plain name. "pic.SVG" is asked for as spelt and is not
  // found, which leaves the size at 0.
  struct Case
  {
    const char *name;
    bool withOwner;
    int svg[2];
    const char *asked; // null: by texture
    int blend;
    float w, h;
  } cases[] = {
    {"!ui/panel", false, {0, 0}, nullptr, 2, 64, 32},
    {"!ui/panel", true, {0, 0}, "ui/panel", 2, 64, 32},
    {"ui/panel", true, {0, 0}, "ui/panel", 1, 64, 32},
    {"pic.svg", true, {32, 16}, "pic.svg:32:16:K", 1, 32, 16},
    {"pic.svg", true, {32, 0}, "pic.svg", 1, 100, 50},
    {"pic.SVG", true, {0, 16}, "pic.SVG", 1, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    PictureRef ref;
    ref.owner = c.withOwner ? &owner : nullptr;
    pics.requests.clear();
    int blend = -1;
    EXPECT_EQ(load_gui_picture(c.name, &ref, &blend, c.svg), c.w != 0);
    EXPECT_EQ(blend, c.blend);
    if (c.asked)
    {
      ASSERT_EQ(pics.requests.size(), 1u);
      EXPECT_EQ(pics.requests[0], c.asked);
      EXPECT_EQ(ref.pictureId != -1, c.w != 0);
    }
    else
    {
      EXPECT_TRUE(pics.requests.empty());
      EXPECT_EQ(ref.pictureId, -1);
      EXPECT_EQ(ref.textureId, pics.textureId("ui/panel"));
    }
    EXPECT_EQ(ref.size[0], c.w);
    EXPECT_EQ(ref.size[1], c.h);
    // Loading the same again changes nothing and holds no more.
    int live = pics.liveRefs();
    // The result means "the picture changed", not "there is a picture": it is false here although
    // the reference still holds one.
    EXPECT_FALSE(load_gui_picture(c.name, &ref, &blend, c.svg));
    EXPECT_EQ(pics.liveRefs(), live);
    release_gui_picture(&ref);
    EXPECT_EQ(ref.textureId, -1);
    EXPECT_EQ(pics.liveRefs(), 0);
  }
  EXPECT_EQ(pics.badReleases, 0);
  EXPECT_EQ(owner.getRefCount(), 1);
}

TEST(GuiDrawHelpers, DeferredPicturesKeepTheirElementAlive)
{
  ElemScene s;
  // The last argument makes the load deferred: it stays pending until the test completes or fails
  // it.
  s.pictures.addPicture("ui/slow.png", 40, 20, true);
  s.pictures.addPicture("ui/slow2.png", 40, 20, true);
  Object *o = s.add({{"size", "40, 20"}, {"background-image", "ui/slow.png"}, {"background-color", "#FFFFFFFF"},
    {"background-position", "4, 2"}});
  s.layout();
  RendElemBase *e = s.elem<RendElemBase>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(s.pictures.pendingCount(), 1);
  EXPECT_EQ(e->getRefCount(), 2) << "the load holds the element";
  // Until the load ends the element shows a substitute texture and has no picture id. The
  // picture's size is not known yet either, so the insets cannot be turned into fractions and stay
  // 0.
  EXPECT_EQ(e->background.textureId, TestPictureSource::STUB_TEX);
  EXPECT_EQ(e->background.pictureId, -1);
  EXPECT_EQ(e->backgroundPosUv[0], 0.f);

  ASSERT_TRUE(s.pictures.completeNext());
  EXPECT_EQ(e->getRefCount(), 1);
  EXPECT_EQ(e->background.pictureId, s.pictures.pictureId("ui/slow.png"));
  EXPECT_EQ(e->background.size[0], 40.f);
  // The element was told: the insets over the picture's size.
  EXPECT_FLOAT_EQ(e->backgroundPosUv[0], 0.1f);
  // 2 of 20 pixels vertically; the line above is 4 of 40 horizontally.
  EXPECT_FLOAT_EQ(e->backgroundPosUv[1], 0.1f);

  // An element whose object goes away while its picture loads lives until the load ends.
  Object *other = s.add({{"size", "40, 20"}, {"background-image", "ui/slow2.png"}});
  s.layout();
  // The pointer is taken before the object goes. After completeAll the element is gone too and
  // must not be touched, so what follows checks the pictures' counts instead.
  IRenderElem *pending = other->re;
  ASSERT_EQ(s.pictures.pendingCount(), 1);
  s.scene->removeChildAt(s.scene->root, 1);
  // The object's reference is dropped and the pending load holds the last one.
  EXPECT_EQ(pending->getRefCount(), 1);
  s.pictures.completeAll();
  // The element took its picture and released it as it went; the first one kept its own, and
  // re-reading its properties asked for the loaded picture again without dropping it.
  EXPECT_EQ(s.pictures.pictureRefs(s.pictures.pictureId("ui/slow2.png")), 0);
  EXPECT_EQ(s.pictures.pictureRefs(s.pictures.pictureId("ui/slow.png")), 1);
  EXPECT_EQ(e->background.pictureId, s.pictures.pictureId("ui/slow.png"));
  EXPECT_EQ(s.pictures.textureRefs(TestPictureSource::STUB_TEX), 1) << "the stand-ins given back";
  EXPECT_EQ(s.pictures.badReleases, 0);
}

TEST(GuiDrawHelpers, AFailedDeferredLoadLeavesNoPicture)
{
  ElemScene s;
  s.pictures.addPicture("ui/lost.png", 10, 10, true);
  Object *o = s.add({{"size", "40, 20"}, {"background-image", "ui/lost.png"}, {"background-color", "#FF808080"}});
  s.layout();
  RendElemBase *e = s.elem<RendElemBase>(o);
  ASSERT_TRUE(s.pictures.failNext());
  EXPECT_EQ(e->getRefCount(), 1);
  // The substitute texture is given back on failure, not left in place of the picture.
  EXPECT_EQ(e->background.textureId, -1);
  EXPECT_EQ(e->background.pictureId, -1);
  // The background colour is drawn without a texture.
  s.renderer.clear();
  e->drawBackground(100);
  std::vector<DrawCall> fills = s.renderer.of(DrawCall::TEXTURED_RECT);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].texture, -1);
  EXPECT_EQ(s.pictures.liveRefs(), 0);
}

TEST(GuiDrawHelpers, PictureModes)
{
  RecordingRenderer r;
  // Stretch (and any unknown mode): the inset rectangle.
  for (int mode : {int(PIC_STRETCH), 42})
  {
    std::vector<DrawCall> d = draw_mode(r, mode, 100, 50, 10, 10, {5, 6, 7, 8});
    ASSERT_EQ(d.size(), 1u);
    // The rectangle shrinks by the insets, to 100 - 7 = 93 and 50 - 8 = 42, while the texture is
    // still used whole.
    EXPECT_EQ(rect_of(d[0]), std::vector<float>({5, 6, 93, 42}));
    EXPECT_EQ(uv_of(d[0]), std::vector<float>({0, 0, 1, 1}));
  }
  // No repeat: the picture's own size, cut at the inset edges with its uv.
  std::vector<DrawCall> d = draw_mode(r, PIC_NO_REPEAT, 30, 100, 40, 20);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 0, 30, 20}));
  // 30 of the picture's 40 pixels fit across, so u ends at 30 / 40 = 0.75. The height fits and
  // stays uncut.
  EXPECT_EQ(uv_of(d[0]), std::vector<float>({0, 0, 0.75f, 1}));

  // Repeat along x: a 10 x 10 picture over 25 x 10 is two tiles and a half.
  d = draw_mode(r, PIC_REPEAT_X, 25, 10, 10, 10);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 0, 10, 10}));
  EXPECT_EQ(rect_of(d[1]), std::vector<float>({10, 0, 20, 10}));
  EXPECT_EQ(rect_of(d[2]), std::vector<float>({20, 0, 25, 10}));
  EXPECT_EQ(uv_of(d[2]), std::vector<float>({0, 0, 0.5f, 1}));
  // ... and along y, tiles as wide as the rectangle (a 20 x 10 picture in 10 wide: 5 high).
  d = draw_mode(r, PIC_REPEAT_Y, 10, 12, 20, 10);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(rect_of(d[2]), std::vector<float>({0, 10, 10, 12}));
  // The third tile has room for 2 of its 5 pixels, from 10 to 12, so v ends at 2 / 5 = 0.4.
  EXPECT_FLOAT_EQ(d[2].uv1[1], 0.4f);

  // Aspect ratio: a 100 x 50 picture in 100 x 100, alignment 5 (bottom), and sideways by column.
  d = draw_mode(r, PIC_ASPECT_RATIO, 100, 100, 100, 50, {0, 0, 0, 0}, 5);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 50, 100, 100}));
  d = draw_mode(r, PIC_ASPECT_RATIO, 100, 100, 100, 50, {0, 0, 0, 0}, 3);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 0, 100, 50}));
  // Here the spare room is sideways, 100 - 50 = 50 pixels, so the column decides: the right one
  // shifts the picture by all 50, the middle one by 25. The row makes no difference, as the height
  // is filled.
  d = draw_mode(r, PIC_ASPECT_RATIO, 100, 50, 50, 50, {0, 0, 0, 0}, 7);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({50, 0, 100, 50}));
  d = draw_mode(r, PIC_ASPECT_RATIO, 100, 50, 50, 50, {0, 0, 0, 0}, 4);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({25, 0, 75, 50}));

  // Tiles of the picture's size, the last row and column cut.
  d = draw_mode(r, PIC_REPEAT_SVG, 25, 15, 10, 10);
  // Three columns (10, 10 and 5 wide) by two rows (10 and 5 high).
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(rect_of(d[5]), std::vector<float>({20, 10, 25, 15}));
  EXPECT_EQ(uv_of(d[5]), std::vector<float>({0, 0, 0.5f, 0.5f}));
  {
    LineScale ls(2);
    EXPECT_EQ(draw_mode(r, PIC_REPEAT, 25, 15, 10, 10).size(), 2u) << "tiles of 20 x 20 at line scale 2";
    // The vector mode ignores the line scale, so the count is the same as at scale 1.
    EXPECT_EQ(draw_mode(r, PIC_REPEAT_SVG, 25, 15, 10, 10).size(), 6u);
  }

  // Nine-slice: corners at their borders (times the line scale for "expand"), the texture cut
  // at the borders over the picture's size; column by column, top to bottom.
  {
    LineScale ls(2);
    // The line scale changes the borders on screen, 4 * 2 = 8, but not their share of the texture,
    // 4 / 20 = 0.2.
    d = draw_mode(r, PIC_EXPAND, 100, 60, 20, 20, {4, 4, 4, 4});
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 0, 8, 8}));
    EXPECT_EQ(rect_of(d[4]), std::vector<float>({8, 8, 92, 52}));
    EXPECT_EQ(rect_of(d[8]), std::vector<float>({92, 52, 100, 60}));
    EXPECT_EQ(uv_of(d[0]), std::vector<float>({0, 0, 0.2f, 0.2f}));
    EXPECT_EQ(uv_of(d[4]), std::vector<float>({0.2f, 0.2f, 0.8f, 0.8f}));
    EXPECT_EQ(rect_of(d[1]), std::vector<float>({0, 8, 8, 52})) << "the left edge second";
    d = draw_mode(r, PIC_EXPAND_SVG, 100, 60, 20, 20, {4, 4, 4, 4});
    EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 0, 4, 4}));
  }

  // Part: per-mille insets cut the texture (positive) or the rectangle (negative).
  d = draw_mode(r, PIC_PART, 200, 100, 10, 10, {250, -100, -500, 0});
  ASSERT_EQ(d.size(), 1u);
  // Left 250 moves u to 0.25 and leaves the rectangle alone. Top -100 takes a tenth of the height,
  // 10 pixels, and right -500 half the width, from 200 to 100.
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({0, 10, 100, 100}));
  EXPECT_EQ(uv_of(d[0]), std::vector<float>({0.25f, 0, 1, 1}));

  // Nothing for the size-dependent modes without a picture size, or for an empty rectangle.
  for (int mode :
    {int(PIC_NO_REPEAT), int(PIC_REPEAT), int(PIC_REPEAT_X), int(PIC_REPEAT_Y), int(PIC_ASPECT_RATIO), int(PIC_REPEAT_SVG)})
    EXPECT_TRUE(draw_mode(r, mode, 50, 50, 0, 0).empty()) << mode;
  EXPECT_TRUE(draw_mode(r, PIC_STRETCH, 0, 50, 10, 10).empty());
}

TEST(GuiDrawHelpers, AnimationFrameNames)
{
  ElemScene s;
  TestPictureSource &pics = s.pictures;
  // Widths of 10, 11 and 12 make the expected maximum come from the last frame.
  for (int i = 0; i < 3; i++)
    pics.addPicture("anim/frame_0" + std::to_string(i), float(10 + i), 8);
  // A percent sign in the real name, reached by "%%" in the pattern.
  pics.addPicture("anim/100%_0", 4, 4);
  // A pattern needs the leading '#' and one plain integer conversion. Another conversion, a second
  // one or a precision gives no frames and a log line. The count is limited to 1024, a rate of 0
  // becomes 1, and a rate that is not set becomes 24.
  struct Case
  {
    const char *image, *count, *fps;
    int frames, rate;
    bool logged;
  } cases[] = {
    {"#anim/frame_%02d", "3", "12", 3, 12, false},
    {"#anim/100%%_%d", "1", nullptr, 1, 24, false},
    {"anim/frame_%02d", "3", "12", 0, 0, false}, // without '#': no frames
    {"#anim/frame_%s", "3", "12", 0, 0, true},
    {"#anim/frame_%d%d", "3", "12", 0, 0, true},
    {"#anim/frame_%.2d", "3", "12", 0, 0, true},
    {"#anim/frame_%02d", "5000", "0", 1024, 1, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.image);
    // No layout is run in this test, so the references counted at the end are those taken by
    // load_frame_pictures.
    Object *o = s.add({{"background-image", c.image}, {"background-frames", c.count}});
    if (c.fps)
      vxgui_test::set_own(o, {{"background-fps", c.fps}});
    o->resetFinalProps();
    VxLogCapture log;
    Tab<int> tex, pic;
    int count = -1, fps = -1;
    float max_size[2] = {-1, -1};
    bool any = load_frame_pictures(PROP_BACKGROUND_IMAGE, PROP_BACKGROUND_FRAMES, PROP_BACKGROUND_FPS, &count, &fps, tex,
      pic, o->finalProps(), max_size);
    EXPECT_EQ(any, c.frames > 0);
    EXPECT_EQ(count, c.frames);
    EXPECT_EQ(fps, c.rate);
    EXPECT_EQ(pic.size(), c.frames);
    EXPECT_EQ(log.count("animation frames"), c.logged ? 1 : 0);
    if (c.frames == 3)
    {
      EXPECT_EQ(pic[2], pics.pictureId("anim/frame_02"));
      EXPECT_EQ(max_size[0], 12.f);
      EXPECT_EQ(max_size[1], 8.f);
    }
    // Fewer frames free the rest.
    vxgui_test::set_own(o, {{"background-frames", "1"}});
    o->resetFinalProps();
    // The same arrays go in again, because the call compares them with the new count and releases
    // the surplus. With fresh arrays the earlier frames would stay referenced.
    load_frame_pictures(PROP_BACKGROUND_IMAGE, PROP_BACKGROUND_FRAMES, PROP_BACKGROUND_FPS, &count, &fps, tex, pic,
      o->finalProps(), max_size);
    // Refused patterns leave no entry at all, hence "at most one".
    EXPECT_LE(pic.size(), 1);
    // The remaining entries belong to the caller and are released by hand. An entry may be -1,
    // which holds nothing to release.
    for (int id : pic)
      if (id != -1)
        pics.free_picture(id);
    EXPECT_EQ(pics.liveRefs(), 0);
  }
  EXPECT_EQ(pics.badReleases, 0);
}
