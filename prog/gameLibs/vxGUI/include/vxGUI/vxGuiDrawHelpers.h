#pragma once
// What every render element shares for text and pictures: measuring and drawing text with a
// font setting, cutting text with an ellipsis, placing it by an alignment, the text effect
// keyword, pictures named by properties (loaded, kept, released), a picture drawn into a
// rectangle in one of ten modes, and frames. Everything goes through the elements' renderer
// (vxGuiRenderer.h) and picture source (vxGuiPictureSource.h).
#include <generic/vx_tab.h>
#include <math/vx_color.h>
#include <math/vx_point.h>
#include <vxGUI/vxGuiRenderElem.h>

#include <stdint.h>

class TextureFactory;

namespace vxgui
{
struct Object;
struct StProps;

// How an element measures and draws text: the font (-1 none), the extra advance per glyph (0
// or less: the renderer's current spacing), a fixed advance (0: proportional), scale and angle.
struct FontDrawSetting
{
  int32_t fontId = -1;
  int16_t spacing = 0;
  int16_t monoWidth = 0;
  float scale = 1.0f;
  float angle = 0;
};

// A picture an element holds: a picture (pictureId set, textureId its texture) or a plain
// managed texture (pictureId -1); its pixel size (0 when unknown); the element told when a
// load that did not finish at once ends (null: loads only synchronously).
struct PictureRef
{
  int32_t textureId = -1;
  int32_t pictureId = -1;
  float size[2] = {0, 0};
  IRenderElem *owner = nullptr;
};

// Picture modes of draw_picture (picture_mode_by_keyword gives them from keywords).
enum PictureMode : int
{
  PIC_NO_REPEAT = 0,
  PIC_EXPAND = 1,
  PIC_STRETCH = 2,
  PIC_REPEAT = 3,
  PIC_REPEAT_X = 4,
  PIC_REPEAT_Y = 5,
  PIC_ASPECT_RATIO = 6,
  PIC_PART = 7,
  PIC_EXPAND_SVG = 8,
  PIC_REPEAT_SVG = 9,
};

// Alignment codes (3 x column + row: column 0 left, 1 centre, 2 right; row 0 top, 1 middle,
// 2 bottom) and horizontal text alignments.
inline constexpr int ALIGN_CENTER = 4;
enum TextHAlign : int
{
  TEXT_ALIGN_LEFT = 0,
  TEXT_ALIGN_CENTER = 1,
  TEXT_ALIGN_RIGHT = 2,
  TEXT_ALIGN_DEFAULT = 3, // placed like centre
};

// ---- text
// Sizes are the renderer's string box times the setting's scale, truncated; null or empty
// text, or font -1, measures (0, 0).
IPoint2i measure_text(const char *text, const FontDrawSetting &font, bool visible_only = false);
// The box with one line height (times the scale, truncated) added to its height, also for an
// empty text.
IPoint2i measure_text_block(const char *text, const FontDrawSetting &font);
// The box; *line_height gets the line height times the scale, truncated.
IPoint2i measure_text_line(const char *text, const FontDrawSetting &font, int *line_height);
// The width of the first len bytes (at most the text's length).
int measure_text_width(int len, const char *text, const FontDrawSetting &font);
// The sum of the widths of each character taken alone (UTF-8 characters in UTF-8 mode, else
// bytes) over the first len bytes; *bytes gets the bytes consumed.
int measure_chars_width(int len, const char *text, const FontDrawSetting &font, int *bytes);
// Draws text with its pen on the baseline at pos (nothing for null or empty text) and returns
// where the pen ends.
Point2 draw_text(const float pos[2], const E3DCOLOR *color, const FontDrawSetting &font, int fx_type, int fx_x, int fx_y,
  E3DCOLOR fx_color, int fx_strength, const char *text);
// buf gets the longest run of whole leading characters whose width is at most max_width,
// followed by "..." (just "..." when not one character fits); cut to buf_size.
void make_ellipsis_text(const char *text, int len, int text_width, int max_width, const FontDrawSetting &font, char *buf,
  int buf_size);
// Where text of text_size starts inside elem (relative to its top-left corner): x by the
// horizontal alignment inside the inner size; y is the pen's baseline for a line of
// line_height whose ascent is the text's box height (what measure_text gives a line), with the
// line centred vertically in the padding box.
IPoint2i calc_text_origin(int h_align, const float text_size[2], const int inner[2], const IRenderElem *elem,
  int line_height);
int text_halign_by_name(const char *name);
int align_by_name(const char *name);
// The effect type of a "text-shade" value and its strength (":N", 48 by default, times the
// line scale, at most 64).
int parse_text_fx(const char *value, int *strength);
// The numeric "font-kerning" when present and not negative, else the text as an int (0).
int read_font_spacing(const Object *obj);
// spacing, scale and angle of out from + (to - from) x t (spacing truncated), each also
// written into the object's numeric "font-kerning", "font-scale" and "font-angle".
void blend_font_setting(FontDrawSetting *out, Object *obj, const FontDrawSetting &from, const FontDrawSetting &to, float t);

// ---- pictures
// Loads name into ref ("!" in front: blend mode 2; "name.svg" with a size: the vector request
// "name.svg:W:H:K"); null releases what ref holds. A ref with an owner loads asynchronously:
// the owner is kept alive by a reference until the load ends, then updatePictureScale is
// called on it. True when ref now holds other ids.
bool load_gui_picture(const char *name, PictureRef *ref, int *blend_mode, const int svg_size[2]);
// The same for a property: the picture's name from image_prop, its size from svg_size_prop.
bool read_picture_prop(Object *obj, int image_prop, int svg_size_prop, PictureRef *ref, int *blend_mode);
void release_gui_picture(PictureRef *ref);
// A texture (or picture) by name for *texture_id, the one held before released; true when it
// changed.
bool load_texture_by_name(const char *name, int *texture_id);
// The frames of an animation: "#format" in image_prop (one integer conversion, the frame
// number) names count_prop frames (24) shown at fps_prop (24); *count and *fps become 0 when
// there are none. The arrays hold each frame's texture and picture id; max_size the largest
// frame size. True when there are frames.
bool load_frame_pictures(int image_prop, int count_prop, int fps_prop, int *count, int *fps, Tab<int> &tex_ids,
  Tab<int> &pic_ids, const StProps &props, float max_size[2]);

// The optional texture factory through which plain textures named by pictures are made.
void set_picture_tex_hook(TextureFactory *factory, void *data);
void *get_picture_tex_hook_data();
void release_picture_tex_hook();

// ---- drawing
// The picture (current colour, texture and blend mode) into p0-p1 in a picture mode. insets:
// left, top, right, bottom pixels; inset_uv_rb and inset_uv_lt the same in texture units;
// size the element's size; align an alignment code (mode 6).
void draw_picture(int mode, const float p0[2], const float p1[2], const int16_t insets[4], const float uv0[2],
  const float uv1[2], const float inset_uv_rb[2], const float inset_uv_lt[2], const float size[2],
  const float picture_size[2], int align);
// An outline of line-scale thickness around p0-p1 grown by trunc(line scale) - offset.
void draw_frame(const float p0[2], const float p1[2], int offset, E3DCOLOR color);
// A colour with each of its four channels times opacity / 100 (integer division).
E3DCOLOR scale_color(E3DCOLOR c, int opacity);
} // namespace vxgui
