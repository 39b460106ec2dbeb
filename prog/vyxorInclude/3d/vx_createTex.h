#pragma once
// Driver textures from file names. create_texture asks the create-texture factories in turn
// (the built-in one reads DDSx files, textures after the atlas description of ".ta.bin" files
// and plain DDS files); FileTextureFactory, the managed textures' default factory, creates a
// managed texture from its file string and can show the "tex/missing" texture instead of one
// that cannot be made.
#include <3d/vx_texMetaData.h>
#include <3d/vx_texMgr.h>

#include <stdint.h>

class ICreateTexFactory
{
public:
  virtual ~ICreateTexFactory() = default;
  // name without the metadata suffix; ext its extension (null: none). Null for names the
  // factory does not handle.
  virtual BaseTexture *createTex(const char *name, uint32_t flags, int levels, const char *ext,
    const TextureMetaData &tmd) = 0;
};

// Sizes the texture load request ring to 64 slots and adds the built-in factory.
void init_texture_loaders();
void add_create_tex_factory(ICreateTexFactory *f);
void del_create_tex_factory(ICreateTexFactory *f);
// ext null: from the name. fatal: no texture ends the program ("can't create tex: %s",
// "invalid file string: %s").
BaseTexture *create_texture(const char *file_string, uint32_t flags, int levels, bool fatal, const char *ext = nullptr);
BaseTexture *create_texture_by_factories(const char *name, uint32_t flags, int levels, const char *ext,
  const TextureMetaData &tmd, ICreateTexFactory *skip);
// Attaches a reload callback that reads the DDSx data at offset of file_name again.
void set_ddsx_reloadable_callback(BaseTexture *tex, const char *file_name, int offset, TextureId base_tid);
// "http:" or "https:" at the start.
bool is_http_name(const char *name);

class FileTextureFactory : public TextureFactory
{
public:
  D3dResource *createTexture(TextureId id) override;
  void releaseTexture(BaseTexture *tex, TextureId id) override;

  // Drops the current missing texture's reference; when substitution is on, name becomes the
  // missing texture; then substitution is set to enable.
  void setMissingTexture(const char *name, bool enable);
  void enableMissingTexture(bool enable) { useMissingTex = enable; }

  TextureId missingTexId = BAD_TEXTUREID;
  BaseTexture *missingTex = nullptr;
  bool useMissingTex = false;
};

// The default factory's instance.
FileTextureFactory &get_file_texture_factory();
// -1 while substitution is off; otherwise the missing texture's id ("tex/missing" registered
// on first use).
TextureId get_missing_texture_id(FileTextureFactory &f);
void set_default_missing_texture(const char *name, bool enable);
void enable_default_missing_texture(bool enable);
