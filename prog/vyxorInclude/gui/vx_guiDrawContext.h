#pragma once
// The GUI draw context: all state of the immediate-mode 2D renderer (colour, blend mode,
// textures, the 2D transform, the clip stack and a 16-quad staging buffer). Primitives ask it
// for room for quads, write GuiVertex records there, and it forwards them with the render
// state they were drawn with into its render cache, which replays the pass when it ends.
//
//   ctx.start_render();            // (the flat StdGuiRender::start_render takes the locks)
//   ctx.set_color(E3DCOLOR(255, 0, 0));
//   ctx.fill_rect(10, 10, 50, 30);
//   ctx.end_render();
//
// Coordinates are GUI pixels (floats); the context's transform maps them to quarter pixels.
// Its state is private: the calls below are the interface, and the render cache behind it is the
// GUI base's own. Several contexts may exist; the flat StdGuiRender calls draw on the current
// one (StdGuiRender::set_current_context).
// Threads: the thread that renders (the main thread).
#include <generic/vx_tab.h>
#include <gui/vx_guiVertex.h>
#include <gui/vx_vectorDrawList.h>
#include <math/vx_color.h>
#include <math/vx_point.h>

#include <stdint.h>

struct SafeFmtArg;

namespace StdGuiRender
{
class GuiRenderCache;
class GuiShader;
struct FontRecord;
struct TextLayoutState;

struct ViewportRecord
{
  float left = 0, top = 0, right = 0, bottom = 0;
  uint8_t emitted = 0; // sent to the cache and the cache's current viewport
  uint8_t empty = 1;   // nothing can be drawn
  static ViewportRecord make_empty() { return ViewportRecord(); }
};

struct GuiRenderState
{
  // The layer key: fontFxType .. fontFxEnabled.
  int32_t fontFxType = 0;
  uint32_t fontFxColor = 0;
  int32_t fontFxScale = 0; // 1/32 units
  int32_t fontFxOfsX = 0;
  int32_t fontFxOfsY = 0;
  int32_t blendMode = 0;
  int texture = -1;
  int32_t textureParam = 0;
  int fontTexture = -1;
  int maskTexture = -1;
  Point3 maskMatrixLine0 = Point3(1, 0, 0);
  Point3 maskMatrixLine1 = Point3(0, 1, 0);
  uint8_t fontFxEnabled = 0;
  // Travels with the cache's current state.
  int32_t fxGlyphTexIndex = -1;
  FontRecord *fxFont = nullptr;
  int fontTex2 = -1;
  int32_t fontTex2ScaleU = 32;
  int32_t fontTex2ScaleV = 32;
  int32_t fontTex2OfsV = 0;
  float fontTex2FactorU = 0;
  float fontTex2FactorV = 0;
  uint8_t writeToZ = 0;
  uint8_t testDepth = 0;

  void reset() { *this = GuiRenderState(); }
  // Equality of the layer keys (see GuiRenderCache).
  bool keyEquals(const GuiRenderState &o) const;
  void copyKeyFrom(const GuiRenderState &o);
};

struct GuiExtState
{
  float fontTex2Gen[4] = {0, 0, 0, 0};
  float fontTex2Rot[4] = {1, 1, 0, 0}; // cos, cos, sin, -sin
  float userConsts[2][4] = {};
  void reset() { *this = GuiExtState(); }
};

// Captured strings: the vertices and (texture id, quad count) runs. A run holds at most 32767
// quads (a longer one goes on in a new run of the same texture); a texture id outside 16 bits
// is refused with an error and sets refused, and capture_str_u then leaves both tabs empty.
struct QuadCapture
{
  Tab<GuiVertex> *vertices = nullptr;
  Tab<int16_t> *runs = nullptr; // pairs: texture id, quad count
  bool refused = false;
};

// 2x3 matrices (m00, m01, m02, m10, m11, m12).
void inverse_transform(const float m[6], float out[6]);
void init_identity_transform(float m[6]);
// The quarter-pixel matrix of axes ax, ay and origin o (GUI units).
void make_transform_from_axes(float out[6], const Point2 &ax, const Point2 &ay, const Point2 &o);
// The quarter-pixel rotation about (cx, cy) with a skew of the y axis (radians).
void make_rotation(float out[6], float cx, float cy, float angle, float skew);
// A matrix in GUI pixel units to quarter-pixel units and back (to_pixels).
void convert_transform(const float in[6], float out[6], bool to_pixels);
// Orders r's corners and intersects it with clip; true when r ends up empty.
bool clip_rect(const ViewportRecord &clip, ViewportRecord &r);

inline constexpr float GUI_EPS = 1.1920929e-7f;

// Frees the ellipse tables the anti-aliased shapes build on first use (they live until then).
void release_ellipse_tables();

class DrawContext
{
public:
  typedef void (*UserCommandHandler)(const struct UserCommandRecord &rec);

