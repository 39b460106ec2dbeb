// State code: arithmetic and its three division-by-zero rules, the functions, opcode names and
// the listing, recording of block static parts, shader blocks and the state word, emulated
// state block pools. On the offscreen driver.
#include "support/shGlEnv.h"
#include "support/shTestDump.h"

#include <shaders/vx_shFunc.h>
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <ioSys/vx_memIo.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace shtest;

namespace
{
const auto *const env = testing::AddGlobalTestEnvironment(new OffscreenGlEnv);

// Copying the bytes is the defined way to see a float's bits. 1.0 gives 0x3F800000, whose upper
// half 0x3F80 is what the short-vector immediates below carry.
uint32_t bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// The dump is built once per process but loaded again on each call, so a test that goes on using
// the global dump should release it at its end. An empty build result stops before the load.
bool load_rich()
{
  static const std::vector<uint8_t> b = build_dump(RICH_SOURCE);
  InPlaceMemLoadCB crd(b.data(), int(b.size()));
  return !b.empty() && load_shaders_bindump(shBinDump(), crd, int(b.size()));
}
} // namespace

TEST(Stcode, RegisterArithmetic)
{
  struct Case
  {
    const char *what;
    std::vector<uint32_t> code;
    int reg;
    // Each register starts out holding its own number, so the expected values can be worked out by
    // hand. ADD_VEC into 8 from 0 and 4 makes register 10 equal 2 + 6 = 8. The overlapping
    // COPY_VEC from 0 to 1 must leave 3 in register 4; copying one by one upwards would smear
    // register 0 over the whole range and give 0.
    float expected;
  } cases[] = {
    {"IMM_REAL1 of 1.0", {0x3F800005u}, 0, 1.f},
    {"IMM_SVEC1 fills four", {shcod::make_dh(SHCOD_IMM_SVEC1, 2, 0x4000)}, 5, 2.f},
    {"IMM_REAL", {shcod::make_dh(SHCOD_IMM_REAL, 0, 3), bits(0.3f)}, 3, 0.3f},
    {"GET_CHANNEL 4 + 2", {shcod::make_dlr(SHCOD_GET_CHANNEL, 0, 4, 2)}, 0, 6.f},
    {"MUL_REAL", {shcod::make_dlr(SHCOD_MUL_REAL, 0, 2, 3)}, 0, 6.f},
    {"SUB_REAL", {shcod::make_dlr(SHCOD_SUB_REAL, 0, 2, 3)}, 0, -1.f},
    {"COPY_REAL", {shcod::make_ab(SHCOD_COPY_REAL, 1, 7)}, 1, 7.f},
    {"INVERSE one", {shcod::make_ab(SHCOD_INVERSE, 4, 1)}, 5, 5.f},
    {"INVERSE four", {shcod::make_ab(SHCOD_INVERSE, 4, 4)}, 7, -7.f},
    {"MAKE_VEC", {shcod::make_dlr(SHCOD_MAKE_VEC, 8, 1, 2), 3u | 4u << 16}, 11, 4.f},
    {"ADD_VEC", {shcod::make_dlr(SHCOD_ADD_VEC, 8, 0, 4)}, 10, 8.f},
    {"COPY_VEC overlapping", {shcod::make_ab(SHCOD_COPY_VEC, 1, 0)}, 4, 3.f},
  };
  for (const Case &c : cases)
  {
    float r[16];
    for (int i = 0; i < 16; i++)
      r[i] = float(i);
    // Instructions differ in length: IMM_REAL and MAKE_VEC take a second word of data, which must
    // not be executed as an opcode.
    for (size_t at = 0; at < c.code.size(); at += size_t(shcod::length(c.code[at])))
      ASSERT_TRUE(exec_stcode_arith(c.code.data(), int(at), r, StcodeDivZero::REPORT, "t")) << c.what;
    EXPECT_FLOAT_EQ(r[c.reg], c.expected) << c.what;
  }
  float r[4] = {};
  const uint32_t tex = shcod::make_ab(SHCOD_TEXTURE, 0, 0);
  // False tells the caller that this is not an arithmetic opcode, so each interpreter can go on to
  // handle its own instructions or reject them.
  EXPECT_FALSE(exec_stcode_arith(&tex, 0, r, StcodeDivZero::REPORT, "t"));
}

