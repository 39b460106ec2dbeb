// Shader materials: properties from classes, descriptions and scripts, typed variables, the
// element of the static variant under the reference contract, texture queries, replacement
// and the description copy; variant quantisation and tables; shared materials; the material
// count of passes through the shader start-up.
#include "support/shGlEnv.h"
#include "support/shMatTest.h"
#include "support/shTestDump.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVariant.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>
#include <shaders/vx_sharedMaterials.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <startup/vx_restart.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace shtest;

namespace
{
// Makes materials from class names, scripts and descriptions, changes their parameters, and checks
// the values, elements and reference counts that follow. A static variant key decides which code
// an element uses: in mat_a, m_param contributes 0, 1 or 2 and the two-sided flag adds 3, so a
// parameter change can make the next make_elem() return a different element, nothing, or a fatal
// error. Fixture tests load a dump directly and must release their materials before it is
// unloaded, which MatRef does at scope end. The variant table test needs no dump, and the start-up
// test goes through the real start-up and shut-down procedures.
const auto *const env = testing::AddGlobalTestEnvironment(new TexturedGlEnv);

class Material : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string err;
    ASSERT_TRUE(load_mat_dump(&err)) << err;
  }
  // MatRef objects local to a test are destroyed when its body ends, so their materials are gone
  // before the dump they point into is unloaded.
  void TearDown() override { unload_dump(); }
  static int var(const char *name) { return get_shader_variable_id(name); }
};

// A material released at the end of a scope.
struct MatRef
{
  // Takes over a reference the caller already owns and adds none. It may be null, so a test can
  // wrap first and assert afterwards. Do not copy a MatRef: both copies would release the same
  // reference.
  ScriptedShaderMaterial *m;
  explicit MatRef(ScriptedShaderMaterial *p) : m(p) {}
  ~MatRef()
  {
    if (m)
      m->delRef();
  }
  ScriptedShaderMaterial *operator->() const { return m; }
};
} // namespace

