#pragma once
// Helpers of the material and element tests: dumps built by tools/shdump from a source with
// GLSL files of the test's own, loaded into the process's dump slot; a texture factory whose
// textures are real driver textures of one colour, destroyed when their last reference goes.
#include <3d/vx_texMgr.h>
#include <shaders/vx_shaderMaterial.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace shtest
{
typedef std::vector<std::pair<std::string, std::string>> SourceFiles; // name, text

// Builds the source (with the files beside it) and loads it; false with the reason in err.
bool load_dump(const std::string &source, const SourceFiles &files, std::string *err = nullptr);
// Classes for the material and element tests (see the source for what each part is for).
extern const char *const MAT_SOURCE;
bool load_mat_dump(std::string *err = nullptr);

// The launcher's own shader source (its GUI shaders), built and loaded.
bool load_launcher_dump(std::string *err = nullptr);
std::string read_text(const std::string &path);

// Drops the loaded dump after the materials are gone: the created shader ids go with it.
void unload_dump();

// Textures of 2x2 pixels of one ARGB colour per registered name.
class ColorTexFactory : public TextureFactory
{
public:
  TextureId add(const char *name, uint32_t argb);
  D3dResource *createTexture(TextureId id) override;
  void releaseTexture(BaseTexture *tex, TextureId id) override;

  std::map<TextureId, uint32_t> colors;
  std::set<TextureId> refused; // ids whose texture cannot be made (null)
  std::set<const void *> live;
  std::set<const void *> destroyed; // addresses of textures destroyed and not made again
  int created = 0, released = 0;
};

// A 2x2 texture the caller owns, its pixels given as ARGB.
BaseTexture *make_texture(const uint32_t argb[4], const char *name);

// Vertex of the launcher's GUI shader: quarter-pixel position, colour, texture coordinates
// times 4096, mode pair.
struct GuiVertex
{
  int16_t x, y;
  uint32_t color;
  int16_t u, v;
  int16_t m0, m1;
};
// Two triangles covering the pixels [x0, x1) x [y0, y1) (top-down), texture coordinates over
// the whole texture.
std::vector<GuiVertex> gui_quad(int x0, int y0, int x1, int y1, uint32_t color, int m0, int m1);

// RGBA bytes of one pixel of the back buffer, rows counted from the top.
struct Rgba
{
  uint8_t r, g, b, a;
};
Rgba read_back_pixel(int x, int y);
} // namespace shtest
