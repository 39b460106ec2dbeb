// The vector draw list: command bookkeeping, the stroke and convex-fill kernels, path builders,
// shapes and the vertex-range shaders.
#include <gui/vx_vectorDrawList.h>

#include <math.h>
#include <string.h>

namespace StdGuiRender
{
namespace
{
// Clears the mask's bits from the colour. With mask 0xFF000000 the fringe keeps the colour at zero
// alpha, so edges fade out without a change of tint.
inline uint32_t fringe_of(uint32_t col, uint32_t mask) { return col & ~mask; }

// Turns the normals of two edges into the offset of their shared corner. Dividing the average by
// its squared length makes the offset reach distance 1 from both edges: (1, 0) and (0, 1) average
// to (0.5, 0.5), with squared length 0.5, and give (1, 1).
inline Point2 miter(const Point2 &a, const Point2 &b)
{
  Point2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  float d2 = m.x * m.x + m.y * m.y;
  // Opposite normals cancel out and stay near zero instead of being divided by almost nothing. The
  // cap of 100 below limits the spike at very sharp corners.
  if (d2 > 0.000001f)
  {
    float s = 1.f / d2;
    if (s > 100.f)
      s = 100.f;
    m = m * s;
  }
  return m;
}

// For points that run clockwise on screen, with y downwards, this normal points outwards: the
// direction (1, 0) gives (0, -1). Equal points give a zero normal.
inline Point2 seg_normal(const Point2 &a, const Point2 &b)
{
  Point2 d = b - a;
  float l2 = d.x * d.x + d.y * d.y;
  float k = l2 > 0 ? 1.f / sqrtf(l2) : 1.f;
  return Point2(d.y * k, -d.x * k);
}

bool same_clip(const float *a, const float *b) { return memcmp(a, b, 4 * sizeof(float)) == 0; }
} // namespace

VectorDrawList::VectorDrawList()
{
  // The constants come first because reset opens a command, and that copies fullClipRect.
  init_constants();
  reset();
  open_command();
}

void VectorDrawList::init_constants()
{
  whiteUv = Point2(0, 0);
  curveTolerance = 0.f;
  fullClipRect[0] = fullClipRect[1] = -8192.f;
  fullClipRect[2] = fullClipRect[3] = 8192.f;
  // Twelve directions, 30 degrees apart. With y downwards, step 0 points right, 3 down, 6 left and
  // 9 up; the corner ranges in path_round_rect rely on this.
  for (int k = 0; k < 12; k++)
  {
    float a = float(k) * 30.f * 3.14159265358979f / 180.f;
    circleTable[k] = Point2(cosf(a), sinf(a));
  }
}

// Empties the list for new content and opens one command, so geometry can be added at once. The
// cursors stay null until reserve sets them.
void VectorDrawList::reset()
{
  commands.clear();
  indices.clear();
  vertices.clear();
  clipStack.clear();
  textureStack.clear();
  path.clear();
  nextVertexIndex = 0;
  vertexCursor = nullptr;
  indexCursor = nullptr;
  open_command();
}

// Unlike reset, this leaves no command behind. reserve, add_user_callback and the refresh methods
// cope with that by opening one.
void VectorDrawList::release()
{
  commands.reset();
  indices.reset();
  vertices.reset();
  clipStack.reset();
  textureStack.reset();
  path.reset();
  nextVertexIndex = 0;
  vertexCursor = nullptr;
  indexCursor = nullptr;
}

const float *VectorDrawList::current_clip() const
{
  // A clip rectangle takes two stack entries, the minimum and the maximum corner, read here as
  // four floats in a row. The pointer leads into the stack, so it must not be kept across a push.
  return clipStack.empty() ? fullClipRect : &clipStack[clipStack.size() - 2].x;
}

// Takes a copy of the current clip and texture. Later changes of the stacks reach it only through
// the refresh methods.
void VectorDrawList::open_command()
{
  DrawListCommand c;
  memcpy(c.clip, current_clip(), sizeof(c.clip));
  c.texture = current_texture();
  c.callback = nullptr;
  c.callbackData = nullptr;
  c.elemCount = 0;
  commands.push_back(c);
}

void VectorDrawList::add_user_callback(UserCallback cb, void *data)
{
  // An empty last command is taken over for the callback. One that has indices or a callback
  // already is left as it is.
  if (commands.empty() || commands.back().elemCount || commands.back().callback)
    open_command();
  commands.back().callback = cb;
  commands.back().callbackData = data;
  // Geometry that follows needs a command of its own, as reserve adds to the last one.
  open_command();
}

// An empty last command goes away when the one before it already draws with this clip and
// texture (and is no callback), so a change that is undone opens no command.
bool VectorDrawList::dropEmptyLastCommand(const float *clip, int tex)
{
  if (commands.size() < 2 || commands.back().elemCount != 0)
    return false;
  // Compared with the wanted clip and texture, not with the empty command's, because the caller
  // has not updated that one yet.
  const DrawListCommand &prev = commands[commands.size() - 2];
  if (!same_clip(prev.clip, clip) || prev.texture != tex || prev.callback)
    return false;
  commands.pop_back();
  return true;
}

void VectorDrawList::refresh_clip_rect()
{
  const float *clip = current_clip();
  int tex = current_texture();
  if (!commands.empty())
  {
    DrawListCommand &last = commands.back();
    // A command without indices can still change its clip. One that has indices keeps it, or
    // geometry already added would be clipped anew. A callback command is not touched.
    if ((last.elemCount == 0 || same_clip(last.clip, clip)) && !last.callback)
    {
      // Once the empty command is dropped, last refers to a removed element, so the copy must be
      // skipped.
      if (!dropEmptyLastCommand(clip, tex))
        memcpy(last.clip, clip, sizeof(last.clip));
      return;
    }
  }
  open_command();
}

void VectorDrawList::refresh_texture()
{
  const float *clip = current_clip();
  int tex = current_texture();
  if (!commands.empty())
  {
    DrawListCommand &last = commands.back();
    // The same rule as for the clip: the texture of a command can change while it has no indices.
    // After a drop, last must not be written.
    if ((last.elemCount == 0 || last.texture == tex) && !last.callback)
    {
      if (!dropEmptyLastCommand(clip, tex))
        last.texture = tex;
      return;
    }
  }
  open_command();
}

void VectorDrawList::push_clip_rect(const float r[4], bool intersect)
{
  // Works on a copy, so the limits can be changed and r may even point to fullClipRect.
  float c[4] = {r[0], r[1], r[2], r[3]};
  if (intersect && !clipStack.empty())
  {
    const float *top = current_clip();
    c[0] = fmaxf(c[0], top[0]);
    c[1] = fmaxf(c[1], top[1]);
    c[2] = fminf(c[2], top[2]);
    c[3] = fminf(c[3], top[3]);
  }
  // Keeps the maximum from falling below the minimum. Pushing 60..80 inside 0..50 intersects to
  // 60..50 and becomes 60..60, an empty range and not an inverted one.
  c[2] = fmaxf(c[0], c[2]);
  c[3] = fmaxf(c[1], c[3]);
  clipStack.push_back(Point2(c[0], c[1]));
  clipStack.push_back(Point2(c[2], c[3]));
  refresh_clip_rect();
}

// Does not intersect, so the enclosing clip has no effect until the matching pop.
void VectorDrawList::push_full_clip_rect() { push_clip_rect(fullClipRect, false); }

void VectorDrawList::pop_clip_rect()
{
  // A pop on an empty stack changes nothing, and the clip is then fullClipRect.
  if (clipStack.size() >= 2)
    clipStack.resize(clipStack.size() - 2);
  refresh_clip_rect();
}

void VectorDrawList::push_texture(int id)
{
  textureStack.push_back(id);
  refresh_texture();
}

void VectorDrawList::pop_texture()
{
  if (!textureStack.empty())
    textureStack.pop_back();
  refresh_texture();
}

// Makes room for ni indices and nv vertices and sets the cursors to it. Callers must write exactly
// these amounts, since the indices are counted here already, and must advance nextVertexIndex
// themselves.
void VectorDrawList::reserve(int ni, int nv)
{
  if (commands.empty())
    open_command();
  commands.back().elemCount += uint32_t(ni);
  int64_t v0 = vertices.size(), i0 = indices.size();
  vertices.resize(v0 + nv);
  indices.resize(i0 + ni);
  // Resizing may move the arrays, so the cursors are taken afresh after it. Cursors from an
  // earlier reserve are not valid any more.
  vertexCursor = vertices.data() + v0;
  indexCursor = indices.data() + i0;
}

void VectorDrawList::write_rect(const Point2 &a, const Point2 &c, uint32_t col)
{
  write_quad_uv(a, Point2(c.x, a.y), c, Point2(a.x, c.y), whiteUv, whiteUv, whiteUv, whiteUv, col);
}

void VectorDrawList::write_rect_uv(const Point2 &a, const Point2 &c, const Point2 &uva, const Point2 &uvc, uint32_t col)
{
  write_quad_uv(a, Point2(c.x, a.y), c, Point2(a.x, c.y), uva, Point2(uvc.x, uva.y), uvc, Point2(uva.x, uvc.y), col);
}

// Needs a reserve(6, 4) before it, as it writes through the cursors without a check. The corners
// go round the quad, and both triangles share the diagonal from a to c.
void VectorDrawList::write_quad_uv(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, const Point2 &uva,
  const Point2 &uvb, const Point2 &uvc, const Point2 &uvd, uint32_t col)
{
  const Point2 *p[4] = {&a, &b, &c, &d}, *uv[4] = {&uva, &uvb, &uvc, &uvd};
  for (int i = 0; i < 4; i++)
    *vertexCursor++ = DrawListVertex{p[i]->x, p[i]->y, uv[i]->x, uv[i]->y, col};
  uint32_t n = nextVertexIndex;
  // With nextVertexIndex 8 the indices are 8, 9, 10 and 8, 10, 11.
  const uint32_t ix[6] = {n, n + 1, n + 2, n, n + 2, n + 3};
  for (uint32_t i : ix)
    *indexCursor++ = i;
  nextVertexIndex += 4;
}

// Draws a line through the points in one of three forms: separate hard-edged quads when mask is 0,
// otherwise shared rings of vertices with a fading fringe, three rings up to thickness 1 and four
// above it. A fill is drawn for closed lines only and needs a convex outline.
void VectorDrawList::stroke_points(const Point2 *p, int count, uint32_t col, uint32_t fill, bool closed, float t,
  uint32_t mask)
{
  if (count < 2 || (closed && count < 3))
    return;
  int nseg = closed ? count : count - 1;
  // A fill colour of 0 means no fill.
  bool with_fill = closed && fill != 0;
  int fan = with_fill ? 3 * (count - 2) : 0;
  const uint32_t s = nextVertexIndex;
  auto vtx = [&](const Point2 &q, uint32_t c) { *vertexCursor++ = DrawListVertex{q.x, q.y, whiteUv.x, whiteUv.y, c}; };
  auto idx = [&](uint32_t a, uint32_t b, uint32_t c) {
    *indexCursor++ = a;
    *indexCursor++ = b;
    *indexCursor++ = c;
  };

  if (mask == 0)
  {
    // Each segment has four vertices of its own, plus one in front of them for the fill, since the
    // fill's colour differs from the stroke's.
    int per = with_fill ? 5 : 4;
    reserve(6 * nseg + fan, per * nseg);
    if (with_fill)
      for (int k = 1; k <= count - 2; k++)
        idx(s, s + 5 * k, s + 5 * (k + 1));
    for (int i = 0; i < nseg; i++)
    {
      const Point2 &p1 = p[i], &p2 = p[(i + 1) % count];
      Point2 d = p2 - p1;
      float l2 = d.x * d.x + d.y * d.y;
      // Equal points give a zero direction and thus a quad without area, not a division by zero.
      float k = l2 > 0 ? 1.f / sqrtf(l2) : 1.f;
      float dx = d.x * k * t * 0.5f, dy = d.y * k * t * 0.5f;
      if (with_fill)
      {
        // The fill's vertex lies on the inner edge of the stroke for a clockwise outline. Being
        // the first of five, it is what the fan above addresses in steps of 5.
        vtx(Point2(p1.x - dy, p1.y + dx), fill);
        // Steps past the fill vertex, so that n below is the first of the quad's four.
        nextVertexIndex++;
      }
      vtx(Point2(p1.x + dy, p1.y - dx), col);
      vtx(Point2(p2.x + dy, p2.y - dx), col);
      vtx(Point2(p2.x - dy, p2.y + dx), col);
      vtx(Point2(p1.x - dy, p1.y + dx), col);
      uint32_t n = nextVertexIndex;
      idx(n, n + 1, n + 2);
      idx(n, n + 2, n + 3);
      nextVertexIndex += 4;
    }
    return;
  }

  uint32_t f = fringe_of(col, mask);
  uint32_t innermost = with_fill ? fill : f;
  // Normals per segment, then the miter of each point (its own normal at open ends).
  Tab<Point2> scratch;
  // One array holds the segment normals in its first half and the point offsets in its second.
  scratch.resize(2 * int64_t(count));
  Point2 *N = scratch.data(), *M = N + count;
  for (int i = 0; i < nseg; i++)
    N[i] = seg_normal(p[i], p[(i + 1) % count]);
  // The last point of an open line starts no segment, so it borrows the normal of the one before.
  if (!closed)
    N[count - 1] = N[count - 2];
  for (int i = 0; i < count; i++)
  {
    if (!closed && (i == 0 || i == count - 1))
      M[i] = N[i == 0 ? 0 : count - 1];
    else
      M[i] = miter(N[(i + count - 1) % count], N[i]);
  }
  // Thickness 1 or less uses the centre line and a fringe one unit to each side; t does not change
  // that shape.
  bool thick = t > 1.f;
  int per = thick ? 4 : 3;
  // Each segment has two triangles per band, with three bands when thick and two when thin. A
  // closed thick outline of 4 points without fill needs 72 indices and 16 vertices.
  reserve((thick ? 18 : 12) * nseg + fan, per * count);
  for (int i = 0; i < count; i++)
  {
    const Point2 &q = p[i];
    const Point2 &m = M[i];
    if (thick)
    {
      // The solid core is one unit narrower than t and a fringe of one unit lies on each side. For
      // t 3 the rings are at 2, 1, -1 and -2.
      float o = t * 0.5f + 0.5f, in = t * 0.5f - 0.5f;
      vtx(q + m * o, f);
      vtx(q + m * in, col);
      vtx(q - m * in, col);
      vtx(q - m * o, innermost);
    }
    else
    {
      vtx(q, col);
      vtx(q + m, f);
      vtx(q - m, innermost);
    }
  }
  if (with_fill)
  {
    // The fan uses the last ring of each point, which has the fill colour and lies innermost when
    // the points run clockwise.
    uint32_t base = s + (thick ? 3 : 2);
    for (int k = 1; k <= count - 2; k++)
      idx(base, base + per * k, base + per * (k + 1));
  }
  for (int i = 0; i < nseg; i++)
  {
    // The remainder joins the last point to the first on closed lines; on open ones i + 1 stays
    // below count.
    uint32_t j = s + per * i, k = s + per * ((i + 1) % count);
    if (thick)
    {
      idx(k + 1, j + 1, j + 2);
      idx(j + 2, k + 2, k + 1);
      idx(k + 1, j + 1, j);
      idx(j, k, k + 1);
      idx(k + 2, j + 2, j + 3);
      idx(j + 3, k + 3, k + 2);
    }
    else
    {
      idx(k, j, j + 2);
      idx(j + 2, k + 2, k);
      idx(k + 1, j + 1, j);
      idx(j, k, k + 1);
    }
  }
  nextVertexIndex += uint32_t(per * count);
}

// Fills with a fan from the first point, which is right for convex outlines. With a mask, the
// points should run clockwise on screen, so that the fringe falls outside.
void VectorDrawList::fill_convex_points(const Point2 *p, int count, uint32_t col, uint32_t mask)
{
  if (count < 3)
    return;
  const uint32_t s = nextVertexIndex;
  auto vtx = [&](const Point2 &q, uint32_t c) { *vertexCursor++ = DrawListVertex{q.x, q.y, whiteUv.x, whiteUv.y, c}; };
  auto idx = [&](uint32_t a, uint32_t b, uint32_t c) {
    *indexCursor++ = a;
    *indexCursor++ = b;
    *indexCursor++ = c;
  };
  if (mask == 0)
  {
    reserve(3 * (count - 2), count);
    for (int i = 0; i < count; i++)
      vtx(p[i], col);
    for (int i = 2; i < count; i++)
      idx(s, s + i - 1, s + i);
    nextVertexIndex += uint32_t(count);
    return;
  }
  uint32_t f = fringe_of(col, mask);
  // The fan takes 3 * (count - 2) indices and the fringe 6 per edge: 6 + 24 = 30 for 4 points.
  // Each point has two vertices.
  reserve(9 * count - 6, 2 * count);
  Tab<Point2> scratch;
  scratch.resize(count);
  Point2 *N = scratch.data();
  // i0 trails i1 by one and starts at the last point, so the closing edge is included.
  for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++)
    N[i0] = seg_normal(p[i0], p[i1]);
  DrawListVertex *out = vertexCursor;
  for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++)
  {
    // Half the corner offset goes each way: the solid edge moves half a unit in and the fringe
    // half a unit out, so the shape keeps its size to the eye.
    Point2 m = miter(N[i0], N[i1]) * 0.5f;
    out[2 * i1] = DrawListVertex{p[i1].x - m.x, p[i1].y - m.y, whiteUv.x, whiteUv.y, col};
    out[2 * i1 + 1] = DrawListVertex{p[i1].x + m.x, p[i1].y + m.y, whiteUv.x, whiteUv.y, f};
  }
  vertexCursor += 2 * count;
  // Solid vertices have the even places, hence the steps of 2; the odd ones belong to the fringe.
  for (int i = 2; i < count; i++)
    idx(s, s + 2 * (i - 1), s + 2 * i);
  for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++)
  {
    idx(s + 2 * i1, s + 2 * i0, s + 2 * i0 + 1);
    idx(s + 2 * i0 + 1, s + 2 * i1 + 1, s + 2 * i1);
  }
  nextVertexIndex += uint32_t(2 * count);
}

