// Scripted shader elements on the offscreen driver: storage and the missing-texture message,
// dynamic variant sources, pass states, recorded blocks and their release, shared driver
// objects, texture references kept whole (also after an instruction that recording refuses),
// the global reset reaching elements their materials no longer hold.
#include "support/shGlEnv.h"
#include "support/shMatTest.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_texMgr.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

using namespace shtest;

namespace
{
// Builds materials of class mat_a from a test dump, asks them for elements, and drives
// set_states() while reading back pass indices, block reference counts and texture reference
// counts. The fixture owns what its helpers return: mat() and elem() store non-null results, and
// TearDown releases them before it compares textures created with textures released. Recording is
// lazy, so an index of -2 stands for a block or program still to be made and -1 for a pass without
// ids. Since block 0 and the global variables outlive a single element, tests compare against a
// count taken first or put the value back.
const auto *const env = testing::AddGlobalTestEnvironment(new TexturedGlEnv);

class Element : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string err;
    // A failure here leaves SetUp early. GoogleTest then skips the test body but still runs
    // TearDown, with both texture ids at -1 and both vectors empty.
    ASSERT_TRUE(load_mat_dump(&err)) << err;
    a = f.add("elem_a", 0xFFFF0000u);
    b = f.add("elem_b", 0xFF00FF00u);
  }
  void TearDown() override
  {
    // One delRef for each successful elem() call: an element fetched twice would stand in the
    // vector twice and owe two references.
    for (ShaderElement *e : elems)
      e->delRef();
    for (ScriptedShaderMaterial *m : mats)
      m->delRef();
    reset_cached_state_block();
    // StorageSourcesAndPasses leaves g_mode at 1. It is put back while the dump is still loaded,
    // because the id is looked up by name here.
    set_global_shader_int(get_shader_variable_id("g_mode"), 0);
    // This has to follow the releases above, since elements hold texture references. It is an
    // EXPECT so that a mismatch doesn't skip the unregistering and unloading below.
    EXPECT_EQ(f.created, f.released) << "every texture reference was given back";
    unregister_managed_texture(a);
    unregister_managed_texture(b);
    unload_dump();
  }
  static int var(const char *name) { return get_shader_variable_id(name); }
  // Makes a mat_a material with t in texture slot 0 and an optional script. The pointer is
  // borrowed: the fixture gives the reference back, so a test must not call delRef on it. A null
  // result is returned but not stored.
  ScriptedShaderMaterial *mat(TextureId t, const char *script = nullptr)
  {
    MaterialData d;
    d.setClassName("mat_a");
    d.setMatScript(script);
    d.mtex[0] = t;
    ScriptedShaderMaterial *m = new_shader_material(d);
    if (m)
      mats.push_back(m);
    return m;
  }
  // Takes the caller's reference that make_elem() returns and leaves it to TearDown, which keeps
  // an element alive after its material has moved on to another one. The material must not be
  // null; a null element passes through the cast as null.
  ScriptedShaderElement *elem(ScriptedShaderMaterial *m, bool acquire = false)
  {
    ShaderElement *e = m->make_elem(acquire, "elem test");
    if (e)
      elems.push_back(e);
    return static_cast<ScriptedShaderElement *>(e);
  }

  // Counts creations and releases and keeps the live and destroyed textures, so a test can tell
  // whether a recorded block names an object that still exists.
  ColorTexFactory f;
  TextureId a = -1, b = -1;
  std::vector<ScriptedShaderMaterial *> mats;
  std::vector<ShaderElement *> elems;
};
} // namespace

TEST_F(Element, MissingTextureIsReplacedAndNamed)
{
  const struct
  {
    bool substitute;
    const char *suffix;
  } cases[] = {{false, ""}, {true, " was replaced to missing"}};
  for (const auto &c : cases)
  {
    set_default_missing_texture("tex/missing", c.substitute);
    // Opened anew for each case and before the material is made, so only messages from this
    // material and element are counted.
    VxLogCapture log;
    ScriptedShaderMaterial *m = mat(BAD_TEXTUREID);
    ASSERT_NE(m, nullptr);
    ScriptedShaderElement *e = elem(m);
    ASSERT_NE(e, nullptr);
    int found = 0;
    // Used as a prefix. With the empty suffix it also fits a line that goes on with the
    // replacement text, so it is the gathered textures below that tell the two cases apart.
    const std::string want = std::string("texture[0] not set for shader 'mat_a' (elem test)") + c.suffix;
    for (const CapturedLine &l : log.lines())
      if (l.value == LOGLEVEL_ERR && l.text.rfind(want, 0) == 0)
        found++;
    EXPECT_EQ(found, 1) << c.suffix;
    const TextureId missing = get_missing_texture_id(get_file_texture_factory());
    std::vector<TextureId> used;
    e->gather_elem_tex(used);
    EXPECT_EQ(used, c.substitute ? std::vector<TextureId>{missing} : std::vector<TextureId>{}) << c.suffix;
    EXPECT_EQ(missing != BAD_TEXTUREID, c.substitute);
  }
  // The setting outlives the test. Left on, it would give a substitute to later materials made
  // with BAD_TEXTUREID, such as the one in the texture variable test.
  set_default_missing_texture("tex/missing", false);
}