TEST(Stcode, DivisionByZeroByInterpreter)
{
  const uint32_t divReal = shcod::make_dlr(SHCOD_DIV_REAL, 0, 1, 2);
  // Divides registers 4 to 7 by 12 to 15 and writes to 8 to 11. With the values below only
  // component 1 has a zero divisor.
  const uint32_t divVec = shcod::make_dlr(SHCOD_DIV_VEC, 8, 4, 12);
  struct Case
  {
    StcodeDivZero mode;
    float realResult; // register 0 after 6 / 0 (it held 99)
    float vecResult1; // component 1 of (5, 6, 7, 8) / (1, 0, 1, 1)
    int lines;
  } cases[] = {
    {StcodeDivZero::REPORT, 99.f, INFINITY, 2},
    {StcodeDivZero::DIVIDEND, 6.f, 6.f, 0},
    {StcodeDivZero::AS_IS, 99.f, INFINITY, 0},
  };
  for (const Case &c : cases)
  {
    // The 99 in register 0 shows whether a real division by zero writes its result. It survives in
    // REPORT and AS_IS, while DIVIDEND replaces it with the 6 being divided.
    float r[16] = {99.f, 6.f, 0.f, 0, 5, 6, 7, 8, 0, 0, 0, 0, 1, 0, 1, 1};
    VxLogCapture log;
    exec_stcode_arith(&divReal, 0, r, c.mode, "blk");
    exec_stcode_arith(&divVec, 0, r, c.mode, "blk");
    EXPECT_EQ(r[0], c.realResult);
    EXPECT_EQ(r[9], c.vecResult1);
    // The neighbouring components still divide normally, 5 / 1 and 8 / 1, so the zero affects only
    // its own component.
    EXPECT_EQ(r[8], 5.f);
    EXPECT_EQ(r[11], 8.f);
    // REPORT logs one line per instruction here, one for the real and one for the single bad
    // vector component.
    EXPECT_EQ(log.count("divide by zero"), c.lines);
    if (c.mode == StcodeDivZero::REPORT)
    {
      EXPECT_TRUE(log.has("blk: divide by zero [real] while exec shader code. stopped at operand #0"));
      EXPECT_TRUE(log.has("blk: divide by zero [color4[1]] while exec shader code. stopped at operand #0"));
    }
  }
}

