// The draw context and its render cache on offscreen GL: clip snapping, the layered batcher's
// commands, buffer overflow and its throttled warning, the fatal pass errors, shader indices
// and counts beyond the command's packed fields, replay of user commands.
#include "guiTestUtil.h"

#include <vxLogCapture.h>
#include <workCycle/vx_workCycle.h>

#include <string>
#include <vector>

using namespace StdGuiRender;
using guitest::Gui;

namespace
{
// A standard shader with its own material that records when the replay applies it.
class RecordingShader : public StdGuiShader
{
public:
  // The log is borrowed: it must outlive the shader, because each setStates call during a replay
  // appends to it.
  RecordingShader(int id, std::vector<int> *log) : id(id), log(log) { init("gui_default", true); }
  void setStates(const float vp[4], const GuiRenderState &rs, const GuiExtState &es, bool vc, bool sc, bool ec,
    GuiMaterial *m, GuiElement *e, int w, int h) override
  {
    // Logged before forwarding, and the base call still sets the real states, so the quads draw as
    // they would with a plain StdGuiShader.
    log->push_back(id);
    StdGuiShader::setStates(vp, rs, es, vc, sc, ec, m, e, w, h);
  }
  int id;
  std::vector<int> *log;
};
} // namespace

TEST_F(Gui, ViewportsSnapToWholePixelsAndAreRecordedOnce)
{
  // Usage counts belong to a frame: vertexUsed goes back to 0 here and keeps its value through
  // end_render, so the checks after the pass can still read it.
  reset_render_state();
  start_render();
  set_viewport(10.3f, 5.7f, 100.9f, 50.2f);
  const ViewportRecord *c = get_viewport();
  // Edges lose their fraction instead of rounding to nearest: 100.9 gives 100 and 5.7 gives 5. The
  // recorded entry below holds a size rather than the far edges, so its width is 100 - 10 = 90 and
  // its height 50 - 5 = 45.
  EXPECT_EQ((std::vector<float>{c->left, c->top, c->right, c->bottom}), (std::vector<float>{10, 5, 100, 50}));
  EXPECT_EQ(c->empty, 0);
  GuiViewportEntry last = cache().viewports.back();
  EXPECT_EQ((std::vector<float>{last.left, last.top, last.width, last.height}), (std::vector<float>{10, 5, 90, 45}));
  int64_t recorded = cache().viewports.size();
  set_viewport(10.3f, 5.7f, 100.9f, 50.2f); // the same rectangle again
  // The repeated rectangle still takes a place on the viewport stack, which is why it needs its
  // own restore_viewport, but it adds no entry to the cache.
  EXPECT_EQ(cache().viewports.size(), recorded);
  restore_viewport();
  // A rectangle beside the clip empties it: nothing is drawn until it is restored.
  set_viewport(200, 100, 300, 200);
  // A new viewport is cut by the one below it: x from 200 to 300 shares nothing with 10 to 100, so
  // the record is marked empty.
  EXPECT_EQ(get_viewport()->empty, 1);
  set_color(E3DCOLOR(255, 0, 0));
  fill_rect(0, 0, 320, 240);
  flush();
  EXPECT_EQ(cache().slots[0].vertexUsed, 0);
  // The first pop removes the empty clip, the second the 10..100 one, leaving the full 320 wide
  // viewport at the bottom of the stack.
  restore_viewport();
  restore_viewport();
  EXPECT_EQ(get_viewport()->right, 320.f);
  fill_rect(0, 0, 10, 10);
  restore_viewport(); // only the bottom entry: nothing happens
  // The depth has to be back at 1 before end_render, which treats any viewport left above the
  // bottom one as a fatal mismatch.
  EXPECT_EQ(ctx->get_viewport_depth(), 1);
  end_render();
  // These four vertices are the 10x10 quad alone; the 320x240 fill made under the empty clip added
  // none.
  EXPECT_EQ(cache().slots[0].vertexUsed, 4);
  // Popping back to a viewport that was sent before sends it again.
  EXPECT_EQ(cache().viewports.back().width, 320.f);
}

