// The managed textures' start-up and their default factory, which creates a texture from its
// file string and can substitute the missing texture.
#include <3d/vx_createTex.h>
#include <3d/vx_texLoadRequests.h>
#include <debug/vx_log.h>

// Readies the managed texture table at start-up and serves as the default source of textures.
// init_managed_textures installs the shared factory first, then sets up the load requests and the
// built-in create factory. When a texture cannot be created, the factory hands out one shared
// missing texture and takes a managed reference for each use, which releaseTexture gives back.
void register_builtin_create_tex_factory(); // createTex.cpp

namespace
{
FileTextureFactory file_texture_factory;
const char *const MISSING_TEX_NAME = "tex/missing";
} // namespace

FileTextureFactory &get_file_texture_factory() { return file_texture_factory; }

void init_texture_loaders()
{
  init_tex_load_requests(64);
  register_builtin_create_tex_factory();
}

void init_managed_textures()
{
  // A negative count means id 0 is not taken yet. The placeholder takes it here, and a second call
  // finds it there and adds nothing.
  if (get_managed_texture_refcount(0) < 0)
    add_managed_texture("fake texture with id == 0");
  set_default_texture_factory(&file_texture_factory);
  init_texture_loaders();
}

D3dResource *FileTextureFactory::createTexture(TextureId id)
{
  const char *name = get_managed_texture_name(id);
  if (!name)
    return nullptr;
  if (BaseTexture *t = create_texture(name, 0, 0, false))
    return t;
  if (!useMissingTex)
  {
    logerr("missing texture '%s'", name);
    return nullptr;
  }
  if (missingTexId == BAD_TEXTUREID)
    missingTexId = add_managed_texture(MISSING_TEX_NAME);
  // The shift drops the quality bit: ids 10 and 11 both give index 5. If the missing texture
  // itself fails to load it must end here, or acquiring it would lead back into this method.
  if ((id >> 1) == (missingTexId >> 1))
    return nullptr;
  logerr("missing texture '%s'", name);
  BaseTexture *t = acquire_managed_texture(missingTexId);
  if (!missingTex)
    missingTex = t;
  return missingTex;
}

void FileTextureFactory::releaseTexture(BaseTexture *tex, TextureId id)
{
  // Another texture's id holding the shared pointer only gives back its reference; the object is
  // destroyed when the missing texture's own id is released.
  if (tex && tex == missingTex && (id >> 1) != (missingTexId >> 1))
  {
    release_managed_texture(missingTexId);
    return;
  }
  if (tex)
    tex->destroy();
  if (tex && tex == missingTex)
    missingTex = nullptr;
}

void FileTextureFactory::setMissingTexture(const char *name, bool enable)
{
  if (missingTexId != BAD_TEXTUREID)
    release_managed_texture(missingTexId);
  if (useMissingTex)
  {
    missingTexId = add_managed_texture(name);
    missingTex = nullptr;
  }
  useMissingTex = enable;
}

TextureId get_missing_texture_id(FileTextureFactory &f)
{
  if (!f.useMissingTex)
    return BAD_TEXTUREID;
  if (f.missingTexId == BAD_TEXTUREID)
    f.missingTexId = add_managed_texture(MISSING_TEX_NAME);
  return f.missingTexId;
}

void set_default_missing_texture(const char *name, bool enable) { file_texture_factory.setMissingTexture(name, enable); }
void enable_default_missing_texture(bool enable) { file_texture_factory.enableMissingTexture(enable); }