void VectorDrawList::appendPath(const Point2 &p) { path.push_back(p); }

// Both ends are included, so steps 6 to 9 give four points. A range may run to 12, which wraps
// round to direction 0. A zero radius or a reversed range gives the centre alone.
void VectorDrawList::path_arc_table(const Point2 &c, float r, int from, int to)
{
  if (r == 0 || from > to)
  {
    appendPath(c);
    return;
  }
  for (int step = from; step <= to; step++)
    appendPath(c + circleTable[step % 12] * r);
}

void VectorDrawList::path_arc(const Point2 &c, int n, float r, float a0, float a1)
{
  if (r == 0)
  {
    appendPath(c);
    return;
  }
  // Covers the case that would divide by n below. For n above 0 the loop adds n + 1 points, both
  // ends included.
  if (n == 0)
  {
    appendPath(Point2(c.x + cosf(a0) * r, c.y + sinf(a0) * r));
    return;
  }
  for (int i = 0; i <= n; i++)
  {
    float a = a0 + (float(i) / float(n)) * (a1 - a0);
    appendPath(Point2(c.x + cosf(a) * r, c.y + sinf(a) * r));
  }
}

static void bezier_adaptive(Tab<Point2> &out, float tol, Point2 p1, Point2 p2, Point2 p3, Point2 p4, int depth)
{
  float dx = p4.x - p1.x, dy = p4.y - p1.y;
  // Each value is a control point's distance from the chord times the chord's length. Comparing
  // squares against tol times the squared length tests the flatness without a root or a division.
  float d2 = fabsf((p2.x - p4.x) * dy - (p2.y - p4.y) * dx);
  float d3 = fabsf((p3.x - p4.x) * dy - (p3.y - p4.y) * dx);
  if ((d2 + d3) * (d2 + d3) < tol * (dx * dx + dy * dy))
  {
    out.push_back(p4);
    return;
  }
  if (depth >= 10)
    return;
  // Splits the curve at its middle by repeated averaging. p1234 lies on the curve and ends one
  // half and starts the other.
  Point2 p12 = (p1 + p2) * 0.5f, p23 = (p2 + p3) * 0.5f, p34 = (p3 + p4) * 0.5f;
  Point2 p123 = (p12 + p23) * 0.5f, p234 = (p23 + p34) * 0.5f, p1234 = (p123 + p234) * 0.5f;
  // The first half has to go first to keep the points in order along the curve. The start point is
  // not added, as it is already in the path.
  bezier_adaptive(out, tol, p1, p12, p123, p1234, depth + 1);
  bezier_adaptive(out, tol, p1234, p234, p34, p4, depth + 1);
}