TEST_F(Element, StorageSourcesAndPasses)
{
  ScriptedShaderMaterial *m = mat(a, "m_color=0.5, 0.25, 1, 1");
  ScriptedShaderElement *e = elem(m);
  ASSERT_NE(e, nullptr);
  // Code 0: its one dynamic component reads a global: no sources; three passes, the last
  // without ids.
  EXPECT_TRUE(e->dyn_sources().empty());
  ASSERT_EQ(e->pass_count(), 3);
  // No set_states() has run yet, so pass 0 is unrecorded (-2), while pass 2 has nothing to record
  // (-1).
  EXPECT_EQ(e->pass(0).stateBlock.load(), -2);
  EXPECT_EQ(e->pass(2).stateBlock.load(), -1);
  EXPECT_EQ(e->pass(2).program, -1);
  EXPECT_EQ(e->get_code_word(), 0);
  int n = 0;
  EXPECT_NE(e->get_channels(n), nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_STREQ(e->get_shader_name(), "mat_a");
  std::vector<TextureId> set;
  e->gather_elem_tex(set);
  EXPECT_EQ(set, std::vector<TextureId>{a});

  // The global interval picks the pass.
  ASSERT_TRUE(e->set_states());
  // Only the chosen pass is recorded: with g_mode 0 pass 0 gets a block and pass 1 stays at -2;
  // with g_mode 1 pass 1 follows.
  EXPECT_GE(e->pass(0).stateBlock.load(), 0);
  EXPECT_EQ(e->pass(1).stateBlock.load(), -2);
  ASSERT_TRUE(set_global_shader_int(var("g_mode"), 1));
  ASSERT_TRUE(e->set_states());
  EXPECT_GE(e->pass(1).stateBlock.load(), 0);
  EXPECT_EQ(e->pass(2).stateBlock.load(), -1);

  // Code 1 reads m_dyn per draw: one source into the element's own storage.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 1.f));
  ScriptedShaderElement *e1 = elem(m);
  ASSERT_NE(e1, nullptr);
  ASSERT_EQ(e1->dyn_sources().size(), 1u);
  EXPECT_GE(static_cast<const uint8_t *>(e1->dyn_sources()[0].value), e1->storage());
  // m_dyn 1 selects nothing: the element's copy counts, and it follows the setter.
  ASSERT_TRUE(m->set_real_param(var("m_dyn"), 1.f));
  EXPECT_FALSE(e1->set_states());
  ASSERT_TRUE(m->set_real_param(var("m_dyn"), 0.f));
}

TEST_F(Element, VdeclAndProgramsAreSharedAndRemade)
{
  // The scripts differ only in m_real, so the two elements come from separate materials and
  // whatever they share comes from common pools.
  ScriptedShaderElement *e1 = elem(mat(a, "m_real=0.1"));
  ScriptedShaderElement *e2 = elem(mat(a, "m_real=0.2"));
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(e2, nullptr);
  ASSERT_NE(e1, e2);
  int vs0 = 0, ps0 = 0;
  // Counted before the first set_states(), as the shaders are made on first use and not with the
  // element.
  get_shader_pool_counts(vs0, ps0);
  ASSERT_TRUE(e1->set_states());
  ASSERT_TRUE(e2->set_states());
  int vs1 = 0, ps1 = 0;
  get_shader_pool_counts(vs1, ps1);
  EXPECT_EQ(vs1 - vs0, 1) << "one vertex shader for both elements";
  EXPECT_NE(shBinDump().vsIds[0], -1);
  EXPECT_EQ(e1->get_vdecl(), e2->get_vdecl());
  EXPECT_EQ(e1->pass(0).program, e2->pass(0).program);

  const int program = e1->pass(0).program;
  ASSERT_GE(program, 0);
  e1->set_vdecl(e1->get_vdecl());
  EXPECT_EQ(e1->pass(0).program, program) << "the same declaration keeps the programs";
  const ShaderChannelId other[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0}};
  // A different layout invalidates the linked program, which goes back to -2 until the next
  // set_states() links one for the new declaration.
  e1->set_vdecl(create_vdecl_from_channels(other, 2));
  EXPECT_EQ(e1->pass(0).program, -2);
  ASSERT_TRUE(e1->set_states());
  EXPECT_GE(e1->pass(0).program, 0);
  EXPECT_NE(e1->pass(0).program, program);
  e1->forget_elem_programs();
  EXPECT_EQ(e1->pass(0).program, -2);
  EXPECT_GE(e1->pass(0).stateBlock.load(), 0) << "forgetting programs keeps the blocks";
}

