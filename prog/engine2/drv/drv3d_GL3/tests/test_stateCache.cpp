// The lazy state cache through the GL call recorder: what a draw sends after each kind of
// change, and that an unchanged draw sends nothing. The video runs on offscreen GL; the
// recorder replaces GL for the calls under test.
#include "stateTestUtil.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_glInfo.h>

#include <functional>
#include <string.h>

using namespace drvtest;

namespace
{
// The base that the other descriptions build on. Both words are assigned whole, so the blend
// factor and stencil reference fields start at zero and the helpers below can or their values in.
RenderStateDesc opaque_desc()
{
  RenderStateDesc d;
  d.word0 = RenderStateDesc::W0_DEPTH_WRITE | RenderStateDesc::W0_DEPTH_TEST | (CMPF_GREATEREQUAL << 2);
  d.word1 = (BLENDOP_ADD << 0) | (BLENDOP_ADD << 3) | (CULL_CCW << 6) | RenderStateDesc::W1_DEPTH_CLIP;
  return d;
}

// Source factor goes to bit 14 of word0 and destination to bit 18, four bits apart. The factors
// alone don't turn blending on; that takes the flag in word1.
RenderStateDesc blended_desc(int src, int dst)
{
  RenderStateDesc d = opaque_desc();
  d.word0 |= uint32_t(src) << 14 | uint32_t(dst) << 18;
  d.word1 |= RenderStateDesc::W1_BLEND;
  return d;
}

// A non-zero stencil word is what turns the test on. The reference sits in word0 from bit 6 up to
// the blend source field at bit 14, so it must stay within 0 to 255 or it would spill into the
// factors.
RenderStateDesc stencil_desc(int func, int ref, uint8_t read_mask, uint8_t write_mask)
{
  RenderStateDesc d = opaque_desc();
  d.word0 |= uint32_t(ref) << 6;
  // fail keep, depth-fail keep, pass replace (indices - 1)
  d.stencil = uint16_t(func | (STNCLOP_KEEP - 1) << 4 | (STNCLOP_KEEP - 1) << 8 | (STNCLOP_REPLACE - 1) << 12);
  // The two masks are separate here but end up as one GL mask: 0x0F and 0xF0 give 0xFF.
  d.stencilReadMask = read_mask;
  d.stencilWriteMask = write_mask;
  return d;
}
} // namespace

// Each case draws once to flush what its setup changed, then draws again with the trace emptied.
// The cases run on one device and nothing undoes them, so each adds to the state left by those
// before it.
TEST(StateCache, SecondDrawWithoutSetterIssuesNoCall)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(64, 32);
  struct Case
  {
    const char *what;
    // Run twice per case. For the render state cases the second run creates a new id with equal
    // contents, so the silence that follows shows that the contents are compared and not the ids.
    std::function<void()> setup;
  } cases[] = {
    {"defaults", [] {}},
    {"opaque state", [] { d3d::set_render_state(d3d::create_render_state(opaque_desc())); }},
    {"blended state",
      [] { d3d::set_render_state(d3d::create_render_state(blended_desc(BLEND_SRCALPHA, BLEND_INVSRCALPHA))); }},
    {"stencil state", [] { d3d::set_render_state(d3d::create_render_state(stencil_desc(CMPF_EQUAL, 3, 0x0F, 0xF0))); }},
    {"scissor and bias",
      [] {
        d3d::enable_scissor(true);
        d3d::set_scissor(1, 2, 30, 20);
        d3d::set_depth_bias(0.001f);
        d3d::set_slope_depth_bias(1.5f);
      }},
    {"texture target", [rt] { d3d::set_render_target(0, rt, 0, true); }},
    {"colour mask", [] { d3d::set_color_write_mask(0x0000F0F3u); }},
  };
  for (const Case &c : cases)
  {
    c.setup();
    {
      vxgl::GlRecorder rec;
      ASSERT_TRUE(draw_steps()) << c.what;
      // Empties the trace of the first draw, which may send whatever the setup changed. Only the
      // second draw is held to zero calls.
      rec.clear();
      ASSERT_TRUE(draw_steps()) << c.what;
      EXPECT_EQ(rec.count(), 0u) << c.what << ":\n" << rec.trace();
      // The same state set again is no change either.
      c.setup();
      rec.clear();
      ASSERT_TRUE(draw_steps()) << c.what;
      EXPECT_EQ(rec.count(), 0u) << c.what << " set again:\n" << rec.trace();
    }
    // The recorder took the calls; put real GL back in step with the cache.
    drv3d_gl::reset_gl_state_cache();
    // Has to run after the recorder's scope has closed, as the reset before it must reach real GL.
    // Marking the target for rebinding makes the next draw prepare the framebuffer for real.
    drv3d_gl::force_render_target_rebind();
  }
  rt->destroy();
}