void VectorDrawList::path_cubic(const Point2 &p2, const Point2 &p3, const Point2 &p4, int n)
{
  // The curve starts at the path's last point, so an empty path has no start and nothing is added.
  if (path.empty())
    return;
  // A copy, because appending may move the array that back refers to.
  Point2 p1 = path.back();
  if (n > 0)
  {
    float step = 1.f / float(n);
    for (int i = 1; i <= n; i++)
    {
      float t = float(i) * step, u = 1 - t;
      // The four weights add up to 1; at t 0.5 they are 0.125, 0.375, 0.375 and 0.125.
      float w1 = u * u * u, w2 = 3 * u * u * t, w3 = 3 * u * t * t, w4 = t * t * t;
      appendPath(Point2(w1 * p1.x + w2 * p2.x + w3 * p3.x + w4 * p4.x, w1 * p1.y + w2 * p2.y + w3 * p3.y + w4 * p4.y));
    }
  }
  else if (n == 0)
    bezier_adaptive(path, curveTolerance, p1, p2, p3, p4, 0);
}

// Adds the outline clockwise from the top-left corner; the radii go top-left, top-right,
// bottom-right, bottom-left. A corner without a radius adds a single point.
void VectorDrawList::path_round_rect(const Point2 &a, const Point2 &b, const float rin[4])
{
  // Radii stop one unit short of half the smaller side, which is 9 for a 100 by 20 rectangle, so
  // neighbouring arcs do not meet.
  float lim = fminf(fabsf(b.x - a.x), fabsf(b.y - a.y)) * 0.5f - 1.f;
  float r[4];
  float h = 0;
  for (int i = 0; i < 4; i++)
  {
    float v = rin[i];
    if (v > lim)
      v = lim;
    // Written as a negation so that NaN becomes 0 too, along with negative radii.
    if (!(v > 0))
      v = 0;
    r[i] = v;
    h = fmaxf(h, v);
  }
  if (h <= 0)
  {
    appendPath(a);
    appendPath(Point2(b.x, a.y));
    appendPath(b);
    appendPath(Point2(a.x, b.y));
    return;
  }
  if (h < 3)
  {
    path_arc_table(Point2(a.x + r[0], a.y + r[0]), r[0], 6, 9);
    path_arc_table(Point2(b.x - r[1], a.y + r[1]), r[1], 9, 12);
    path_arc_table(Point2(b.x - r[2], b.y - r[2]), r[2], 0, 3);
    path_arc_table(Point2(a.x + r[3], b.y - r[3]), r[3], 3, 6);
    return;
  }
  // All four corners use the segment count of the largest radius: for 10 it is 7 + 12 = 19, so 20
  // points per rounded corner.
  int n = int(ceilf(h - 3)) + 12;
  path_arc(Point2(a.x + r[0], a.y + r[0]), n, r[0], 3.1415927f, 4.712389f);
  path_arc(Point2(b.x - r[1], a.y + r[1]), n, r[1], 4.712389f, 6.2831855f);
  path_arc(Point2(b.x - r[2], b.y - r[2]), n, r[2], 0.f, 1.5707964f);
  path_arc(Point2(a.x + r[3], b.y - r[3]), n, r[3], 1.5707964f, 3.1415927f);
}