TEST_F(Element, RecordedBlocksAndTheirRelease)
{
  ScriptedShaderMaterial *m1 = mat(a, "m_real=0.1");
  ScriptedShaderMaterial *m2 = mat(a, "m_real=0.2");
  ScriptedShaderElement *e1 = elem(m1), *e2 = elem(m2);
  ASSERT_TRUE(e1->set_states());
  ASSERT_TRUE(e2->set_states());
  // Equal textures, constants and render state: one block with two references.
  const int blk = e1->pass(0).stateBlock.load();
  ASSERT_GE(blk, 0);
  EXPECT_EQ(e2->pass(0).stateBlock.load(), blk);
  // One reference for each element's pass 0. The differing m_real values, 0.1 and 0.2, do not keep
  // the blocks apart.
  EXPECT_EQ(get_emulated_state_block(blk)->refCount, 2);
  TexStateView tv;
  ASSERT_TRUE(get_tex_state(get_emulated_state_block(blk)->texState, tv));
  ASSERT_EQ(tv.psCount, 1);
  EXPECT_TRUE(f.live.count(tv.ps[0]));
  ConstStateView cv;
  ASSERT_TRUE(get_const_state(get_emulated_state_block(blk)->constState, cv));
  ASSERT_EQ(cv.vsCount, 1);
  EXPECT_EQ(cv.vs[0], 1.f);
  // Sharing a block does not merge texture ownership: the block has two references, and so has the
  // texture, one per element.
  EXPECT_EQ(get_managed_texture_refcount(a), 2) << "each element holds its own";

  // release_tex_refs of an element without acquired textures changes nothing.
  ScriptedShaderElement *idle = elem(mat(b, "m_real=0.3"));
  idle->release_tex_refs();
  EXPECT_EQ(get_managed_texture_refcount(b), 0);

  // replace (t, t): used, so the blocks are recorded again, the ids stay.
  EXPECT_TRUE(e1->replace_elem_tex(a, a));
  // Pass 0 of e1 gave its reference back, so the shared block goes from 2 to 1 and stays valid for
  // e2.
  EXPECT_EQ(e1->pass(0).stateBlock.load(), -2);
  EXPECT_TRUE(e1->has_tex(a));
  EXPECT_EQ(get_emulated_state_block(blk)->refCount, 1);
  EXPECT_FALSE(e1->replace_elem_tex(b, b));

  // Releasing the references records again; the texture goes when the last holder lets go.
  e2->release_tex_refs();
  EXPECT_EQ(e2->pass(0).stateBlock.load(), -2);
  // The remaining reference is e1's, which shows that replacing a by itself did not drop it. The
  // count goes 2, 1, 0, and at 0 the texture is no longer live.
  EXPECT_EQ(get_managed_texture_refcount(a), 1);
  e1->release_tex_refs();
  EXPECT_EQ(get_managed_texture_refcount(a), 0);
  EXPECT_EQ(f.live.size(), 0u);
  // Drawing again takes the reference again.
  ASSERT_TRUE(e1->set_states());
  EXPECT_EQ(get_managed_texture_refcount(a), 1);
}

