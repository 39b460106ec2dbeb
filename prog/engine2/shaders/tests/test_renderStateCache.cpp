// The render-state cache and overrides, and the shared texture holders, on the offscreen
// driver. The first test must create the process's first cached states.
#include "support/shGlEnv.h"
#include "support/shTestDump.h"

#include <shaders/vx_renderStateCache.h>
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_sharedTex.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_texMgr.h>
#include <ioSys/vx_memIo.h>
#include <vxLogCapture.h>

#include <ddsxWriter.h>

#include <gtest/gtest.h>
#include <string.h>

using namespace shtest;

namespace
{
// Registration happens while statics are initialised, before the test program's main runs the
// tests. Googletest takes ownership of the environment, so nothing here may delete it.
const auto *const env = testing::AddGlobalTestEnvironment(new TexturedGlEnv);

// A byte comparison, so padding or a field added later counts too. The descriptions compared here
// therefore start as copies of the default one instead of being filled field by field.
bool same(const RenderStateDesc &a, const RenderStateDesc &b) { return memcmp(&a, &b, sizeof(a)) == 0; }
} // namespace

// The literal handles 0 and 1 and the count of 2 hold only while the cache is empty at entry. A
// test placed above this one, or a shuffled run, would shift them.
TEST(RenderStateCache, HandlesAreStableAndShared)
{
  RenderStateDesc a = default_render_state_desc();
  RenderStateDesc b = a;
  b.slopeDepthBias = 1.f;
  EXPECT_EQ(create_cached_render_state(a), 0u);
  EXPECT_EQ(create_cached_render_state(b), 1u);
  // The lookup goes by content: asking for a again after b returns the first handle and adds no
  // entry.
  EXPECT_EQ(create_cached_render_state(a), 0u);
  EXPECT_EQ(get_cached_render_state_count(), 2);
  EXPECT_TRUE(same(get_cached_render_state_desc(1), b));
  // A handle that names no entry gives the default description instead of an error, so callers get
  // a usable state back.
  EXPECT_TRUE(same(get_cached_render_state_desc(0xFFFFFFFFu), default_render_state_desc()));
  EXPECT_TRUE(same(get_cached_render_state_desc(0x01000000u), default_render_state_desc())); // another generation
  // Beyond the two entries made so far.
  EXPECT_TRUE(same(get_cached_render_state_desc(77), default_render_state_desc()));
  set_cached_render_state(1);
  EXPECT_EQ(get_current_cached_render_state(), 1u);
  set_cached_render_state(55); // invalid: remembered, nothing applied
  EXPECT_EQ(get_current_cached_render_state(), 55u);
}

TEST(RenderStateCache, OverridesAreAppliedAndRemembered)
{
  RenderStateDesc base = default_render_state_desc();
  // The cull mode is the two-bit field at bits 6 and 7 of word1. It has to be cleared before the
  // new value goes in, or the old bits would be mixed with it.
  base.word1 = (base.word1 & ~(3u << 6)) | 2u << 6;
  const CachedRenderStateId h = create_cached_render_state(base);
  RenderStateOverride o;
  o.flags = RSO_Z_TEST_DISABLE;
  RenderStateOverrideId id = create_render_state_override(o);
  ASSERT_TRUE(is_render_state_override_valid(id));
  ASSERT_TRUE(set_render_state_override(id));
  // Read after the override is in force and before the state is set, so a description added for
  // the overridden variant would show up as a higher count.
  const int count = get_cached_render_state_count();
  set_cached_render_state(h);
  set_cached_render_state(h);
  EXPECT_EQ(get_cached_render_state_count(), count);
  // Works on values: it returns a changed copy, and the entry behind h must still equal base
  // afterwards.
  const RenderStateDesc applied = apply_render_state_override(o, base);
  EXPECT_EQ(applied.word0 & RenderStateDesc::W0_DEPTH_TEST, 0u);
  EXPECT_TRUE(same(get_cached_render_state_desc(h), base));
  // The bad id means no override. The reset comes before the destroy because destroying an
  // override that is still set gets reported later, as PoolIdsAndCounts shows.
  EXPECT_TRUE(set_render_state_override(BAD_RENDER_STATE_OVERRIDE));
  EXPECT_TRUE(destroy_render_state_override(id));
  // The destroy call takes the id by reference and overwrites it, so the caller is not left
  // holding a stale one.
  EXPECT_EQ(id, BAD_RENDER_STATE_OVERRIDE);
}