// The rounded rectangle of the centre line a..b has the points path_round_rect gives it; ring
// q places each point offs[q] outside that line (negative: inside). An arc point moves along
// its arc's radius, and where the radius would turn negative it becomes the sharp corner of
// the offset sides; a corner point moves along its diagonal; no ring passes the rectangle's
// middle. So every ring is the exact offset of the rounded rectangle, rings of different
// offsets never cross and neither the bands between them nor the fan over one overlap.
void VectorDrawList::round_rect_mesh(const Point2 &a, const Point2 &b, const float rin[4], const float *offs,
  const uint32_t *cols, int rings, int fan_ring)
{
  float lim = fminf(fabsf(b.x - a.x), fabsf(b.y - a.y)) * 0.5f - 1.f;
  // A rectangle with swapped corners gets no radii and is built from its four corner points.
  bool inverted = b.x < a.x || b.y < a.y;
  float r[4], h = 0;
  for (int k = 0; k < 4; k++)
  {
    float v = rin[k] > lim ? lim : rin[k];
    r[k] = inverted || !(v > 0) ? 0.f : v;
    h = fmaxf(h, r[k]);
  }
  const Point2 corner[4] = {a, Point2(b.x, a.y), b, Point2(a.x, b.y)};
  // The signs that lead from each corner into the rectangle; the position rule and the clamp to
  // the middle below both use them.
  const Point2 inward[4] = {Point2(1, 1), Point2(-1, 1), Point2(-1, -1), Point2(1, -1)};
  const int first_step[4] = {6, 9, 0, 3};
  const float a0[4] = {3.1415927f, 4.712389f, 0.f, 1.5707964f}, a1[4] = {4.712389f, 6.2831855f, 1.5707964f, 3.1415927f};
  int n = h >= 3 ? int(ceilf(h - 3)) + 12 : 3;
  // Per point: its corner and the direction of its arc radius ((0, 0) for a corner point).
  Tab<Point2> dirs;
  // Runs parallel to dirs: entry i of both belongs to the same outline point.
  Tab<int> corner_of;
  for (int k = 0; k < 4; k++)
  {
    if (r[k] <= 0)
    {
      dirs.push_back(Point2(0, 0));
      corner_of.push_back(k);
      continue;
    }
    for (int i = 0; i <= n; i++)
    {
      if (h < 3)
        dirs.push_back(circleTable[(first_step[k] + i) % 12]);
      else
      {
        float ang = a0[k] + (float(i) / float(n)) * (a1[k] - a0[k]);
        dirs.push_back(Point2(cosf(ang), sinf(ang)));
      }
      corner_of.push_back(k);
    }
  }
  const int count = int(dirs.size());
  const Point2 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  auto at = [&](int i, float d) {
    int k = corner_of[i];
    const Point2 &p = corner[k], &s = inward[k], &dir = dirs[i];
    // With radius 4 and d 1 the point lies 5 from the arc's centre. With radius 2 and d -3 the
    // radius would be -1, so the point becomes the sharp corner 3 units inside.
    float rad = r[k] + d;
    Point2 q = r[k] > 0 && rad >= 0 ? Point2(p.x + s.x * r[k] + dir.x * rad, p.y + s.y * r[k] + dir.y * rad)
                                    : Point2(p.x - s.x * d, p.y - s.y * d);
    q.x = s.x > 0 ? fminf(q.x, mid.x) : fmaxf(q.x, mid.x);
    q.y = s.y > 0 ? fminf(q.y, mid.y) : fmaxf(q.y, mid.y);
    return q;
  };
  // Bands between rings next to each other by offset (rings of equal offsets share no band).
  int order[8], bands = 0;
  for (int q = 0; q < rings; q++)
    order[q] = q;
  // Sorts ring numbers from the outermost offset to the innermost and leaves the vertex order as
  // given. Offsets 0, 1, -1 yield the order 1, 0, 2.
  for (int x = 1; x < rings; x++)
    for (int y = x; y > 0 && offs[order[y]] > offs[order[y - 1]]; y--)
    {
      int tmp = order[y];
      order[y] = order[y - 1];
      order[y - 1] = tmp;
    }
  for (int q = 0; q + 1 < rings; q++)
    bands += offs[order[q]] != offs[order[q + 1]];
  int fan = fan_ring >= 0 ? 3 * (count - 2) : 0;
  // The counts must match what the loops below write. Four sharp corners with offsets h, -h, -h
  // and a fan have one band: 24 + 6 indices and 12 vertices.
  reserve(6 * bands * count + fan, rings * count);
  const uint32_t s0 = nextVertexIndex;
  // All rings of a point are stored together, so ring q of point i is vertex s0 + rings * i + q.
  // The index code below depends on this.
  for (int i = 0; i < count; i++)
    for (int q = 0; q < rings; q++)
    {
      Point2 p = at(i, offs[q]);
      *vertexCursor++ = DrawListVertex{p.x, p.y, whiteUv.x, whiteUv.y, cols[q]};
    }
  auto idx = [&](uint32_t x, uint32_t y, uint32_t z) {
    *indexCursor++ = x;
    *indexCursor++ = y;
    *indexCursor++ = z;
  };
  const uint32_t R = uint32_t(rings);
  // The fan runs over a single ring, so the fill takes that ring's colour throughout.
  if (fan_ring >= 0)
    for (int m = 1; m <= count - 2; m++)
      idx(s0 + uint32_t(fan_ring), s0 + uint32_t(fan_ring) + R * m, s0 + uint32_t(fan_ring) + R * (m + 1));
  for (int q = 0; q + 1 < rings; q++)
  {
    uint32_t o = uint32_t(order[q]), in = uint32_t(order[q + 1]);
    // Must skip the same pairs that were left out when bands was counted, or more indices would be
    // written than reserved.
    if (offs[o] == offs[in])
      continue;
    for (int i = 0; i < count; i++)
    {
      uint32_t j = s0 + R * uint32_t(i), k = s0 + R * uint32_t((i + 1) % count);
      idx(j + o, k + o, k + in);
      idx(j + o, k + in, j + in);
    }
  }
  nextVertexIndex += R * uint32_t(count);
}