TEST_F(Material, PropertiesFromScriptsAndDescriptions)
{
  {
    MatRef m(try_new_shader_material_by_name("mat_a", nullptr));
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m->getRefCount(), 1) << "the caller owns the one reference";
    float r = 0;
    int i = 0;
    Color4 c;
    EXPECT_TRUE(m->get_real_param(var("m_real"), r));
    EXPECT_EQ(r, 0.25f);
    EXPECT_TRUE(m->get_int_param(var("m_int"), i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(m->get_color4_param(var("m_color"), c));
    EXPECT_EQ(c.a, 1.f);
    // The variable i still holds 2 from the read above, so the 0 shows that the getter really
    // wrote a value.
    EXPECT_TRUE(m->get_int_param(var("hidden"), i));
    EXPECT_EQ(i, 0) << "a variable that is no material parameter keeps zeros";
    EXPECT_EQ(m->get_flags(), 0);
    EXPECT_STREQ(m->get_shader_class_name(), "mat_a");
  }
  {
    MatRef m(try_new_shader_material_by_name("mat_a", "m_real=0.75\r\nm_int=7\r\nm_color=0.1, 0.2, 0.3, 0.4\r\n"
                                                      "real_two_sided=yes\r\nhidden=9\r\ntex0=44"));
    ASSERT_NE(m.m, nullptr);
    float r = 0;
    int i = 0;
    Color4 c;
    // Starts at 0 so that the -1 expected below has to come from the getter.
    TextureId t = 0;
    m->get_real_param(var("m_real"), r);
    m->get_int_param(var("m_int"), i);
    m->get_color4_param(var("m_color"), c);
    m->get_texture_param(var("tex0"), t);
    EXPECT_EQ(r, 0.75f);
    EXPECT_EQ(i, 7);
    // 0.3 has no exact float form, so this allows for rounding in the parser; 0.75 is exact and is
    // compared directly.
    EXPECT_FLOAT_EQ(c.b, 0.3f);
    EXPECT_EQ(t, -1) << "texture values never come from the script";
    // The script line real_two_sided=yes ends up as a material flag, not as a variable.
    EXPECT_EQ(m->get_flags(), SHMAT_REAL_2SIDED);
    m->get_int_param(var("hidden"), i);
    EXPECT_EQ(i, 0);
  }
  EXPECT_EQ(try_new_shader_material_by_name("no_such_class", nullptr), nullptr);

  // A description: the class init code copies mtex[0] into its texture variable; mtex[5] is
  // bound by nothing and dropped with a warning.
  MaterialData d;
  d.setClassName("mat_a");
  d.flags = MATF_2SIDED;
  d.mtex[0] = 10;
  d.mtex[5] = 12;
  d.mat.diff = Color4(0.5f, 0.25f, 0.125f, 1.f);
  // Opened after the description is filled and before the material is made, so it catches the
  // warning about the dropped slot.
  VxLogCapture log;
  MatRef m(new_shader_material(d));
  ASSERT_NE(m.m, nullptr);
  EXPECT_EQ(m->get_texture(0), 10);
  EXPECT_EQ(m->get_texture(5), -1);
  TextureId t = 0;
  m->get_texture_param(var("tex0"), t);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(m->get_flags(), SHMAT_2SIDED);
  int warnings = 0;
  // Both texts have to be in the same line, and exactly one such line is expected.
  for (const CapturedLine &l : log.lines())
    if (l.text.find("mat_a: skip unused mtex[5]=12") != std::string::npos &&
        l.text.find("texMask=0001") != std::string::npos)
      warnings++;
  EXPECT_EQ(warnings, 1);
}

TEST_F(Material, TypedSettersRefuseWrongIdsTypesAndNan)
{
  MatRef m(try_new_shader_material_by_name("mat_a", nullptr));
  ASSERT_NE(m.m, nullptr);
  struct Case
  {
    const char *what;
    // A plain function pointer lets setters of different value types share one table. The lambdas
    // capture nothing, so the id is passed in.
    bool (*set)(ScriptedShaderMaterial *, int);
    int id;
    bool ok;
  };
  const int real = var("m_real"), integer = var("m_int"), color = var("m_color"), tex = var("tex0");
  const Case cases[] = {
    {"real", [](ScriptedShaderMaterial *p, int id) { return p->set_real_param(id, 0.5f); }, real, true},
    {"real as int", [](ScriptedShaderMaterial *p, int id) { return p->set_int_param(id, 1); }, real, false},
    {"int", [](ScriptedShaderMaterial *p, int id) { return p->set_int_param(id, 4); }, integer, true},
    {"colour", [](ScriptedShaderMaterial *p, int id) { return p->set_color4_param(id, Color4(1, 2, 3, 4)); }, color, true},
    {"texture as real", [](ScriptedShaderMaterial *p, int id) { return p->set_real_param(id, 1.f); }, tex, false},
    {"texture", [](ScriptedShaderMaterial *p, int id) { return p->set_texture_param(id, 6); }, tex, true},
    {"id -1", [](ScriptedShaderMaterial *p, int id) { return p->set_int_param(id, 4); }, -1, false},
    {"unknown name", [](ScriptedShaderMaterial *p, int id) { return p->set_int_param(id, 4); }, 0x4000FFFE, false},
    {"g_mode is no class variable", [](ScriptedShaderMaterial *p, int id) { return p->set_int_param(id, 4); }, var("g_mode"),
      false},
  };
  // The cases run in order on one material, and accepted values remain for the checks below. The
  // refused integer write to m_real comes after the accepted 0.5, so reading 0.5 back shows that
  // the refusal changed nothing.
  for (const Case &c : cases)
    EXPECT_EQ(c.set(m.m, c.id), c.ok) << c.what;
  float r = 0;
  m->get_real_param(real, r);
  EXPECT_EQ(r, 0.5f);
  TextureId t = 0;
  m->get_texture_param(tex, t);
  EXPECT_EQ(t, 6);
  EXPECT_TRUE(m->has_param(color));
  EXPECT_FALSE(m->has_param(-1));

  // NaN is refused before anything else, also for an unknown id.
  VxLogCapture log;
  EXPECT_FALSE(m->set_real_param(real, NAN));
  EXPECT_FALSE(m->set_real_param(-1, NAN));
  // One NaN component is enough to refuse the whole colour.
  EXPECT_FALSE(m->set_color4_param(color, Color4(1, NAN, 0, 0)));
  int nanLines = 0;
  for (const CapturedLine &l : log.lines())
    nanLines += l.text.find("variable to nan") != std::string::npos && l.value == LOGLEVEL_ERR;
  // One error line for each of the three refused calls.
  EXPECT_EQ(nanLines, 3);
  m->get_real_param(real, r);
  EXPECT_EQ(r, 0.5f);

  // Material texture slots.
  EXPECT_EQ(m->get_texture(16), -1);
  EXPECT_EQ(m->get_texture(-1), -1);
  // Indices just past either end are ignored. The loop then makes sure that 33 did not land in a
  // valid slot instead.
  m->set_texture(16, 33);
  m->set_texture(-1, 33);
  for (int i = 0; i < m->get_num_textures(); i++)
    EXPECT_NE(m->get_texture(i), 33);
  m->set_texture(3, 33);
  EXPECT_EQ(m->get_texture(3), 33);
}

TEST_F(Material, MakeElemFollowsTheStaticVariantUnderTheReferenceContract)
{
  MatRef m(try_new_shader_material_by_name("mat_a", nullptr));
  ASSERT_NE(m.m, nullptr);
  // The registry is global, so the test works with differences from this starting size.
  const int registered = int(get_registered_shader_elements().size());
  ShaderElement *e1 = m->make_elem(false, "one");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->getRefCount(), 2) << "the material's and the caller's";
  // The variant has not changed, so the same element comes back with one more reference for the
  // caller: 2 becomes 3.
  ShaderElement *again = m->make_elem(false, "one");
  EXPECT_EQ(again, e1);
  EXPECT_EQ(e1->getRefCount(), 3);
  again->delRef();
  EXPECT_EQ(int(get_registered_shader_elements().size()), registered + 1);

  // m_param 1 moves to code 1: a new element; the caller's reference keeps the old one.
  VxLogCapture log;
  ASSERT_TRUE(m->set_real_param(var("m_param"), 1.f));
  ShaderElement *e2 = m->make_elem(false, "two");
  ASSERT_NE(e2, nullptr);
  EXPECT_NE(e2, e1);
  // The material let go of e1 when it took e2, which leaves only the caller's reference. Both
  // elements are still registered, hence the starting size plus 2.
  EXPECT_EQ(e1->getRefCount(), 1);
  EXPECT_EQ(int(get_registered_shader_elements().size()), registered + 2);
  bool changeLogged = false;
  for (const CapturedLine &l : log.lines())
    changeLogged |= l.text.find(".make_elem changes ") != std::string::npos;
  EXPECT_TRUE(changeLogged);
  e1->delRef();
  // Releasing the last reference also takes the element out of the registry.
  EXPECT_EQ(int(get_registered_shader_elements().size()), registered + 1);

  // m_param 2 gives key 2: no variant; the old element stays.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 2.f));
  // Key 2 is known but selects nothing, so the result is null without a fatal error, and the
  // failed call does not cost the material its current element.
  EXPECT_EQ(m->make_elem(false, "none"), nullptr);
  EXPECT_EQ(m->get_elem(), e2);
  // With m_param 0 the two-sided flag (multiplier 3) gives key 3: code 1.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 0.f));
  // The arguments are the new value and the mask of bits to change, so passing 0 with the same
  // mask below clears the flag again. The lookup is called directly, without making an element.
  m->set_flags(SHMAT_2SIDED, SHMAT_2SIDED);
  EXPECT_EQ(find_variant(*m.m), &m->get_props().sclass->codes[1]);
  m->set_flags(0, SHMAT_2SIDED);
  EXPECT_EQ(find_variant(*m.m), &m->get_props().sclass->codes[0]);
  e2->delRef();
  EXPECT_EQ(m->get_elem(), e2) << "the material keeps its own reference";

  // Clones have one reference and no element.
  MatRef c(m->clone());
  // The clone owns its single reference and doesn't share the element, although its properties
  // compare equal.
  EXPECT_EQ(c->getRefCount(), 1);
  EXPECT_EQ(c->get_elem(), nullptr);
  EXPECT_TRUE(c->get_props().isEqual(m->get_props()));
}

