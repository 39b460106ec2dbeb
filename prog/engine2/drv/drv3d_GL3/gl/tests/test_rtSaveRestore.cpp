// Render-target and view save and restore on offscreen GL: the back buffer comes back as the
// target with its viewport after drawing into a texture; a plain projection comes back as that
// matrix, one made from perspective parameters through them.
#include "texTestUtil.h"

#include <3d/vx_rtSaveRestore.h>

using textest::TexPtr;

namespace
{
// Runs at static initialisation, before the tests start. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
testing::Environment *const env = testing::AddGlobalTestEnvironment(new textest::GlEnv);

// Gives sixteen different elements, so a swapped or transposed one shows up: matrix(100) runs from
// 100 at [0][0] to 115 at [3][3].
TMatrix4 matrix(float base)
{
  TMatrix4 m = TMatrix4::identity();
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      m.m[r][c] = base + float(r * 4 + c);
  return m;
}

// Compares bytes with no tolerance, so a matrix has to come back bit for bit.
bool same(const TMatrix4 &a, const TMatrix4 &b) { return memcmp(&a, &b, sizeof(a)) == 0; }
} // namespace

TEST(RtSaveRestore, TheBackBufferComesBackWithItsViewport)
{
  ASSERT_TRUE(d3d::set_default_render_target());
  RenderTargetState saved;
  save_render_target(saved);
  TexPtr rt(d3d::create_tex(nullptr, 16, 8, TEXCF_RTARGET, 1, "rt"));
  ASSERT_TRUE(rt) << d3d::get_last_error();
  // Binding the texture also moves the viewport to 16x8, which gives the restore below something
  // to undo.
  ASSERT_TRUE(d3d::set_render_target(0, rt.get(), 0, false));
  int x, y, w, h;
  float zn, zf;
  ASSERT_TRUE(d3d::get_viewport(x, y, w, h, zn, zf));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  ASSERT_TRUE(restore_render_target(saved));
  RenderTargetState now;
  d3d::get_render_target_state(now);
  // A null texture together with a used colour slot is how the state describes the back buffer.
  EXPECT_EQ(now.slots[0].tex, nullptr);
  EXPECT_TRUE(now.colorUsed(0));
  ASSERT_TRUE(d3d::get_viewport(x, y, w, h, zn, zf));
  int sw = 0, sh = 0;
  d3d::get_screen_size(sw, sh);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, sw);
  EXPECT_EQ(h, sh);
}

TEST(RtSaveRestore, ProjectionsComeBackTheWayTheyWereSet)
{
  struct Row
  {
    const char *what;
    bool persp;
  } rows[] = {{"plain matrix", false}, {"perspective parameters", true}};
  for (const Row &r : rows)
  {
    TMatrix4 view = matrix(1.f), proj = matrix(100.f);
    PerspParams p;
    p.wk = 1.5f, p.hk = 2.f, p.zn = 0.1f, p.zf = 1000.f;
    d3d::set_transform(TM_VIEW, view);
    if (r.persp)
      d3d::set_persp(p);
    else
      d3d::set_transform(TM_PROJ, proj);
    // Read back instead of computed: in the perspective row the driver builds this matrix from the
    // parameters, so its own answer is the reference.
    TMatrix4 projSet;
    d3d::get_transform(TM_PROJ, projSet);
    SavedViewProjection saved;
    save_view_projection(saved);
    EXPECT_EQ(saved.perspValid, r.persp) << r.what;
    // Something else in between.
    d3d::set_transform(TM_VIEW, matrix(7.f));
    // Both transforms are overwritten, so a restore that did nothing would fail the comparisons.
    d3d::set_transform(TM_PROJ, matrix(9.f));
    restore_view_projection(saved);
    TMatrix4 v, pr;
    d3d::get_transform(TM_VIEW, v);
    d3d::get_transform(TM_PROJ, pr);
    EXPECT_TRUE(same(v, view)) << r.what;
    EXPECT_TRUE(same(pr, projSet)) << r.what;
    PerspParams back;
    EXPECT_EQ(d3d::get_persp(back), r.persp) << r.what;
    if (r.persp)
    {
      EXPECT_EQ(back.wk, p.wk);
      EXPECT_EQ(back.zf, p.zf);
    }
  }
}
