// Texture bindings and sampler state: the slot tables, what a draw sends to GL (through the
// call recorder), the sampler values GL ends up with (read with glGetTexParameter), the
// residency values and the load requests of streamed textures.
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_texMemHooks.h>

#include "texTestUtil.h"

#include <string.h>
#include <thread>

using textest::gl;
using textest::TexPtr;

const auto *const env = testing::AddGlobalTestEnvironment(new textest::GlEnv);

namespace
{
// Reads one integer parameter back from GL. The texture is bound to whichever unit is active, and
// that unit is left with 0 bound, not with what it held before. Taking the target from the object
// makes this work for volumes as well.
GLint tex_param(BaseTexture *t, GLenum pname)
{
  drv3d_gl3::BaseTex *b = gl(t);
  glBindTexture(b->target, b->glName);
  GLint v = 0;
  glGetTexParameteriv(b->target, pname, &v);
  glBindTexture(b->target, 0);
  return v;
}

// A texture with storage, so sampler changes reach GL at once.
BaseTexture *stored_tex(uint32_t fmt = TEXFMT_A8R8G8B8, int levels = 5)
{
  BaseTexture *t = d3d::create_tex(nullptr, 16, 16, fmt, levels, "sampled");
  void *p;
  int stride;
  // Locking for write and unlocking is enough to give the texture storage; no texels are written,
  // as the tests using it look at state and not at the image. A failed creation is returned as
  // null.
  if (t && t->lockimg(&p, stride, 0, TEXLOCK_WRITE))
    t->unlockimg();
  return t;
}

// Empties 16 slots in all three stages. This changes the slot tables alone: GL follows at the next
// apply_texture_bindings, which is why tests usually call that right after.
void clear_slots()
{
  for (int stage = 0; stage < 3; stage++)
    for (int slot = 0; slot < 16; slot++)
      d3d::set_tex(stage, slot, nullptr);
}
} // namespace

TEST(TexBindings, SlotRanges)
{
  TexPtr t(stored_tex());
  // Slots run from 0 to 15. Emptying slot 16 is accepted as having nothing to do, while putting a
  // texture there is an error. The read-write call below refuses the slot even for null.
  EXPECT_TRUE(d3d::set_tex(STAGE_PS, 16, nullptr));
  EXPECT_FALSE(d3d::set_tex(STAGE_PS, 16, t.get()));
  EXPECT_NE(strstr(d3d::get_last_error(), "invalid stage number 16"), nullptr) << d3d::get_last_error();
  EXPECT_FALSE(d3d::set_rwtex(STAGE_PS, 16, nullptr));
  EXPECT_NE(strstr(d3d::get_last_error(), "invalid slot number 16"), nullptr);
  // Refused although slot 0 is in range.
  EXPECT_FALSE(d3d::set_rwbuffer(STAGE_PS, 0, nullptr));
  EXPECT_TRUE(d3d::set_tex(STAGE_VS, 15, t.get()));
  EXPECT_EQ(d3d::get_tex_slot(STAGE_VS, 15), t.get());
  d3d::set_tex(STAGE_VS, 15, nullptr);
}