TEST(Stcode, Functions)
{
  float r[32] = {};
  // Functions receive register numbers, not values. The arguments are parked from register 16
  // upwards, away from the result, which is written from register 0.
  auto call = [&](int id, std::vector<float> args) {
    std::vector<uint32_t> regs;
    for (size_t i = 0; i < args.size(); i++)
    {
      r[16 + i] = args[i];
      regs.push_back(uint32_t(16 + i));
    }
    run_stcode_function(id, 0, regs.data(), r);
  };
  // 0.75 and 0.25 are column 3 and row 1 of a 4 by 4 grid, which is frame 7 of 16 counted from 0.
  call(BF_ANIM_FRAME, {0.5f, 4, 4, 16});
  EXPECT_FLOAT_EQ(r[0], 0.75f);
  EXPECT_FLOAT_EQ(r[1], 0.25f);
  EXPECT_EQ(r[2], 0.f);
  EXPECT_EQ(r[3], 0.f);
  // Zero counts as not negative and picks the second argument; the slightly negative value below
  // picks the third.
  call(BF_FSEL, {0.f, 1.f, 2.f});
  EXPECT_EQ(r[0], 1.f);
  call(BF_FSEL, {-0.001f, 1.f, 2.f});
  EXPECT_EQ(r[0], 2.f);
  // This path gives 0 for a negative root, whereas evaluate_stcode_function treats the same
  // argument as fatal in the death test below.
  call(BF_SQRT, {-4.f});
  EXPECT_EQ(r[0], 0.f);
  set_shader_global_time(5000); // 0.5
  call(BF_WIND_COEFF, {1.f, 0.f});
  // The time phase 0.5 lies between two points of a curve. u is its relative position there, about
  // 0.7125, and the second result blends 1.5 and 1.25 by it to about 1.322.
  const float u = (0.5f - 0.43923244f) / (0.5245203f - 0.43923244f);
  EXPECT_NEAR(r[0], u, 1e-5);
  EXPECT_NEAR(r[1], 1.5f * (1 - u) + 1.25f * u, 1e-5);
  set_shader_global_time(2500); // phase 0.25
  call(BF_FADE_VAL, {1.f, 0.f, 0.f, 0.f});
  EXPECT_FLOAT_EQ(r[0], 0.75f);
  // Overwrites the earlier results with 7, so the checks below cannot pass on leftovers.
  r[0] = r[1] = r[2] = r[3] = 7;
  r[20] = 0.5f, r[21] = 1.f, r[22] = 0.f, r[23] = 0.3f;
  // A vector argument is named by its first register only, so 20 stands for registers 20 to 23.
  // The first three go through the power curve and the fourth is passed on unchanged.
  const uint32_t a[1] = {20};
  run_stcode_function(BF_SRGBREAD, 0, a, r);
  EXPECT_FLOAT_EQ(r[0], powf(0.5f, 2.2f));
  EXPECT_FLOAT_EQ(r[3], 0.3f);

  // Starts at -1 because the id to be found is 0, which would not stand out from a zeroed
  // variable.
  int id = -1;
  EXPECT_TRUE(get_stcode_function_id("TIME_PHASE", id));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(get_stcode_function_id("tan", id));
  EXPECT_STREQ(get_stcode_function_name(13), "<?}");
  EXPECT_EQ(get_stcode_function_arg_count(-1), 0);
  EXPECT_EQ(get_stcode_function_result_type(BF_VECPOW), 1);
  EXPECT_TRUE(is_stcode_function_time_dependent(BF_FADE_VAL));
  StcodeFuncArg args[4];
  EXPECT_EQ(init_stcode_function_args(BF_VECPOW, args), 2);
  EXPECT_EQ(args[0].kind, STCODE_ARG_VECTOR);
  EXPECT_EQ(args[1].kind, STCODE_ARG_REAL);
  // The call above left the first argument marked as a vector. It is replaced whole, kind
  // included, before being used for sqrt.
  args[0] = {{0, 0, 0, 0}, 0};
  float out[4];
  args[0].v[0] = 0.f;
  EXPECT_TRUE(evaluate_stcode_function(BF_SQRT, out, args));
  EXPECT_EQ(out[0], 0.f);
}

TEST(StcodeDeathTest, FunctionArgumentErrorsAreFatal)
{
  // In this style googletest starts the test program again for each death statement and runs this
  // body up to it, so everything ahead of a statement must bear repeating.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches its pattern against the child's stderr, so the fatal text has to be
  // printed there.
  fatal_handler = [](const char *m, const char *, const char *, int) {
    fprintf(stderr, "FATAL:%s\n", m);
    return false;
  };
  // Register 1 holds the 0 that makes the anim_frame call invalid; the other three arguments are
  // the ones that worked above.
  float r[8] = {0.5f, 0, 4, 16};
  const uint32_t a[4] = {0, 1, 2, 3};
  EXPECT_EXIT(run_stcode_function(BF_ANIM_FRAME, 4, a, r), testing::ExitedWithCode(1),
    "FATAL:invalid arguments in shader function 'anim_frame\\(0.5000, 0, 4, 16\\)'");
  EXPECT_EXIT(run_stcode_function(13, 4, a, r), testing::ExitedWithCode(1), "FATAL:Invalid stcode function id 13");
  // Here the value travels in the argument itself, since the evaluator uses no registers.
  StcodeFuncArg args[1] = {{{-1, 0, 0, 0}, 0}};
  float out[4];
  EXPECT_EXIT(evaluate_stcode_function(BF_SQRT, out, args), testing::ExitedWithCode(1),
    "FATAL:invalid arguments in shader function 'sqrt\\(-1.0000\\)'");
  EXPECT_EXIT(evaluate_stcode_function(20, out, args), testing::ExitedWithCode(1),
    "FATAL:evaluate - no code for evaluate: id=20 name='<\\?}'");
}

