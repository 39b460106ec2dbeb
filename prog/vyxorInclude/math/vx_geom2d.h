#pragma once
// Plane geometry: simple polygon triangulation (the GUI fills polygons with it), line and
// segment intersections, point-in-convex-polygon and nearest-point search.
#include <generic/vx_tab.h>
#include <math/vx_plane.h>
#include <math/vx_point.h>

// Appends three indices per triangle (every triangle (i, j, l) has
// cross(v[j] - v[i], v[l] - v[j]) <= 0). Stops at the first pass that finds no ear.
void triangulate_polygon(const Point2 *points, int count, Tab<int> &out_indices);

bool intersect_lines_2d(const Point2 &p0, const Point2 &p1, const Point2 &q0, const Point2 &q1, Point2 &out);
bool intersect_line2(const Line2 &l1, const Line2 &l2, Point2 &out);
// Proper crossings only: touching ends and collinear segments give false.
bool intersect_segments_2d(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, Point2 *out = nullptr);
// Touching ends and overlapping collinear segments give true.
bool segments_intersect_2d(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d);
bool point_in_convex_polygon(const Point2 &p, const Point2 *points, unsigned count);
int nearest_point_index(const Point2 &p, const Point2 *points, int count);