TEST(TexBindings, SamplerValuesReachGl)
{
  struct Case
  {
    const char *what;
    // Lambdas without captures convert to this plain function pointer, so each row carries its own
    // call.
    int (*apply)(BaseTexture *);
    GLenum pname;
    // The default mip filter is linear, so point filtering alone gives GL_NEAREST_MIPMAP_LINEAR.
    // The texture has 5 levels: -1 -1 opens the range 0 to 4, and 9 9 is cut to the last level, 4.
    GLint want;
  } cases[] = {
    {"texaddr wrap", [](BaseTexture *t) { return t->texaddr(TEXADDR_WRAP); }, GL_TEXTURE_WRAP_T, GL_REPEAT},
    {"texaddr mirror", [](BaseTexture *t) { return t->texaddr(TEXADDR_MIRROR); }, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT},
    {"texaddr clamp", [](BaseTexture *t) { return t->texaddr(TEXADDR_CLAMP); }, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
    {"texaddru border", [](BaseTexture *t) { return t->texaddru(TEXADDR_BORDER); }, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER},
    {"texaddrv mirror once", [](BaseTexture *t) { return t->texaddrv(TEXADDR_MIRRORONCE); }, GL_TEXTURE_WRAP_T,
      GL_MIRRORED_REPEAT},
    {"texfilter point", [](BaseTexture *t) { return t->texfilter(TEXFILTER_POINT); }, GL_TEXTURE_MAG_FILTER, GL_NEAREST},
    {"texfilter point, min", [](BaseTexture *t) { return t->texfilter(TEXFILTER_POINT); }, GL_TEXTURE_MIN_FILTER,
      GL_NEAREST_MIPMAP_LINEAR},
    {"texmipmap point", [](BaseTexture *t) { return t->texmipmap(TEXMIPMAP_POINT); }, GL_TEXTURE_MIN_FILTER,
      GL_LINEAR_MIPMAP_NEAREST},
    {"texmipmap none", [](BaseTexture *t) { return t->texmipmap(TEXMIPMAP_NONE); }, GL_TEXTURE_MIN_FILTER, GL_LINEAR},
    {"texfilter best keeps the filters", [](BaseTexture *t) { return t->texfilter(TEXFILTER_BEST); }, GL_TEXTURE_MIN_FILTER,
      GL_LINEAR_MIPMAP_LINEAR},
    {"texmiplevel -1 -1: base", [](BaseTexture *t) { return t->texmiplevel(-1, -1); }, GL_TEXTURE_BASE_LEVEL, 0},
    {"texmiplevel -1 -1: max", [](BaseTexture *t) { return t->texmiplevel(-1, -1); }, GL_TEXTURE_MAX_LEVEL, 4},
    {"texmiplevel 1 2: base", [](BaseTexture *t) { return t->texmiplevel(1, 2); }, GL_TEXTURE_BASE_LEVEL, 1},
    {"texmiplevel 1 2: max", [](BaseTexture *t) { return t->texmiplevel(1, 2); }, GL_TEXTURE_MAX_LEVEL, 2},
    {"texmiplevel 9 9 clamps", [](BaseTexture *t) { return t->texmiplevel(9, 9); }, GL_TEXTURE_BASE_LEVEL, 4},
  };
  for (const Case &c : cases)
  {
    // A new texture for each row, so no value set by an earlier row can satisfy a later one.
    TexPtr t(stored_tex());
    ASSERT_TRUE(t);
    EXPECT_EQ(c.apply(t.get()), 1) << c.what;
    EXPECT_EQ(tex_param(t.get(), c.pname), c.want) << c.what;
  }

  TexPtr t(stored_tex());
  // The channels arrive in GL as red, green, blue, alpha divided by 255: 51 becomes 0.2 and 102
  // becomes 0.4.
  t->texbordercolor(E3DCOLOR(255, 0, 51, 102));
  GLfloat border[4] = {};
  glBindTexture(GL_TEXTURE_2D, gl(t.get())->glName);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_FLOAT_EQ(border[0], 1.f);
  EXPECT_FLOAT_EQ(border[1], 0.f);
  EXPECT_FLOAT_EQ(border[2], 0.2f);
  EXPECT_FLOAT_EQ(border[3], 0.4f);

  int max = int(gl_info.maxAnisotropy);
  // With a maximum of 1 the test could not tell a clamped value from one that was never set.
  ASSERT_GT(max, 1);
  t->setAnisotropy(max * 4);
  EXPECT_EQ(gl(t.get())->anisotropy, max) << "kept at the context's maximum";
  GLfloat aniso = 0;
  glBindTexture(GL_TEXTURE_2D, gl(t.get())->glName);
  glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE /*GL_TEXTURE_MAX_ANISOTROPY*/, &aniso);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(int(aniso), max);

  // The third wrap coordinate needs a volume. The lock and unlock give it storage first, so that
  // the address mode is sent to GL.
  TexPtr vol(d3d::create_voltex(4, 4, 4, TEXFMT_L8, 1, "vol"));
  void *p;
  int row, slice;
  ASSERT_TRUE(vol->lockbox(&p, row, slice, 0, TEXLOCK_WRITE));
  ASSERT_TRUE(vol->unlockbox());
  EXPECT_EQ(vol->texaddrw(TEXADDR_CLAMP), 1);
  EXPECT_EQ(tex_param(vol.get(), GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t->texaddrw(TEXADDR_CLAMP), 0) << "2D textures have no third coordinate";
  // The result 0 means the call was not carried out, against the 1 returned by the setters above.
  EXPECT_EQ(t->setLodBias(1.f), 0);
}

TEST(TexBindings, SamplerStateWaitsForStorage)
{
  // Created without an image and not as a render target, so it has no GL storage yet.
  TexPtr t(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8, 5, "lazy"));
  {
    // The inner scope ends this recorder before the upload, whose calls would otherwise be counted
    // too.
    vxgl::GlRecorder rec;
    t->texaddr(TEXADDR_CLAMP);
    t->texfilter(TEXFILTER_POINT);
    EXPECT_EQ(rec.count("glTexParameteri"), 0u) << "nothing is sent before the texture has storage";
  }
  void *p;
  int stride;
  ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
  ASSERT_TRUE(t->unlockimg());
  EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << "the first upload sends everything";
  EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  vxgl::GlRecorder rec;
  t->texaddr(TEXADDR_CLAMP); // unchanged
  // Linear is already in force, since texfilter(POINT) leaves the mip filter alone.
  t->texmipmap(TEXMIPMAP_LINEAR);
  EXPECT_EQ(rec.count("glTexParameteri"), 0u) << "unchanged values are not sent again";
}

