// The driver core: the GL information record and the capability record, driver errors and GL
// error checks, the GPU lock, the multiplexed driver commands, screen capture, GPU fences and
// the sRGB switches.
#include "internal/drawSteps.h"
#include "internal/glCore.h"
#include "internal/glErrors.h"
#include "internal/stateLayer.h"

#include <3d/vx_drvShaders.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_sbuffer.h>
#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_string.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Queries the current GL context once, keeps the answers in gl_info, derives the capability record
// from them, and serves the small d3d calls that need no drawing state of their own. init_info has
// to run before init_driver_desc, which reads the limits and extension flags that it stores. Error
// checks take their file and line from two per-thread variables set just before the check. The GPU
// lock exists only between the enable and disable commands; outside that span, entering and
// leaving it do nothing.
GlInfo gl_info;
DriverFrameStats driver_frame_stats;

using namespace drv3d_gl;

namespace
{
DriverDesc driver_desc;
// Keeps "1.0" when the GL version string has no token that parse_gl_version accepts as a driver
// version. Its address is handed out by driver_command, so it must remain static storage.
char driver_version_text[128] = "1.0";

// Only the pointer is stored, so the file text must outlive the report; string literals do. Being
// per thread, one thread's location can't end up in another thread's message.
thread_local const char *error_file = "";
thread_local int error_line = 0;

// Row order must match the GLEXT_ constants and ext_core_from, because init_info uses one row
// number for this table, that table and gl_info.ext.
const char *const ext_names[GLEXT_COUNT] = {"GL_EXT_texture_filter_anisotropic", "GL_EXT_texture_compression_s3tc",
  "GL_EXT_depth_bounds_test", "GL_ARB_instanced_arrays", "GL_ARB_texture_gather", "GL_OES_packed_depth_stencil",
  "GL_OES_depth24", "GL_ARB_copy_image", "GL_ARB_debug_output", "GL_ARB_clip_control", "GL_NV_depth_buffer_float",
  "GL_ARB_direct_state_access", "GL_EXT_direct_state_access", "GL_ARB_buffer_storage", "GL_EXT_buffer_storage",
  "GL_NV_texture_compression_vtc"};
// Context version (major << 16 | minor) that has the row without the extension; 0: never.
const uint32_t ext_core_from[GLEXT_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0x40003, 0x40003, 0x40005, 0, 0x40005, 0, 0x40004, 0, 0};

// Cuts at the last '/', so "a/b/c.cpp" gives "c.cpp"; a name without a slash comes back whole.
const char *short_file(const char *file)
{
  const char *s = strrchr(file, '/');
  return s ? s + 1 : file;
}

// When GL rejects the name, v is left alone and the result is 0; the GL error stays pending for
// the next check.
int get_int(GLenum pname)
{
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v;
}

// A null string from glGetString becomes an empty text, and a long one is cut to fit with its
// terminator.
void copy_text(char *dst, size_t size, const GLubyte *src) { snprintf(dst, size, "%s", src ? (const char *)src : ""); }

// The GPU lock: on only while multithreaded access is (driver commands 9 and 10).
struct GpuLock
{
  int mtCount = 0;
  CriticalSection *cs = nullptr;
  volatile bool forcedWait = false;
};
GpuLock gpu;
thread_local int gpu_levels = 0; // levels of the lock the thread holds

// The release store pairs with the acquire load in gpu_owner_thread, since other threads read the
// owner without taking the lock.
void set_owner(intptr_t t) { __atomic_store_n(&drv.renderThread, t, __ATOMIC_RELEASE); }

// Unwinds every nested level of the calling thread, so that another thread can enter. Levels held
// by other threads are untouched because gpu_levels is per thread.
void release_levels_of_caller()
{
  if (!gpu.cs)
    return;
  while (gpu_levels > 0)
  {
    gpu_levels--;
    gpu.cs->unlock();
  }
}

// Name of the occlusion query between begin and end, or 0 when none runs. The end and delete
// commands use it to decide whether glEndQuery is due.
GLuint running_occlusion = 0;
// Owned here: the pointer capture_screen returns is good only until the next capture or
// release_capture_buffer.
void *capture_buffer = nullptr;
} // namespace

