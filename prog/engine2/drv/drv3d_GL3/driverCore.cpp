// The driver core's start-up, release and per-frame steps as far as this much of the driver
// needs them: the GL information record and the default state of a new context.
#include "internal/driverCore.h"
#include "internal/driverState.h"

#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

GlInfo gl_info;

namespace
{
void copy_text(char *dst, size_t size, const GLubyte *src) { snprintf(dst, size, "%s", src ? (const char *)src : ""); }

int get_int(GLenum pname)
{
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v;
}

int vendor_code(const char *vendor, const char *renderer)
{
  if (strstr(vendor, "NVIDIA"))
    return D3D_VENDOR_NVIDIA;
  if (strstr(vendor, "ATI") || strstr(vendor, "AMD"))
    return D3D_VENDOR_ATI;
  if (strstr(vendor, "Intel(R)") || strstr(renderer, "Intel(R)") || strstr(vendor, "Intel Inc."))
    return D3D_VENDOR_INTEL;
  if (strstr(vendor, "Mesa") || strstr(vendor, "Tungsten Graphics, Inc."))
    return D3D_VENDOR_MESA;
  logerr("Received unrecognized GL_VENDOR %s. Returning D3D_VENDOR_NONE.", vendor);
  return D3D_VENDOR_NONE;
}
} // namespace

bool gl_has_extension(const char *name)
{
  for (int i = 0; i < gl_info.extensionCount; i++)
    if (const char *e = gl_extension_name(i))
      if (!strcmp(e, name))
        return true;
  return false;
}

const char *gl_extension_name(int i)
{
  if (i < 0 || i >= gl_info.extensionCount)
    return nullptr;
  return (const char *)glGetStringi(GL_EXTENSIONS, GLuint(i));
}

namespace drv3d_gl
{
bool core_init_info()
{
  while (glGetError() != GL_NO_ERROR)
  {}
  const GLubyte *renderer = glGetString(GL_RENDERER), *vendor = glGetString(GL_VENDOR), *version = glGetString(GL_VERSION);
  if (!renderer || !vendor || !version)
    return false;
  gl_info = GlInfo{};
  copy_text(gl_info.renderer, sizeof(gl_info.renderer), renderer);
  copy_text(gl_info.vendorText, sizeof(gl_info.vendorText), vendor);
  copy_text(gl_info.version, sizeof(gl_info.version), version);
  copy_text(gl_info.shadingLanguage, sizeof(gl_info.shadingLanguage), glGetString(GL_SHADING_LANGUAGE_VERSION));
  gl_info.vendor = vendor_code(gl_info.vendorText, gl_info.renderer);
  logdbg("glvendor = %s:%s", gl_info.vendorText, gl_info.renderer);
  const char *v = gl_info.version;
  if (!strncmp(v, "OpenGL ES ", 10))
    v += 10;
  char *end = nullptr;
  gl_info.major = int(strtol(v, &end, 10));
  gl_info.minor = end && *end == '.' ? int(strtol(end + 1, nullptr, 10)) & 0xFFFF : 0;
  gl_info.versionWord = (uint32_t(gl_info.major) << 16) | uint32_t(gl_info.minor);
  gl_info.extensionCount = get_int(GL_NUM_EXTENSIONS);
  gl_info.maxTextureSize = get_int(GL_MAX_TEXTURE_SIZE);
  gl_info.max3dTextureSize = get_int(GL_MAX_3D_TEXTURE_SIZE);
  gl_info.maxCubeTextureSize = get_int(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
  gl_info.maxArrayLayers = get_int(GL_MAX_ARRAY_TEXTURE_LAYERS);
  gl_info.maxFragmentSamplers = get_int(GL_MAX_TEXTURE_IMAGE_UNITS);
  gl_info.maxVertexTextureImageUnits = get_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
  gl_info.maxCombinedTextureImageUnits = get_int(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  gl_info.maxVertexAttribs = get_int(GL_MAX_VERTEX_ATTRIBS);
  gl_info.maxColorAttachments = get_int(GL_MAX_COLOR_ATTACHMENTS);
  gl_info.maxDrawBuffers = get_int(GL_MAX_DRAW_BUFFERS);
  gl_info.maxSamples = get_int(GL_MAX_SAMPLES);
  gl_info.maxVertexUniformComponents = get_int(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
  gl_info.maxFragmentUniformComponents = get_int(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
  gl_info.maxUniformBlockSize = get_int(GL_MAX_UNIFORM_BLOCK_SIZE);
  if (gl_info.versionWord >= 0x40002)
    gl_info.maxImageUnits = get_int(GL_MAX_IMAGE_UNITS);
  if (gl_has_extension("GL_EXT_texture_filter_anisotropic") || gl_has_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(0x84FF /*GL_MAX_TEXTURE_MAX_ANISOTROPY*/, &gl_info.maxAnisotropy);
  while (glGetError() != GL_NO_ERROR)
  {}
  logdbg("glversion = %s -> %08x", gl_info.version, gl_info.versionWord);
  return true;
}

void core_init_driver_caps() {}
bool core_create_immediate_buffers() { return true; }
void core_init_genmip_reserve() {}
void core_create_builtin_programs() {}

void core_set_startup_states(int w, int h, const int zbuf_max[2])
{
  (void)zbuf_max;
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  d3d::set_viewport(0, 0, w, h, 0.f, 1.f);
  d3d::set_default_render_target();
}

void core_release() { reset_reserved_texture_count(); }
void core_reset_thread_state() {}
void core_release_thread_state() {}
void core_after_present() {}
CoreTableCounts core_table_counts() { return CoreTableCounts{}; }
void core_reserve_tables(int, int, int) {}
} // namespace drv3d_gl