void VectorDrawList::draw_line(const Point2 &a, const Point2 &b, uint32_t col, float t, uint32_t mask)
{
  // The half unit moves whole coordinates to pixel centres. The points go through the shared path,
  // which should be empty before the call and is cleared after it.
  appendPath(a + Point2(0.5f, 0.5f));
  appendPath(b + Point2(0.5f, 0.5f));
  stroke_points(path.data(), int(path.size()), col, 0, false, t, mask);
  path.clear();
}

void VectorDrawList::draw_rect_outline_filled(const Point2 &a, const Point2 &b, uint32_t col, uint32_t fill,
  const float r[4], float t, uint32_t mask)
{
  // Strokes under one unit, and a NaN thickness, are drawn one unit wide. With a mask their colour
  // is mixed towards the fringe, so they get fainter instead of thinner.
  if (!(t >= 1.f))
  {
    if (mask != 0)
    {
      uint32_t cf = col & ~mask, out = 0;
      float k = t == t ? t : 0.f;
      for (int sh = 0; sh < 32; sh += 8)
      {
        float c = float((col >> sh) & 0xFF), f = float((cf >> sh) & 0xFF);
        // For an alpha of 255 with a fringe alpha of 0 and t 0.5 this gives floor(128.0) = 128.
        // Bytes outside the mask are equal in both colours and do not change.
        int v = int(floorf((c - f) * k + f + 0.5f));
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= uint32_t(v) << sh;
      }
      col = out;
    }
    t = 1.f;
  }
  // The rings of the stroke around its centre line, half the thickness inside the rectangle,
  // in the vertex order of the stroke kernel; the fill spans the innermost ring.
  float h = t * 0.5f;
  Point2 ca = a + Point2(h, h), cb = b - Point2(h, h);
  if (mask == 0)
  {
    // Two rings share the offset -h because stroke and fill meet there in different colours.
    // Without a fill, the third ring is not passed on.
    const float offs[3] = {h, -h, -h};
    const uint32_t cols[3] = {col, col, fill};
    round_rect_mesh(ca, cb, r, offs, cols, fill ? 3 : 2, fill ? 2 : -1);
    return;
  }
  uint32_t f = fringe_of(col, mask), innermost = fill ? fill : f;
  if (t > 1.f)
  {
    float o = h + 0.5f, in = h - 0.5f;
    const float offs[4] = {o, in, -in, -o};
    const uint32_t cols[4] = {f, col, col, innermost};
    round_rect_mesh(ca, cb, r, offs, cols, 4, fill ? 3 : -1);
  }
  else
  {
    // Ring 0 is the centre line, the fringe reaches one unit outwards and the innermost ring one
    // unit inwards.
    const float offs[3] = {0, 1, -1};
    const uint32_t cols[3] = {col, f, innermost};
    round_rect_mesh(ca, cb, r, offs, cols, 3, fill ? 2 : -1);
  }
}