TEST_F(Element, IllegalInstructionGivesTheEmptyBlockAndKeepsCountsWhole)
{
  ScriptedShaderMaterial *m = mat(a, "m_param=1");
  ScriptedShaderElement *e = elem(m);
  ASSERT_NE(e, nullptr);
  // Block 0 is shared and may already have users, so the test checks the change against this count
  // and not a fixed number.
  const int emptyRefs = get_emulated_state_block(0)->refCount;
  {
    VxLogCapture log;
    ASSERT_TRUE(e->set_states());
    int found = 0;
    for (const CapturedLine &l : log.lines())
      found += l.text.find("recordEmulatedStateBlock: illegal instruction 3 GET_GINT (index=4)") != std::string::npos;
    EXPECT_EQ(found, 1);
  }
  // A refused recording still ends with a usable index: the pass takes the empty block 0 and
  // set_states() returns true.
  EXPECT_EQ(e->pass(0).stateBlock.load(), 0);
  EXPECT_EQ(get_emulated_state_block(0)->refCount, emptyRefs + 1);
  EXPECT_EQ(get_managed_texture_refcount(a), 1) << "the slot read before the instruction holds one";
  {
    VxLogCapture log;
    // Must give back exactly the one reference taken on block 0. A release too many would show as
    // a removal message or a count below the starting value.
    e->release_elem_state_blocks();
    for (const CapturedLine &l : log.lines())
      EXPECT_EQ(l.text.find("trying to remove deleted"), std::string::npos) << l.text;
  }
  EXPECT_EQ(get_emulated_state_block(0)->refCount, emptyRefs);
  EXPECT_EQ(e->pass(0).stateBlock.load(), -2);
}

TEST_F(Element, TextureVariableChangeRecordsAgainBeforeTheReferenceGoes)
{
  // Slot 0 stays empty, so only the texture variable names a texture and the element's reference
  // is the only one.
  ScriptedShaderMaterial *m = mat(BAD_TEXTUREID);
  ASSERT_TRUE(m->set_texture_param(var("tex0"), a));
  ScriptedShaderElement *e = elem(m, true);
  ASSERT_TRUE(e->set_states());
  const int blk = e->pass(0).stateBlock.load();
  ASSERT_GE(blk, 0);
  ASSERT_EQ(f.created, 1);
  // The element held the only reference: the texture is destroyed now, and the block that
  // named it was given back first.
  ASSERT_TRUE(m->set_texture_param(var("tex0"), b));
  EXPECT_EQ(f.released, 1);
  EXPECT_EQ(e->pass(0).stateBlock.load(), -2);
  ASSERT_TRUE(e->set_states());
  const int again = e->pass(0).stateBlock.load();
  ASSERT_GE(again, 0);
  TexStateView tv;
  ASSERT_TRUE(get_tex_state(get_emulated_state_block(again)->texState, tv));
  ASSERT_EQ(tv.psCount, 1);
  // What counts is the texture named inside the new block, not whether its index differs from the
  // old one. A stale block would name an object in the destroyed set.
  EXPECT_TRUE(f.live.count(tv.ps[0]));
  EXPECT_FALSE(f.destroyed.count(tv.ps[0]));
}

TEST_F(Element, ATextureThatCannotBeMadeIsAcquiredOnce)
{
  const TextureId bad = f.add("elem_refused", 0);
  // Set before the element exists, so that already the first attempt to make the texture fails.
  f.refused.insert(bad);
  ScriptedShaderElement *e = elem(mat(bad));
  for (int i = 0; i < 3; i++)
  {
    ASSERT_TRUE(e->set_states());
    // Gives back the blocks but not the texture references. If each recording acquired the slot
    // again, the count would be 3 after this loop.
    e->release_elem_state_blocks();
  }
  EXPECT_EQ(get_managed_texture_refcount(bad), 1) << "one reference for the slot, not one per recording";
  e->release_tex_refs();
  EXPECT_EQ(get_managed_texture_refcount(bad), 0);
  // TearDown unregisters only a and b, so this id is removed here, once its references are back at
  // 0.
  unregister_managed_texture(bad);
}

TEST_F(Element, GlobalResetReachesElementsTheirMaterialsDropped)
{
  ScriptedShaderMaterial *m = mat(a);
  ScriptedShaderElement *old = elem(m);
  ASSERT_TRUE(old->set_states());
  ASSERT_GE(old->pass(0).stateBlock.load(), 0);
  // The material moves to code 1; the caller still holds the old element.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 1.f));
  ScriptedShaderElement *cur = elem(m);
  ASSERT_NE(cur, old);
  ASSERT_TRUE(cur->set_states());

  reset_all_state_blocks();
  EXPECT_EQ(old->pass(0).stateBlock.load(), -2);
  EXPECT_EQ(cur->pass(0).stateBlock.load(), -2);
  // Only the empty block at index 0 is left, so a real recording afterwards gets an index of at
  // least 1.
  EXPECT_EQ(get_emulated_state_block_count(), 1);
  // Both record again into the new pools.
  ASSERT_TRUE(old->set_states());
  ASSERT_TRUE(cur->set_states());
  // Only old is held to this bound: cur uses code 1, whose recording ends in the empty block 0.
  EXPECT_GE(old->pass(0).stateBlock.load(), 1);
  EXPECT_LT(old->pass(0).stateBlock.load(), get_emulated_state_block_count());
}