  DrawContext();
  ~DrawContext();
  DrawContext(const DrawContext &) = delete;
  DrawContext &operator=(const DrawContext &) = delete;

  void construct();
  void destroy();
  void close();

  bool create_buffer_slot(int slot, GuiShader *shader, int quads, int extra_indices, const char *name);
  void set_slot_ext_state(int slot, GuiExtState *state);
  void refresh_screen_metrics();
  void set_target(int w, int h, float pixel_aspect);

  int start_render();
  int start_render_keep();
  int start_render_locked();
  void end_pass();
  void end_pass_and_draw();
  void end_render();
  void draw_batch(int batch);
  bool is_render_started() const { return renderStarted; }

  void select_buffer_slot(int slot, bool force = false);
  void set_shader(int slot, GuiShader *shader);
  void set_color(const E3DCOLOR &c);
  void set_blend_mode(int mode);
  int get_blend_mode() const { return renderState.blendMode; }
  void set_texture(int id, int param = -1, bool font = false);
  void set_mask(int mask_tex, const Point3 &row0, const Point3 &row1);
  void set_z_mode(uint8_t write_to_z, uint8_t test_depth);
  int set_font(int id, int16_t spacing, int16_t mono_width);

  void set_viewport(float left, float top, float right, float bottom);
  void set_viewport(const float rect[4]) { set_viewport(rect[0], rect[1], rect[2], rect[3]); }
  void restore_viewport();
  void apply_viewport(ViewportRecord &r);
  const ViewportRecord *get_clip_rect() const { return &clipRect; }

  void reset_transform();
  void set_transform(const float m[6]);
  void set_transform_axes(const Point2 &ax, const Point2 &ay, const Point2 &origin, bool multiply);
  void set_rotation(bool multiply, float cx, float cy, float angle, float skew);
  void get_transform(float out[6], bool pixel_units) const;
  void update_inverse();

  GuiVertex *alloc_quads(int n);
  void flush_data(bool end_batch);
  void render_quads(const GuiVertex *quads, int n);
  void begin_raw_layer();
  void end_raw_layer() { rawLayer = 0; }
  void draw_faces(const GuiVertex *verts, int nv, const uint32_t *indices, int nf);
  void draw_prim(int prim_type, int n, const GuiVertex *verts);
  bool quad_visible(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3) const;

  void add_user_command(int value, void *a, void *b);
  void add_user_command_noargs(int value) { add_user_command(value, nullptr, nullptr); }
  void set_user_command_handler(UserCommandHandler handler, void *data);

  void reset_draw_state();
  void clear_draw_state();

  const Point2 &get_target_size() const { return targetSize; }
  float get_target_width() const { return targetSize.x; }
  float get_target_height() const { return targetSize.y; }
  float get_viewport_width() const { return defaultClipRect.right - defaultClipRect.left; }
  float get_viewport_height() const { return defaultClipRect.bottom - defaultClipRect.top; }
  const Point2 *get_target_scale() const { return &targetScale; }
  const Point2 *get_target_scale_inv() const { return &targetScaleInv; }
  // The current colour (what set_color stored).
  E3DCOLOR get_color() const { return color; }
  // Entries on the clip stack: 1 inside a pass with no viewport pushed, 0 between passes.
  int get_viewport_depth() const { return int(viewportStack.size()); }
  // The vector draw list whose shapes flush_draw_list draws (its builders work in GUI units).
  VectorDrawList &get_draw_list() { return drawList; }

  // Geometric primitives.
  void fill_rect(float x0, float y0, float x1, float y1);
  void draw_rect_frame(float x0, float y0, float x1, float y1, float t);
  void draw_rect_filled_framed(E3DCOLOR fill, const E3DCOLOR &frame, float x0, float y0, float x1, float y1, float t);
  void draw_quad(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0, const Point2 &t1,
    const Point2 &t2, const Point2 &t3);
  void draw_quad_colored(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0,
    const Point2 &t1, const Point2 &t2, const Point2 &t3, E3DCOLOR c0, E3DCOLOR c1, E3DCOLOR c2, E3DCOLOR c3);
  void draw_quad_uv2(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &ta,
    const Point2 &tb);
  void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1);
  void draw_textured_rect_axes(const Point2 &o, const Point2 &a, const Point2 &b, float x0, float y0, float x1, float y1);
  void draw_line(float x0, float y0, float x1, float y1, float t);
  // A rounded rectangle filled with fill and, when t > 0 and (frame is not 0 or the blend mode
  // is 0), outlined in frame (the flat StdGuiRender::draw_round_rect).
  void draw_round_rect(const Point2 &tl, const Point2 &br, E3DCOLOR fill, E3DCOLOR frame, const float radii[4], float t);
  void draw_round_rect_frame(const Point2 &tl, const Point2 &br, E3DCOLOR col, const float radii[4], float t);
  void draw_round_textured_rect(const Point2 &tl, const Point2 &br, const Point2 &uv0, const Point2 &uv1, E3DCOLOR col,
    const float radii[4]);
  void draw_round_textured_rect_axes(const Point2 &tl, const Point2 &br, const Point2 &o, const Point2 &a, const Point2 &b,
    E3DCOLOR col, const float radii[4]);
  // Draws and empties the draw list, in solid colour unless its commands name a texture (the
  // textured shapes push one), which is then bound.
  void flush_draw_list();
  // The fringe mask the draw list gets for the current blend mode.
  uint32_t draw_list_mask() const;
  // Whether the rectangle tl..br (not reordered) is visible: tl <= br and it meets clipBounds.
  bool rect_visible(const Point2 &tl, const Point2 &br) const;

