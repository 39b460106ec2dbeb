// DDSx files as they come (header, level data, every packer) into driver textures on
// offscreen GL: created whole, allocated with a stub and loaded, and loaded into a plain 2D
// texture. Nothing may crash, leak or end the process; every failure is a driver error. The
// driver's size limits are lowered so that a header cannot ask for huge storage.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_genmip.h>
#include <3d/vx_glInfo.h>
#include <debug/vx_log.h>
#include <ioSys/vx_memIo.h>
#include <vxTestVideo.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{

bool start()
{
  if (!vxtest::start_test_video("video{resolution:t=\"64x48\"} openGL{max_genmip_tex_sz:i=256}", "ddsx fuzz"))
    return false;
  gl_info.maxTextureSize = 256;
  gl_info.maxCubeTextureSize = 128;
  gl_info.max3dTextureSize = 32;
  return true;
}

// The log stays quiet: every bad file logs its error.
int quiet(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  if (!start())
    abort();
  set_log_filter_hook(&quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > (1 << 20))
    return 0;
  for (int quality = 0; quality < 4; quality += 2)
  {
    InPlaceMemLoadCB crd(data, int(size));
    if (BaseTexture *t = d3d::create_ddsx_tex(crd, 0, quality, 0, "fuzz", nullptr))
      t->destroy();
  }
  if (size < sizeof(DdsxHeader))
    return 0;
  DdsxHeader hdr;
  memcpy(&hdr, data, sizeof(hdr));
  if (BaseTexture *t = d3d::alloc_ddsx_tex(hdr, 0, 1, 0, "fuzz-stub", nullptr, 0))
  {
    InPlaceMemLoadCB crd(data + sizeof(hdr), int(size - sizeof(hdr)));
    d3d::load_ddsx_tex_data(t, hdr, crd, 1);
    t->setTargetQuality(-1);
    t->destroy();
  }
  if (BaseTexture *t = d3d::create_tex(nullptr, 64, 64, TEXFMT_A8R8G8B8, 0, "fuzz-2d"))
  {
    InPlaceMemLoadCB crd(data, int(size));
    t->loadDDSx(crd, 0, 0);
    t->destroy();
  }
  return 0;
}