void VectorDrawList::draw_rect_outline(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], float t,
  uint32_t mask)
{
  draw_rect_outline_filled(a, b, col, 0, r, t, mask);
}

void VectorDrawList::fill_round_rect(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], uint32_t mask)
{
  // Without a positive radius the shape is a plain quad with hard edges, and mask has no effect.
  if (fmaxf(fmaxf(r[0], r[1]), fmaxf(r[2], r[3])) > 0)
  {
    fill_round_rect_mesh(a, b, col, r, mask);
    return;
  }
  reserve(6, 4);
  write_rect(a, b, col);
}

void VectorDrawList::fill_round_rect_mesh(const Point2 &a, const Point2 &b, uint32_t col, const float r[4], uint32_t mask)
{
  // With a fringe it straddles the outline, half a unit inside (the fill's edge) and half outside.
  if (mask == 0)
  {
    const float offs[1] = {0};
    round_rect_mesh(a, b, r, offs, &col, 1, 0);
    return;
  }
  const float offs[2] = {-0.5f, 0.5f};
  const uint32_t cols[2] = {col, fringe_of(col, mask)};
  round_rect_mesh(a, b, r, offs, cols, 2, 0);
}

// The colours belong to the corners in the order top-left, top-right, bottom-right, bottom-left.
void VectorDrawList::fill_rect_gradient4(const Point2 &a, const Point2 &c, uint32_t ca, uint32_t cb, uint32_t cc,
  uint32_t cd)
{
  // The top byte of the combined colours is zero only if all four corners have zero alpha; one
  // visible corner is enough to draw.
  if (((ca | cb | cc | cd) >> 24) == 0)
    return;
  reserve(6, 4);
  const Point2 p[4] = {a, Point2(c.x, a.y), c, Point2(a.x, c.y)};
  const uint32_t col[4] = {ca, cb, cc, cd};
  for (int i = 0; i < 4; i++)
    *vertexCursor++ = DrawListVertex{p[i].x, p[i].y, whiteUv.x, whiteUv.y, col[i]};
  uint32_t n = nextVertexIndex;
  const uint32_t ix[6] = {n, n + 1, n + 2, n, n + 2, n + 3};
  for (uint32_t i : ix)
    *indexCursor++ = i;
  nextVertexIndex += 4;
}