  // Anti-aliased shapes, in solid colour: each unbinds a texture in effect (text's font texture
  // included) as fill_rect does and changes nothing when none is, so they draw the same after
  // any other item.
  void draw_round_cap_aa(E3DCOLOR c, const Point2 &p, const Point2 &f, const Point2 &s, float r);
  void draw_polyline_aa(const Tab<Point2> &pts, bool closed, const Point2 &inset, E3DCOLOR c, float t);
  void fill_polygon(const Tab<Point2> &pts, E3DCOLOR c);
  void fill_outside_polygon(const Tab<Point2> &pts, E3DCOLOR c, const Point2 &a, const Point2 &b);
  void draw_ellipse_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 centre, Point2 rad, float t);
  void draw_ellipse_aa(E3DCOLOR border, E3DCOLOR fill, Point2 centre, Point2 rad, float t)
  {
    draw_ellipse_aa_gradient(border, border, fill, centre, rad, t);
  }
  void draw_sector_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 centre, Point2 rad, Point2 ang, float t);
  void draw_sector_aa(E3DCOLOR border, E3DCOLOR fill, Point2 centre, Point2 rad, Point2 ang, float t)
  {
    draw_sector_aa_gradient(border, border, fill, centre, rad, ang, t);
  }
  void draw_rect_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 p0, Point2 p1, float t);
  void draw_rect_aa(E3DCOLOR border, E3DCOLOR fill, Point2 p0, Point2 p1, float t)
  {
    draw_rect_aa_gradient(border, border, fill, p0, p1, t);
  }
  // One indexed mesh, drawn as faces whether or not a raw layer is open.
  void fill_round_rect_soft(E3DCOLOR c, Point2 p0, Point2 p1, float r, float big_r);

  // Text (the current font, spacing and mono width; the pen on the baseline moves as it draws).
  void set_text_pos(const Point2 &p) { penPos = p; }
  void set_text_pos(float x, float y) { penPos = Point2(x, y); }
  const Point2 *get_text_pos() const { return &penPos; }
  void set_spacing(int16_t s) { spacing = s; }
  int16_t get_spacing() const { return spacing; }
  void set_mono_width(int16_t w) { monoWidth = w; }
  int16_t get_mono_width() const { return monoWidth; }
  void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR col, int scale);
  void set_font_tex2(int tex, int scale_u, int scale_v, int ofs_v);
  Point2 start_font_tex2(float scale);
  void set_user_consts(int first_reg, const float *values, int count);
  void draw_char(char ch);
  void draw_char_u(uint16_t code);
  void draw_str(const char *text, int len = -1, float scale = 1.f);
  void draw_str_u(const uint32_t *codes, int count = -1, float scale = 1.f);
  void draw_str_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count);
  void draw_timestr(unsigned ms);
  void draw_inscription(const char *text, int len = -1, float scale = 1.f);
  void draw_inscription_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count);
  void draw_inscription_by_key(uint32_t key, float scale = 1.f);
  void capture_str_u(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const uint32_t *codes, int count, float scale);
  void render_str_buffer(const GuiVertex *verts, const int16_t *runs, int run_entries, bool as_is);
  // One glyph of the current font at the pen (kerned by next_code), as a string draws it.
  void draw_glyph(int glyph, uint32_t code, uint32_t next_code, float scale);
  // One glyph-mode quad: binds tex as the font texture, grows the texture rectangle by half a
  // texel when half_texel is set, and writes the corners lt..rb (GUI units) through the
  // transform; with a text effect the vertex flags carry the corner offsets (cx, cy).
  void emit_glyph_quad(int tex, int param, int half_texel, int cx, int cy, float u0, float v0, float u1, float v1,
    const Point2 &lt, const Point2 &rb);

  // A vertex by the shared rules (transform, floor, clamp; uv x 4096), with the given flags.
  void make_vertex(GuiVertex &v, float x, float y, float u, float tv, uint32_t col, uint32_t flags) const;
  uint32_t vertex_flags_word() const { return uint16_t(vertexFlags[0]) | uint32_t(uint16_t(vertexFlags[1])) << 16; }