// Compares whole traces and not counts, so an extra call or another order fails as well. The first
// draw goes to real GL before the recorder exists, which keeps start-up state out of the traces.
TEST(StateCache, ChangedStateSendsOnlyItsCalls)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  RenderStateId opaque = d3d::create_render_state(opaque_desc());
  RenderStateId blend_a = d3d::create_render_state(blended_desc(BLEND_SRCALPHA, BLEND_INVSRCALPHA));
  RenderStateId blend_b = d3d::create_render_state(blended_desc(BLEND_ONE, BLEND_ONE));
  d3d::set_render_state(opaque);
  ASSERT_TRUE(draw_steps());

  vxgl::GlRecorder rec;
  d3d::set_render_state(blend_a);
  ASSERT_TRUE(draw_steps());
  // 3042 is GL_BLEND, 770 is GL_SRC_ALPHA and 771 is GL_ONE_MINUS_SRC_ALPHA.
  EXPECT_EQ(rec.trace(), "glEnable(3042)\nglBlendFunc(770, 771)\n");
  rec.clear();
  d3d::set_render_state(blend_b);
  ASSERT_TRUE(draw_steps());
  // Blending is already on, so only the factors go out; 1 is GL_ONE.
  EXPECT_EQ(rec.trace(), "glBlendFunc(1, 1)\n");
  rec.clear();
  d3d::set_render_state(opaque);
  ASSERT_TRUE(draw_steps());
  // The opaque description has zero in its factor fields, yet no glBlendFunc comes with the
  // switch.
  EXPECT_EQ(rec.trace(), "glDisable(3042)\n");
  rec.clear();
  d3d::set_depth_func(CMPF_LESS);
  ASSERT_TRUE(draw_steps());
  // The setter changes one field on top of the bound description: GREATEREQUAL becomes LESS, which
  // is 513, and the rest stays unsent.
  EXPECT_EQ(rec.trace(), "glDepthFunc(513)\n");
}

// Level 1 of a 256x128 texture is 128x64, and the viewport, the target size and the framebuffer
// record must all use that size and not the size of level 0.
TEST(StateCache, RenderTargetAtLevelOneGivesHalfSizeFramebuffer)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = d3d::create_tex(nullptr, 256, 128, TEXCF_RTARGET, 2, "rt256x128");
  ASSERT_NE(rt, nullptr) << d3d::get_last_error();
  ASSERT_TRUE(draw_steps());
  // Taken after a draw to the back buffer, so whatever that draw needed is already counted. The
  // same number then serves as the index of the first new record.
  int before = drv3d_gl::fbo_record_count(0);

  ASSERT_TRUE(d3d::set_render_target(0, rt, 1, false));
  int x, y, w, h;
  float zn, zf;
  d3d::get_viewport(x, y, w, h, zn, zf);
  // Setting a target also resets the viewport to the whole level, before any draw.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 128, 64}));
  int tw = 0, th = 0;
  d3d::get_target_size(tw, th);
  EXPECT_EQ(tw, 128);
  EXPECT_EQ(th, 64);
  EXPECT_TRUE(drv3d_gl::render_into_texture());
  RenderTargetState st;
  d3d::get_render_target_state(st);
  EXPECT_FALSE(st.depthUsed());

  // Starts after set_render_target and still sees the attachment calls, because the framebuffer is
  // prepared by the draw and not by the setter.
  vxgl::GlRecorder rec;
  ASSERT_TRUE(draw_steps());
  ASSERT_EQ(drv3d_gl::fbo_record_count(0), before + 1);
  drv3d_gl::FboRecordInfo info = drv3d_gl::fbo_record_info(0, before);
  EXPECT_EQ(info.w, 128);
  EXPECT_EQ(info.h, 64);
  std::vector<std::string> attach = call_texts(rec, "glFramebufferTexture2D");
  ASSERT_EQ(attach.size(), 1u) << rec.trace();
  EXPECT_NE(attach[0].find(", 1)"), std::string::npos) << attach[0]; // level 1
  EXPECT_EQ(rec.count("glFramebufferRenderbuffer"), 0u) << "no depth";
  EXPECT_EQ(call_texts(rec, "glViewport"), std::vector<std::string>{"glViewport(0, 0, 128, 64)"});
  rt->destroy();
}

// Uses slots 0 and 2 with a gap between them. The gap must stay in the list as GL_NONE: closing it
// would move the output for slot 2 to another attachment.
TEST(StateCache, DrawBuffersFollowTheUsedSlots)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *a = make_rt(64, 64, TEXFMT_A8R8G8B8, "a"), *b = make_rt(64, 64, TEXFMT_A8R8G8B8, "b");
  ASSERT_TRUE(d3d::set_render_target(0, a, 0, false));
  ASSERT_TRUE(d3d::set_render_target(2, b, 0, false));
  vxgl::GlRecorder rec;
  std::vector<GLenum> bufs;
  // The list is passed by pointer, so the handler copies it while the call is running. Its length
  // is argument 0 and the pointer is argument 1.
  rec.answer("glDrawBuffers", [&](vxgl::GlCall &c) {
    const GLenum *p = c.ptr<const GLenum>(1);
    bufs.assign(p, p + c.i(0));
    return uint64_t(0);
  });
  ASSERT_TRUE(draw_steps());
  // The list has eight entries, one per colour slot, however few are in use.
  EXPECT_EQ(bufs, (std::vector<GLenum>{GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT0 + 2, GL_NONE, GL_NONE, GL_NONE,
                    GL_NONE, GL_NONE}));
  // Slot 2 emptied: the list and the attachment follow.
  bufs.clear();
  rec.clear();
  ASSERT_TRUE(d3d::set_render_target(2, nullptr, 0, false));
  ASSERT_TRUE(draw_steps());
  EXPECT_EQ(bufs,
    (std::vector<GLenum>{GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE}));
  // 36160 is GL_FRAMEBUFFER, 36066 is colour attachment 2 (36064 + 2) and 3553 is GL_TEXTURE_2D;
  // texture 0 detaches. Slot 0 isn't attached again, so the framebuffer object is kept and only
  // the difference is sent.
  EXPECT_EQ(call_texts(rec, "glFramebufferTexture2D"),
    std::vector<std::string>{"glFramebufferTexture2D(36160, 36066, 3553, 0, 0)"});
  a->destroy();
  b->destroy();
}