// The image covers x 40..60, y 0..20. A last glyph at x 200 is clear of it and can join the first
// text layer, giving 3 text quads and 1 image quad. At x 45 it covers 45..55 by 5..15, inside the
// image, so merging it backwards would put it under the image; it needs a third layer to keep the
// drawing order.
TEST_F(Gui, LayersMergeUnlessAQuadOverlapsWhatCameBetween)
{
  TextureId text = make_tex("font_a"), image = make_tex("image_b");
  struct Case
  {
    const char *what;
    float lastTextX;
    std::vector<int> layers; // the texture each quads command draws with
    std::vector<int> quads;
  } cases[] = {
    {"no overlap: one text layer, one image layer", 200, {text, image}, {3, 1}},
    {"the last text over the image: text, image, text", 45, {text, image, text}, {2, 1, 1}},
  };
  // A glyph quad as the text drawing writes it: the font texture bound, the glyph flags.
  auto glyph = [&](float x, float y) {
    set_texture_font_mode(text, -1, true);
    // The four returned vertices are filled in the order left top, right top, right bottom, left
    // bottom: i of 1 and 2 adds the width, i of 2 and 3 adds the height.
    GuiVertex *q = ctx->alloc_quads(1);
    for (int i = 0; i < 4; i++)
      ctx->make_vertex(q[i], x + (i == 1 || i == 2) * 10, y + (i >= 2) * 10, 0, 0, 0xFFFFFFFF, GUI_VFLAGS_GLYPH);
  };
  for (const Case &c : cases)
  {
    reset_render_state();
    start_render();
    glyph(0, 0);
    glyph(20, 0);
    set_texture(image);
    draw_textured_rect(Point2(0, 0), Point2(1, 1), 40, 0, 60, 20);
    glyph(c.lastTextX, 5);
    end_render();
    std::vector<int> layers, quads;
    for (const GuiRenderCache::Command &cmd : batch_commands())
    {
      const GuiRenderState &rs = cache().renderStates[cmd.renderState];
      // Glyph quads carry their texture in fontTexture and image quads in texture, so the font
      // texture is looked at first and -1 means there is none.
      layers.push_back(rs.fontTexture != -1 ? rs.fontTexture : rs.texture);
      // A command counts triangles, two to a quad.
      quads.push_back(cmd.count / 2);
    }
    EXPECT_EQ(layers, c.layers) << c.what;
    EXPECT_EQ(quads, c.quads) << c.what;
  }
}

// The vertex buffer holds 32768 vertices, which is 8192 quads, so the loop of 8193 asks for
// exactly one too many. Quads are staged 16 at a time and 8192 is 512 full stages, so the last
// flush carries a single quad: that is the +v:4 in the warning, and 49152 is 8192 * 6 indices.
TEST_F(Gui, FullBufferDropsTheQuadsThatDoNotFitAndWarnsOncePer60Frames)
{
  VxLogCapture log;
  const char *warning = "StdGuiRender: vertex buffer fullfilled";
  int base = frame_counter;
  std::vector<int> warnings;
  for (int f = 0; f <= 60; f++)
  {
    // The warning is throttled by frame_counter, so the test moves the counter by hand. Frames 0
    // and 60 warn and the 59 between them stay silent although each one overflows.
    frame_counter = base + f;
    // The capture collects over the whole loop, so the count before the frame is subtracted to get
    // that frame's own warnings.
    int before = log.count(warning);
    reset_render_state();
    start_render();
    set_color(E3DCOLOR(0, 255, 0));
    for (int i = 0; i < 8193; i++)
      fill_rect(float(i % 64), float(i / 64 % 64), float(i % 64 + 1), float(i / 64 % 64 + 1));
    end_render();
    EXPECT_EQ(cache().slots[0].vertexUsed, 32768) << "frame " << f;
    warnings.push_back(log.count(warning) - before);
  }
  std::vector<int> want(61, 0);
  want[0] = want[60] = 1;
  EXPECT_EQ(warnings, want);
  std::vector<std::string> texts = log.texts(LOGLEVEL_WARN);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "StdGuiRender: vertex buffer fullfilled v:32768 i:49152 +v:4 +i:0");
  // The counter is a global; it is put back so that later tests do not start from a shifted frame.
  frame_counter = base;
}