const char *gl_ext_table_name(int row) { return row >= 0 && row < GLEXT_COUNT ? ext_names[row] : nullptr; }

// Asks GL for each name in turn, so it also finds extensions that have no row in ext_names. It
// sees only what the context lists, not rows that init_info switched on by version.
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
// Errors.
bool set_driver_error_location(const char *file, int line)
{
  error_file = file ? file : "";
  error_line = line;
  return true;
}

void report_driver_error_at(const char *format, const SafeFmtArg *args, int count)
{
  driver_error_at(error_file, error_line, format, args, count);
}

const char *gl_error_name(GLenum code)
{
  switch (code)
  {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: return "unrecognized";
  }
}

namespace
{
// Builds the message, stores it as the last error text and logs it from there. Callers must
// already have ruled out GL_NO_ERROR, as it is not tested here.
void store_gl_error(GLenum code, const char *format, const SafeFmtArg *args, int count, bool with_thread)
{
  String msg;
  msg.printf(0, format, args, count);
  // Caps the caller's part of the message at 8191 characters before the location and error name
  // are added.
  if (msg.length() > 8191)
    msg = String(msg.str(), 8191);
  const char *name = gl_error_name(code);
  // This compares with the text of the default case in gl_error_name, so the two strings must
  // change together.
  if (!strcmp(name, "unrecognized"))
    logerr("Unrecognied GL error 0x%08x", unsigned(code));
  String full;
  full.printf(0, "%s, %d: %s %s(code 0x%X)", short_file(error_file), error_line, msg.str(), name, unsigned(code));
  set_last_error_text(full.str());
  if (with_thread)
    logerr("error: %s thread=%08X", thread_last_error(), unsigned(get_current_thread_id()));
  else
    logerr("error: %s", thread_last_error());
}
} // namespace

// Reports only the first pending error, then drops the rest so that a later check doesn't blame
// its own call for them. True means that no error was pending.
bool check_gl_error_at(const char *format, const SafeFmtArg *args, int count)
{
  GLenum code = glGetError();
  if (code == GL_NO_ERROR)
    return true;
  store_gl_error(code, format, args, count, true);
  clear_gl_errors();
  return false;
}

// For a code the caller has already fetched: GL's own error flags are neither read nor cleared.
bool check_gl_error_code_at(GLenum code, const char *format, const SafeFmtArg *args, int count)
{
  if (code == GL_NO_ERROR)
    return true;
  store_gl_error(code, format, args, count, false);
  return false;
}

void clear_gl_errors()
{
  // The bound keeps this from looping forever if glGetError goes on returning an error.
  for (int i = 0; i < 100; i++)
    if (glGetError() == GL_NO_ERROR)
      return;
  logerr("can't clear errors");
}

// The GL information record.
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