// Framebuffer records are shared by targets of equal size and format. Moving from one such texture
// to the other swaps the attachment in the existing object and creates none.
TEST(StateCache, SameSizeAndFormatShareOneFramebuffer)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *a = make_rt(32, 32), *b = make_rt(32, 32);
  // Read before any draw into these textures. The draw with the first one adds a record, and the
  // draw with the second one must not.
  int before = drv3d_gl::fbo_record_count(0);
  ASSERT_TRUE(d3d::set_render_target(0, a, 0, false));
  ASSERT_TRUE(draw_steps());
  ASSERT_TRUE(d3d::set_render_target(0, b, 0, false));
  vxgl::GlRecorder rec;
  ASSERT_TRUE(draw_steps());
  EXPECT_EQ(drv3d_gl::fbo_record_count(0), before + 1);
  EXPECT_EQ(rec.count("glGenFramebuffers"), 0u);
  EXPECT_EQ(rec.count("glFramebufferTexture2D"), 1u) << rec.trace(); // only the attachment changes
  a->destroy();
  b->destroy();
}

// The counter goes up when a draw has to prepare a framebuffer. One target change followed by two
// draws therefore adds 1, not 2.
TEST(StateCache, FramebufferPreparationsAreCountedInTheFrameStatistics)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *a = make_rt(16, 16);
  uint32_t before = driver_frame_stats.framebufferBinds;
  ASSERT_TRUE(d3d::set_render_target(0, a, 0, false));
  ASSERT_TRUE(draw_steps());
  ASSERT_TRUE(draw_steps()); // unchanged: no framebuffer work
  EXPECT_EQ(driver_frame_stats.framebufferBinds, before + 1);
  a->destroy();
}

// One bias of 0.001 must reach GL as different unit counts: 1000 on a 16-bit depth format (a
// factor of 1,000,000) and 20000 on a 24-bit one (a factor of 20,000,000).
TEST(StateCache, DepthBiasUnitsFollowTheDepthFormat)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(64, 64);
  BaseTexture *d16 = make_rt(64, 64, TEXFMT_DEPTH16, "d16");
  BaseTexture *d24 = make_rt(64, 64, TEXFMT_DEPTH24, "d24s8");
  struct Case
  {
    const char *what;
    BaseTexture *depth; // null: the shared depth buffer
    double units;
  } cases[] = {{"D16", d16, 1000.0}, {"z-buffer", nullptr, 20000.0}, {"D24S8", d24, 20000.0}};
  for (const Case &c : cases)
  {
    // Passing true selects the shared depth buffer and drops the depth texture of the previous
    // case. Without that the z-buffer case would still run on D16 and send 1000.
    ASSERT_TRUE(d3d::set_render_target(0, rt, 0, true));
    if (c.depth)
    {
      ASSERT_TRUE(d3d::set_depth(c.depth, false));
    }
    // Going through zero first makes the next bias a real change in each case. Left at 0.001 from
    // the case before, the offset would already be on and no glEnable would follow.
    d3d::set_depth_bias(0.f);
    ASSERT_TRUE(draw_steps());
    d3d::set_depth_bias(0.001f);
    vxgl::GlRecorder rec;
    ASSERT_TRUE(draw_steps());
    std::vector<vxgl::GlCall> po = rec.callsOf("glPolygonOffset");
    ASSERT_EQ(po.size(), 1u) << c.what << "\n" << rec.trace();
    EXPECT_EQ(po[0].f(0), 0.0) << c.what;
    // The tolerance is relative, since 0.001 has no exact float: 0.01 at 1000 units and 0.2 at
    // 20000.
    EXPECT_NEAR(po[0].f(1), c.units, c.units * 1e-5) << c.what;
    EXPECT_EQ(rec.count("glEnable"), 1u) << c.what; // GL_POLYGON_OFFSET_FILL
  }
  rt->destroy();
  d16->destroy();
  d24->destroy();
}

// The shared depth buffer has a size from the start but gets storage only when a target asks for
// it. This test starts the video by hand, so it also has to lock the context, unlock it and
// release the driver itself, in that order.
TEST(StateCache, ScreenDepthBufferGetsItsStorageWithItsFirstTarget)
{
  set_settings("video{resolution:t=\"1024 x 768\"; vsync:b=no}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  d3d::lock_main_context();
  // The window has a depth buffer of its own: drawing there takes no screen-sized one.
  ASSERT_TRUE(draw_steps()) << d3d::get_last_error();
  EXPECT_FALSE(drv3d_gl::zbuffer_has_storage());
  BaseTexture *rt = make_rt(256, 128);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, true));
  // The target's framebuffer is complete with the shared depth buffer attached.
  ASSERT_TRUE(draw_steps()) << d3d::get_last_error();
  EXPECT_TRUE(drv3d_gl::zbuffer_has_storage());
  const drv3d_gl::ZBufferInfo z = drv3d_gl::zbuffer_info();
  // The buffer is sized by the screen and not by the 256x128 target. These are lower bounds, so a
  // larger buffer passes too.
  EXPECT_GE(z.w, 1024);
  EXPECT_GE(z.h, 768);
  d3d::set_default_render_target();
  rt->destroy();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  d3d::unlock_main_context();
  d3d::release_driver();
}