TEST(TexBindings, ComparisonFollowsTheFilterMode)
{
  // A depth render target has its storage from creation, so every filter change below reaches GL
  // at once.
  TexPtr t(d3d::create_tex(nullptr, 16, 16, TEXFMT_DEPTH24 | TEXCF_RTARGET, 1, "shadow"));
  ASSERT_TRUE(t) << d3d::get_last_error();
  struct Step
  {
    int filter;
    // Both parameters are checked after each step. Compare mode is entered twice, which shows that
    // leaving it also resets what the driver remembers; otherwise the second entry could be
    // dropped as unchanged.
    GLint mode, func;
  } steps[] = {
    {TEXFILTER_COMPARE, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL},
    {TEXFILTER_SMOOTH, GL_NONE, GL_ALWAYS}, // leaving compare switches it off in GL too
    {TEXFILTER_COMPARE, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL},
    {TEXFILTER_POINT, GL_NONE, GL_ALWAYS},
  };
  for (const Step &s : steps)
  {
    t->texfilter(s.filter);
    EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_COMPARE_MODE), s.mode) << s.filter;
    EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_COMPARE_FUNC), s.func) << s.filter;
  }
}

TEST(TexBindings, DrawsSendOnlyWhatChanged)
{
  TexPtr a(stored_tex()), b(stored_tex());
  clear_slots();
  // Flushes the emptied slots before recording starts, so leftovers of earlier tests do not appear
  // in the trace.
  drv3d_gl3::apply_texture_bindings(-1);
  GLuint na = gl(a.get())->glName, nb = gl(b.get())->glName;
  vxgl::GlRecorder rec;
  d3d::set_tex(STAGE_PS, 0, a.get());
  d3d::set_tex(STAGE_PS, 3, b.get());
  EXPECT_EQ(rec.count(), 0u) << "setting slots issues no GL call";
  drv3d_gl3::apply_texture_bindings(-1);
  std::string trace = rec.trace();
  // The trace prints enums in decimal: 3553 is GL_TEXTURE_2D, and 33987 below is GL_TEXTURE0
  // (33984) + 3.
  EXPECT_NE(trace.find("glBindTexture(3553, " + std::to_string(na) + ")"), std::string::npos) << trace;
  EXPECT_NE(trace.find("glActiveTexture(33987)"), std::string::npos) << trace; // unit 3
  EXPECT_NE(trace.find("glBindTexture(3553, " + std::to_string(nb) + ")"), std::string::npos) << trace;
  rec.clear();
  drv3d_gl3::apply_texture_bindings(-1);
  EXPECT_EQ(rec.count(), 0u) << "an unchanged draw sends nothing: " << rec.trace();

  // An emptied slot leaves its unit as it is: no program samples it.
  d3d::set_tex(STAGE_PS, 3, nullptr);
  drv3d_gl3::apply_texture_bindings(-1);
  EXPECT_EQ(rec.count(), 0u) << rec.trace();
  // A texture destroyed while bound is unbound at the next draw.
  a.t->destroy();
  // The texture is already destroyed, so the holder must forget it or it would destroy it a second
  // time.
  a.t = nullptr;
  EXPECT_EQ(d3d::get_tex_slot(STAGE_PS, 0), nullptr);
  drv3d_gl3::apply_texture_bindings(-1);
  // The trace was still empty after the previous apply, so this unbind can only come from the last
  // one.
  EXPECT_NE(rec.trace().find("glBindTexture(3553, 0)"), std::string::npos) << rec.trace();
  clear_slots();
}

