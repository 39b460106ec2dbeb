// Material benchmark: frames of small draws through a shader element beside the same draws
// through the driver directly (no material layer), in one program and context (offscreen Mesa
// llvmpipe). Each draw changes a vertex and a pixel constant:
//   element: two material setters (the element's storage follows), set_states (program,
//            state block check, the per-draw state code sending both constants), d3d::draw;
//   driver:  d3d::set_const twice and d3d::draw with the program set once.
// Each frame ends with glFinish on both sides. Sizes: 1,000 and 10,000 draws a frame; the two
// sides alternate, 25 frames each, after 5 warm-up frames; medians with min and max.
// Goal: at least 0.8 of the driver's rate.
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVars.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_glApi.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_texMgr.h>
#include <benchCompare.h>
#include <ioSys/vx_memIo.h>
#include <vxTestVideo.h>

#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const char *const vs_text = "in vec3 attr_POS;\nuniform vec4 ofs_VF4;\n"
                            "void main(void) { gl_Position = vec4(attr_POS.xy + ofs_VF4.xy, attr_POS.z, 1.0); }\n";
const char *const ps_text = "uniform vec4 color_PF2;\nlayout(location = 0) out vec4 oCol;\n"
                            "void main(void) { oCol = color_PF2; }\n";
const char *const source = R"(
vertexShader{ name:t="vs"; file:t="bench.vert"; }
pixelShader{ name:t="ps"; file:t="bench.frag"; }
renderState{ name:t="opaque"; zwrite:b=no; ztest:b=no; }
code{
  name:t="draw"
  op:t="GET_VEC 0 @ofs"
  op:t="VPR_CONST 4 0"
  op:t="GET_VEC 4 @color"
  op:t="FSH_CONST 2 4"
}
code{ name:t="static"; layout:t="pass"; header:t="0 0 0 0 0 0"; }
class{
  name:t="bench"
  var{ name:t="ofs"; type:t="color4"; value:p4=0, 0, 0, 0; }
  var{ name:t="color"; type:t="color4"; value:p4=1, 1, 1, 1; }
  variant{
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    pass{ vs:t="vs"; ps:t="ps"; code:t="draw"; static:t="static"; renderState:t="opaque"; }
  }
}
)";

const float tri[3][3] = {{0.f, 0.f, 0.f}, {0.04f, 0.f, 0.f}, {0.f, 0.04f, 0.f}};

struct Scene
{
  ScriptedShaderMaterial *mat = nullptr;
  ShaderElement *elem = nullptr;
  int ofsVar = -1, colorVar = -1;
  int prog = -1;
  Sbuffer *vb = nullptr;
  std::vector<uint8_t> dump;
};
Scene scene;

void write(const std::string &path, const char *text)
{
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool build_dump()
{
  char dir[] = "/tmp/vxmatbench.XXXXXX";
  if (!mkdtemp(dir))
    return false;
  const std::string d = dir;
  write(d + "/src.blk", source);
  write(d + "/bench.vert", vs_text);
  write(d + "/bench.frag", ps_text);
  const std::string cmd = std::string(SHDUMP_EXE) + " build '" + d + "/src.blk' '" + d + "/out.bin'";
  const bool ok = system(cmd.c_str()) == 0;
  std::ifstream f(d + "/out.bin", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  scene.dump.assign(s.begin(), s.end());
  if (system(("rm -rf '" + d + "'").c_str()) != 0)
    return false;
  return ok && !scene.dump.empty();
}

bool setup()
{
  if (!vxtest::start_test_video("video{resolution:t=\"256x256\"}", "material bench"))
  {
    fprintf(stderr, "video: %s\n", d3d::get_last_error());
    return false;
  }
  init_managed_textures();
  if (!build_dump())
  {
    fprintf(stderr, "shdump failed\n");
    return false;
  }
  InPlaceMemLoadCB crd(scene.dump.data(), int(scene.dump.size()));
  if (!load_shaders_bindump(shBinDump(), crd, int(scene.dump.size())))
    return false;
  scene.mat = try_new_shader_material_by_name("bench", nullptr);
  if (!scene.mat)
    return false;
  scene.ofsVar = get_shader_variable_id("ofs");
  scene.colorVar = get_shader_variable_id("color");
  scene.elem = scene.mat->make_elem(true, "bench");
  scene.vb = d3d::create_vb(sizeof(tri), 0, "bench");
  if (!scene.elem || !scene.vb)
    return false;
  scene.vb->updateData(0, sizeof(tri), tri, 0);
  // The driver side: the same program the element made.
  if (!scene.elem->set_states())
    return false;
  scene.prog = static_cast<ScriptedShaderElement *>(scene.elem)->pass(0).program;
  return scene.prog >= 0;
}

Color4 ofs_of(int i) { return Color4(float(i % 97) * 0.01f - 0.5f, float(i % 89) * 0.01f - 0.5f, 0, 0); }
Color4 color_of(int i) { return Color4(float(i & 255) / 255.f, 0.5f, 0.25f, 1.f); }

double elements(int draws)
{
  reset_cached_state_block();
  d3d::set_vertex_stream(0, scene.vb, 0, 12);
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
    {
      scene.mat->set_color4_param(scene.ofsVar, ofs_of(i));
      scene.mat->set_color4_param(scene.colorVar, color_of(i));
      scene.elem->set_states();
      d3d::draw(PRIM_TRILIST, 0, 1);
    }
    glFinish();
  });
}

double driver(int draws)
{
  d3d::set_program(scene.prog);
  d3d::set_vertex_stream(0, scene.vb, 0, 12);
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
    {
      const Color4 o = ofs_of(i), c = color_of(i);
      d3d::set_const(STAGE_VS, 4, &o, 1);
      d3d::set_const(STAGE_PS, 2, &c, 1);
      d3d::draw(PRIM_TRILIST, 0, 1);
    }
    glFinish();
  });
}
} // namespace

int main()
{
  if (!setup())
  {
    fprintf(stderr, "set-up failed: %s\n", d3d::get_last_error());
    return 1;
  }
  bench::Goals goals;
  printf("material benchmark: element draws beside driver draws, offscreen %s\n", (const char *)glGetString(GL_RENDERER));
  for (int draws : bench::sizes({1000, 10000}))
  {
    char what[128];
    bench::Pair p = bench::compare_self_timed(
      25, bench::Order::ALTERNATE, [&] { return elements(draws); }, [&] { return driver(draws); }, 5);
    snprintf(what, sizeof(what), "%d draws a frame, a vertex and a pixel constant changed per draw", draws);
    goals.ratio(what, "element", "driver", p, 0.8);
    bench::Goals::spread("element", "driver", p);
  }
  goals.summary();
  scene.elem->delRef();
  scene.mat->delRef();
  scene.vb->destroy();
  release_shaders_bindump(shBinDump());
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