TEST_F(Gui, PassErrorsAreFatal)
{
  // In this style the test binary is executed again for each death test instead of only forking,
  // because a fork carries over just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the unbalanced pass does not touch this process and
  // needs no cleaning up here. The text is a regular expression matched against the child's
  // stderr, hence the escaped parentheses in the second case.
  EXPECT_EXIT(
    {
      start_render();
      set_viewport(0, 0, 10, 10);
      end_render();
    },
    ::testing::ExitedWithCode(1), "set_viewport/restore_viewport mismatch! left 1 viewports in the stack!");
  EXPECT_EXIT(
    {
      start_render();
      start_render();
    },
    ::testing::ExitedWithCode(1),
    "you must call StdGuiRender::end_render\\(\\) before new StdGuiRender::start_render\\(\\)!");
}

// The custom shaders get indices 1 to 17, but the packed byte keeps only the low four bits of an
// index: 16 packs to 0, the same as the default shader, and 17 packs to 1. The replay therefore
// has to choose by the full shaderIndex, which the recorded order of applied ids proves.
TEST_F(Gui, SeventeenShadersKeepTheirOwnCommands)
{
  std::vector<int> applied;
  std::vector<RecordingShader *> shaders;
  for (int i = 0; i < 17; i++)
    shaders.push_back(new RecordingShader(i, &applied));
  reset_render_state();
  start_render();
  for (int i = 0; i < 17; i++)
  {
    set_shader(shaders[i]);
    set_color(E3DCOLOR(uint8_t(i * 15), 0, 0));
    fill_rect(float(i * 10), 0, float(i * 10 + 8), 8);
  }
  reset_shader();
  end_render();
  std::vector<GuiRenderCache::Command> cmds = batch_commands();
  // An assertion rather than an expectation, since the loop below indexes 17 commands.
  ASSERT_EQ(cmds.size(), 17u);
  for (int i = 0; i < 17; i++)
  {
    EXPECT_EQ(cmds[i].kind, GuiRenderCache::CMD_TRIANGLES);
    EXPECT_EQ(cmds[i].shaderIndex, i + 1) << "index 0 is the default shader";
    EXPECT_EQ(cmds[i].shaderAndSlot & 3, 0) << "the slot bits stay whole";
    EXPECT_EQ(cmds[i].shaderAndSlot >> 4, (i + 1) & 15);
    EXPECT_EQ(cmds[i].count, 2);
  }
  std::vector<int> want;
  for (int i = 0; i < 17; i++)
    want.push_back(i);
  EXPECT_EQ(applied, want) << "the 17th shader (index 16) draws its own command, not the default's";
  // The replay inside end_render calls the shaders through their pointers, so they can be deleted
  // only after it.
  for (RecordingShader *s : shaders)
    delete s;
}

TEST_F(Gui, CountsBeyond16BitsAreSplitOverCommands)
{
  // Buffer sizes take effect when the renderer starts, so the running one is shut down before they
  // are changed.
  term_render();
  set_buffer_sizes(100, 70000 * 3);
  init_render();
  EXPECT_EQ(cache().slots[0].vertexCapacity, 400);
  // The 100 quads need 100 * 6 = 600 indices, and the 210000 extra ones asked for are added on
  // top. Extra indices add no vertices, so the vertex capacity stays 100 * 4.
  EXPECT_EQ(cache().slots[0].indexCapacity, 210600);
  const GuiVertex tri[3] = {{0, 0, 0xFFFFFFFF, 0, 0, 1, 1}, {400, 0, 0xFFFFFFFF, 0, 0, 1, 1},
    {0, 400, 0xFFFFFFFF, 0, 0, 1, 1}};
  // All 70000 triangles reuse the same three vertices, so only the index count is large and the
  // 400 vertex buffer is not the limit.
  std::vector<uint32_t> idx(70000 * 3);
  for (size_t i = 0; i < idx.size(); i++)
    idx[i] = uint32_t(i % 3);
  reset_render_state();
  start_render();
  begin_raw_layer();
  draw_faces(tri, 3, idx.data(), 70000);
  end_raw_layer();
  // Read before end_render, because the draw calls are issued by the replay in there.
  int64_t calls = cache().drawCalls;
  end_render();
  std::vector<GuiRenderCache::Command> cmds = batch_commands();
  ASSERT_EQ(cmds.size(), 2u);
  // 65535 is the largest count 16 bits can hold. The second command takes the remaining 4465
  // triangles and starts at index 196605, three for each triangle before it; its base vertex stays
  // 0 because both parts index the same vertices.
  EXPECT_EQ(cmds[0].count, 65535);
  EXPECT_EQ(cmds[0].startIndex, 0);
  EXPECT_EQ(cmds[1].count, 70000 - 65535);
  EXPECT_EQ(cmds[1].startIndex, 3 * 65535);
  EXPECT_EQ(cmds[1].baseVertex, 0);
  EXPECT_EQ(cache().drawCalls - calls, 2);
}