void VectorDrawList::draw_quad_outline(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, uint32_t col,
  float t, uint32_t mask)
{
  const Point2 p[4] = {a, b, c, d};
  stroke_points(p, 4, col, 0, true, t, mask);
}

void VectorDrawList::fill_quad(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, uint32_t col,
  uint32_t mask)
{
  const Point2 p[4] = {a, b, c, d};
  fill_convex_points(p, 4, col, mask);
}

void VectorDrawList::draw_triangle_outline(const Point2 &a, const Point2 &b, const Point2 &c, uint32_t col, float t,
  uint32_t mask)
{
  const Point2 p[3] = {a, b, c};
  stroke_points(p, 3, col, 0, true, t, mask);
}

void VectorDrawList::fill_triangle(const Point2 &a, const Point2 &b, const Point2 &c, uint32_t col, uint32_t mask)
{
  const Point2 p[3] = {a, b, c};
  fill_convex_points(p, 3, col, mask);
}

void VectorDrawList::draw_circle_outline(const Point2 &c, float r, uint32_t col, int n, float t, uint32_t mask)
{
  if (n < 1)
    return;
  // The end angle stops short of a full turn, at 330 degrees for n 12, so the last point does not
  // fall on the first; the closed stroke bridges the gap. The radius is half a unit smaller, which
  // keeps a stroke of width 1 inside r.
  path_arc(c, n, r - 0.5f, 0.f, 2.f * 3.1415927f * float(n - 1) / float(n));
  stroke_points(path.data(), int(path.size()), col, 0, true, t, mask);
  path.clear();
}

void VectorDrawList::fill_circle(const Point2 &c, float r, uint32_t col, int n, uint32_t mask)
{
  if (n < 1)
    return;
  // Uses the full radius, unlike the outline: the fill has no stroke to keep inside. The fan
  // closes the shape.
  path_arc(c, n, r, 0.f, 2.f * 3.1415927f * float(n - 1) / float(n));
  fill_convex_points(path.data(), int(path.size()), col, mask);
  path.clear();
}

void VectorDrawList::draw_cubic_curve(const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &p4, uint32_t col,
  float t, uint32_t mask, int n)
{
  // path_cubic starts from the path's last point, so p1 must be added first.
  appendPath(p1);
  path_cubic(p2, p3, p4, n);
  stroke_points(path.data(), int(path.size()), col, 0, false, t, mask);
  path.clear();
}

// Tells the caller whether it pushed. The caller must pop in that case and in no other, or it
// would take off a texture that someone else pushed.
bool VectorDrawList::pushTextureIfNeeded(int tex)
{
  if (textureStack.empty() || textureStack.back() != tex)
  {
    push_texture(tex);
    return true;
  }
  return false;
}

void VectorDrawList::draw_image(int tex, const Point2 &a, const Point2 &c, const Point2 &uva, const Point2 &uvc,
  uint32_t col)
{
  // The texture has to be set before reserve, which counts the indices to the last command.
  bool pushed = pushTextureIfNeeded(tex);
  reserve(6, 4);
  write_rect_uv(a, c, uva, uvc, col);
  if (pushed)
    pop_texture();
}

void VectorDrawList::draw_image_quad(int tex, const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d,
  const Point2 &uva, const Point2 &uvb, const Point2 &uvc, const Point2 &uvd, uint32_t col)
{
  bool pushed = pushTextureIfNeeded(tex);
  reserve(6, 4);
  write_quad_uv(a, b, c, d, uva, uvb, uvc, uvd, col);
  if (pushed)
    pop_texture();
}

