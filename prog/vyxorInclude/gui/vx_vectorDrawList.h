#pragma once
// The vector draw list: polylines, convex fills, rounded rectangles, circles, cubic curves,
// textured rounded rectangles and gradients tessellated into an indexed triangle mesh of float
// vertices. Edges are anti-aliased geometrically: a ring one unit wide fades from the shape's
// colour to its fringe colour (colour AND NOT mask; mask 0 gives hard edges and no ring).
//
// The draw context embeds one list; its primitives build one shape here, then convert and draw
// the mesh in a raw layer and reset the list. The command list (clip and texture stacks) is
// kept as bookkeeping only: the context's own clip and texture apply when the mesh is drawn.
//
// Threads: the thread that owns the draw context.
#include <generic/vx_tab.h>
#include <math/vx_color.h>
#include <math/vx_point.h>

#include <stdint.h>

namespace StdGuiRender
{
struct DrawListVertex
{
  float x, y;
  float u, v;
  uint32_t color; // E3DCOLOR, 0xAARRGGBB
};
static_assert(sizeof(DrawListVertex) == 20, "a draw-list vertex is 20 bytes");

struct DrawListCommand
{
  float clip[4]; // x0, y0, x1, y1
  int texture;   // -1 none
  void (*callback)(void *data);
  void *callbackData;
  uint32_t elemCount; // indices that belong to the command
};

class VectorDrawList
{
public:
  typedef void (*UserCallback)(void *data);

  Tab<DrawListCommand> commands;
  Tab<uint32_t> indices;
  Tab<DrawListVertex> vertices;
  Point2 whiteUv;
  float curveTolerance = 0.f;
  float fullClipRect[4] = {};
  Point2 circleTable[12];
  uint32_t nextVertexIndex = 0;
  DrawListVertex *vertexCursor = nullptr;
  uint32_t *indexCursor = nullptr;
  Tab<Point2> clipStack; // x0, y0 then x1, y1: two entries per rectangle
  Tab<int> textureStack;
  Tab<Point2> path;

  // Constructed empty, with the constants, one reset and one more command (two empty commands).
  VectorDrawList();

  void init_constants();
  void reset();
  void release();
  void open_command();
  void add_user_callback(UserCallback cb, void *data);
  void push_clip_rect(const float rect[4], bool intersect);
  void push_full_clip_rect();
  void pop_clip_rect();
  void push_texture(int id);
  void pop_texture();
  void refresh_clip_rect();
  void refresh_texture();
  const float *current_clip() const;
  int current_texture() const { return textureStack.empty() ? -1 : textureStack.back(); }

  void reserve(int index_count, int vertex_count);
  void write_rect(const Point2 &a, const Point2 &c, uint32_t col);
  void write_rect_uv(const Point2 &a, const Point2 &c, const Point2 &uv_a, const Point2 &uv_c, uint32_t col);
  void write_quad_uv(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, const Point2 &uv_a,
    const Point2 &uv_b, const Point2 &uv_c, const Point2 &uv_d, uint32_t col);

  void stroke_points(const Point2 *p, int count, uint32_t col, uint32_t fill, bool closed, float t, uint32_t mask);
  void fill_convex_points(const Point2 *p, int count, uint32_t col, uint32_t mask);

  void path_arc_table(const Point2 &c, float r, int from, int to);
  void path_arc(const Point2 &c, int n, float r, float a0, float a1);
  void path_cubic(const Point2 &p2, const Point2 &p3, const Point2 &p4, int n);
  void path_round_rect(const Point2 &a, const Point2 &b, const float r[4]);

  void draw_line(const Point2 &a, const Point2 &b, uint32_t col, float t, uint32_t mask);
  void draw_rect_outline(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], float t, uint32_t mask);
  void draw_rect_outline_filled(const Point2 &a, const Point2 &b, uint32_t col, uint32_t fill, const float r[4], float t,
    uint32_t mask);
  void fill_round_rect(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], uint32_t mask);
  void fill_rect_gradient4(const Point2 &a, const Point2 &c, uint32_t ca, uint32_t cb, uint32_t cc, uint32_t cd);
  void draw_quad_outline(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, uint32_t col, float t,
    uint32_t mask);
  void fill_quad(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, uint32_t col, uint32_t mask);
  void draw_triangle_outline(const Point2 &a, const Point2 &b, const Point2 &c, uint32_t col, float t, uint32_t mask);
  void fill_triangle(const Point2 &a, const Point2 &b, const Point2 &c, uint32_t col, uint32_t mask);
  void draw_circle_outline(const Point2 &c, float r, uint32_t col, int n, float t, uint32_t mask);
  void fill_circle(const Point2 &c, float r, uint32_t col, int n, uint32_t mask);
  void draw_cubic_curve(const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &p4, uint32_t col, float t,
    uint32_t mask, int n);

  void draw_image(int tex, const Point2 &a, const Point2 &c, const Point2 &uv_a, const Point2 &uv_c, uint32_t col);
  void draw_image_quad(int tex, const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, const Point2 &uv_a,
    const Point2 &uv_b, const Point2 &uv_c, const Point2 &uv_d, uint32_t col);
  void draw_image_round_rect(int tex, const Point2 &a, const Point2 &c, const Point2 &uv_a, const Point2 &uv_c, uint32_t col,
    const float r[4], uint32_t mask);
  void draw_image_round_rect_axes(int tex, const Point2 &a, const Point2 &c, const Point2 &o, const Point2 &u_axis,
    const Point2 &v_axis, uint32_t col, const float r[4], uint32_t mask);

  void map_uv_linear(int first, int end, const Point2 &a, const Point2 &c, const Point2 &uv_a, const Point2 &uv_c,
    bool clamp);
  void map_uv_axes(int first, int end, const Point2 &a, const Point2 &c, const Point2 &o, const Point2 &u_axis,
    const Point2 &v_axis);
  // Colours along p0 -> p1; with p0 equal to p1 every vertex takes c0 (no division by zero).
  void shade_linear_gradient(int first, int end, const Point2 &p0, const Point2 &p1, uint32_t c0, uint32_t c1,
    bool premultiply);

private:
  // A mesh of rings around the rounded rectangle of the centre line a..b (radii clamped as
  // path_round_rect clamps them): per point of that path one vertex per ring, ring q offs[q]
  // outside the line (negative: inside) in colour cols[q]; bands join rings of neighbouring
  // offsets, and fan_ring (-1 none) is filled. Offsets never fold a corner over itself.
  void round_rect_mesh(const Point2 &a, const Point2 &b, const float r[4], const float *offs, const uint32_t *cols,
    int rings, int fan_ring);
  // A filled rounded rectangle a..b (its fringe half a unit inside and outside the outline).
  void fill_round_rect_mesh(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], uint32_t mask);
  bool pushTextureIfNeeded(int tex);
  bool dropEmptyLastCommand(const float *clip, int tex);
  void appendPath(const Point2 &p);
};
} // namespace StdGuiRender