TEST(RenderStateCache, OverrideFields)
{
  const RenderStateDesc d = default_render_state_desc();
  auto cull = [](const RenderStateDesc &x) { return (x.word1 >> 6) & 3; };
  struct Case
  {
    uint16_t flags;
    // Flipping swaps 2 and 3, keeps 1, and turns 0 into 2. With RSO_CULL_NONE also set, the result
    // is 1 for both bases: base 2 gives 1, not the flipped 3, so that flag wins.
    uint32_t baseCull, expectedCull;
  } culls[] = {{RSO_FLIP_CULL, 2, 3}, {RSO_FLIP_CULL, 3, 2}, {RSO_FLIP_CULL, 0, 2}, {RSO_FLIP_CULL, 1, 1},
    {RSO_FLIP_CULL | RSO_CULL_NONE, 2, 1}, {RSO_FLIP_CULL | RSO_CULL_NONE, 3, 1}};
  for (const Case &c : culls)
  {
    RenderStateDesc b = d;
    b.word1 = (b.word1 & ~(3u << 6)) | c.baseCull << 6;
    RenderStateOverride o;
    o.flags = c.flags;
    EXPECT_EQ(cull(apply_render_state_override(o, b)), c.expectedCull) << c.flags << " " << c.baseCull;
  }
  // The reference value is global state and has no place in the override's packed stencil word.
  // The 9 checked in word0 below can come only from this call.
  set_shader_stencil_ref(9);
  RenderStateOverride st;
  st.flags = RSO_STENCIL;
  // Packs to 0x0FF01113: function 3 in the low nibble, three operations of 1 above it, then the
  // read mask and the write mask. The description stores operations less one, so the three ones
  // become zeros and the expected stencil is just 3.
  st.stencil = 3u | 1u << 4 | 1u << 8 | 1u << 12 | 0xF0u << 16 | 0x0Fu << 24;
  const RenderStateDesc s = apply_render_state_override(st, d);
  EXPECT_EQ(s.stencil, 3u);
  EXPECT_EQ(s.stencilReadMask, 0xF0u);
  EXPECT_EQ(s.stencilWriteMask, 0x0Fu);
  EXPECT_EQ((s.word0 >> RenderStateDesc::W0_STENCIL_REF_SHIFT) & 0xFF, 9u);
  RenderStateOverride m;
  m.colorMask = 0x0000000Fu;
  m.flags = RSO_Z_WRITE_DISABLE | RSO_Z_CLAMP_ENABLE | RSO_SCISSOR | RSO_Z_FUNC;
  // Only the low nibble, 4, is expected in the depth function field, bits 2 to 5 of word0.
  m.depth = 0x34;
  const RenderStateDesc x = apply_render_state_override(m, d);
  EXPECT_EQ(x.colorWriteMask, 0xFu);
  EXPECT_EQ(x.word0 & 1u, 0u);
  // Clamping and clipping exclude each other: enabling the clamp in the override clears the clip
  // bit.
  EXPECT_EQ(x.word1 & RenderStateDesc::W1_DEPTH_CLIP, 0u);
  EXPECT_NE(x.word1 & RenderStateDesc::W1_SCISSOR, 0u);
  EXPECT_EQ((x.word0 >> 2) & 0xF, 4u);
}