TEST(Stcode, NamesAndListing)
{
  {
    VxLogCapture log;
    EXPECT_STREQ(get_stcode_opcode_name(48), "?");
    // The whole log line is compared, spelling included.
    EXPECT_TRUE(log.hasExactly("unkonwn <48>"));
    EXPECT_STREQ(get_stcode_opcode_name(SHCOD_GET_INT_TOREAL), "GET_INT(real)");
    EXPECT_STREQ(get_stcode_opcode_name(SHCOD_STENCIL_ON), "STENCIL/ON");
  }
  // The first word says that three words follow as the static part: the two-word STATIC_BLOCK
  // header and CULL. The listing puts its "---" after them, at index 3. COLORWRITE appears in both
  // forms: with the top bit set it names a register, otherwise it carries an index and a value.
  // The last word has no known opcode.
  const uint32_t code[] = {SHCOD_BLK_ICODE_LEN | 3u << 16, SHCOD_STATIC_BLOCK | 1u << 8 | 2u << 16 | 3u << 24,
    4u | 5u << 8 | 6u << 16, SHCOD_CULL | 2u << 16, SHCOD_COLORWRITE | 0x80000000u | 5u << 16,
    SHCOD_COLORWRITE | 2u << 24 | 7u << 16, shcod::make_dlr(SHCOD_STENCIL_ON, 8, 1, 3), 2u | 3u << 16,
    shcod::make_s(SHCOD_BUFFER, 2, 5, 4), 0x000000FFu};
  std::vector<std::string> lines;
  // The callback is a plain function pointer, so the lambda cannot capture, and the vector reaches
  // it through the context argument.
  dump_stcode_to(
    code, 10, [](void *ctx, const char *t) { static_cast<std::vector<std::string> *>(ctx)->push_back(t); }, &lines);
  // The text in the first line's brackets is taken from the actual output, so only what surrounds
  // it is checked: 13 characters before and 6 after make the 19 subtracted.
  const std::vector<std::string> expected = {
    "dump shcode (" + std::string(lines[0].substr(13, lines[0].size() - 19)) + ")-----", "   0: BLK_ICODE_LEN:  3 opcodes",
    "   1: STATIC_BLOCK: texCnt=1 vsCnt=2 psCnt=3 texBase=6 vsBase=5 psBase=4", "   3: CULL: val=0x2", "   ---",
    "   4: COLORWRITE: reg=5", "   5: COLORWRITE: val[1]=0x7", "   6: STENCIL/ON: func=8 ref=1 fail=3 zfail=2 pass=3",
    "   8: BUFFER: stage = vs slot=5 ofs=4", "   9: ?:  opcode=000000FF", "dump shcode ok--"};
  EXPECT_EQ(lines, expected);
}