void VectorDrawList::draw_image_round_rect(int tex, const Point2 &a, const Point2 &c, const Point2 &uva, const Point2 &uvc,
  uint32_t col, const float r[4], uint32_t mask)
{
  if (!(fmaxf(fmaxf(r[0], r[1]), fmaxf(r[2], r[3])) > 0))
  {
    draw_image(tex, a, c, uva, uvc, col);
    return;
  }
  bool pushed = pushTextureIfNeeded(tex);
  // The mesh gives its vertices the uniform whiteUv, so the range it adds is remembered and gets
  // its image coordinates afterwards.
  int first = int(vertices.size());
  fill_round_rect_mesh(a, c, col, r, mask);
  // Clamped because the fringe lies half a unit outside the rectangle and would otherwise read
  // past the image's part of the texture.
  map_uv_linear(first, int(vertices.size()), a, c, uva, uvc, true);
  if (pushed)
    pop_texture();
}

void VectorDrawList::draw_image_round_rect_axes(int tex, const Point2 &a, const Point2 &c, const Point2 &o, const Point2 &U,
  const Point2 &V, uint32_t col, const float r[4], uint32_t mask)
{
  if (!(fmaxf(fmaxf(r[0], r[1]), fmaxf(r[2], r[3])) > 0))
  {
    // o belongs to corner a, U spans the width and V the height, so the image may be turned or
    // skewed in the texture.
    draw_image_quad(tex, a, Point2(c.x, a.y), c, Point2(a.x, c.y), o, o + U, o + U + V, o + V, col);
    return;
  }
  bool pushed = pushTextureIfNeeded(tex);
  int first = int(vertices.size());
  fill_round_rect_mesh(a, c, col, r, mask);
  // Follows the axes without a clamp, so fringe vertices go slightly beyond the image's area.
  map_uv_axes(first, int(vertices.size()), a, c, o, U, V);
  if (pushed)
    pop_texture();
}

void VectorDrawList::map_uv_linear(int first, int end, const Point2 &a, const Point2 &c, const Point2 &uva,
  const Point2 &uvc, bool clamp)
{
  // A rectangle without width or height gets slope 0, and its vertices take the coordinate of a.
  // For x 0..100 and u 0..0.5, x 50 gives 0.25, and a fringe vertex at -0.5 gives -0.0025, clamped
  // to 0.
  float sx = c.x - a.x != 0 ? (uvc.x - uva.x) / (c.x - a.x) : 0.f;
  float sy = c.y - a.y != 0 ? (uvc.y - uva.y) / (c.y - a.y) : 0.f;
  // Ordered limits keep the clamp right when the image is mirrored and uvc is less than uva.
  float lox = fminf(uva.x, uvc.x), hix = fmaxf(uva.x, uvc.x), loy = fminf(uva.y, uvc.y), hiy = fmaxf(uva.y, uvc.y);
  for (int i = first; i < end; i++)
  {
    DrawListVertex &v = vertices[i];
    v.u = uva.x + (v.x - a.x) * sx;
    v.v = uva.y + (v.y - a.y) * sy;
    if (clamp)
    {
      v.u = fminf(fmaxf(v.u, lox), hix);
      v.v = fminf(fmaxf(v.v, loy), hiy);
    }
  }
}

void VectorDrawList::map_uv_axes(int first, int end, const Point2 &a, const Point2 &c, const Point2 &o, const Point2 &U,
  const Point2 &V)
{
  float kx = c.x - a.x != 0 ? 1.f / (c.x - a.x) : 0.f;
  float ky = c.y - a.y != 0 ? 1.f / (c.y - a.y) : 0.f;
  for (int i = first; i < end; i++)
  {
    DrawListVertex &v = vertices[i];
    // The position as a share of the rectangle: 0 at a and 1 at c, a little outside that for
    // fringe vertices.
    float wx = (v.x - a.x) * kx, wy = (v.y - a.y) * ky;
    v.u = o.x + wx * U.x + wy * V.x;
    v.v = o.y + wx * U.y + wy * V.y;
  }
}

// Recolours vertices that are already in the list. Each one keeps its alpha, so a fringe still
// fades, and takes its other three bytes from the gradient.
void VectorDrawList::shade_linear_gradient(int first, int end, const Point2 &p0, const Point2 &p1, uint32_t c0, uint32_t c1,
  bool premultiply)
{
  Point2 g = p1 - p0;
  float g2 = g.x * g.x + g.y * g.y;
  for (int i = first; i < end; i++)
  {
    DrawListVertex &v = vertices[i];
    // The share of the way from p0 to p1, measured along that line and held to 0..1, so beyond the
    // ends the end colours continue. If both points are equal, c0 is used.
    float s = g2 > 0 ? ((v.x - p0.x) * g.x + (v.y - p0.y) * g.y) / g2 : 0.f;
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    uint32_t out = v.color & 0xFF000000u;
    float alpha = float(v.color >> 24) / 255.f;
    for (int sh = 0; sh < 24; sh += 8)
    {
      // From 0 to 255 at s 0.5 this is 127.5, stored as 128. With premultiply and a vertex alpha
      // of 128 it becomes 64.
      float c = s * float((c1 >> sh) & 0xFF) + (1 - s) * float((c0 >> sh) & 0xFF);
      if (premultiply)
        c *= alpha;
      int b = int(c + 0.5f);
      b = b < 0 ? 0 : (b > 255 ? 255 : b);
      out |= uint32_t(b) << sh;
    }
    v.color = out;
  }
}
} // namespace StdGuiRender
