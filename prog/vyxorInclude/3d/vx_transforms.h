#pragma once
// The driver's transforms: world, view and projection set by callers, and the derived
// world x view, global (world x view x projection, with its extent vector) and local view (the
// inverse of world x view), computed when first read after a change. Matrices are row-major
// for row vectors (p x M, translation in row 3). Nothing here talks to GL.
//
// Passing identity_matrix_4x4 or identity_tmatrix (math/vx_matrix.h) as the world matrix is the
// cheap way to set no world transform: a second identical call costs nothing.
#include <math/vx_matrix.h>

enum
{
  TM_WORLD = 0,
  TM_VIEW = 1,
  TM_PROJ = 2,
  TM_WORLDVIEW = 3, // read only
  TM_LOCALVIEW = 4, // read only
};

struct PerspParams
{
  float wk = 0, hk = 0, zn = 0, zf = 0, ox = 0, oy = 0;
};

namespace d3d
{
// Kinds TM_WORLD, TM_VIEW and TM_PROJ; others are ignored. True.
bool set_transform(int kind, const TMatrix4 &m);
bool set_transform(int kind, const TMatrix &m);
// Without the thread check and the identity test: setting the world always clears the mark.
bool set_transform_fast(int kind, const TMatrix4 &m);
// Kinds 0 to 4. True.
bool get_transform(int kind, TMatrix4 &out);
bool get_transform(int kind, TMatrix &out);
// The stored matrix of a kind, valid until the next change.
const TMatrix4 &get_transform_ref(int kind);
void get_world_view_transform(TMatrix &out);
void get_global_transform(TMatrix4 &out, float *extent4 = nullptr);
// Stores the global matrix directly; world x view keeps its old value.
void set_global_transform(const TMatrix4 &m);
// Projection (wk, hk, zn / (zn - zf), zn * zf / (zf - zn)): zn maps to depth 1, zf to 0.
bool set_persp(const PerspParams &p);
// The parameters of the last set_persp, or recovered from a projection of that shape; false
// (out untouched) otherwise.
bool get_persp(PerspParams &out);
} // namespace d3d