TEST_F(Gui, SmallBuffersFromTheRequestedSizes)
{
  term_render();
  // With no extra indices the capacity is just what the quads use: 400 vertices and 600 indices
  // for 100 quads.
  set_buffer_sizes(100, 0);
  init_render();
  EXPECT_EQ(cache().slots[0].vertexCapacity, 400);
  EXPECT_EQ(cache().slots[0].indexCapacity, 600);
  EXPECT_EQ(cache().slots[0].stride, 16);
}

TEST_F(Gui, UserCommandsReachTheirHandlerAndResetTheReplayState)
{
  std::vector<int> applied;
  RecordingShader shader(1, &applied);
  struct Seen
  {
    int value = 0;
    void *a = nullptr, *b = nullptr, *data = nullptr;
    int calls = 0;
  } seen;
  // The handler captures nothing; it reaches the test's results through userData, which is the
  // address of seen.
  ctx->set_user_command_handler(
    [](const UserCommandRecord &r) {
      Seen *s = static_cast<Seen *>(r.userData);
      s->value = r.value, s->a = r.a, s->b = r.b, s->data = r.userData, s->calls++;
    },
    &seen);
  int x = 0, y = 0;
  reset_render_state();
  start_render();
  set_shader(&shader);
  fill_rect(0, 0, 10, 10);
  // Placed between two quads of the same shader and state, the user command keeps them from
  // merging into one batch.
  ctx->add_user_command(42, &x, &y);
  fill_rect(20, 0, 30, 10);
  end_render();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.value, 42);
  EXPECT_EQ(seen.a, &x);
  EXPECT_EQ(seen.b, &y);
  // A handler may change device state, so the replay cannot rely on the states it set before. The
  // shader is applied once for each side of the command, giving its id twice.
  EXPECT_EQ(applied, (std::vector<int>{1, 1})) << "the quads after the user command set their states again";
}

// Blend mode 0 is chosen only for an opaque colour with no texture bound. Alpha 0x80 gives 1, and
// a bound texture keeps 1 even when the colour is opaque.
TEST_F(Gui, BlendModesFollowColourAndTexture)
{
  TextureId t = make_tex("blend_tex");
  reset_render_state();
  start_render();
  set_color(E3DCOLOR(255, 255, 255, 255));
  EXPECT_EQ(get_blend_mode(), 0);
  set_color(E3DCOLOR(255, 255, 255, 0x80));
  EXPECT_EQ(get_blend_mode(), 1);
  set_texture(t);
  set_color(E3DCOLOR(255, 255, 255, 255));
  EXPECT_EQ(get_blend_mode(), 1) << "a texture change selects alpha blending";
  fill_rect(0, 0, 4, 4);
  EXPECT_EQ(probe::render_state(*ctx).texture, -1) << "fill_rect unbinds the texture";
  // Unbinding the texture in fill_rect does not bring the blend mode back to 0; the opaque
  // set_color further down does.
  EXPECT_EQ(get_blend_mode(), 1);
  ctx->select_buffer_slot(0, true);
  set_color(E3DCOLOR(255, 255, 255, 255));
  EXPECT_EQ(get_blend_mode(), 0);
  set_shader(nullptr);
  end_render();
  // With no slot selected, set_shader does nothing.
  StdGuiShader other;
  set_shader(&other);
  // The slot still holds the null set before end_render, which shows that the call on the
  // unselected slot stored nothing.
  EXPECT_EQ(cache().slotShader[0], nullptr);
}