TEST(Stcode, StaticCullTwoEqualsTheDefaultWithCullTwo)
{
  // All counts and bases are zero, so the block has no constants or textures and differs from the
  // default only by its render state.
  const uint32_t header[2] = {SHCOD_STATIC_BLOCK, 0};
  const uint32_t code[] = {SHCOD_CULL | 2u << 16};
  const int b = record_static_block_stcode(header, code, 1, "blk");
  const EmulatedStateBlock *e = get_emulated_state_block(b);
  ASSERT_NE(e, nullptr);
  RenderStateDesc want = default_render_state_desc();
  want.word1 = (want.word1 & ~(3u << 6)) | 2u << 6;
  // Recording puts its render state into the shared cache, so a block holds a handle and not a
  // description.
  const RenderStateDesc got = get_cached_render_state_desc(CachedRenderStateId(e->renderState));
  EXPECT_EQ(memcmp(&got, &want, sizeof(want)), 0);
  // The same static part again finds the same block with one more reference.
  const uint16_t refs = e->refCount;
  EXPECT_EQ(record_static_block_stcode(header, code, 1, "blk"), b);
  // refs is a copy taken before the second recording, so the comparison is with the old count.
  EXPECT_EQ(get_emulated_state_block(b)->refCount, refs + 1);
}

TEST(Stcode, StaticRenderStatesAndLists)
{
  float one = 1.f;
  // Asks for two textures from slot 1, one vertex constant from register 5 and one pixel constant
  // from register 3. The two constant writes in the code have to fall within those ranges.
  const uint32_t header[2] = {SHCOD_STATIC_BLOCK | 2u << 8 | 1u << 16 | 1u << 24, 3u | 5u << 8 | 1u << 16};
  const uint32_t code[] = {shcod::make_dh(SHCOD_IMM_SVEC1, 0, bits(one) >> 16), shcod::make_ab(SHCOD_VPR_CONST, 5, 0),
    shcod::make_ab(SHCOD_FSH_CONST, 3, 0), shcod::make_ab(SHCOD_BLEND, 5, 6), shcod::make_ab(SHCOD_ABLEND, 2, 1),
    SHCOD_COLORWRITE | 3u << 24 | 0x5u << 16, shcod::make_dh(SHCOD_ZWRITE, 0, 0), SHCOD_ZTEST | 0u << 16,
    shcod::make_dh(SHCOD_ZBIAS, 0, 0), shcod::make_dlr(SHCOD_STENCIL_ON, 3, 7, 2), 3u | 4u << 16};
  const int b = record_static_block_stcode(header, code, int(sizeof(code) / 4), "blk");
  const EmulatedStateBlock *e = get_emulated_state_block(b);
  ASSERT_NE(e, nullptr);
  const RenderStateDesc d = get_cached_render_state_desc(CachedRenderStateId(e->renderState));
  using RD = RenderStateDesc;
  EXPECT_TRUE(d.word1 & RD::W1_BLEND);
  EXPECT_TRUE(d.word1 & RD::W1_SEPARATE_ALPHA);
  EXPECT_EQ((d.word0 >> RD::W0_SRC_BLEND_SHIFT) & 0xF, 5u);
  EXPECT_EQ((d.word0 >> RD::W0_DST_BLEND_SHIFT) & 0xF, 6u);
  EXPECT_EQ((d.word0 >> RD::W0_SRC_ALPHA_BLEND_SHIFT) & 0xF, 2u);
  // Index 3 with value 5 changes only the third nibble, bits 8 to 11, from F to 5. The other
  // nibbles keep the default.
  EXPECT_EQ(d.colorWriteMask, 0xFFFFF5FFu);
  EXPECT_EQ(d.word0 & (RD::W0_DEPTH_WRITE | RD::W0_DEPTH_TEST), 0u);
  // The bias is negated and divided by 1000 on its way into the description: 1.0 becomes -0.001.
  EXPECT_FLOAT_EQ(d.depthBias, -0.001f);
  // The operations 2, 3 and 4 are stored less one, as 1, 2 and 3, while function 3 is stored as it
  // is.
  EXPECT_EQ(d.stencil, 3u | 1u << 4 | 2u << 8 | 3u << 12);
  EXPECT_EQ((d.word0 >> RD::W0_STENCIL_REF_SHIFT) & 0xFF, 7u);
  ConstStateView cs;
  ASSERT_TRUE(get_const_state(e->constState, cs));
  EXPECT_EQ(cs.psBase, 3);
  EXPECT_EQ(cs.vsBase, 5);
  EXPECT_EQ(cs.ps[0], 1.f);
  // Constants are stored relative to their base, so register 5 occupies the first four floats and
  // index 3 is its last component.
  EXPECT_EQ(cs.vs[3], 1.f);
  TexStateView ts;
  ASSERT_TRUE(get_tex_state(e->texState, ts));
  EXPECT_EQ(ts.psCount, 2);
  EXPECT_EQ(ts.psBase, 1);
  // The header's texture count goes to the pixel stage alone.
  EXPECT_EQ(ts.vsCount, 0);
}

