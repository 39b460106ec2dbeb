/*
 * Builds shader dumps for the material tests and supplies the textures, vertices and pixel reads
 * they draw and check with. A source text and its GLSL files are written to a fresh directory,
 * compiled there by the external dump tool, read back and loaded into the process's single dump
 * slot. The colour factory serves the managed texture registry and records what it made and
 * released, so tests can check texture lifetimes.
 */
#include "shMatTest.h"
#include "shTestDump.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <ioSys/vx_memIo.h>
#include <shaders/vx_shaderBinDump.h>
#include <vxRunCommand.h>

#include <fstream>
#include <sstream>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

namespace shtest
{
namespace
{
// Gives each load its own directory (mat0, mat1 and so on), so files of an earlier build are never
// picked up.
int counter = 0;
std::vector<uint8_t> loaded; // the file the dump slot was loaded from
} // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool load_dump(const std::string &source, const SourceFiles &files, std::string *err)
{
  const std::string dir = temp_dir() + "/mat" + std::to_string(counter++);
  if (system(("mkdir -p '" + dir + "'").c_str()) != 0)
    return false;
  // The source and its GLSL files go side by side under the names the source uses. Only dir itself
  // is created, so a name in files must not contain a subdirectory.
  write_file(dir + "/src.blk", std::vector<uint8_t>(source.begin(), source.end()));
  for (const auto &f : files)
    write_file(dir + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()));
  const vxtest::CommandRun run =
    vxtest::run_command(std::string(SHDUMP_EXE) + " build '" + dir + "/src.blk' '" + dir + "/out.bin'");
  // On a failed build err receives the tool's output, and the dump slot and the loaded buffer are
  // left as they were.
  if (run.status != 0)
  {
    if (err)
      *err = run.out;
    return false;
  }
  const std::string bin = read_text(dir + "/out.bin");
  // The stream below reads from this buffer in place, so it is filled before the stream is made
  // and must not be resized while loading.
  loaded.assign(bin.begin(), bin.end());
  InPlaceMemLoadCB crd(loaded.data(), int(loaded.size()));
  if (!load_shaders_bindump(shBinDump(), crd, int(loaded.size())))
  {
    if (err)
      *err = std::string("load: ") + get_shaders_bindump_error();
    return false;
  }
  return true;
}

// mat_a: a texture bound by the class init code, variables of every type (one hidden), a
// static variant picked by a local interval and the two-sided flag (key 2 selects nothing);
// code 0 has two passes chosen by a global interval, the first recording a texture, the
// second none, plus a pass without ids; code 1 is chosen per draw by a local interval and its
// static code holds an instruction that recording refuses. mat_b: one plain pass.
const char *const MAT_SOURCE = R"(
global{ name:t="g_mode"; type:t="int"; value:i=0; }
interval{ name:t="i_param"; var:t="m_param"; kind:t="local"; bound:r=0.5; bound:r=1.5; }
interval{ name:t="i_2sided"; kind:t="flag"; flag:i=0; }
interval{ name:t="i_mode"; var:t="g_mode"; kind:t="global"; bound:r=0.5; }
interval{ name:t="i_dyn"; var:t="m_dyn"; kind:t="local"; bound:r=0.5; }
vertexShader{ name:t="vs"; file:t="test.vert"; }
pixelShader{ name:t="ps"; file:t="test.frag"; }
renderState{ name:t="opaque"; }
renderState{ name:t="other"; zwrite:b=no; }
code{ name:t="static_empty"; layout:t="pass"; header:t="0 0 0 0 0 0"; }
code{
  name:t="static_tex"; layout:t="pass"; header:t="1 1 0 0 0 0"
  static:t="GET_TEX 4 @tex0"
  static:t="TEXTURE 0 4"
  static:t="GET_VEC 8 @m_color"
  static:t="VPR_CONST 0 8"
}
code{
  name:t="static_bad"; layout:t="pass"; header:t="1 0 0 0 0 0"
  static:t="GET_TEX 4 @tex0"
  static:t="TEXTURE 0 4"
  static:t="GET_GINT 0 $g_mode"
}
code{ name:t="draw"; op:t="GET_VEC 0 @m_color"; op:t="VPR_CONST 1 0"; }
class{
  name:t="mat_a"
  var{ name:t="tex0"; type:t="texture"; value:i=-1; }
  var{ name:t="m_param"; type:t="real"; value:r=0; }
  var{ name:t="m_real"; type:t="real"; value:r=0.25; }
  var{ name:t="m_color"; type:t="color4"; value:p4=1, 1, 1, 1; }
  var{ name:t="m_int"; type:t="int"; value:i=2; }
  var{ name:t="m_dyn"; type:t="real"; value:r=0; }
  var{ name:t="hidden"; type:t="int"; value:i=5; flags:i=1; }
  classInit{ var:t="tex0"; op:t="TEXTURE 0"; }
  static{ mode:i=2; component{ interval:t="i_param"; mul:i=1; } component{ interval:t="i_2sided"; mul:i=3; }
    key:i=0; value:i=0; key:i=1; value:i=1; key:i=2; value:i=65534; key:i=3; value:i=1; }
  variant{
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    init{ var:t="diffuse"; op:t="DIFFUSE"; }
    init{ var:t="slot0"; op:t="TEXTURE 0"; }
    dynamic{ mode:i=2; component{ interval:t="i_mode"; mul:i=1; } key:i=0; value:i=0; key:i=1; value:i=1; }
    pass{ vs:t="vs"; ps:t="ps"; code:t="draw"; static:t="static_tex"; renderState:t="opaque"; }
    pass{ vs:t="vs"; ps:t="ps"; static:t="static_empty"; renderState:t="other"; }
    pass{ none:b=yes; }
  }
  variant{
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    dynamic{ mode:i=2; component{ interval:t="i_dyn"; mul:i=1; } key:i=0; value:i=0; key:i=1; value:i=65534; }
    pass{ vs:t="vs"; ps:t="ps"; static:t="static_bad"; renderState:t="opaque"; }
  }
}
class{
  name:t="mat_b"
  var{ name:t="num_material_passes"; type:t="int"; value:i=1; }
  variant{
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    pass{ vs:t="vs"; ps:t="ps"; static:t="static_empty"; renderState:t="opaque"; }
  }
}
)";