TEST_F(Gui, StagingRawLayerAndFaces)
{
  VxLogCapture log;
  reset_render_state();
  start_render();
  // Sixteen quads fill the staging buffer exactly and stay there; it is the seventeenth that
  // forces the flush.
  ctx->alloc_quads(16);
  EXPECT_EQ(probe::quad_count(*ctx), 16);
  ctx->alloc_quads(1);
  EXPECT_EQ(probe::quad_count(*ctx), 1) << "the full staging buffer was flushed first";
  // Drops the staged quad, whose vertices were not written.
  probe::quad_count(*ctx) = 0;
  const GuiVertex v[3] = {};
  const uint32_t idx[3] = {0, 1, 2};
  begin_raw_layer(); // flushes what was staged
  end_raw_layer();
  // Taken after the raw layer is closed, so every later check counts only the commands made by the
  // calls under test.
  int64_t cmds = cache().commands.size();
  draw_faces(v, 3, idx, 1);
  EXPECT_EQ(log.count("draw_faces requires raw_layer clause"), 1);
  // Primitive type 3 is a line strip, and the count is in segments: 2 segments use the 3 vertices.
  ctx->draw_prim(3, 2, v);
  EXPECT_EQ(log.count("draw_prim requires raw_layer clause"), 1);
  EXPECT_EQ(cache().commands.size(), cmds);
  begin_raw_layer();
  // Type 2 is turned down even inside a raw layer, and no command is recorded for it.
  ctx->draw_prim(2, 1, v);
  EXPECT_EQ(cache().commands.size(), cmds) << "only line strips are drawn";
  ctx->draw_prim(3, 2, v);
  ASSERT_EQ(cache().commands.size(), cmds + 1);
  EXPECT_EQ(cache().commands.back().kind, GuiRenderCache::CMD_LINE_STRIP);
  EXPECT_EQ(cache().commands.back().count, 2);
  ctx->fill_round_rect_soft(E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(90, 80), 4, 12);
  ASSERT_EQ(cache().commands.size(), cmds + 2);
  // For 12 segments n is 8, so one command holds 12 * 8 + 21 = 117 triangles.
  int n = 12 / 2 + 2;
  EXPECT_EQ(cache().commands.back().count, 12 * n + 21);
  EXPECT_TRUE(probe::raw_layer_open(*ctx)) << "the caller's raw layer stays open";
  end_raw_layer();
  // Outside a raw layer the soft rectangle draws its faces as one command all the same, and
  // leaves the raw layer closed.
  ctx->fill_round_rect_soft(E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(90, 80), 4, 12);
  ASSERT_EQ(cache().commands.size(), cmds + 3);
  EXPECT_EQ(cache().commands.back().kind, GuiRenderCache::CMD_TRIANGLES);
  EXPECT_EQ(cache().commands.back().count, 12 * n + 21);
  EXPECT_FALSE(probe::raw_layer_open(*ctx));
  // Still the one message from the direct call near the top: the soft rectangle opens a raw layer
  // itself when none is open.
  EXPECT_EQ(log.count("draw_faces requires raw_layer clause"), 1);
  end_render();
}

TEST_F(Gui, FramesThatDrewNothingLockWithoutDiscard)
{
  reset_render_state();
  start_render();
  end_render();
  reset_render_state();
  // reset_render_state decides this from the frame just finished: no vertices used gives 0, and
  // the frame with one quad below gives 1.
  EXPECT_EQ(cache().discardOnLock[0], 0);
  start_render();
  fill_rect(0, 0, 5, 5);
  end_render();
  reset_render_state();
  EXPECT_EQ(cache().discardOnLock[0], 1);
  EXPECT_EQ(cache().slots[0].vertexUsed, 0);
  int64_t calls = cache().drawCalls;
  cache().draw_batch(5, 320, 240);
  EXPECT_EQ(cache().drawCalls, calls) << "a batch index beyond the recorded ones draws nothing";
}