TEST(Stcode, ConstantBufferFormAndIllegalInstructions)
{
  // A base of 0xFF for both stages selects the constant buffer form, where registers count from 0.
  const uint32_t header[2] = {SHCOD_STATIC_BLOCK | 2u << 16, 0xFFu | 0xFFu << 8};
  // 0x800 is a flag on the destination, which leaves register 1. Its four floats begin at index 4,
  // which is why vs[4] is 2.
  const uint32_t code[] = {shcod::make_dh(SHCOD_IMM_SVEC1, 4, bits(2.f) >> 16), shcod::make_ab(SHCOD_VPR_CONST, 0x801, 4)};
  const int b = record_static_block_stcode(header, code, 2, "cbuf");
  const EmulatedStateBlock *e = get_emulated_state_block(b);
  ASSERT_NE(e, nullptr);
  ConstStateView cs;
  ASSERT_TRUE(get_const_state(e->constState, cs));
  EXPECT_EQ(cs.psBase, 0xFF);
  EXPECT_EQ(cs.vsBase, 0xFF);
  EXPECT_EQ(cs.vs[4], 2.f);
  // Register 0 is inside the declared range but never written, so it must read as zero.
  EXPECT_EQ(cs.vs[0], 0.f);
  EXPECT_NE(get_static_const_buffer(e->constState), nullptr);

  VxLogCapture log;
  // GET_VEC is refused in a static part. The error is only logged, and a block still comes back,
  // with render state -1 and texture state 0. The same kind of mistake in block code is fatal, as
  // the next test shows.
  const uint32_t bad[] = {shcod::make_ab(SHCOD_GET_VEC, 0, 0)};
  const int eb = record_static_block_stcode(header, bad, 1, "bad");
  EXPECT_TRUE(log.has("bad: exec_stcode: illegal instruction 9 GET_VEC (index=0)"));
  EXPECT_EQ(get_emulated_state_block(eb)->renderState, -1);
  EXPECT_EQ(get_emulated_state_block(eb)->texState, 0);
}

TEST(StcodeDeathTest, AnIllegalInstructionInBlockCodeIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fatal_handler = [](const char *m, const char *, const char *, int) {
    fprintf(stderr, "FATAL:%s\n", m);
    return false;
  };
  // The legal first instruction makes the failing one sit at index 1, so the message must report
  // its position and not a constant 0.
  const uint32_t code[] = {SHCOD_NOBLEND, shcod::make_ab(SHCOD_GET_REAL, 0, 0)};
  // No block has the number 99, so the message falls back to "unknown block" for the name.
  EXPECT_EXIT(exec_block_stcode(code, 2, 99), testing::ExitedWithCode(1),
    "FATAL:unknown block: exec_stcode: illegal instruction 10 GET_REAL \\(index=1\\)");
}