// Width and height grow separately and never shrink in these cases. From 2048x1024, a 1024x2048
// target gives 2048x2048: the width is kept and only the height grows.
TEST(StateCache, ZBufferGrowsAndLogsOncePerGrowth)
{
  set_settings("video{resolution:t=\"1024 x 768\"; vsync:b=no}");
  // Created before the video starts, so the line counts below cover the whole run.
  LogLines log;
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  d3d::lock_main_context();
  auto growth_lines = [&] {
    int n = 0;
    for (const std::string &l : log.all())
      n += l.find("screen depth resolution has changed from") != std::string::npos;
    return n;
  };
  // The starting size may exceed the resolution asked for, so the expected sizes below are built
  // from it where it matters.
  drv3d_gl::ZBufferInfo z0 = drv3d_gl::zbuffer_info();
  EXPECT_GE(z0.w, 1024);
  EXPECT_GE(z0.h, 768);
  struct Case
  {
    // The target size, the buffer size expected after drawing into it, and the growth lines logged
    // since the start. That last number is a running total: 0, 1, 1, 2.
    int w, h, zw, zh, lines;
  } cases[] = {
    {512, 512, z0.w, z0.h, 0}, // fits: kept
    {2048, 1024, 2048, z0.h > 1024 ? z0.h : 1024, 1},
    {2048, 1024, 2048, z0.h > 1024 ? z0.h : 1024, 1}, // the same size again: no line
    {1024, 2048, 2048, 2048, 2},
  };
  for (const Case &c : cases)
  {
    BaseTexture *rt = make_rt(c.w, c.h);
    ASSERT_TRUE(d3d::set_render_target(0, rt, 0, true));
    ASSERT_TRUE(draw_steps()) << d3d::get_last_error();
    drv3d_gl::ZBufferInfo z = drv3d_gl::zbuffer_info();
    EXPECT_EQ(z.w, c.zw) << c.w << "x" << c.h;
    EXPECT_EQ(z.h, c.zh) << c.w << "x" << c.h;
    EXPECT_EQ(growth_lines(), c.lines) << c.w << "x" << c.h;
    // Unbinds the target before it is destroyed, so that each case starts from the back buffer.
    d3d::set_default_render_target();
    rt->destroy();
  }
  // The second alternative covers a buffer that started out higher than 1024, where the old size
  // in the message differs.
  EXPECT_TRUE(log.has("screen depth resolution has changed from 2048x1024 to 2048x2048") || log.has("to 2048x2048"));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  d3d::unlock_main_context();
  d3d::release_driver();
}

// Drawing into a texture and the cull flip each reverse the front face, so the two together cancel
// out. With CULL_CW that gives CCW, CW, CCW and CW over the four cases.
TEST(StateCache, CullWindingTurnsOverInTexturesAndWithTheFlip)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(16, 16);
  d3d::set_cull_mode(CULL_CW);
  struct Case
  {
    const char *what;
    // The steps build on each other: the flip made in the third case is still on in the fourth.
    // Each step reverses the winding left by the one before, so every draw has exactly one
    // glFrontFace to send.
    std::function<void()> step;
    const char *frontFace;
  } cases[] = {
    {"back buffer", [] { d3d::set_default_render_target(); }, "glFrontFace(2305)"}, // GL_CCW
    {"texture", [rt] { d3d::set_render_target(0, rt, 0, false); }, "glFrontFace(2304)"},
    {"texture, flipped", [] { d3d::toggle_cull_flip(); }, "glFrontFace(2305)"},
    {"back buffer, flipped", [] { d3d::set_default_render_target(); }, "glFrontFace(2304)"},
  };
  for (const Case &c : cases)
  {
    c.step();
    vxgl::GlRecorder rec;
    ASSERT_TRUE(draw_steps());
    EXPECT_EQ(call_texts(rec, "glFrontFace"), std::vector<std::string>{c.frontFace}) << c.what << "\n" << rec.trace();
  }
  rt->destroy();
}

// A pass without a colour target masks colour in GL only. The requested mask is left alone, which
// is why it returns with the next colour target although nobody sets it again.
TEST(StateCache, DepthOnlyPassMasksColourAndTheNextPassGetsItBack)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(32, 32), *depth = make_rt(32, 32, TEXFMT_DEPTH24, "depth");
  d3d::set_color_write_mask(0x0000000Fu);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(draw_steps());
  d3d::set_render_target(0, nullptr, 0, false);
  d3d::set_depth(depth, false);
  vxgl::GlRecorder rec;
  ASSERT_TRUE(draw_steps());
  EXPECT_EQ(call_texts(rec, "glColorMask"), std::vector<std::string>{"glColorMask(0, 0, 0, 0)"});
  // 0 is GL_NONE. Without a colour attachment both the draw and the read buffer have to be none,
  // as older GL rules call a framebuffer incomplete when they name an empty attachment.
  EXPECT_EQ(call_texts(rec, "glDrawBuffer"), std::vector<std::string>{"glDrawBuffer(0)"});
  EXPECT_EQ(call_texts(rec, "glReadBuffer"), std::vector<std::string>{"glReadBuffer(0)"});
  rec.clear();
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(draw_steps());
  // Target 0 only: a per-target mask.
  std::vector<std::string> masks = call_texts(rec, "glColorMaski");
  // The mask 0x0000000F differs between targets, so it goes out as eight indexed calls: the lowest
  // four bits open target 0 and the zeros above them close targets 1 to 7.
  ASSERT_EQ(masks.size(), 8u) << rec.trace();
  EXPECT_EQ(masks[0], "glColorMaski(0, 1, 1, 1, 1)");
  EXPECT_EQ(masks[1], "glColorMaski(1, 0, 0, 0, 0)");
  rt->destroy();
  depth->destroy();
}

