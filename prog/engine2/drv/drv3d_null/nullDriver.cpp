// The null driver: the GL recorder with the answers of an OpenGL 4.5 core context, mapped
// ranges from a pool of zeroed blocks, and the driver's platform switched off.
#include <3d/vx_drv3d.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_nullPlatform.h>

#include <map>
#include <mutex>
#include <string.h>
#include <vector>

namespace d3d_null
{
namespace
{
// What Mesa's llvmpipe answers on this machine (its limits and the extensions the driver asks
// for), so the driver's start-up takes the paths it takes there.
const std::vector<std::string> extensions = {"GL_EXT_texture_filter_anisotropic", "GL_EXT_texture_compression_s3tc",
  "GL_ARB_instanced_arrays", "GL_ARB_texture_gather", "GL_ARB_copy_image", "GL_ARB_debug_output", "GL_ARB_clip_control",
  "GL_ARB_direct_state_access", "GL_ARB_buffer_storage", "GL_ARB_texture_compression_bptc", "GL_ARB_separate_shader_objects",
  "GL_EXT_texture_compression_rgtc"};

const struct
{
  GLenum name;
  int64_t value;
} limits[] = {
  {GL_MAX_TEXTURE_SIZE, 16384},
  {GL_MAX_3D_TEXTURE_SIZE, 2048},
  {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 16384},
  {GL_MAX_ARRAY_TEXTURE_LAYERS, 2048},
  {GL_MAX_TEXTURE_IMAGE_UNITS, 32},
  {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 32},
  {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 192},
  {GL_MAX_VERTEX_ATTRIBS, 16},
  {GL_MAX_COLOR_ATTACHMENTS, 8},
  {GL_MAX_DRAW_BUFFERS, 8},
  {GL_MAX_SAMPLES, 8},
  {GL_MAX_VERTEX_UNIFORM_COMPONENTS, 16384},
  {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 16384},
  {GL_MAX_UNIFORM_BLOCK_SIZE, 65536},
  {GL_MAX_IMAGE_UNITS, 32},
  {0x84FF /*GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT*/, 16},
};

// Mapped ranges: one zeroed block per mapping target while mapped; unmapped blocks are kept
// for the next mapping, so a long run does not grow with its frames.
class MapPool
{
public:
  uint64_t map(uint64_t key, size_t size)
  {
    std::lock_guard<std::mutex> g(mutex);
    std::vector<uint8_t> block;
    for (size_t i = 0; i < spare.size(); i++)
      if (spare[i].size() >= size)
      {
        block.swap(spare[i]);
        spare.erase(spare.begin() + long(i));
        break;
      }
    if (block.size() < size)
      block.resize(size);
    memset(block.data(), 0, size);
    std::vector<uint8_t> &slot = mapped[key];
    if (!slot.empty())
      spare.push_back(std::move(slot)); // a target mapped twice: its old block is no longer used
    slot = std::move(block);
    return uint64_t(uintptr_t(slot.data()));
  }
  void unmap(uint64_t key)
  {
    std::lock_guard<std::mutex> g(mutex);
    auto it = mapped.find(key);
    if (it == mapped.end())
      return;
    spare.push_back(std::move(it->second));
    mapped.erase(it);
  }

private:
  std::mutex mutex;
  std::map<uint64_t, std::vector<uint8_t>> mapped;
  std::vector<std::vector<uint8_t>> spare;
};

// The named-buffer calls and the target calls keep their keys apart.
constexpr uint64_t NAMED = uint64_t(1) << 40;

MapPool &pool()
{
  static MapPool *p = new MapPool;
  return *p;
}
} // namespace

NullDriver::NullDriver()
{
  vxgl::GlRecorder &r = recorder;
  r.setString(GL_VENDOR, "Vyxor");
  r.setString(GL_RENDERER, "null driver");
  r.setString(GL_VERSION, "4.5 (Core Profile) null");
  r.setString(GL_SHADING_LANGUAGE_VERSION, "4.50");
  r.setExtensions(extensions);
  for (const auto &l : limits)
    r.setInteger(l.name, l.value);
  auto range = [](vxgl::GlCall &c, uint64_t key) {
    int64_t len = c.i(2);
    return pool().map(key, len > 0 ? size_t(len) : 65536);
  };
  r.answer("glMapBufferRange", [range](vxgl::GlCall &c) { return range(c, uint64_t(c.i(0))); });
  r.answer("glMapNamedBufferRange", [range](vxgl::GlCall &c) { return range(c, NAMED | uint64_t(c.i(0))); });
  r.answer("glMapBuffer", [](vxgl::GlCall &c) { return pool().map(uint64_t(c.i(0)), 65536); });
  r.answer("glMapNamedBuffer", [](vxgl::GlCall &c) { return pool().map(NAMED | uint64_t(c.i(0)), 65536); });
  r.answer("glUnmapBuffer", [](vxgl::GlCall &c) {
    pool().unmap(uint64_t(c.i(0)));
    return uint64_t(GL_TRUE);
  });
  r.answer("glUnmapNamedBuffer", [](vxgl::GlCall &c) {
    pool().unmap(NAMED | uint64_t(c.i(0)));
    return uint64_t(GL_TRUE);
  });
  d3d::set_null_platform(true);
}

NullDriver::~NullDriver()
{
  if (videoStarted && d3d::is_video_on_null_platform())
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  d3d::set_null_platform(false);
}

bool NullDriver::startVideo(const char *title)
{
  if (!d3d::is_inited() && !d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, title, nullptr, nullptr))
    return false;
  d3d::lock_main_context();
  videoStarted = true;
  return true;
}
} // namespace d3d_null
