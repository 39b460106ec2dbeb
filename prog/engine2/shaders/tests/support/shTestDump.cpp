#include "shTestDump.h"

#include <memory/vx_memBase.h>

#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shtest
{
const char *const VS_TEXT = "in vec3 attr_POS;\nvoid main(void) { gl_Position = vec4(attr_POS, 1.0); }\n";
const char *const PS_TEXT = "out vec4 c;\nvoid main(void) { c = vec4(1.0); }\n";

const char *const RICH_SOURCE = R"(
global{ name:t="g_int"; type:t="int"; value:i=1; }
global{ name:t="g_real"; type:t="real"; value:r=0.25; }
global{ name:t="g_color"; type:t="color4"; value:p4=1, 2, 3, 4; }
global{ name:t="g_tex"; type:t="texture"; value:i=-1; }
global{ name:t="g_buf"; type:t="buffer"; value:i=-1; }
interval{ name:t="i_int"; var:t="g_int"; kind:t="global"; bound:r=0.5; bound:r=1.5; }
interval{ name:t="i_real"; var:t="g_real"; kind:t="global"; bound:r=0.5; }
interval{ name:t="i_local"; var:t="m_param"; kind:t="local"; bound:r=0.5; }
interval{ name:t="i_flag"; kind:t="flag"; flag:i=0; }
vertexShader{ name:t="vs"; file:t="test.vert"; }
pixelShader{ name:t="ps"; file:t="test.frag"; }
renderState{ name:t="opaque"; }
renderState{ name:t="alpha"; blend:b=yes; src:i=5; dst:i=6; ztest:b=no; }
code{
  name:t="frame_code"; layout:t="block"; header:t="1 2 1 0 0 0"
  static:t="IMM_SVEC1 0 1"
  static:t="VPR_CONST 0 0"
  static:t="CULL 2"
  static:t="GET_GTEX 4 $g_tex"
  static:t="TEXTURE 0 4"
  static:t="FSH_CONST 0 0"
  op:t="GET_GVEC 8 $g_color"
  op:t="VPR_CONST 10 8"
}
code{
  name:t="scene_code"
  op:t="GET_GREAL 0 $g_real"
  op:t="IMM_REAL1 1 2"
  op:t="MUL_REAL 2 0 1"
  op:t="SET_GREAL 2 $g_real"
}
code{
  name:t="draw"
  op:t="GET_VEC 0 @m_color"
  op:t="VPR_CONST 0 0"
  op:t="GET_TEX 4 @m_tex"
  op:t="TEXTURE 0 4"
  op:t="G_TM 0 4"
  op:t="IMM_VEC 12 0.5 4 4 16"
  op:t="CALL_FUNCTION anim_frame 8 12 13 14 15"
  op:t="FSH_CONST 1 8"
}
code{
  name:t="static"; layout:t="pass"; header:t="1 1 0 0 1 0"
  static:t="GET_TEX 4 @m_tex"
  static:t="TEXTURE 0 4"
  static:t="GET_VEC 0 @m_color"
  static:t="VPR_CONST 1 0"
}
code{ name:t="static_b"; layout:t="pass"; header:t="0 0 0 0 0 0"; }
block{ name:t="!frame"; mask:i=3; value:i=0; }
block{ name:t="!scene"; mask:i=0x3C; value:i=0; }
block{ name:t="!obj"; mask:i=0x3C0; value:i=0; }
block{ name:t="frame_a"; mask:i=3; value:i=1; code:t="frame_code"; }
block{ name:t="scene_a"; mask:i=0x3C; value:i=4; code:t="scene_code"; }
block{ name:t="obj_a"; mask:i=0x3C0; value:i=0x40; supportedMask:i=3; supported:i=1; }
class{
  name:t="mat_b"
  var{ name:t="m_color"; type:t="color4"; value:p4=1, 1, 1, 1; }
  variant{
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    pass{ vs:t="vs"; ps:t="ps"; static:t="static_b"; renderState:t="opaque"; }
  }
}
class{
  name:t="mat_a"; classWord:i=7
  var{ name:t="m_color"; type:t="color4"; value:p4=0.5, 0.5, 0.5, 1; }
  var{ name:t="m_tex"; type:t="texture"; value:i=-1; }
  var{ name:t="m_param"; type:t="real"; value:r=0; }
  var{ name:t="m_hidden"; type:t="int"; value:i=3; flags:i=1; }
  classInit{ var:t="m_tex"; op:t="TEXTURE 0"; }
  static{ mode:i=3; component{ interval:t="i_local"; mul:i=1; } key:i=0; value:i=0; key:i=1; value:i=1; key:i=2; value:i=1; }
  variant{
    channelFlags:i=1; codeWord:i=-2
    channel{ type:t="float3"; usage:t="pos"; index:i=0; }
    channel{ type:t="e3dcolor"; usage:t="vcol"; index:i=0; }
    dynamic{ mode:i=2; component{ interval:t="i_int"; mul:i=1; } key:i=0; value:i=1; key:i=1; value:i=0; }
    init{ var:t="diffuse"; op:t="DIFFUSE"; }
    pass{ vs:t="vs"; ps:t="ps"; code:t="draw"; static:t="static"; renderState:t="alpha"; }
    pass{ none:b=yes; }
  }
  variant{
    channel{ type:t="float2"; usage:t="pos"; index:i=0; }
    pass{ vs:t="vs"; static:t="static"; renderState:t="opaque"; }
  }
}
)";

namespace
{
std::string run(const std::string &cmd, int &rc)
{
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p)
  {
    rc = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
    out.append(buf, n);
  const int st = pclose(p);
  rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
std::vector<uint8_t> read_all(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}
int counter = 0;
} // namespace

std::string temp_dir()
{
  static std::string dir;
  if (dir.empty())
  {
    char pattern[] = "/tmp/vxshtest.XXXXXX";
    dir = mkdtemp(pattern);
    atexit([] { system(("rm -rf '" + dir + "'").c_str()); });
  }
  return dir;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> build_dump(const std::string &source, bool packed, std::string *err)
{
  const std::string dir = temp_dir();
  const std::string base = dir + "/src" + std::to_string(counter++);
  write_file(base + ".blk", std::vector<uint8_t>(source.begin(), source.end()));
  write_file(dir + "/test.vert", std::vector<uint8_t>(VS_TEXT, VS_TEXT + strlen(VS_TEXT)));
  write_file(dir + "/test.frag", std::vector<uint8_t>(PS_TEXT, PS_TEXT + strlen(PS_TEXT)));
  int rc = 0;
  const std::string out =
    run(std::string(SHDUMP_EXE) + " build '" + base + ".blk' '" + base + ".bin'" + (packed ? " -pack" : ""), rc);
  if (rc != 0)
  {
    if (err)
      *err = out;
    return {};
  }
  return read_all(base + ".bin");
}

int list_dump(const std::vector<uint8_t> &file, std::string &out)
{
  const std::string path = temp_dir() + "/list" + std::to_string(counter++) + ".bin";
  write_file(path, file);
  int rc = 0;
  out = run(std::string(SHDUMP_EXE) + " list '" + path + "'", rc);
  return rc;
}

AlignedImage::AlignedImage(const std::vector<uint8_t> &bytes)
{
  data = static_cast<uint8_t *>(default_allocator->allocAligned(bytes.size() + 16, 16, &raw));
  memcpy(data, bytes.data(), bytes.size());
  size = int(bytes.size());
}
AlignedImage::~AlignedImage() { default_allocator->free(raw); }

uint32_t get_u32(const std::vector<uint8_t> &b, size_t at)
{
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void put_u32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
} // namespace shtest