// Most checks read the requested record straight after set_render_state, with no draw between: the
// description is decoded when it is set, and GL hears of it only at the draw.
TEST(StateCache, DescriptionDecoding)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  // A reference to the live record, so each check below sees the latest setter's result.
  const drv3d_gl::GlStateRecord &R = drv3d_gl::requested_state;
  // Equal descriptions are not merged.
  RenderStateId a = d3d::create_render_state(opaque_desc()), b = d3d::create_render_state(opaque_desc());
  EXPECT_NE(a, b);
  // Ids keep their top byte clear, which leaves 24 bits for the number.
  EXPECT_EQ(b & 0xFF000000u, 0u);
  // Read mask 0x0F with write mask 0xF0 is one GL mask 0xFF.
  d3d::set_render_state(d3d::create_render_state(stencil_desc(CMPF_EQUAL, 7, 0x0F, 0xF0)));
  EXPECT_EQ(R.stencilMask, 0xFFu);
  EXPECT_EQ(R.stencilRef, 7u);
  // The description holds the operation minus one; decoding adds the one back, so the record
  // matches the enum again.
  EXPECT_EQ(R.stencilPass, uint32_t(STNCLOP_REPLACE));
  {
    vxgl::GlRecorder rec;
    ASSERT_TRUE(draw_steps());
    // 514 is GL_EQUAL, followed by the reference 7 and the joined mask 255. In the operations
    // below, 7680 is GL_KEEP and 7681 is GL_REPLACE.
    EXPECT_EQ(call_texts(rec, "glStencilFunc"), std::vector<std::string>{"glStencilFunc(514, 7, 255)"});
    EXPECT_EQ(call_texts(rec, "glStencilOp"), std::vector<std::string>{"glStencilOp(7680, 7680, 7681)"});
  }
  // Stencil word 0: the test goes off, reference and operations stay.
  d3d::set_render_state(d3d::create_render_state(opaque_desc()));
  EXPECT_EQ(R.switches & drv3d_gl::SW_STENCIL, 0u);
  EXPECT_EQ(R.stencilRef, 7u);
  EXPECT_EQ(R.stencilPass, uint32_t(STNCLOP_REPLACE));
  // Blending off with separate alpha factors still replaces the alpha factors.
  RenderStateDesc sep = opaque_desc();
  sep.word1 |= RenderStateDesc::W1_SEPARATE_ALPHA;
  // The alpha factors have fields of their own at bits 22 and 26, above the colour factors at 14
  // and 18.
  sep.word0 |= uint32_t(BLEND_DESTALPHA) << 22 | uint32_t(BLEND_BLENDFACTOR) << 26;
  d3d::set_render_state(d3d::create_render_state(sep));
  EXPECT_EQ(R.blendSrcA, GL_DST_ALPHA);
  // In the alpha slot BLEND_BLENDFACTOR becomes the constant alpha, not the constant colour.
  EXPECT_EQ(R.blendDstA, GL_CONSTANT_ALPHA);
  EXPECT_EQ(R.switches & drv3d_gl::SW_BLEND, 0u);
  // Scissor and depth clip bits.
  RenderStateDesc sc = opaque_desc();
  sc.word1 = (sc.word1 | RenderStateDesc::W1_SCISSOR) & ~RenderStateDesc::W1_DEPTH_CLIP;
  d3d::set_render_state(d3d::create_render_state(sc));
  EXPECT_NE(R.switches & drv3d_gl::SW_SCISSOR, 0u);
  // Depth clamp is the inverse of the description's clip bit: with the bit cleared, GL_DEPTH_CLAMP
  // is switched on.
  EXPECT_NE(R.switches & drv3d_gl::SW_DEPTH_CLAMP, 0u);
  // An id outside the pool is refused, never read.
  EXPECT_FALSE(d3d::set_render_state(0x00FFFFF0u));
}

// Goes through the single setters, which write to the same requested record as the descriptions
// do. No draw is needed, because the record changes at once.
TEST(StateCache, Setters)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  const drv3d_gl::GlStateRecord &R = drv3d_gl::requested_state;
  // The stencil mask only gains bits.
  d3d::set_stencil_func(CMPF_ALWAYS, 0, 0x0F);
  d3d::set_stencil_write_mask(0x30);
  // 0x0F and 0x30 are joined to 0x3F; replacing the mask would leave 0x30.
  EXPECT_EQ(R.stencilMask, 0x3Fu);
  // Depth bounds are clamped: zmin to 0..1, zmax to zmin..1.
  struct Bounds
  {
    // In the first row zmin stays at 0.8 and zmax is raised to it from 0.5. In the second both
    // ends are out of range and come back as 0 and 1.
    float zmin, zmax, wantMin, wantMax;
  } bounds[] = {{0.8f, 0.5f, 0.8f, 0.8f}, {-1.f, 2.f, 0.f, 1.f}, {0.25f, 0.75f, 0.25f, 0.75f}};
  for (const Bounds &c : bounds)
  {
    d3d::set_depth_bounds(c.zmin, c.zmax);
    // Starts outside the valid range, so a getter that leaves its outputs alone can't pass.
    float lo = -1, hi = -1;
    drv3d_gl::get_depth_bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo, c.wantMin) << c.zmin << " " << c.zmax;
    EXPECT_FLOAT_EQ(hi, c.wantMax) << c.zmin << " " << c.zmax;
  }
  // The constant blend colour.
  {
    vxgl::GlRecorder rec;
    // This setter sends its call at once and doesn't wait for a draw. The channels arrive as
    // fractions of 255, so an alpha of 128 becomes about 0.502.
    d3d::set_blend_factor_color(E3DCOLOR(255, 0, 0, 128));
    std::vector<vxgl::GlCall> c = rec.callsOf("glBlendColor");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FLOAT_EQ(float(c[0].f(0)), 1.f);
    EXPECT_FLOAT_EQ(float(c[0].f(1)), 0.f);
    EXPECT_FLOAT_EQ(float(c[0].f(2)), 0.f);
    EXPECT_FLOAT_EQ(float(c[0].f(3)), 128.f / 255.f);
  }
  // Separate alpha off copies the colour factors.
  d3d::set_separate_alpha_blend(true);
  d3d::set_blend_factors(BLEND_ONE, BLEND_ONE);
  d3d::set_alpha_blend_factors(BLEND_ZERO, BLEND_SRCALPHA);
  EXPECT_EQ(R.blendSrcA, GL_ZERO);
  d3d::set_separate_alpha_blend(false);
  EXPECT_EQ(R.blendSrcA, GL_ONE);
  EXPECT_EQ(R.blendDstA, GL_ONE);
  d3d::set_blend(false);
  EXPECT_EQ(R.switches & (drv3d_gl::SW_BLEND | drv3d_gl::SW_SEPARATE_ALPHA), 0u);
  EXPECT_FALSE(d3d::is_device_lost());
  EXPECT_FALSE(d3d::set_scene_draw_flag(true));
  EXPECT_TRUE(d3d::set_scene_draw_flag(false));
}

