// Transforms and perspective: no GL involved.
#include "internal/stateLayer.h"

#include <3d/vx_transforms.h>

#include <gtest/gtest.h>

#include <math.h>

namespace
{
TMatrix4 rows(std::initializer_list<std::initializer_list<float>> r)
{
  TMatrix4 m;
  int i = 0;
  for (auto &row : r)
  {
    int j = 0;
    for (float v : row)
      m.m[i][j++] = v;
    i++;
  }
  return m;
}

void expect_rows(const TMatrix4 &m, const TMatrix4 &want, const char *what)
{
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_NEAR(m.m[i][j], want.m[i][j], 1e-5f) << what << " [" << i << "][" << j << "]";
}

struct Fresh
{
  Fresh() { drv3d_gl::reset_transforms(); }
};
} // namespace

TEST(Transforms, PerspectiveRowsAndRecovery)
{
  Fresh fresh;
  PerspParams p;
  p.wk = 1, p.hk = 1, p.zn = 1, p.zf = 101;
  ASSERT_TRUE(d3d::set_persp(p));
  TMatrix4 proj;
  ASSERT_TRUE(d3d::get_transform(TM_PROJ, proj));
  expect_rows(proj, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.01f, 1}, {0, 0, 1.01f, 0}}), "set_persp");
  PerspParams back;
  ASSERT_TRUE(d3d::get_persp(back));
  EXPECT_EQ(back.zn, 1.f);
  EXPECT_EQ(back.zf, 101.f);

  // The same matrix by hand: the parameters are recovered from its shape.
  d3d::set_transform(TM_PROJ, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.01f, 1}, {0, 0, 1.01f, 0}}));
  PerspParams rec;
  ASSERT_TRUE(d3d::get_persp(rec));
  EXPECT_NEAR(rec.zn, 1.f, 1e-4f);
  EXPECT_NEAR(rec.zf, 101.f, 1e-2f);
  EXPECT_EQ(rec.ox, 0.f);
  EXPECT_EQ(rec.oy, 0.f);

  // An offset projection written by hand has another shape: false, output untouched.
  d3d::set_transform(TM_PROJ, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0, -0.01f, 1}, {0, 0, 1.01f, 0}}));
  PerspParams untouched;
  untouched.wk = 42;
  EXPECT_FALSE(d3d::get_persp(untouched));
  EXPECT_EQ(untouched.wk, 42.f);

  // Offsets given to set_persp go into row 2.
  p.ox = 0.5f, p.oy = -0.25f;
  d3d::set_persp(p);
  d3d::get_transform(TM_PROJ, proj);
  EXPECT_EQ(proj.m[2][0], 0.5f);
  EXPECT_EQ(proj.m[2][1], -0.25f);
}

TEST(Transforms, DerivedMatrices)
{
  Fresh fresh;
  TMatrix4 world = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
  d3d::set_transform(TM_WORLD, world);
  d3d::set_transform(TM_VIEW, identity_matrix_4x4);
  TMatrix4 lv;
  ASSERT_TRUE(d3d::get_transform(TM_LOCALVIEW, lv));
  expect_rows(lv, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 0}}), "local view of a translation");

  // A scaled, rotated world with a view: local view x world x view is the identity (3x3 and
  // translation).
  TMatrix4 w2 = rows({{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 0.5f, 0}, {4, -1, 2, 1}});
  TMatrix4 v2 = rows({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 10, 1}});
  d3d::set_transform(TM_WORLD, w2);
  d3d::set_transform(TM_VIEW, v2);
  TMatrix4 wv, inv;
  d3d::get_transform(TM_WORLDVIEW, wv);
  expect_rows(wv, w2 * v2, "world x view");
  d3d::get_transform(TM_LOCALVIEW, inv);
  TMatrix4 back = wv * inv;
  for (int i = 0; i < 4; i++)
    back.m[i][3] = i == 3 ? 1.f : 0.f;
  expect_rows(back, TMatrix4::identity(), "world x view x local view");

  // Global matrix and extents.
  PerspParams p;
  p.wk = 2, p.hk = 3, p.zn = 1, p.zf = 11;
  d3d::set_persp(p);
  TMatrix4 g;
  float ext[4];
  d3d::get_global_transform(g, ext);
  TMatrix4 proj;
  d3d::get_transform(TM_PROJ, proj);
  expect_rows(g, w2 * v2 * proj, "global");
  for (int j = 0; j < 4; j++)
    EXPECT_NEAR(ext[j], fabsf(g.m[0][j]) + fabsf(g.m[1][j]) + fabsf(g.m[2][j]), 1e-5f);

  // set_global_transform: world x view keeps its old value.
  d3d::set_global_transform(identity_matrix_4x4);
  d3d::get_transform(TM_WORLDVIEW, wv);
  expect_rows(wv, w2 * v2, "world x view after set_global_transform");
  d3d::get_global_transform(g, ext);
  expect_rows(g, TMatrix4::identity(), "stored global");
  PerspParams none;
  EXPECT_TRUE(d3d::get_persp(none)); // recovered from the projection, which still has the shape
}

TEST(Transforms, IdentityWorldIsFreeTheSecondTime)
{
  Fresh fresh;
  d3d::set_transform(TM_WORLD, rows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}));
  d3d::set_transform(TM_WORLD, identity_matrix_4x4);
  TMatrix4 wv;
  d3d::get_transform(TM_WORLDVIEW, wv); // combined now up to date
  // The constant again changes nothing, so the combined matrices stay valid: the reference
  // taken before still holds the same values.
  const TMatrix4 &ref = d3d::get_transform_ref(TM_WORLDVIEW);
  d3d::set_transform(TM_WORLD, identity_matrix_4x4);
  d3d::set_transform(TM_WORLD, identity_tmatrix);
  expect_rows(ref, TMatrix4::identity(), "identity world");
  // A TMatrix widens to rows (r, 0) and (t, 1).
  TMatrix t = TMatrix::identity();
  t.m[3][0] = 5, t.m[3][1] = 6, t.m[3][2] = 7;
  d3d::set_transform(TM_VIEW, t);
  TMatrix4 v;
  d3d::get_transform(TM_VIEW, v);
  expect_rows(v, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}), "widened");
  TMatrix back;
  d3d::get_transform(TM_VIEW, back);
  EXPECT_EQ(back.m[3][2], 7.f);
  // Other kinds are ignored by the setters.
  EXPECT_TRUE(d3d::set_transform(TM_LOCALVIEW, identity_matrix_4x4));
}