TEST(TexBindings, OverlappingSlotsLetTheLaterWin)
{
  TexPtr a(stored_tex()), b(stored_tex());
  clear_slots();
  drv3d_gl3::apply_texture_bindings(-1);
  // Dividing by two sends slots 4 and 5 to the same unit, 2. The other stages get -1 and so no
  // unit, which keeps them out of the collision.
  drv3d_gl3::set_sampler_unit_resolver([](int stage, int, int slot) { return stage == STAGE_PS ? slot / 2 : -1; });
  drvtest::LogLines log;
  vxgl::GlRecorder rec;
  d3d::set_tex(STAGE_PS, 4, a.get());
  d3d::set_tex(STAGE_PS, 5, b.get()); // the same unit 2
  drv3d_gl3::apply_texture_bindings(-1);
  auto binds = rec.callsOf("glBindTexture");
  ASSERT_FALSE(binds.empty());
  // Argument 1 of glBindTexture is the texture name. The last bind decides what the unit holds, so
  // it has to be b, from the higher slot.
  EXPECT_EQ(GLuint(binds.back().i(1)), gl(b.get())->glName) << rec.trace();
  int messages = 0;
  // The message names the shared unit, 2, and the later slot, 5. It must come once for the one
  // overlap.
  for (auto &l : log.all())
    messages += l.find("Overlapped samplers found for stage PS at 2 in register 5") != std::string::npos;
  EXPECT_EQ(messages, 1);
  // The resolver is global to the driver: without this, later tests would find their slots on
  // other units than the slot numbers they use.
  drv3d_gl3::set_sampler_unit_resolver(textest::identity_units);
  clear_slots();
  drv3d_gl3::apply_texture_bindings(-1);
}

TEST(TexBindings, EditsOnTheActiveUnitAreUndoneByTheNextDraw)
{
  TexPtr a(stored_tex()), b(stored_tex());
  clear_slots();
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // With slot and unit numbers equal, this puts a on the very unit through which texture edits go.
  d3d::set_tex(STAGE_PS, active - GL_TEXTURE0, a.get());
  drv3d_gl3::apply_texture_bindings(-1);
  // An upload into b binds it on the active unit, where a should be.
  b->texaddr(TEXADDR_MIRROR);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), gl(b.get())->glName);
  // The slot table has not changed since the last apply, so this works only if the edit told the
  // binding record that the unit was touched.
  drv3d_gl3::apply_texture_bindings(-1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), gl(a.get())->glName);
  clear_slots();
  drv3d_gl3::apply_texture_bindings(-1);
}