private:
  // The GUI base's own files outside the class reach the state through this
  // (internal/drawContextAccess.h), and so do the test support's probes.
  friend struct DrawContextAccess;

  GuiRenderCache *renderCache = nullptr;
  QuadCapture *quadCapture = nullptr;
  VectorDrawList drawList;
  int32_t logicalWidth = 0;
  int32_t physHeight = 0;
  int32_t physWidth = 0;
  float pixelAspect = 1.f;
  struct
  {
    int x = 0, y = 0, w = 0, h = 0;
    float minz = 0, maxz = 1;
  } targetViewport;
  Point2 targetSize;
  Point2 targetScale = Point2(1, 1);
  Point2 targetScaleInv = Point2(1, 1);
  bool renderStarted = false;
  int32_t bufferSlot = -1;
  int32_t batchIndex = -1;
  GuiShader *currentShader = nullptr;
  Point2 penPos;
  E3DCOLOR color = E3DCOLOR(0xFFFFFFFFu);
  int16_t vertexFlags[2] = {1, 1};
  uint8_t opaqueBlendMode = 0;
  uint8_t fontTextureMode = 0;
  uint8_t glyphTexPow2 = 0;
  int32_t glyphTexId = -1;
  float halfTexelU = 0.5f / 1024, halfTexelV = 0.5f / 1024;
  float glyphScaleX = 1.f;
  int32_t fontId = -1;
  FontRecord *font = nullptr;
  int16_t spacing = 0;
  int16_t monoWidth = 0;
  ViewportRecord clipRect;
  ViewportRecord defaultClipRect;
  GuiRenderState renderState;
  GuiExtState extState;
  // What the next flush records as new state before its quads.
  enum : uint8_t
  {
    DIRTY_RENDER_STATE = 1, // renderState changed
    DIRTY_EXT_STATE = 2,    // extState changed
    DIRTY_ALL = DIRTY_RENDER_STATE | DIRTY_EXT_STATE,
  };
  uint8_t dirtyFlags = DIRTY_ALL;
  Tab<ViewportRecord> viewportStack;
  uint8_t rawLayer = 0;
  uint8_t quadCount = 0;
  uint8_t vertexStride = 1;
  int32_t quadCapacity = 0;
  int32_t pendingQuads = 0;
  alignas(16) uint8_t quadBuffer[1024];
  float transform[6] = {4, 0, 0.5f, 0, 4, 0.5f};
  float invTransform[6] = {0.25f, 0, -0.125f, 0, 0.25f, -0.125f};
  float clipBounds[4] = {};

  void flush_state();
  // The drawing part of draw_batch: the driver viewport saved and set to the target, the
  // batch replayed, the viewport restored.
  void draw_batch_only(int batch);
  // Text: the layout state taken from the context, the glyph texture cache written back, and
  // the sink that turns laid-out glyphs into quads on the context (textDraw.cpp).
  struct GlyphSink;
  TextLayoutState text_state() const;
  void store_glyph_tex(const TextLayoutState &st);
  bool write_quads(const GuiVertex *quads, int n);
  void update_clip_bounds();
  void reset_state_for_pass();
  // Solid colour: what set_texture(-1, -1, false) does (texture, font texture, flags); marks the
  // render state only when something changed.
  void unbind_texture();
  // Solid colour for a shape: unbind_texture when a texture, a font texture or other flags are
  // in effect, else nothing (so the blend mode stays what the caller set).
  void use_solid_colour();
  // The context's own (non-font) texture, or none, with its vertex flags: leaves the font mode
  // that text drawing binds.
  void use_own_texture();
  // Faces drawn in a raw layer of their own when none is open (the raw layer is restored).
  void draw_faces_anywhere(const GuiVertex *verts, int nv, const uint32_t *indices, int nf);
  bool bbox_visible(float x0, float y0, float x1, float y1) const;
  // One AA quad (4 points, 4 colours) into the staging buffer; flags of solid colour.
  void aa_quad(GuiVertex *q, const Point2 &a, uint32_t ca, const Point2 &b, uint32_t cb, const Point2 &c, uint32_t cc,
    const Point2 &d, uint32_t cd) const;
  void emit_triangles(const Point2 *pts, const int *tri, int ntri, uint32_t c);
  // Two direction steps of an anti-aliased ellipse ring (the ellipse and the sector share it).
  void aa_ring_step(Point2 centre, const Point2 *dir, int k, const Point4 &radii, uint32_t co, uint32_t ci, uint32_t cf,
    bool filled);
};

// What a user command handler receives at replay.
struct UserCommandRecord
{
  const GuiRenderState *renderState;
  void *a;
  void *b;
  void *userData;
  int value;
};
} // namespace StdGuiRender