// The state word gives the frame layer mask 0x3, the scene layer 0x3C and the object layer 0x3C0.
// A field with all its bits set marks a layer as invalidated. The steps below build on each other,
// so their order matters.
TEST(ShaderBlocks, LayersAndTheStateWord)
{
  ASSERT_TRUE(load_rich());
  const int frame = find_shader_block("frame_a", 0), scene = find_shader_block("scene_a", 1),
            obj = find_shader_block("obj_a", 2);
  ASSERT_GE(frame, 0);
  ASSERT_GE(scene, 0);
  ASSERT_GE(obj, 0);
  EXPECT_EQ(find_shader_block("nothing"), -1);
  EXPECT_EQ(get_shader_state_word(), 0u);

  // The object block needs frame bits 1: set while they are 0 it is logged, then set.
  {
    VxLogCapture log;
    set_shader_block(obj, 2, true);
    EXPECT_TRUE(log.has("block <obj_a> cannot be set when stateWord=0000\n\ncurrent blocks=(NULL:NULL:NULL)\n"));
    // The failed requirement does not block the change: the object field becomes 1, which is 0x40.
    EXPECT_EQ(get_shader_state_word(), 0x40u);
    EXPECT_EQ(get_shader_block_of_layer(2), obj);
  }
  // A frame block invalidates the scene and object layers.
  const int states = get_emulated_state_block_count();
  set_shader_block(frame, 0, true);
  // Frame field 1 plus all ones in the scene and object fields: 0x1 + 0x3C + 0x3C0.
  EXPECT_EQ(get_shader_state_word(), 0x3FDu);
  EXPECT_EQ(find_shader_block_for_state_word(get_shader_state_word(), 0), frame);
  // -3 reports an invalidated layer, as distinct from -1 for none and -2 for a layer number out of
  // range.
  EXPECT_EQ(find_shader_block_for_state_word(get_shader_state_word(), 1), -3);
  // Its static part was recorded once: CULL 2 and the global texture's slot.
  EXPECT_GE(get_emulated_state_block_count(), states);
  set_shader_block(frame, 0, true);
  // A scene block invalidates only the object layer; its code doubles g_real.
  const int gr = get_shader_variable_id("g_real");
  ASSERT_TRUE(set_global_shader_real(gr, 0.25f));
  set_shader_block(scene, 1, false);
  // The scene field is now 1, or 0x4, the frame's 1 is kept and the object field stays all ones:
  // 0x1 + 0x4 + 0x3C0.
  EXPECT_EQ(get_shader_state_word(), 0x3C5u);
  // 0.25 doubled once. A second run of the scene code would give 1.0.
  EXPECT_FLOAT_EQ(get_global_shader_real(gr), 0.5f);
  {
    VxLogCapture log;
    set_shader_block(obj, 2, false);
    EXPECT_EQ(log.count("cannot be set"), 0);
    // All three fields are 1: 0x1 + 0x4 + 0x40. The object block's requirement on the frame bits
    // now holds, so nothing is logged.
    EXPECT_EQ(get_shader_state_word(), 0x45u);
    EXPECT_TRUE(is_shader_block_compatible(obj, 2));
    EXPECT_FALSE(is_shader_block_compatible(obj, 1));
  }
  // Reset of every layer.
  set_shader_block(-1, 0, true);
  EXPECT_EQ(get_shader_state_word(), 0u);
  for (int l = 0; l < 3; l++)
    EXPECT_EQ(get_shader_block_of_layer(l), -1);
  // The word alone must be enough to find the blocks of all three layers again.
  restore_shader_blocks_for_state_word(0x45u);
  EXPECT_EQ(get_shader_state_word(), 0x45u);
  EXPECT_EQ(get_shader_block_of_layer(0), frame);
  EXPECT_EQ(find_shader_block_for_state_word(0, 3), -2);
  {
    VxLogCapture log;
    // Applying a block to the wrong layer is only logged, whereas looking one up for the wrong
    // layer is fatal, as the next test shows.
    apply_shader_block(frame, 1);
    EXPECT_TRUE(log.has("block <frame_a> doesn't belong to layer #1, block mask=0003, required=003C"));
    apply_shader_block(frame, 5);
    EXPECT_TRUE(log.has("shader block layer is invalid = 5"));
  }
  // Returns the previous setting, so the pair of calls also puts the flag back to false.
  EXPECT_FALSE(set_shader_blocks_flag(true));
  EXPECT_TRUE(set_shader_blocks_flag(false));
  // Drops the recorded state blocks while the dump they were recorded from is still loaded.
  release_block_state_blocks(true);
  release_shaders_bindump(shBinDump());
}