// Runs on real GL on purpose: where the extension is absent, using its state would raise a GL
// error, and a recorder could not show that.
TEST(StateCache, DepthBoundsAreSentOnlyWhereSupported)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  EXPECT_EQ(d3d::is_depth_bounds_supported(), gl_has_extension("GL_EXT_depth_bounds_test"));
  RenderStateDesc d = opaque_desc();
  d.word1 |= RenderStateDesc::W1_DEPTH_BOUNDS;
  // glGetError hands out one recorded error per call, so the loop empties them all. An older error
  // would otherwise be blamed on the calls below.
  while (glGetError() != GL_NO_ERROR)
  {}
  // On real GL: no error left behind by the state change, whatever the context offers.
  d3d::set_render_state(d3d::create_render_state(d));
  d3d::set_depth_bounds_test(true);
  d3d::set_depth_bounds(0.1f, 0.9f);
  ASSERT_TRUE(draw_steps());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The GL calls here go past the cache, so its record no longer matches GL. The reset must
// therefore send its defaults without comparing them with what it believes is set; a skipped one
// would show up below.
TEST(StateCache, ResetAppliesEveryDefaultItRecords)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  // Put GL somewhere else first.
  glDisable(GL_DEPTH_CLAMP);
  glEnable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_STENCIL_TEST);
  drv3d_gl::reset_gl_state_cache();
  // Read with no draw after the reset, so the reset itself must have sent everything.
  const drv3d_gl::GlStateRecord &A = drv3d_gl::applied_state(0);
  auto on = [](GLenum cap) { return glIsEnabled(cap) == GL_TRUE; };
  auto get = [](GLenum p) {
    GLint v = 0;
    glGetIntegerv(p, &v);
    return v;
  };
  EXPECT_EQ(on(GL_DEPTH_CLAMP), (A.switches & drv3d_gl::SW_DEPTH_CLAMP) != 0);
  EXPECT_EQ(on(GL_DEPTH_TEST), (A.switches & drv3d_gl::SW_DEPTH_TEST) != 0);
  EXPECT_EQ(on(GL_STENCIL_TEST), (A.switches & drv3d_gl::SW_STENCIL) != 0);
  EXPECT_EQ(on(GL_BLEND), (A.switches & drv3d_gl::SW_BLEND) != 0);
  EXPECT_EQ(on(GL_SCISSOR_TEST), (A.switches & drv3d_gl::SW_SCISSOR) != 0);
  // Mode 1 means no culling; the other modes enable it and pick the side through the front face.
  EXPECT_EQ(on(GL_CULL_FACE), A.cullMode != 1);
  EXPECT_EQ(get(GL_FRONT_FACE), GL_CW); // cull mode 3 unflipped
  EXPECT_EQ(get(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_EQ(GLenum(get(GL_DEPTH_FUNC)), drv3d_gl::gl_compare_func(A.depthFunc));
  EXPECT_EQ(GLenum(get(GL_STENCIL_FUNC)), drv3d_gl::gl_compare_func(int(A.stencilFunc)));
  // The record holds one 8-bit mask that serves both reading and writing, while GL may report
  // wider masks, hence the cut to 8 bits.
  EXPECT_EQ(uint32_t(get(GL_STENCIL_VALUE_MASK)) & 0xFF, A.stencilMask);
  EXPECT_EQ(uint32_t(get(GL_STENCIL_WRITEMASK)) & 0xFF, A.stencilMask);
  // Either bias is enough to need the polygon offset.
  EXPECT_EQ(on(GL_POLYGON_OFFSET_FILL), A.depthBias != 0.f || A.slopeBias != 0.f);
  EXPECT_EQ(get(GL_BLEND_SRC_RGB), A.blendSrc);
  EXPECT_EQ(get(GL_BLEND_DST_RGB), A.blendDst);
  EXPECT_EQ(get(GL_BLEND_EQUATION_RGB), A.blendOp);
  GLboolean dm = GL_FALSE, cm[4] = {};
  glGetBooleanv(GL_DEPTH_WRITEMASK, &dm);
  glGetBooleanv(GL_COLOR_WRITEMASK, cm);
  EXPECT_EQ(dm == GL_TRUE, (A.switches & drv3d_gl::SW_DEPTH_WRITE) != 0);
  EXPECT_TRUE(cm[0] && cm[1] && cm[2] && cm[3]);
  EXPECT_EQ(A.colorWriteMask, 0xFFFFFFFFu);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// glClear ignores the viewport but obeys the scissor, so a clear limits itself by setting the
// scissor to the viewport. It leaves that in GL and in the applied record, and the next draw puts
// the requested state back.
TEST(StateCache, ClearsCoverTheViewportAndLeaveTheScissorToTheNextDraw)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(64, 64), *d24x8 = nullptr;
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(draw_steps());
  d3d::set_viewport(8, 4, 16, 16, 0.f, 1.f);
  {
    vxgl::GlRecorder rec;
    ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
    EXPECT_EQ(call_texts(rec, "glEnable"), std::vector<std::string>{"glEnable(3089)"});           // GL_SCISSOR_TEST
    EXPECT_EQ(call_texts(rec, "glScissor"), std::vector<std::string>{"glScissor(8, 4, 16, 16)"}); // no flip in textures
    // 16384 is the colour buffer bit alone.
    EXPECT_EQ(call_texts(rec, "glClear"), std::vector<std::string>{"glClear(16384)"});
    rec.clear();
    // The requested scissor test is off: the next draw switches it off again.
    ASSERT_TRUE(draw_steps());
    EXPECT_EQ(call_texts(rec, "glDisable"), std::vector<std::string>{"glDisable(3089)"}) << rec.trace();
    rec.clear();
    // Buffer bits 3 to 5 only: nothing at all.
    EXPECT_TRUE(d3d::clear_view(0x38, E3DCOLOR(), 1.f, 0));
    // The call still reports success, but it neither touches the scissor nor prepares a
    // framebuffer.
    EXPECT_EQ(rec.count(), 0u) << rec.trace();
  }
  drv3d_gl::reset_gl_state_cache();
  drv3d_gl::force_render_target_rebind();
  // A stencil clear on a depth format without stencil adds no stencil bit.
  d24x8 = make_rt(64, 64, TEXFMT_DEPTH16, "d16");
  ASSERT_NE(d24x8, nullptr);
  d3d::set_depth(d24x8, false);
  d3d::set_viewport(0, 0, 64, 64, 0.f, 1.f);
  {
    vxgl::GlRecorder rec;
    // The clear applies the new depth target itself, as no draw comes between. The stencil value 3
    // is dropped along with the stencil bit.
    ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, E3DCOLOR(), 0.5f, 3));
    EXPECT_EQ(call_texts(rec, "glClear"), std::vector<std::string>{"glClear(256)"}) << rec.trace(); // depth only
    EXPECT_EQ(rec.count("glClearStencil"), 0u);
  }
  rt->destroy();
  d24x8->destroy();
}