TEST_F(Material, TexturesGatheredReplacedAndCopiedOut)
{
  MaterialData d;
  d.setClassName("mat_a");
  // Reaches two places: texture slot 0 and, through the class init code, the variable tex0.
  // Setting tex0 below therefore leaves the slot at 20.
  d.mtex[0] = 20;
  MatRef m(new_shader_material(d));
  ASSERT_NE(m.m, nullptr);
  // Without an element only the texture variable holds 21: it changes, the result says
  // nothing changed.
  ASSERT_TRUE(m->set_texture_param(var("tex0"), 21));
  EXPECT_FALSE(m->replace_tex(21, 22));
  TextureId t = 0;
  m->get_texture_param(var("tex0"), t);
  EXPECT_EQ(t, 22);

  ShaderElement *e = m->make_elem(false, "tex");
  ASSERT_NE(e, nullptr);
  std::vector<TextureId> set = {4, 30};
  // Merges into what the vector already holds and keeps it sorted: 4 and 30 stay, 20 comes from
  // the slot and 22 from the variable.
  m->gather_used_tex(set);
  EXPECT_EQ(set, (std::vector<TextureId>{4, 20, 22, 30}));
  // The material's slot and the element's copies hold 20.
  EXPECT_TRUE(m->replace_tex(20, 23));
  EXPECT_EQ(m->get_texture(0), 23);
  // With an element present the change reaches its copies too, and this time the call reports it.
  EXPECT_TRUE(e->has_tex(23));
  EXPECT_FALSE(e->has_tex(20));

  // The description is a copy: the material keeps its texture value.
  MaterialPropData out;
  m->build_mat_data(out);
  EXPECT_STREQ(out.className, "mat_a");
  EXPECT_EQ(out.textureId[0], 23);
  ASSERT_EQ(out.stvar.size(), m->get_props().sclass->localVars.count);
  // The copy has its texture value cleared to -1, while the material's own variable still reads 22
  // just below.
  EXPECT_EQ(out.stvar[0].i(), -1);
  m->get_texture_param(var("tex0"), t);
  EXPECT_EQ(t, 22);
  EXPECT_NE(out.stvar.data(), m->get_props().stvar);

  String text;
  m->describe(text);
  // Id 23 is a bare number that this test never registered as a texture, so the name between the
  // quotes is empty.
  EXPECT_NE(strstr(text.str(), "'mat_a' 23=''"), nullptr) << text.str();
  EXPECT_NE(strstr(text.str(), "m_real=(0.2500)"), nullptr) << text.str();
  e->delRef();
}