TEST(RenderStateOverrides, PoolIdsAndCounts)
{
  RenderStateOverride a;
  a.flags = RSO_Z_FUNC;
  a.depth = 0x05;
  a.zBias = 3.f; // not enabled: normalised away
  // Differs from a only in zBias, whose flag is off. Both normalise to the same content, so the
  // pool returns one id with two references instead of two entries.
  RenderStateOverride b = a;
  b.zBias = 7.f;
  RenderStateOverrideId ia = create_render_state_override(a), ib = create_render_state_override(b);
  EXPECT_EQ(ia, ib);
  EXPECT_EQ(get_render_state_override_refcount(ia), 2);
  EXPECT_EQ(get_render_state_override(ia).zBias, 0.f);
  // Destroying resets the variable passed in, so the number is kept here for the stale-id checks
  // further down.
  RenderStateOverrideId keep = ia;
  EXPECT_TRUE(destroy_render_state_override(ia));
  // ia and ib are the same id. The first destroy only drops a reference, and this one frees the
  // entry.
  EXPECT_TRUE(destroy_render_state_override(ib));
  {
    VxLogCapture log;
    // A stale id is refused quietly: the result is false and the variable is still reset, but
    // nothing is logged.
    RenderStateOverrideId again = keep;
    EXPECT_FALSE(destroy_render_state_override(again));
    EXPECT_EQ(again, BAD_RENDER_STATE_OVERRIDE);
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_FALSE(is_render_state_override_valid(keep));
  RenderStateOverrideId n = create_render_state_override(a);
  EXPECT_NE(n, keep);
  // The low 24 bits are the slot number, so this is stricter than the line before: a new
  // generation in the same slot would not pass.
  EXPECT_NE(n & 0xFFFFFF, keep & 0xFFFFFF); // the freed slot waits in the queue
  EXPECT_EQ(get_render_state_override(BAD_RENDER_STATE_OVERRIDE).colorMask, 0xFFFFFFFFu);

  VxLogCapture log;
  RenderStateOverride c;
  c.flags = RSO_SCISSOR;
  RenderStateOverrideId ic = create_render_state_override(c);
  EXPECT_TRUE(set_render_state_override(n));
  // Setting a second override without a reset in between is reported but still succeeds.
  EXPECT_TRUE(set_render_state_override(ic));
  EXPECT_TRUE(log.has(
    "override already set " + std::to_string(int(n)) + " and not reset, resetting!, setting = " + std::to_string(int(ic))));
  EXPECT_FALSE(set_render_state_override(keep));
  EXPECT_TRUE(log.has("override <" + std::to_string(int(keep)) + "> already destroyed"));
  // ic was the last override set successfully and is destroyed without a reset. By the time the
  // bad id has been set, the log must say so.
  EXPECT_TRUE(destroy_render_state_override(ic));
  EXPECT_TRUE(set_render_state_override(BAD_RENDER_STATE_OVERRIDE));
  EXPECT_TRUE(log.has("already destroyed, without being reset"));
  EXPECT_TRUE(destroy_render_state_override(n));
}

TEST(SharedTexHolder, SetReleaseAndTheVariable)
{
  const std::vector<uint8_t> dump = build_dump(RICH_SOURCE);
  InPlaceMemLoadCB crd(dump.data(), int(dump.size()));
  ASSERT_TRUE(load_shaders_bindump(shBinDump(), crd, int(dump.size())));
  const int var = get_shader_variable_id("g_tex");
  {
    // The inner scope ends the holder's life, and with it the texture it holds, before the dump
    // that defines g_tex is released.
    SharedTexHolder h;
    h.release(); // empty: nothing happens
    EXPECT_TRUE(h.isTex2d());
    BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "holder");
    ASSERT_NE(t, nullptr);
    // The holder takes over the texture, which is why the test never destroys t itself.
    h.set(t, "g_tex");
    ASSERT_GE(h.getId(), 2);
    EXPECT_EQ(h.getVarId(), var);
    EXPECT_TRUE(h.setVar());
    EXPECT_EQ(get_global_shader_texture(var), h.getId());
    // The upper half of a variable id is the index this lookup takes.
    EXPECT_EQ(get_global_shader_res_ptr(int(uint32_t(var) >> 16)), t);
    // Saved because the next set overwrites the holder's id, while the last check needs the old
    // one to show that its managed entry is gone.
    const TextureId id = h.getId();
    // Setting null releases the texture and puts -1 into the shader variable, but the holder stays
    // tied to that variable.
    h.set(nullptr, "g_tex");
    EXPECT_EQ(h.getTex(), nullptr);
    EXPECT_EQ(h.getId(), BAD_TEXTUREID);
    EXPECT_EQ(h.getVarId(), var);
    EXPECT_EQ(get_global_shader_texture(var), -1);
    EXPECT_EQ(get_managed_texture_name(id), nullptr);

    BaseTexture *u = d3d::create_tex(nullptr, 4, 4, 0, 1, "other");
    // An unknown variable name does not stop the texture from being registered; only the variable
    // id is -1.
    h.set(u, "no_such_variable");
    EXPECT_GE(h.getId(), 2);
    EXPECT_EQ(h.getVarId(), -1);
  }
  release_shaders_bindump(shBinDump());
}

TEST(SharedTexHolder, DdsxTexturesFromAStream)
{
  DdsxMakeOptions o;
  o.w = o.h = 4;
  std::vector<uint8_t> bgra(4 * 4 * 4, 0x80), file;
  std::string err;
  ASSERT_TRUE(ddsx_write(o, ddsx_levels_from_bgra(bgra.data(), 4, 4, 1, o.format), file, err)) << err;
  struct Case
  {
    int version;
    // Versions 0 and -1 have four bytes in front of the DDSX data, while version 1 starts with it
    // directly. The filler 1, 2, 3, 4 shows that the loader does not depend on their value.
    bool leadingWord;
  } cases[] = {{0, true}, {-1, true}, {1, false}};
  for (const Case &c : cases)
  {
    std::vector<uint8_t> data;
    if (c.leadingWord)
      data.insert(data.end(), {1, 2, 3, 4});
    data.insert(data.end(), file.begin(), file.end());
    // The reader is given the vector's own memory, so data must stay alive and unchanged until the
    // texture has been created.
    InPlaceMemLoadCB crd(data.data(), int(data.size()));
    BaseTexture *t = create_ddsx_texture_from_stream(crd, c.version, 0, 0, "ddsx holder");
    ASSERT_NE(t, nullptr) << c.version << ": " << d3d::get_last_error();
    TextureInfo info;
    EXPECT_TRUE(t->getinfo(info));
    EXPECT_EQ(info.w, 4);
    t->destroy();
  }
  // Two bytes do not even fill the leading word of version 0. The result must be null, not a
  // texture made from a partial read.
  std::vector<uint8_t> shortData = {1, 2};
  InPlaceMemLoadCB crd(shortData.data(), int(shortData.size()));
  EXPECT_EQ(create_ddsx_texture_from_stream(crd, 0, 0, 0, "short"), nullptr);
}
