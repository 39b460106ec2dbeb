#pragma once
// An OpenGL 4.5 core context of SDL's offscreen video driver (Mesa llvmpipe through EGL) for
// tests that compare with the GL implementation's own decoders. The only file of the tests
// that talks to SDL and GL.
#include <stdint.h>
#include <string>
#include <vector>

namespace gltest
{
class OffscreenGl
{
public:
  // The one context of the process, made on first use.
  static OffscreenGl &get();
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl &) = delete;
  OffscreenGl &operator=(const OffscreenGl &) = delete;

  bool ok() const { return context != nullptr; }
  const std::string &error() const { return why; }
  std::string renderer() const;

  // Uploads one level of BC7 blocks (GL_COMPRESSED_RGBA_BPTC_UNORM) and reads it back as
  // RGBA bytes through glGetTexImage; empty on a GL error.
  std::vector<uint8_t> decodeBc7(const uint8_t *blocks, int width, int height);

private:
  OffscreenGl();
  void *window = nullptr;
  void *context = nullptr;
  std::string why;
};
} // namespace gltest