TEST(TexBindings, WorkerContextsKeepTheirOwnRecords)
{
  TexPtr a(stored_tex());
  clear_slots();
  d3d::set_tex(STAGE_PS, 1, a.get());
  drv3d_gl3::apply_texture_bindings(-1);
  // Lets the GL work on the texture finish before another context uses it.
  glFinish();
  // Stays -1 if the worker gets no context, so the comparison at the end cannot pass by accident.
  GLint worker_bound = -1;
  std::thread worker([&] {
    if (!d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT))
      return;
    drv3d_gl3::apply_texture_bindings(-1); // a fresh context: its own record sends unit 1
    // The binding query answers for the active unit, so unit 1 has to be selected first.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &worker_bound);
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  });
  // Joining orders the worker's write to worker_bound before the read below.
  worker.join();
  ASSERT_GT(d3d::get_context_count(), 1) << "the test needs a shared context";
  EXPECT_EQ(GLuint(worker_bound), gl(a.get())->glName);
  clear_slots();
  drv3d_gl3::apply_texture_bindings(-1);
}

TEST(TexBindings, ResidencyValues)
{
  TexPtr t(stored_tex(TEXFMT_A8R8G8B8, 1));
  EXPECT_EQ(t->getTID(), -1);
  t->setTID(1234);
  EXPECT_EQ(t->getTID(), 1234);
  EXPECT_NE(gl(t.get())->res.tidStored, 1234) << "the id is kept combined with the guard";
  EXPECT_EQ(t->getTargetQuality(), 1);
  EXPECT_EQ(t->getCurrentQuality(), 1);
  // One level of 16x16 at 4 bytes is 1 KB, and the answer of 4 is a whole 4 KB page.
  EXPECT_EQ(t->getQualitySizeKB(-1), 4) << "a texture that owns its data answers its size";
  EXPECT_EQ(t->setTargetQuality(0), 0xFF10);
  EXPECT_EQ(t->getTargetQuality(), 0);
  GLuint name = gl(t.get())->glName;
  EXPECT_EQ(t->setTargetQuality(-1), 0xFF10) << "an owning texture keeps its data";
  EXPECT_EQ(gl(t.get())->glName, name);

  // A streamed texture (not owning its data) drops its GL texture for its stub.
  drv3d_gl3::ResidencyRecord &r = gl(t.get())->res;
  // Clearing this bit is all the test needs to make the texture count as streamed. The cast is
  // there because ~ widens the value to int.
  r.flags = uint16_t(r.flags & ~drv3d_gl3::ResidencyRecord::OWNS_DATA);
  // Three distinguishable answers: quality 0 reads its table entry, 7; -2 reads the current size,
  // 9; -1 gives 0.
  r.sizeKB[0] = 7, r.sizeKB[1] = 9, r.currentKB = 9;
  EXPECT_EQ(t->getQualitySizeKB(-1), 0);
  EXPECT_EQ(t->getQualitySizeKB(-2), 9);
  EXPECT_EQ(t->getQualitySizeKB(0), 7);
  EXPECT_EQ(t->setTargetQuality(-1), 0) << "no stub textures: the GL name becomes 0";
  EXPECT_EQ(t->getCurrentQuality(), -1);
  EXPECT_EQ(t->getQualitySizeKB(-2), 0);
  // The name was saved earlier because the object's own glName no longer holds it.
  EXPECT_EQ(glIsTexture(name), GL_FALSE) << "the GL texture is deleted";
}

namespace
{
// The handler is a plain function and cannot capture, so the ids go to this shared list. A test
// has to clear it before counting. Ids are copied, as the array passed in belongs to the caller.
std::vector<int> handed;
void take_requests(const int *ids, int n) { handed.insert(handed.end(), ids, ids + n); }
} // namespace