// Checks the two steps of a variant lookup by themselves: a value becomes an interval index, and a
// combined key becomes a code index. No dump or material is needed.
TEST(Variant, QuantisingAndTables)
{
  const float bounds[] = {0.5f, 1.5f};
  shbin::Interval iv{};
  // The cast only fits the pointer type; the bounds stay constant. The array is local and has to
  // outlive the interval.
  iv.bounds.ptr = const_cast<float *>(bounds);
  iv.boundCount = 2;
  const struct
  {
    float v;
    int q;
  } q[] = {{0.2f, 0}, {0.5f, 1}, {1.49f, 1}, {7.f, 2}, {-3.f, 0}, {NAN, 0}};
  // The result is the number of bounds the value has reached. With bounds 0.5 and 1.5, the value
  // 0.5 gives 1 because a bound belongs to the upper interval, 7 gives 2, and NaN reaches none and
  // gives 0.
  for (const auto &c : q)
    EXPECT_EQ(quantise_interval_value(iv, c.v), c.q) << c.v;
  iv.boundCount = 0;
  EXPECT_EQ(quantise_interval_value(iv, 5.f), 0);

  // In the range and exact tables the first half holds keys and the second half results. Here the
  // bounds 0, 3, 6, 9 form three ranges: key 4 lies between 3 and 6 and gives 101, and key 9 still
  // belongs to the last range and gives 102.
  const uint16_t range[] = {0, 3, 6, 9, 100, 101, 102, 103};
  const uint16_t exact[] = {2, 5, 200, 201};
  // No keys here: the key is the index, so key 1 gives 8 and key 3 is already outside.
  const uint16_t direct[] = {7, 8, 9};
  // A single bound forms no range, so even key 4, which equals it, finds nothing.
  const uint16_t single[] = {4, 50};
  const struct
  {
    const char *what;
    const uint16_t *t;
    uint32_t n;
    int mode;
    uint32_t key;
    uint16_t want;
  } cases[] = {
    {"range 2", range, 8, 3, 2, 100},
    {"range 4", range, 8, 3, 4, 101},
    {"range 9 is the last range's end", range, 8, 3, 9, 102},
    {"range 10", range, 8, 3, 10, 0xFFFF},
    {"range 0", range, 8, 3, 0, 100},
    {"single key", single, 2, 3, 4, 0xFFFF},
    {"exact 2", exact, 4, 2, 2, 200},
    {"exact 5", exact, 4, 2, 5, 201},
    {"exact 3", exact, 4, 2, 3, 0xFFFF},
    {"direct 1", direct, 3, 1, 1, 8},
    {"direct outside", direct, 3, 1, 3, 0xFFFF},
    {"no table", nullptr, 0, 0, 77, 77},
  };
  // 0xFFFF is the result for a key that was not found. Without a table, mode 0 returns the key
  // itself.
  for (const auto &c : cases)
    EXPECT_EQ(find_variant_by_mode(c.t, c.n, c.mode, c.key), c.want) << c.what;
}