// A refusal has to come before anything is written. A successful change would reset the viewport
// and, with the false given here, drop the depth buffer, so both are checked along with the slots.
TEST(StateCache, RefusedTargetChangesNothing)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(32, 32), *plain = d3d::create_tex(nullptr, 32, 32, TEXFMT_A8R8G8B8, 1, "plain-tex");
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, true));
  // Set after the target, because setting a target resets the viewport. The odd rectangle can't be
  // mistaken for a full-size one.
  d3d::set_viewport(1, 2, 3, 4, 0.f, 1.f);
  RenderTargetState before;
  d3d::get_render_target_state(before);
  EXPECT_FALSE(d3d::set_render_target(0, plain, 0, false));
  EXPECT_NE(strstr(d3d::get_last_error(), "can't set_render_target with non rtarget texture, <plain-tex>"), nullptr)
    << d3d::get_last_error();
  RenderTargetState after;
  d3d::get_render_target_state(after);
  EXPECT_EQ(after.flags, before.flags);
  EXPECT_EQ(after.slots[0].tex, rt);
  EXPECT_TRUE(after.depthUsed()); // the depth choice stays too
  int x, y, w, h;
  float zn, zf;
  d3d::get_viewport(x, y, w, h, zn, zf);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 3, 4}));
  // The layered form refuses a 2D texture the same way.
  EXPECT_FALSE(d3d::set_render_target(1, rt, 0, 0, false));
  d3d::get_render_target_state(after);
  EXPECT_EQ(after.flags, before.flags);
  // A depth-format texture as colour target 0 becomes the depth target.
  BaseTexture *depth = make_rt(16, 8, TEXFMT_DEPTH24, "depth");
  ASSERT_TRUE(d3d::set_render_target(0, depth, 0, false));
  d3d::get_render_target_state(after);
  EXPECT_EQ(after.slots[RenderTargetState::DEPTH_SLOT].tex, depth);
  // The colour target stays bound although slot 0 was named in the call.
  EXPECT_EQ(after.slots[0].tex, rt);
  rt->destroy();
  plain->destroy();
  depth->destroy();
}

// The recorder answers the completeness check with a failure, so the error path runs without a
// driver that really refuses the format.
TEST(StateCache, IncompleteFramebufferIsAReportedFailure)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(48, 48);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  {
    vxgl::GlRecorder rec;
    rec.answer("glCheckFramebufferStatus", [](vxgl::GlCall &) { return uint64_t(GL_FRAMEBUFFER_UNSUPPORTED); });
    EXPECT_FALSE(draw_steps());
    EXPECT_NE(strstr(d3d::get_last_error(), "Unsupported by FBO implementation."), nullptr) << d3d::get_last_error();
    // The failed framebuffer isn't taken as bound: a clear after the failed draw fails too.
    EXPECT_FALSE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(), 1.f, 0));
  }
  // The next change tries again (real GL: complete).
  drv3d_gl::reset_gl_state_cache();
  drv3d_gl::force_render_target_rebind();
  EXPECT_TRUE(draw_steps()) << d3d::get_last_error();
  rt->destroy();
}