TEST(ShaderBlocksDeathTest, ABlockLookedUpForTheWrongLayerIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler and the dump are set up inside the statement, so they exist only in the child and
  // the parent needs no clean-up.
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *m, const char *, const char *, int) {
        fprintf(stderr, "FATAL:%s\n", m);
        return false;
      };
      load_rich();
      find_shader_block("frame_a", 2);
    },
    testing::ExitedWithCode(1), "FATAL:block <frame_a> doesn't belong to layer #2, block mask=0003, required=03C0");
}

TEST(EmulatedStateBlocks, Pools)
{
  // Made-up addresses: the pool only has to tell them apart, and nothing may dereference them.
  D3dResource *const t[2] = {reinterpret_cast<D3dResource *>(0x1000), reinterpret_cast<D3dResource *>(0x2000)};
  const int a = add_tex_state(t, 0, 2, nullptr, 0, 0);
  EXPECT_EQ(add_tex_state(t, 0, 2, nullptr, 0, 0), a);
  // The same resources from another base slot are a different state.
  EXPECT_NE(add_tex_state(t, 1, 2, nullptr, 0, 0), a);
  const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int c = add_const_state(v, 0, 1, v + 4, 4, 1);
  EXPECT_EQ(add_const_state(v, 0, 1, v + 4, 4, 1), c);

  const int blk = add_emulated_state_block(-1, a, c);
  // The count is 16 bits wide and must stop at its maximum. With wrapping, the 70001 references
  // would show as 4465.
  for (int i = 0; i < 70000; i++)
    add_emulated_state_block(-1, a, c);
  EXPECT_EQ(get_emulated_state_block(blk)->refCount, 0xFFFF);
  // A count that has reached its maximum still goes down by one on release.
  release_emulated_state_block(blk);
  EXPECT_EQ(get_emulated_state_block(blk)->refCount, 0xFFFE);

  // The constant state number is used only to get a block distinct from blk, so this one has a
  // single reference.
  const int other = add_emulated_state_block(-1, a, c + 1000);
  set_current_state_block(other);
  release_emulated_state_block(other);
  // Releasing the last reference to the current block also clears the current selection.
  EXPECT_EQ(get_current_state_block(), -1);
  // Taken after the first deletion, so the rise by one below comes from the repeated release
  // alone.
  const int deleted = get_deleted_state_block_count();
  {
    VxLogCapture log;
    set_current_state_block(other);
    release_emulated_state_block(other);
    EXPECT_TRUE(log.has("trying to remove deleted/broken state block, refCount = 0"));
    EXPECT_EQ(get_current_state_block(), -1);
    EXPECT_EQ(get_deleted_state_block_count(), deleted + 1);
    // An index past the end is ignored and, unlike the repeated release, not counted.
    release_emulated_state_block(get_emulated_state_block_count() + 5);
    EXPECT_EQ(get_deleted_state_block_count(), deleted + 1);
  }
  clear_state_block_pools();
  // Clearing does not leave the pool empty: block 0 remains as the default, with no render state.
  EXPECT_EQ(get_emulated_state_block_count(), 1);
  EXPECT_EQ(get_emulated_state_block(0)->renderState, -1);
  EXPECT_EQ(get_deleted_state_block_count(), 0);
  {
    VxLogCapture log;
    // The pools have just been cleared, so this must end with a log line and must not touch the
    // made-up pointer.
    unregister_mat_elem(reinterpret_cast<ScriptedShaderElement *>(0x10));
    EXPECT_TRUE(log.has("called after mat system was shutdown"));
  }
}