bool load_mat_dump(std::string *err)
{
  const std::string data = VX_TEST_DATA_DIR;
  // The names in the list must match the file entries of MAT_SOURCE, since the tool finds the
  // shaders by them.
  return load_dump(MAT_SOURCE,
    {{"test.vert", read_text(data + "/test.vert")}, {"test.frag", read_text(data + "/test.frag")}}, err);
}

bool load_launcher_dump(std::string *err)
{
  const std::string dir = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/shaders/";
  return load_dump(read_text(dir + "game.shsrc.blk"),
    {{"gui_default.vert", read_text(dir + "gui_default.vert")}, {"gui_default.frag", read_text(dir + "gui_default.frag")}},
    err);
}

void unload_dump() { release_shaders_bindump(shBinDump()); }

BaseTexture *make_texture(const uint32_t argb[4], const char *name)
{
  // Four bytes of header, width and height as 16-bit values, then 2 x 2 pixels of 4 bytes each,
  // which makes 16.
  uint8_t image[4 + 16];
  const uint16_t wh[2] = {2, 2};
  memcpy(image, wh, 4);
  memcpy(image + 4, argb, 16);
  return d3d::create_tex(image, 2, 2, 0, 1, name);
}

TextureId ColorTexFactory::add(const char *name, uint32_t argb)
{
  // The registry hands out the id, so the name is registered first and the colour stored under
  // that id afterwards.
  const TextureId id = add_managed_texture(name, this);
  colors[id] = argb;
  return id;
}

D3dResource *ColorTexFactory::createTexture(TextureId id)
{
  if (refused.count(id))
    return nullptr;
  // An id without a colour becomes opaque magenta, which stands out in a read-back. Testing with
  // count() first keeps operator[] from inserting an entry for it.
  const uint32_t c = colors.count(id) ? colors[id] : 0xFFFF00FFu;
  const uint32_t px[4] = {c, c, c, c};
  BaseTexture *t = make_texture(px, get_managed_texture_name(id));
  if (t)
  {
    live.insert(t);
    // A new texture can get the address of a destroyed one, so the address is taken out of the
    // destroyed set; otherwise it would be in both sets.
    destroyed.erase(t);
    created++;
  }
  return t;
}

void ColorTexFactory::releaseTexture(BaseTexture *tex, TextureId)
{
  // A null texture is not counted, so released can be compared with created, which counts
  // successful creations only.
  if (!tex)
    return;
  // The pointer serves only as a key in these sets; it is moved between them before destroy() ends
  // the object.
  live.erase(tex);
  destroyed.insert(tex);
  released++;
  tex->destroy();
}

std::vector<GuiVertex> gui_quad(int x0, int y0, int x1, int y1, uint32_t color, int m0, int m1)
{
  auto v = [&](int x, int y, int u, int t) {
    // Positions are stored in quarter pixels, so x = 10 becomes 40. The int16_t field limits
    // coordinates to -8192 through 8191; 8192 * 4 = 32768 would no longer fit.
    return GuiVertex{int16_t(x * 4), int16_t(y * 4), color, int16_t(u), int16_t(t), int16_t(m0), int16_t(m1)};
  };
  const GuiVertex a = v(x0, y0, 0, 0), b = v(x1, y0, 4096, 0), c = v(x1, y1, 4096, 4096), d = v(x0, y1, 0, 4096);
  // Both triangles share the diagonal from top left (a) to bottom right (c) and wind the same way,
  // giving six vertices for a non-indexed draw.
  return {a, b, c, a, c, d};
}

Rgba read_back_pixel(int x, int y)
{
  int w = 0, h = 0;
  d3d::get_target_size(w, h);
  // Zeroed so that a read GL rejects returns 0, 0, 0, 0 rather than stray bytes.
  uint8_t p[4] = {};
  // GL counts rows from the bottom, so y is flipped: with h = 48, row 0 from the top is GL row 47
  // and row 47 is GL row 0.
  glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}
} // namespace shtest