TEST_F(Material, SharedMaterialsKeepOnePerPropertiesAndKey)
{
  SharedMaterials::init();
  MaterialData d;
  d.setClassName("mat_a");
  d.setMatScript("m_real=0.5");
  // The pointers from get_mat() are borrowed from the cache, so they are not wrapped in MatRef:
  // releasing one would take away the cache's own reference.
  ScriptedShaderMaterial *a = SharedMaterials::get_mat(d, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SharedMaterials::get_mat(d, 1), a);
  EXPECT_EQ(a->getRefCount(), 1) << "the cache's reference only";
  ScriptedShaderMaterial *b = SharedMaterials::get_mat(d, 2);
  EXPECT_NE(b, a);
  d.setMatScript("m_real=0.75");
  ScriptedShaderMaterial *c = SharedMaterials::get_mat(d, 1);
  EXPECT_NE(c, a);
  // Counts a and c, which differ in m_real. The material b has the same properties as a but lives
  // under key 2.
  EXPECT_EQ(SharedMaterials::count(1), 2);
  EXPECT_EQ(SharedMaterials::get_mat_from_props(a->get_props(), 1), a);

  MaterialData empty;
  {
    VxLogCapture log;
    EXPECT_EQ(SharedMaterials::get_mat(empty, 1), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  empty.setClassName("no_such_class");
  EXPECT_EQ(SharedMaterials::get_mat(empty, 1), nullptr);

  // A caller's reference keeps a; c is only the cache's.
  a->addRef();
  // Drops materials that only the cache still holds. With the extra reference a stands at 2 and
  // stays, while c stands at 1 and goes.
  SharedMaterials::release_unused(1, true);
  EXPECT_EQ(SharedMaterials::count(1), 1);
  EXPECT_EQ(SharedMaterials::get_mat_from_props(a->get_props(), 1), a);
  a->delRef();
  // After this call a is gone from the cache, so the pointer must not be used again.
  SharedMaterials::release_unused(1, true);
  EXPECT_EQ(SharedMaterials::count(1), 0);
  SharedMaterials::remove(2);
  EXPECT_EQ(SharedMaterials::count(2), 0);
  SharedMaterials::clear();
  SharedMaterials::term();
}

TEST(MaterialStartup, PassCountAndTheLayerHooks)
{
  // Through the shader start-up, which keeps the id of "num_material_passes".
  const std::string src = std::string(MAT_SOURCE);
  // The file under the start-up's name for the driver's shader model (4.1 on Mesa).
  const std::string prefix = temp_dir() + "/startup_mat";
  // Start-up gets only the prefix and adds the rest of the file name itself, so the dump has to be
  // written under the full name first.
  write_file(prefix + "GL.ps41.shdump.bin", build_dump(src));
  startup_shaders(prefix.c_str(), 255);
  startup_restart_procs(RESTART_ALL);
  ASSERT_GE(get_num_material_passes_var_id(), 0);
  {
    // The inner scope releases both materials before the shut-down below.
    MatRef plain(try_new_shader_material_by_name("mat_a", nullptr));
    ASSERT_NE(plain.m, nullptr);
    EXPECT_EQ(plain->get_props().passCount, 1);
    MatRef m(try_new_shader_material_by_name("mat_b", "num_material_passes=3"));
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m->get_props().passCount, 3);
    // Setting the variable with this id also updates the pass count in the properties, not just
    // the stored value.
    EXPECT_TRUE(m->set_int_param(get_num_material_passes_var_id(), 5));
    EXPECT_EQ(m->get_props().passCount, 5);
    // The start-up made the shared-material lock; its shut-down empties the cache.
    MaterialData d;
    d.setClassName("mat_b");
    // The reference belongs to the cache and outlives this scope, so the zero count after the
    // shut-down proves that the shut-down removed it.
    ASSERT_NE(SharedMaterials::get_mat(d, 9), nullptr);
  }
  shutdown_restart_procs(RESTART_ALL);
  EXPECT_EQ(SharedMaterials::count(9), 0);
  EXPECT_EQ(get_shader_vdecl_cache_size(), 0);
}

TEST_F(Material, ChannelsAndTheirFlags)
{
  MatRef m(try_new_shader_material_by_name("mat_a", nullptr));
  ASSERT_NE(m.m, nullptr);
  int flags = -1, count = 0;
  // The callback adds one for each float3 channel, so the context ends at 1.
  EXPECT_TRUE(m->enum_channels([](void *ctx, const int32_t f[6]) { *static_cast<int *>(ctx) += f[2] == SCTYPE_FLOAT3; },
    &count, flags));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(flags, 0x1000) << "channel flags 0 gain bit 0x1000";
  const ShaderChannelId pos[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}};
  const ShaderChannelId pos2[] = {{SCTYPE_FLOAT2, SCUSAGE_POS, 0}};
  EXPECT_TRUE(m->check_channels(pos, 1));
  // A position channel of another type is refused, and so is an empty list: the channels have to
  // match, not merely contain no conflict.
  EXPECT_FALSE(m->check_channels(pos2, 1));
  EXPECT_FALSE(m->check_channels(pos, 0));
  // Key 2 selects nothing: no channels to report.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 2.f));
  // A null callback will do here, because the call returns false with no channel to report.
  EXPECT_FALSE(m->enum_channels(nullptr, nullptr, flags));
  EXPECT_FALSE(m->check_channels(pos, 1));
}

TEST_F(Material, AStaticKeyTheTableLacksIsFatal)
{
  // In this style the child process runs the test again from the start, so it loads its own dump
  // and makes its own material.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MatRef m(try_new_shader_material_by_name("mat_a", nullptr));
  ASSERT_NE(m.m, nullptr);
  // m_param 1 and the two-sided flag: key 1 + 3.
  ASSERT_TRUE(m->set_real_param(var("m_param"), 1.f));
  // Unlike key 2, which the table maps to no code, key 4 is missing from it, and that is fatal
  // instead of a null result.
  m->set_flags(SHMAT_2SIDED, SHMAT_2SIDED);
  // The statement runs in the child process, so the handler set there does not affect the
  // parent's. The parent checks the exit code and matches the pattern against the child's error
  // output.
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *msg, const char *, const char *, int) {
        fprintf(stderr, "FATAL:%s\n", msg);
        return false;
      };
      m->make_elem(false, "fatal");
    },
    testing::ExitedWithCode(1), "FATAL:static variant 4 not found \\(shader mat_a\\)");
}