GlVersionInfo parse_gl_version(const char *version)
{
  GlVersionInfo r;
  const char *v = version;
  // Skips the 10-character ES prefix so that strtol starts at the major number.
  if (!strncmp(v, "OpenGL ES ", 10))
    v += 10;
  char *end = nullptr;
  r.major = int(strtol(v, &end, 10));
  if (r.major <= 0)
    logerr("Invalid opengl major version: %d.", r.major);
  const char *minor_at = end;
  if (end && end != v && *end == '.' && isdigit((unsigned char)end[1]))
  {
    minor_at = end + 1;
    // The mask keeps the minor number in the low 16 bits, so it can't spill into the major half of
    // the word.
    r.minor = int(strtol(minor_at, nullptr, 10)) & 0xFFFF;
  }
  else
  {
    logerr("Invalid opengl version string: %s.", version);
    r.minor = 0;
  }
  // Version 4.6 gives 0x40006, so plain integer comparison orders versions correctly.
  r.word = (uint32_t(r.major) << 16) | uint32_t(r.minor);

  // The driver version: the last token (cut at white space and '-') that starts with a digit,
  // has a '.' and at least two digits before its last character runs to the end of the text.
  const char *found = nullptr;
  // For "4.6.0 NVIDIA 535.104.05" the scan starts at "6.0", which has one digit before its last
  // character and is passed over; "535.104.05" has seven and is taken. Starting after the major
  // number keeps a plain GL version such as "4.6" from being mistaken for a driver version.
  for (const char *p = minor_at ? minor_at : v; *p;)
  {
    while (*p && (isspace((unsigned char)*p) || *p == '-'))
      p++;
    const char *t = p;
    while (*p && !isspace((unsigned char)*p) && *p != '-')
      p++;
    size_t n = size_t(p - t);
    if (n == 0 || !isdigit((unsigned char)*t))
      continue;
    bool dot = memchr(t, '.', n) != nullptr;
    int digits = 0;
    for (size_t i = 0; i + 1 < n; i++)
      digits += isdigit((unsigned char)t[i]) ? 1 : 0;
    if (dot && digits >= 2)
      found = t;
  }
  if (found)
  {
    r.hasDriverText = true;
    r.driverText = found;
    const char *p = found;
    // Reads up to four dotted numbers: "535.104.05" fills 535, 104 and 5, and the fourth entry
    // keeps its initial value.
    for (int i = 0; i < 4; i++)
    {
      r.driverVersion[i] = int(strtol(p, nullptr, 10));
      p = strchr(p, '.');
      if (!p)
        break;
      p++;
    }
  }
  return r;
}