// Destroying a bound texture must also empty its slot. Deleting a GL texture detaches it only from
// the framebuffer bound at that moment, so the driver has to follow up in its own state.
TEST(StateCache, DestroyedTargetIsDetached)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *a = make_rt(32, 32, TEXFMT_A8R8G8B8, "a"), *b = make_rt(32, 32, TEXFMT_A8R8G8B8, "b");
  ASSERT_TRUE(d3d::set_render_target(0, a, 0, false));
  ASSERT_TRUE(d3d::set_render_target(2, b, 0, false));
  ASSERT_TRUE(draw_steps());
  b->destroy();
  RenderTargetState st;
  d3d::get_render_target_state(st);
  EXPECT_FALSE(st.colorUsed(2));
  // The next draw binds a framebuffer with slot 0 only, complete on real GL.
  EXPECT_TRUE(draw_steps()) << d3d::get_last_error();
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // Both start with values that fail the checks below, so a query that writes nothing is noticed.
  // For slot 2 that can't be 0, which is GL_NONE.
  GLint att0 = 0, att2 = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &att0);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &att2);
  EXPECT_EQ(att0, GL_TEXTURE);
  EXPECT_EQ(att2, GL_NONE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  a->destroy();
}

// Emptying colour and depth is accepted by the setters; it is the draw that finds nothing to draw
// into and reports it, in the log and as the last error.
TEST(StateCache, NothingToDrawIntoIsReported)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  ASSERT_TRUE(draw_steps());
  ASSERT_TRUE(d3d::set_render_target(0, nullptr, 0, false));
  ASSERT_TRUE(d3d::set_depth(nullptr, false));
  LogLines log;
  draw_steps();
  EXPECT_TRUE(log.has("no render target set!"));
  EXPECT_NE(strstr(d3d::get_last_error(), "no render target set!"), nullptr);
}

// Mips are made once, when the drawn texture stops being the target, and not after each draw or
// clear into it.
TEST(StateCache, MipsOfADrawnTargetAreMadeWhenTheTargetsChange)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *mipped = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET | TEXCF_GENERATEMIPS, 0, "mipped");
  ASSERT_NE(mipped, nullptr) << d3d::get_last_error();
  BaseTexture *other = make_rt(64, 64);
  ASSERT_TRUE(d3d::set_render_target(0, mipped, 0, false));
  ASSERT_TRUE(draw_steps());
  {
    vxgl::GlRecorder rec;
    ASSERT_TRUE(draw_steps());
    ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(), 1.f, 0));
    EXPECT_EQ(rec.count("glGenerateMipmap"), 0u) << "still the target";
    ASSERT_TRUE(d3d::set_render_target(0, other, 0, false));
    ASSERT_TRUE(draw_steps());
    // Counted after both the target change and a draw, so the test doesn't fix which of the two
    // makes the mips.
    EXPECT_EQ(rec.count("glGenerateMipmap"), 1u) << rec.trace();
    rec.clear();
    ASSERT_TRUE(d3d::set_render_target(0, mipped, 0, false));
    ASSERT_TRUE(draw_steps());
    EXPECT_EQ(rec.count("glGenerateMipmap"), 0u) << "the other target makes no mips";
  }
  drv3d_gl::reset_gl_state_cache();
  drv3d_gl::force_render_target_rebind();
  mipped->destroy();
  other->destroy();
}

// Scissor rectangles are given in 640x480 units from the top, while GL draws into 1280x960 pixels
// counted from the bottom. The scale of 2 and the flip are applied when the call is sent.
TEST(StateCache, ScissorOnAScaledBackBuffer)
{
  VideoScope video("video{resolution:t=\"640 x 480\"; virtualScreen:ip2=1280,960; vsync:b=no}", false);
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  ASSERT_TRUE(draw_steps());
  d3d::enable_scissor(true);
  d3d::set_scissor(10, 20, 100, 50);
  {
    vxgl::GlRecorder rec;
    ASSERT_TRUE(draw_steps());
    EXPECT_EQ(call_texts(rec, "glEnable"), std::vector<std::string>{"glEnable(3089)"});
    // x is 10 * 2 = 20 and the size is 100 * 2 by 50 * 2. For y, the lower edge is (20 + 50) * 2 =
    // 140 from the top, so 960 - 140 = 820 from the bottom.
    EXPECT_EQ(call_texts(rec, "glScissor"), std::vector<std::string>{"glScissor(20, 820, 200, 100)"});
    rec.clear();
    // The same rectangle again sends nothing.
    d3d::set_scissor(10, 20, 100, 50);
    ASSERT_TRUE(draw_steps());
    EXPECT_EQ(rec.count(), 0u) << rec.trace();
  }
  // Switching it off resets the rectangle to the whole target, also when it was off already.
  for (int i = 0; i < 2; i++)
  {
    d3d::set_scissor(1, 2, 3, 4);
    d3d::enable_scissor(false);
    const drv3d_gl::ViewportState &v = drv3d_gl::vp_state;
    // The stored rectangle stays in unscaled units, so the whole target is 640x480 here and not
    // 1280x960.
    EXPECT_EQ((std::vector<int>{v.sx, v.sy, v.sw, v.sh}), (std::vector<int>{0, 0, 640, 480})) << i;
  }
}