TEST_F(Gui, TransformsAndTheirInverse)
{
  reset_render_state();
  start_render();
  float m[6];
  get_transform(m, true);
  EXPECT_EQ((std::vector<float>(m, m + 6)), (std::vector<float>{1, 0, 0, 0, 1, 0}));
  // The linear part is 4, 8 over 2, 4, so the determinant is 4 * 4 - 8 * 2 = 0 and no inverse
  // exists. The context then stores all zeros for both the inverse and the clip bounds instead of
  // dividing by zero.
  const float flat[6] = {4, 8, 0, 2, 4, 0}; // determinant 0
  set_transform(flat);
  const float *inv0 = probe::inverse_transform(*ctx), *bounds = probe::clip_bounds(*ctx);
  EXPECT_EQ((std::vector<float>(inv0, inv0 + 6)), (std::vector<float>(6, 0.f)));
  EXPECT_EQ((std::vector<float>(bounds, bounds + 4)), (std::vector<float>(4, 0.f)));
  set_rotation(false, 10, 10, 0.5f, 0);
  float t[6], inv[6];
  get_transform(t, false);
  inverse_transform(t, inv);
  // A point maps there and back.
  float x = 37, y = -5;
  // The six floats are two rows of three, with the translation last in each: x' = t0 * x + t1 * y
  // + t2.
  float tx = t[0] * x + t[1] * y + t[2];
  float ty = t[3] * x + t[4] * y + t[5];
  EXPECT_NEAR(inv[0] * tx + inv[1] * ty + inv[2], x, 1e-3);
  EXPECT_NEAR(inv[3] * tx + inv[4] * ty + inv[5], y, 1e-3);
  reset_transform();
  end_render();
}

// The flat calls draw on the current context: a second context made current records what they
// draw in its own cache, the global one stays as it was, and null makes the global one current.
TEST_F(Gui, TheFlatCallsDrawOnTheCurrentContext)
{
  DrawContext *global = get_draw_context();
  EXPECT_EQ(get_current_context(), global);
  // A context needs construct and a buffer slot of its own before it can record; here the slot is
  // asked for with 64 quads.
  DrawContext other;
  other.construct();
  ASSERT_TRUE(other.create_buffer_slot(0, nullptr, 64, 0, "other.buf"));
  GuiRenderCache &mine = *probe::render_cache(other);

  reset_render_state(); // the global context's frame
  set_current_context(&other);
  EXPECT_EQ(get_current_context(), &other);
  EXPECT_EQ(get_draw_context(), &other);
  reset_render_state();
  start_render_target(100, 50, 1.f);
  EXPECT_TRUE(other.is_render_started());
  EXPECT_FALSE(global->is_render_started());
  set_color(E3DCOLOR(255, 0, 0));
  fill_rect(0, 0, 10, 10);
  set_text_pos(3, 4);
  EXPECT_EQ(other.get_text_pos()->x, 3.f);
  EXPECT_EQ(*get_target_scale(), *other.get_target_scale());
  EXPECT_EQ(other.get_color(), E3DCOLOR(255, 0, 0));
  end_render();
  EXPECT_EQ(mine.slots[0].vertexUsed, 4) << "the quad went to the current context's cache";
  EXPECT_EQ(cache().slots[0].vertexUsed, 0) << "and not to the global one's";
  // set_color ran while the other context was current, so the global one still has its white.
  EXPECT_EQ(global->get_color(), E3DCOLOR(0xFFFFFFFFu));

  set_current_context(nullptr);
  EXPECT_EQ(get_current_context(), global);
  EXPECT_EQ(get_draw_context(), global);
  reset_render_state();
  start_render();
  fill_rect(0, 0, 10, 10);
  end_render();
  EXPECT_EQ(cache().slots[0].vertexUsed, 4);
  // Naming the global context is the same as null.
  set_current_context(global);
  EXPECT_EQ(get_current_context(), global);
  // The global context is made current again before the local one is destroyed, so that the flat
  // calls are not left pointing at a dead context.
  set_current_context(nullptr);
  other.destroy();
}