TEST(TexBindings, StreamedTexturesUsedWhileUnloadedAreRequested)
{
  TexPtr streamed(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "streamed"));
  TexPtr loaded(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "loaded"));
  TexPtr owning(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "owning"));
  streamed->setTID(41);
  loaded->setTID(42);
  owning->setTID(43);
  // Two of the three become streamed; the third keeps owning its data and must never be requested.
  for (BaseTexture *t : {streamed.get(), loaded.get()})
    gl(t)->res.flags = uint16_t(gl(t)->res.flags & ~drv3d_gl3::ResidencyRecord::OWNS_DATA);
  gl(streamed.get())->res.flags |= 0xF0; // nothing loaded
  // From here the flush, and present as well, hand their requests to take_requests.
  load_request_handler = take_requests;
  handed.clear();
  tex_mem_frame_counter = 100;
  for (int i = 0; i < 2; i++) // twice in one frame: one request
    for (BaseTexture *t : {streamed.get(), loaded.get(), owning.get()})
      t->markUsed();
  EXPECT_EQ(streamed->getLastUsedFrame(), 100u);
  flush_tex_mem_delayed_actions();
  // Id 42 is missing because its data counts as loaded, and 43 because it owns its data.
  EXPECT_EQ(handed, std::vector<int>{41});
  flush_tex_mem_delayed_actions();
  EXPECT_EQ(handed.size(), 1u) << "the list is emptied when handed over";

  // Textures in slots are marked by each present.
  tex_mem_frame_counter = 101;
  d3d::set_tex(STAGE_PS, 2, streamed.get());
  d3d::present(true);
  EXPECT_EQ(streamed->getLastUsedFrame(), 101u);
  // The new frame allows a second request for the still unloaded texture, and present hands it
  // over without a separate flush.
  EXPECT_EQ(handed, (std::vector<int>{41, 41}));
  // While a load runs, marks are ignored.
  gl(streamed.get())->res.lastUsedFrame = drv3d_gl3::ResidencyRecord::LOADING_FRAME;
  tex_mem_frame_counter = 102;
  streamed->markUsed();
  EXPECT_EQ(streamed->getLastUsedFrame(), drv3d_gl3::ResidencyRecord::LOADING_FRAME);
  d3d::set_tex(STAGE_PS, 2, nullptr);
  // Later presents must not keep adding to this test's list.
  load_request_handler = nullptr;
}

// Each present marks the textures in the slots of every stage, the lowest and highest slot
// included, and none of a slot emptied since, whether set to nothing or left by a deleted
// texture (which must not be touched again).
TEST(TexBindings, PresentMarksTheFilledSlotsOnly)
{
  TexPtr cs0(stored_tex(TEXFMT_A8R8G8B8, 1)), ps7(stored_tex(TEXFMT_A8R8G8B8, 1)), vs15(stored_tex(TEXFMT_A8R8G8B8, 1));
  clear_slots();
  d3d::set_tex(STAGE_CS, 0, cs0.get());
  d3d::set_tex(STAGE_PS, 7, ps7.get());
  d3d::set_tex(STAGE_VS, 15, vs15.get());
  // Setting the frame counter by hand gives each present its own number, so the last used frame
  // tells which present marked a texture.
  tex_mem_frame_counter = 200;
  d3d::present(true);
  for (BaseTexture *t : {cs0.get(), ps7.get(), vs15.get()})
    EXPECT_EQ(t->getLastUsedFrame(), 200u) << t->getTexName();

  d3d::set_tex(STAGE_VS, 15, nullptr);
  d3d::set_tex(STAGE_PS, 7, ps7.get()); // set twice: still one slot
  // A bare pointer, not a TexPtr, since the test destroys it itself while it sits in the slot.
  BaseTexture *gone = stored_tex(TEXFMT_A8R8G8B8, 1);
  d3d::set_tex(STAGE_PS, 3, gone);
  gone->destroy();
  EXPECT_EQ(d3d::get_tex_slot(STAGE_PS, 3), nullptr);
  tex_mem_frame_counter = 201;
  d3d::present(true);
  EXPECT_EQ(cs0->getLastUsedFrame(), 201u);
  EXPECT_EQ(ps7->getLastUsedFrame(), 201u);
  EXPECT_EQ(vs15->getLastUsedFrame(), 200u) << "an emptied slot is not marked";
  clear_slots();
  tex_mem_frame_counter = 202;
  d3d::present(true);
  // With every slot empty, frame 202 reaches no texture and the old value stays.
  EXPECT_EQ(cs0->getLastUsedFrame(), 201u);
}