// Needs a current GL context. False means that the context strings, the format table or the test
// shader failed; gl_info may by then be partly filled.
bool init_info()
{
  // Sampled once, so that the guard below leaves the lock exactly when this call entered it.
  bool locked = gpu.mtCount > 0;
  if (locked)
    gpu_lock_enter();
  // The destructor gives the level back on every return path, including the early failures.
  struct Leave
  {
    bool on;
    ~Leave()
    {
      if (on)
        gpu_lock_leave();
    }
  } leave{locked};

  // Errors left by earlier calls would otherwise be reported by the first check below.
  clear_gl_errors();
  const GLubyte *renderer = glGetString(GL_RENDERER), *vendor = glGetString(GL_VENDOR);
  // Tested before the reset, so a failure here leaves the previous gl_info intact.
  if (!renderer || !vendor)
    return false;
  gl_info = GlInfo{};
  copy_text(gl_info.renderer, sizeof(gl_info.renderer), renderer);
  copy_text(gl_info.vendorText, sizeof(gl_info.vendorText), vendor);
  gl_info.vendor = vendor_code(gl_info.vendorText, gl_info.renderer);
  logdbg("glvendor = %s:%s", gl_info.vendorText, gl_info.renderer);

  const GLubyte *version = glGetString(GL_VERSION);
  if (!version)
    return false;
  copy_text(gl_info.version, sizeof(gl_info.version), version);
  copy_text(gl_info.shadingLanguage, sizeof(gl_info.shadingLanguage), glGetString(GL_SHADING_LANGUAGE_VERSION));
  GlVersionInfo vi = parse_gl_version(gl_info.version);
  gl_info.major = vi.major;
  gl_info.minor = vi.minor;
  gl_info.versionWord = vi.word;
  if (vi.hasDriverText)
    snprintf(driver_version_text, sizeof(driver_version_text), "%s", vi.driverText.c_str());
  for (int i = 0; i < 4; i++)
    gl_info.driverVersion[i] = vi.driverVersion[i];
  logdbg("glversion = %s -> %08x : %s(%d.%d.%d.%d)", gl_info.version, gl_info.versionWord, driver_version_text,
    gl_info.driverVersion[0], gl_info.driverVersion[1], gl_info.driverVersion[2], gl_info.driverVersion[3]);

  gl_info.maxTextureSize = get_int(GL_MAX_TEXTURE_SIZE);
  gl_info.texLimitsKnown = true;

  // The count must be stored before the loop, because gl_extension_name checks its index against
  // it.
  gl_info.extensionCount = get_int(GL_NUM_EXTENSIONS);
  for (int i = 0; i < gl_info.extensionCount; i++)
  {
    const char *e = gl_extension_name(i);
    if (!e)
      continue;
    logdbg("ext = %s", e);
    for (int row = 0; row < GLEXT_COUNT; row++)
      if (!strcmp(e, ext_names[row]))
        gl_info.ext[row] = true;
  }
  // Adds extensions that the context version already includes but the driver didn't list. With
  // 4.4, word 0x40004, GL_ARB_copy_image (0x40003) is switched on while GL_ARB_clip_control
  // (0x40005) is not.
  for (int row = 0; row < GLEXT_COUNT; row++)
    if (!gl_info.ext[row] && ext_core_from[row] && gl_info.versionWord >= ext_core_from[row])
    {
      gl_info.ext[row] = true;
      logdbg("ext = %s", ext_names[row]);
    }
  check_gl_error("extension detection");

  gl_info.max3dTextureSize = get_int(GL_MAX_3D_TEXTURE_SIZE);
  gl_info.maxCubeTextureSize = get_int(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
  gl_info.maxArrayLayers = get_int(GL_MAX_ARRAY_TEXTURE_LAYERS);
  gl_info.maxFragmentSamplers = get_int(GL_MAX_TEXTURE_IMAGE_UNITS);
  gl_info.maxVertexTextureImageUnits = get_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
  gl_info.maxCombinedTextureImageUnits = get_int(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  logdbg("gl_info->max_fragment_samplers=%d", gl_info.maxFragmentSamplers);
  logdbg("MaxVertexTextureImageUnits = %d MaxCombinedTextureImageUnits=%d", gl_info.maxVertexTextureImageUnits,
    gl_info.maxCombinedTextureImageUnits);
  logdbg("max_texture3d_size=%d", gl_info.max3dTextureSize);
  gl_info.maxVertexAttribs = get_int(GL_MAX_VERTEX_ATTRIBS);
  gl_info.maxColorAttachments = get_int(GL_MAX_COLOR_ATTACHMENTS);
  gl_info.maxSamples = get_int(GL_MAX_SAMPLES);
  gl_info.maxVertexUniformComponents = get_int(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
  gl_info.maxFragmentUniformComponents = get_int(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
  // GL counts single components and a constant register holds four, so 4096 components make 1024
  // registers.
  gl_info.vertexConstRegs = gl_info.maxVertexUniformComponents / 4;
  gl_info.pixelConstRegs = gl_info.maxFragmentUniformComponents / 4;
  gl_info.maxUniformBlockSize = get_int(GL_MAX_UNIFORM_BLOCK_SIZE);
  // Image units arrived with GL 4.2; asking an older context would raise GL_INVALID_ENUM and fail
  // the check below.
  if (gl_info.versionWord >= 0x40002)
    gl_info.maxImageUnits = get_int(GL_MAX_IMAGE_UNITS);
  if (gl_info.ext[GLEXT_TEXTURE_FILTER_ANISOTROPIC])
    glGetFloatv(0x84FF /*GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT*/, &gl_info.maxAnisotropy);
  check_gl_error("getting numbers2");
  gl_info.maxDrawBuffers = 4;

  if (!init_format_table())
    return false;

  // Proves that the context can really build a shader before start-up goes on; the shader is
  // deleted at once.
  int test = create_pixel_shader_from_source("#version 150\nvoid main() {}\n");
  if (test < 0)
  {
    logerr("lack of proper shaders support, init failed");
    return false;
  }
  d3d::delete_pixel_shader(test);
  return true;
}

// Rebuilds the record from scratch out of gl_info, so it has to follow a successful init_info. It
// also queries GL itself and needs the context current.
void init_driver_desc()
{
  DriverDesc &d = driver_desc;
  d = DriverDesc{};
  bool aniso = gl_info.ext[GLEXT_TEXTURE_FILTER_ANISOTROPIC];
  // The two values differ in bits 0x80000000 and 0x8, which are set only with anisotropic
  // filtering.
  d.caps = aniso ? 0xE8000749u : 0x68000741u;
  d.caps2 = 0x429EBD1Bu;
  if (gl_info.ext[GLEXT_DEPTH_BOUNDS_TEST])
  {
    d.caps2 |= DDCAPS2_DEPTH_BOUNDS;
    logdbg("openGL depth bounds supported");
  }
  if (gl_info.ext[GLEXT_ARB_TEXTURE_GATHER])
    d.caps2 |= DDCAPS2_TEXTURE_GATHER;
  d.minTexW = d.minTexH = 1;
  d.maxTexW = d.maxTexH = gl_info.maxTextureSize;
  d.minCubeSize = 1;
  d.maxCubeSize = gl_info.maxTextureSize;
  d.minVolSize = 1;
  d.maxVolSize = gl_info.max3dTextureSize;
  d.maxTexAspect = 0;
  d.maxTexCoords = 1;
  d.maxSimTex = 16;
  d.maxLights = 16;
  d.maxClipPlanes = 0;
  d.maxStreams = 16;
  d.maxStreamStride = 256;
  d.maxVsConsts = gl_info.vertexConstRegs;
  logdbg("maxvp %d", d.maxVsConsts);
  d.vsVersion = 0xFFFE0300u;
  d.maxPrims = d.maxVertIndex = 0xFFFF;
  d.shaderModels = 0x1CF;
  d.maxSimRT = get_int(GL_MAX_COLOR_ATTACHMENTS);
  d.maxInstances = -1;
  check_gl_error("init_driver_desc");
}

void apply_video_settings_limits(int max_threads, bool srgb_rw)
{
  (void)max_threads; // the context count itself is video start-up's (its slots are made there)
  drv.srgb = srgb_rw;
}

void release_core_objects()
{
  d3d::release_capture_buffer();
  release_builtin_programs();
  release_shader_tables();
  release_all_buffers();
  release_vdecls();
  if (running_occlusion)
    running_occlusion = 0;
}

intptr_t gpu_owner_thread() { return __atomic_load_n(&drv.renderThread, __ATOMIC_ACQUIRE); }

// A mismatch is only logged; the caller still gets the context index of its own thread.
int check_render_thread()
{
  intptr_t self = get_current_thread_id(), owner = gpu_owner_thread();
  if (self != owner)
    logerr("mainRenderThreadID = %X != currentThreadID = %X", unsigned(owner), unsigned(self));
  return thread_context_index();
}
} // namespace drv3d_gl

// May be nested: each enter needs its own leave. The owner is written after the lock is taken, so
// a thread still waiting doesn't claim ownership.
void gpu_lock_enter()
{
  if (!gpu.cs)
    return;
  gpu.cs->lock();
  gpu_levels++;
  set_owner(get_current_thread_id());
}

// A leave without a matching enter is ignored. The owner is not reset, so it goes on naming the
// last thread that entered.
void gpu_lock_leave()
{
  if (!gpu.cs || gpu_levels <= 0)
    return;
  gpu_levels--;
  gpu.cs->unlock();
}

namespace d3d
{
const DriverDesc &get_driver_desc() { return driver_desc; }
const char *get_driver_version_text() { return driver_version_text; }
bool is_depth_bounds_supported() { return (driver_desc.caps2 & DDCAPS2_DEPTH_BOUNDS) != 0; }
// Defaults to true both when the "video" block is absent and when it lacks the key.
bool use_retina_resolution()
{
  const DataBlock *video = settings_root().getBlockByName("video");
  return video ? video->getBool("use_retina", true) : true;
}

// Drops all levels of the caller and returns how many it had, to be passed to gpu_reacquire. The
// extra enter is taken off the count: a thread with 2 levels goes to 3, releases all 3 and gets 2
// back.
int gpu_release_all()
{
  if (!gpu.cs)
    return 0;
  gpu_lock_enter();
  int held = gpu_levels - 1;
  release_levels_of_caller();
  return held;
}

void gpu_reacquire(int levels)
{
  for (int i = 0; i < levels; i++)
    gpu_lock_enter();
}

namespace
{
// The occlusion query commands: begin, end, result and delete.
int occlusion_command(int command, void *p1, void *p2)
{
  switch (command)
  {
    case DRV3D_COMMAND_OCCLUSION_BEGIN:
    {
      GLuint *q = (GLuint *)p1;
      if (!q)
        return 0;
      // A zero name means that no query object exists yet; it is created on first use and stored
      // back for the caller to reuse.
      if (!*q)
        glGenQueries(1, q);
      glBeginQuery(GL_SAMPLES_PASSED, *q);
      running_occlusion = *q;
      GL_CHECK("driver_command(3) glBeginQuery");
      return 0;
    }
    case DRV3D_COMMAND_OCCLUSION_END:
      // p1 serves only as a flag here: the query that ends is the running one, whatever p1 points
      // to.
      if (p1 && running_occlusion)
      {
        glEndQuery(GL_SAMPLES_PASSED);
        running_occlusion = 0;
        GL_CHECK("driver_command(4) glEndQuery");
      }
      return 0;
    case DRV3D_COMMAND_OCCLUSION_RESULT:
    {
      // Here p1 carries the query name itself, not a pointer to it as in the begin and delete
      // commands.
      GLuint q = GLuint(uintptr_t(p1));
      if (!q)
        return 0;
      // Without p2 the command only polls and returns -1 while the result is pending. With p2 it
      // goes straight to the read, which blocks until the GPU has finished.
      if (!p2)
      {
        GLuint avail = 0;
        glGetQueryObjectuiv(q, GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail)
        {
          GL_CHECK("driver_command(5) availability");
          return -1;
        }
      }
      GLuint samples = 0;
      glGetQueryObjectuiv(q, GL_QUERY_RESULT, &samples);
      GL_CHECK("driver_command(5) result");
      return int(samples);
    }
    case DRV3D_COMMAND_QUERY_DELETE:
    {
      GLuint *q = (GLuint *)p1;
      if (!q || !*q)
        return 0;
      // A running query is ended first, so that running_occlusion doesn't go on holding a deleted
      // name.
      if (*q == running_occlusion)
      {
        glEndQuery(GL_SAMPLES_PASSED);
        running_occlusion = 0;
      }
      glDeleteQueries(1, q);
      *q = 0;
      GL_CHECK("driver_command(6) glDeleteQueries");
      return 0;
    }
    default: return 0;
  }
}

// The multithreaded access commands: enable, disable, acquire and release the GPU lock.
int gpu_access_command(int command, void *p2, void *p3)
{
  switch (command)
  {
    case DRV3D_COMMAND_ENABLE_MT:
      // Enables are counted: only the first creates the lock and only the matching last disable
      // deletes it. Either way the caller ends up holding no levels.
      if (++gpu.mtCount == 1)
      {
        logdbg("multithreaded D3D access enabled");
        gpu.cs = new CriticalSection("gpuLock");
      }
      release_levels_of_caller();
      return 0;
    case DRV3D_COMMAND_DISABLE_MT:
      if (gpu.mtCount <= 0)
      {
        logerr("incorrect needMtSync refcount=%d", gpu.mtCount);
        return 0;
      }
      if (--gpu.mtCount == 0)
        set_owner(drv.mainThread);
      release_levels_of_caller();
      if (gpu.mtCount == 0)
      {
        // Other threads leave it before access goes off; only the caller's levels were ours.
        delete gpu.cs;
        gpu.cs = nullptr;
        logdbg("multithreaded D3D access disabled");
      }
      return 0;
    case DRV3D_COMMAND_ACQUIRE_GPU:
      if (gpu.mtCount == 0 || !gpu.cs)
      {
        set_owner(drv.mainThread);
        return 0;
      }
      // After a forced release that set forcedWait, other threads wait here while a fatal error is
      // in progress, leaving the GPU to the main thread. The main thread never waits in this loop.
      if (get_current_thread_id() != drv.mainThread)
        while (gpu.forcedWait && in_fatal_error)
          sleep_msec(1);
      gpu_lock_enter();
      return 0;
    case DRV3D_COMMAND_RELEASE_GPU:
      if (gpu.mtCount == 0 || !gpu.cs)
      {
        set_owner(drv.mainThread);
        return 0;
      }
      // Without p3 this gives back one level; with it, every level of the caller goes, and the
      // main thread is exempt.
      if (!p3)
      {
        gpu_lock_leave();
        return 0;
      }
      if (get_current_thread_id() == drv.mainThread)
        return 0;
      logdbg("FORCED! release");
      // Fails with -1 when another thread holds the lock. On success it adds one level, which is
      // subtracted again below, so the result is the number of levels held before the command.
      if (!gpu.cs->tryLock())
        return -1;
      gpu_levels++;
      gpu.forcedWait = p2 != nullptr;
      {
        int held = gpu_levels - 1;
        release_levels_of_caller();
        return held;
      }
    default: return 0;
  }
}

// The GPU timestamp commands: frequency, issue and read.
int timestamp_command(int command, void *p1, void *p2)
{
  switch (command)
  {
    case DRV3D_COMMAND_TIMESTAMP_FREQ:
      // GL timestamps are in nanoseconds, hence 1000000000 ticks a second.
      if (p1)
        *(uint64_t *)p1 = 1000000000ull;
      return 1;
    case DRV3D_COMMAND_TIMESTAMP_ISSUE:
    {
      GLuint *q = (GLuint *)p1;
      if (!q)
        return 0;
      if (!*q)
        glGenQueries(1, q);
      glQueryCounter(*q, GL_TIMESTAMP);
      GL_CHECK("driver_command(28) glQueryCounter");
      return 0;
    }
    case DRV3D_COMMAND_TIMESTAMP_GET:
    {
      GLuint q = GLuint(uintptr_t(p1));
      if (!q || !p2)
        return 0;
      GLuint avail = 0;
      glGetQueryObjectuiv(q, GL_QUERY_RESULT_AVAILABLE, &avail);
      // Never waits: a pending result returns 0 and leaves *p2 unwritten, so the caller can ask
      // again later.
      if (!avail)
        return GL_CHECK("driver_command(29) availability"), 0;
      GLuint64 t = 0;
      glGetQueryObjectui64v(q, GL_QUERY_RESULT, &t);
      if (!GL_CHECK("driver_command(29) result"))
        return 0;
      *(uint64_t *)p2 = t;
      return 1;
    }
    default: return 0;
  }
}
} // namespace

// The meaning of p1 to p3 and of the result depends on the command. An unknown command returns 0,
// which some commands also return on success.
int driver_command(int command, void *p1, void *p2, void *p3)
{
  switch (command)
  {
    case DRV3D_COMMAND_OCCLUSION_BEGIN:
    case DRV3D_COMMAND_OCCLUSION_END:
    case DRV3D_COMMAND_OCCLUSION_RESULT:
    case DRV3D_COMMAND_QUERY_DELETE: return occlusion_command(command, p1, p2);
    case DRV3D_COMMAND_ENABLE_MT:
    case DRV3D_COMMAND_DISABLE_MT:
    case DRV3D_COMMAND_ACQUIRE_GPU:
    case DRV3D_COMMAND_RELEASE_GPU: return gpu_access_command(command, p2, p3);
    case DRV3D_COMMAND_TIMESTAMP_FREQ:
    case DRV3D_COMMAND_TIMESTAMP_ISSUE:
    case DRV3D_COMMAND_TIMESTAMP_GET: return timestamp_command(command, p1, p2);
    case DRV3D_COMMAND_IS_FATAL_IN_PROGRESS: return in_fatal_error ? 1 : 0;
    case DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT: return acquire_thread_context();
    case DRV3D_COMMAND_RELEASE_THREAD_CONTEXT: return release_thread_context();
    case DRV3D_COMMAND_FLUSH_STATES:
    {
      // Fetched once so that the texture bindings and the program are applied for the same vertex
      // declaration.
      int vdecl = get_current_vdecl();
      apply_render_state();
      flush_render_targets();
      apply_texture_bindings(vdecl);
      apply_current_program(vdecl);
      GL_CHECK("driver_command(31) flush_states");
      return 1;
    }
    case DRV3D_COMMAND_GL_FLUSH:
      glFlush();
      GL_CHECK("driver_command(32) glFlush");
      return 1;
    case DRV3D_COMMAND_GET_VENDOR_INFO:
      // Hands out pointers into the driver's own storage, not copies; the caller must not free
      // them, and their contents change if init_info runs again.
      if (p1)
        *(const char **)p1 = gl_info.renderer;
      if (p2)
        *(const int **)p2 = gl_info.driverVersion;
      if (p3)
        *(const char **)p3 = driver_version_text;
      return gl_info.vendor;
    case DRV3D_COMMAND_GET_SCREEN_SIZE:
      if (!p1 || !p2)
        return 0;
      *(int *)p1 = drv.width;
      *(int *)p2 = drv.height;
      return 1;
    default: return 0;
  }
}

// Returns the image as 4-byte BGRA pixels, top row first, or null when memory runs out. The sizes
// are written even then.
void *capture_screen(int &w, int &h, int &stride_bytes, int &format)
{
  release_capture_buffer();
  w = drv.width;
  h = drv.height;
  stride_bytes = w * 4;
  format = 0;
  capture_buffer = malloc(size_t(w) * size_t(h) * 4);
  if (!capture_buffer)
  {
    DRV_REPORT("Not enough memory");
    return nullptr;
  }
  // Waits until all earlier GL commands have completed before reading.
  glFinish();
  GLint read_fb = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  // Reads must come from the default framebuffer; the caller's binding is put back after the loop.
  if (read_fb)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  uint8_t *rows = (uint8_t *)capture_buffer;
  // GL counts rows from the bottom, so they are read one at a time in reverse: with h = 720,
  // output row 0 comes from GL row 719.
  for (int y = 0; y < h; y++)
    glReadPixels(0, h - 1 - y, w, 1, GL_BGRA, GL_UNSIGNED_BYTE, rows + size_t(y) * size_t(stride_bytes));
  // Leaves the pack alignment at 1 whatever it was before the capture.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (read_fb)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
  GL_CHECK("capture_screen");
  return capture_buffer;
}

void release_capture_buffer()
{
  free(capture_buffer);
  capture_buffer = nullptr;
}

bool get_srgb_rw_enabled() { return drv.srgb; }
// Returns the previous setting so that the caller can restore it.
bool set_srgb_rw_enabled(bool on)
{
  bool was = drv.srgb;
  drv.srgb = on;
  return was;
}

bool set_srgb_backbuffer_write(bool on) { return drv3d_gl::set_backbuffer_srgb_write(on); }
} // namespace d3d

// GPU fences.
class D3dEventQuery
{
public:
  // Null until the query is issued, and again if glFenceSync fails.
  GLsync sync = nullptr;
};

namespace d3d
{
D3dEventQuery *create_event_query() { return new D3dEventQuery; }

void release_event_query(D3dEventQuery *q)
{
  if (!q)
    return;
  if (q->sync)
    glDeleteSync(q->sync);
  delete q;
  GL_CHECK("release_event_query");
}

// Issuing again drops the old fence, so the query tracks only the latest point in the command
// stream.
bool issue_event_query(D3dEventQuery *q)
{
  if (!q)
    return false;
  if (q->sync)
    glDeleteSync(q->sync);
  q->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!q->sync)
  {
    GL_CHECK("issue_event glFenceSync failed");
    logerr("issue event query fails");
    return false;
  }
  return GL_CHECK("issue_event_query");
}

// A null query, or one with no fence, counts as finished, so callers don't wait for something
// never issued. A failed wait returns false, just like a fence that is still pending.
bool get_event_query_status(D3dEventQuery *q, bool flush)
{
  if (!q || !q->sync)
    return true;
  // With flush, pending commands are submitted and the wait lasts up to 1000000000 ns, one second;
  // without it, a zero timeout makes this a pure poll.
  GLenum r = flush ? glClientWaitSync(q->sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) : glClientWaitSync(q->sync, 0, 0);
  if (r == GL_WAIT_FAILED)
  {
    GL_CHECK("gl event wait failed");
    return false;
  }
  return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}
} // namespace d3d