// With all radii 0 the fill is one quad, 2 triangles, and the outline adds 8 more, making 10. The
// last two cases differ only in alpha: 0x80 turns blending on, where a zero frame colour would
// show nothing and is skipped, while 255 leaves it off and the frame is drawn black.
TEST_F(Gui, FlatRoundRectChoosesFillOrOutline)
{
  const float r[4] = {0, 0, 0, 0};
  struct Case
  {
    const char *what;
    E3DCOLOR colour, frame;
    float t;
    int triangles;
  } cases[] = {
    {"thickness 0 fills only", E3DCOLOR(255, 255, 255), E3DCOLOR(255, 0, 0), 0, 2},
    {"no frame colour while blending fills only", E3DCOLOR(255, 255, 255, 0x80), E3DCOLOR(0u), 2, 2},
    {"opaque with no frame colour: a black outline and the fill", E3DCOLOR(255, 255, 255), E3DCOLOR(0u), 2, 10},
  };
  for (const Case &c : cases)
  {
    reset_render_state();
    start_render();
    set_color(c.colour);
    draw_round_rect(Point2(10, 10), Point2(60, 40), c.colour, c.frame, r, c.t);
    end_render();
    std::vector<GuiRenderCache::Command> cmds = batch_commands();
    ASSERT_EQ(cmds.size(), 1u) << c.what;
    EXPECT_EQ(cmds[0].count, c.triangles) << c.what;
  }
}

// Needs no renderer, so it runs without the Gui fixture. The times split by hours, minutes and
// seconds: 3723004 ms is 1 h, 2 min, 3 s and 4 ms, each field padded with zeros.
TEST(GuiFlat, TimeStringsRecordsAndRects)
{
  char buf[64];
  struct Case
  {
    unsigned ms;
    const char *text;
  } times[] = {{62345, "00:01:02.345"}, {3723004, "01:02:03.004"}, {0, "00:00:00.000"}, {999, "00:00:00.999"}};
  for (const Case &c : times)
  {
    format_timestr(buf, sizeof(buf), c.ms);
    EXPECT_STREQ(buf, c.text) << c.ms;
  }

  struct Rec
  {
    const char *name;
    int v;
  } recs[] = {{"alpha", 1}, {"beta", 2}, {"delta", 3}, {"gamma", 4}, {"omega", 5}};
  // The names cover both ends and the middle of the sorted table, and misses before the first
  // record (aaa), after the last (zzz) and between beta and delta (cat).
  struct Find
  {
    const char *name;
    int want; // 0: not found
  } finds[] = {{"alpha", 1}, {"omega", 5}, {"delta", 3}, {"beta", 2}, {"gamma", 4}, {"aaa", 0}, {"zzz", 0}, {"cat", 0}};
  for (const Find &f : finds)
  {
    const Rec *r = find_name_record_sorted(f.name, recs, 5);
    EXPECT_EQ(r ? r->v : 0, f.want) << f.name;
    // The same table with a count of 4: omega lies just past the end and must not be found, though
    // its record is there in memory.
    const Rec *few = find_name_record_sorted(f.name, recs, 4);
    EXPECT_EQ(few ? few->v : 0, f.want == 5 ? 0 : f.want) << f.name << " in the first four";
  }
  // A null table gives null even when the count is not zero.
  EXPECT_EQ(find_name_record_sorted("alpha", (const Rec *)nullptr, 3), nullptr);

  float rect[4] = {10, 20, 0, 5};
  sort_rect_corners(rect);
  EXPECT_EQ((std::vector<float>(rect, rect + 4)), (std::vector<float>{0, 5, 10, 20}));
  // The sorted rectangle ends at x 10, y 20, and the quad begins there, so they share a single
  // point.
  const Point2 q[4] = {Point2(10, 20), Point2(15, 20), Point2(15, 25), Point2(10, 25)};
  EXPECT_TRUE(rect_overlaps_quad(rect, q)) << "touching counts";
  // The left edge at 10.01 lies just past the quad's right edge at 10, so the two are apart in x
  // although their y ranges are equal.
  const float beside[4] = {10.01f, 0, 20, 10};
  const Point2 q2[4] = {Point2(0, 0), Point2(10, 0), Point2(10, 10), Point2(0, 10)};
  EXPECT_FALSE(rect_overlaps_quad(beside, q2));
}
