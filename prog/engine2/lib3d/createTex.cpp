// Driver textures from file names: the create-texture factory list and the built-in factory
// for DDSx, ".ta.bin" and DDS files, with the DDSx reload callback.
#include <3d/vx_createTex.h>
#include <3d/vx_texLoadRequests.h>
#include <3d/vx_texMemHooks.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_fileName.h>
#include <util/vx_fnameMap.h>

#include "internal/ddsxTexLoad.h"

#include <string.h>

namespace
{
// Turns a file string into a driver texture by asking the registered factories in order until one
// returns a texture. create_texture decodes the string into meta data and a base name and hands
// them to the list, where the built-in factory picks a loader by extension. DDSx data is read
// whole, or only its header is read and the rest is queued. Textures made from DDSx streams here
// get a reload object that remembers file and offset. The list is null until the first
// add_create_tex_factory call, so a factory must be registered before create_texture can succeed.
Tab<ICreateTexFactory *> *create_factories = nullptr;

// The largest DDSx file read whole when its texture is made; a larger one gets its texture
// from the header and its data through the load request ring.
constexpr int DDSX_LOAD_AT_ONCE_MAX = 0x20000;
// The first four file bytes 00 54 41 2E, read as a little-endian word, give this value.
constexpr uint32_t TA_BIN_MAGIC = 0x2E415400u; // 0x00 'T' 'A' '.' in file order
constexpr int MAX_BASE_NAME = 511;

// The object must come from new, since destroySelf deletes it. The base texture is kept as an id
// rather than a pointer and is acquired afresh for a reload.
class ReloadDdsxFile : public BaseTexture::IReloadData
{
public:
  const char *fileName = nullptr; // interned, never freed
  int fileOfs = 0;
  TextureId baseTid = BAD_TEXTUREID;

  void reloadD3dRes(BaseTexture *t) override;
  void destroySelf() override { delete this; }
};

void ReloadDdsxFile::reloadD3dRes(BaseTexture *t)
{
  FullFileLoadCB crd(fileName, DF_READ | DF_IGNORE_MISSING);
  if (!crd.fileHandle)
  {
    logerr("cannot restore texture, file is missing: %s", fileName);
    return;
  }
  uint8_t hdr[DDSX_HEADER_BYTES];
  // The header read leaves the stream at the level data, which loadData then takes from the same
  // stream.
  if (df_seek_to(crd.fileHandle, fileOfs) != 0 || crd.tryRead(hdr, sizeof(hdr)) != int(sizeof(hdr)))
  {
    logerr("cannot restore texture, no DDSx header in %s at %d", fileName, fileOfs);
    return;
  }
  // A base that cannot be acquired does not stop the reload; the texture is then loaded without
  // one.
  BaseTexture *base = baseTid != BAD_TEXTUREID ? acquire_managed_texture(baseTid) : nullptr;
  if (base)
    ddsx_tex_loader.setBaseTex(t, base);
  ddsx_tex_loader.loadData(t, hdr, crd, tex_quality);
  if (baseTid != BAD_TEXTUREID)
  {
    // The base is detached before its reference is released, so t does not keep a pointer that
    // nothing holds. The release runs even when the acquire returned null, to pair with it.
    if (base)
      ddsx_tex_loader.setBaseTex(t, nullptr);
    release_managed_texture(baseTid);
  }
}

void attach_reload(BaseTexture *t, const char *name, int ofs, TextureId base_tid)
{
  ReloadDdsxFile *rd = new ReloadDdsxFile;
  rd->fileOfs = ofs;
  rd->baseTid = base_tid;
  // The name is interned only once the texture has accepted the callback; a refused object is
  // still owned here and is deleted.
  if (t->setReloadCallback(rd))
    rd->fileName = fname_map_add_name(name);
  else
    delete rd;
}

BaseTexture *load_ddsx_file(const char *name, uint32_t flags, int levels, const TextureMetaData &tmd, bool quiet)
{
  TextureId b = BAD_TEXTUREID;
  BaseTexture *base = nullptr;
  if (!tmd.baseTex.empty())
  {
    // The base may not be registered yet, so it is added by name when the lookup fails. Without
    // its base the texture is not created at all.
    b = get_managed_texture_id(tmd.baseTex.str());
    if (b == BAD_TEXTUREID)
      b = add_managed_texture(tmd.baseTex.str());
    base = acquire_managed_texture(b);
    if (!base)
    {
      release_managed_texture(b);
      return nullptr;
    }
  }

  BaseTexture *t = nullptr;
  // One copy of the global quality serves both the header allocation and the queued request, so
  // they agree even if the setting changes in between.
  int quality = tex_quality;
  if (VromfsFileData d = vromfs_get_file_data(name))
  {
    InPlaceMemLoadCB crd(d.ptr(), int(d.size));
    t = ddsx_tex_loader.createFromStream(crd, flags, quality, levels, name, base);
  }
  else
  {
    FullFileLoadCB crd(name, DF_READ | (quiet ? DF_IGNORE_MISSING : 0));
    if (crd.fileHandle)
    {
      int len = df_length(crd.fileHandle);
      // A name that is not a managed texture is read whole whatever its size. A managed one is
      // read whole only without a base and up to 0x20000 bytes; otherwise its data is queued.
      if (get_managed_texture_id(name) == BAD_TEXTUREID || (!base && len <= DDSX_LOAD_AT_ONCE_MAX))
        t = ddsx_tex_loader.createFromStream(crd, flags, quality, levels, name, base);
      else
      {
        uint8_t hdr[DDSX_HEADER_BYTES];
        if (crd.tryRead(hdr, sizeof(hdr)) == int(sizeof(hdr)))
        {
          t = ddsx_tex_loader.allocFromHeader(hdr, flags, quality, levels, name, base);
          if (t)
            queue_tex_load_request(t, name, quality, b);
        }
        else
          logerr("%s: file too short for a DDSx header", name);
      }
    }
  }
  if (t)
    apply_tex_meta_data(t, tmd, false);
  if (b != BAD_TEXTUREID)
  {
    // The base link is needed only during creation, and is cut before the reference taken above is
    // dropped.
    if (t)
      ddsx_tex_loader.setBaseTex(t, nullptr);
    release_managed_texture(b);
  }
  if (t)
    attach_reload(t, name, 0, b);
  return t;
}

BaseTexture *load_dds_file(const char *name, uint32_t flags, int levels, const TextureMetaData &tmd)
{
  FullFileLoadCB crd(name, DF_READ);
  if (!crd.fileHandle)
    return nullptr;
  int len = df_length(crd.fileHandle);
  if (len <= 0)
    return nullptr;
  char *data = (char *)default_allocator->alloc(size_t(len));
  BaseTexture *t = nullptr;
  if (crd.tryRead(data, len) == len)
  {
    int q = tex_quality;
    // The number of levels to skip comes from the meta data field for the current quality, for
    // example mqMip at quality 1. A quality outside 0 to 2 gives 99.
    int skip = q == 0 ? tmd.hqMip : q == 1 ? tmd.mqMip : q == 2 ? tmd.lqMip : 99;
    t = ddsx_tex_loader.createFromDds(data, len, flags, levels, skip, name);
  }
  else
    logerr("%s: cannot read the file", name);
  default_allocator->free(data);
  if (t)
    apply_tex_meta_data(t, tmd, true);
  return t;
}

BaseTexture *load_ta_bin(const char *name, uint32_t flags, int levels, const TextureMetaData &tmd)
{
  FullFileLoadCB crd(name, DF_READ);
  if (!crd.fileHandle)
    return nullptr;
  uint32_t magic = 0, desc_len = 0;
  if (crd.tryRead(&magic, 4) != 4 || magic != TA_BIN_MAGIC)
    return nullptr;
  // The 8 bytes are the magic and the length field. Comparing in 64 bits keeps a huge desc_len
  // from turning negative, and the check makes the later cast to int fit.
  if (crd.tryRead(&desc_len, 4) != 4 || int64_t(desc_len) > int64_t(df_length(crd.fileHandle)) - 8)
  {
    logerr("%s: bad atlas description size", name);
    return nullptr;
  }
  // The DDSx data follows the description: a desc_len of 100 puts it at offset 108, which is also
  // the offset given to the reload object.
  int pos = 8 + int(desc_len);
  if (df_seek_to(crd.fileHandle, pos) != 0)
    return nullptr;
  BaseTexture *t = ddsx_tex_loader.createFromStream(crd, flags, tex_quality, levels, name, nullptr);
  if (t)
  {
    apply_tex_meta_data(t, tmd, false);
    attach_reload(t, name, pos, BAD_TEXTUREID);
  }
  return t;
}

class DdsCreateTexFactory : public ICreateTexFactory
{
public:
  BaseTexture *createTex(const char *name, uint32_t flags, int levels, const char *ext, const TextureMetaData &tmd) override
  {
    if (!ext)
    {
      size_t n = strlen(name);
      // 506 characters plus the 6 bytes of ".ddsx" with its terminator fill the 512 byte buffer
      // exactly.
      if (n > 506)
        return nullptr;
      char buf[512];
      memcpy(buf, name, n);
      memcpy(buf + n, ".ddsx", 6);
      return load_ddsx_file(buf, flags, levels, tmd, true);
    }
    if (str_nicmp(ext, ".dds", 4) == 0)
    {
      if (ext[4] == 'x')
        return load_ddsx_file(name, flags, levels, tmd, false);
      return load_dds_file(name, flags, levels, tmd);
    }
    const char *own_ext = get_file_ext(name);
    // Stepping back three characters is valid only when ext points into name, hence the pointer
    // comparison. For "a.ta.bin" ext is at index 4 and ext - 3 is ".ta.bin"; a bare ".ta.bin" has
    // index 3 and is refused.
    if (ext == own_ext && ext - name > 3 && str_icmp(ext - 3, ".ta.bin") == 0)
      return load_ta_bin(name, flags, levels, tmd);
    return nullptr;
  }
};
DdsCreateTexFactory dds_create_tex_factory;
} // namespace

void add_create_tex_factory(ICreateTexFactory *f)
{
  if (!f)
    return;
  if (!create_factories)
    create_factories = new Tab<ICreateTexFactory *>();
  // A factory is held once at most, so del_create_tex_factory can stop at its first match.
  for (ICreateTexFactory *e : *create_factories)
    if (e == f)
      return;
  // Capacity starts at 8 and grows by half, to 12 and then 18.
  if (create_factories->size() >= create_factories->capacity())
    create_factories->reserve(create_factories->capacity() ? create_factories->capacity() * 3 / 2 : 8);
  create_factories->push_back(f);
}

void del_create_tex_factory(ICreateTexFactory *f)
{
  if (!create_factories)
    return;
  for (int64_t i = 0; i < create_factories->size(); i++)
    if ((*create_factories)[i] == f)
    {
      create_factories->erase(i, 1);
      return;
    }
}

BaseTexture *create_texture_by_factories(const char *name, uint32_t flags, int levels, const char *ext,
  const TextureMetaData &tmd, ICreateTexFactory *skip)
{
  // The skip argument lets a factory pass a request on to the others without being called again
  // itself.
  for (ICreateTexFactory *f : *create_factories)
    if (f != skip)
      if (BaseTexture *t = f->createTex(name, flags, levels, ext, tmd))
        return t;
  return nullptr;
}

BaseTexture *create_texture(const char *file_string, uint32_t flags, int levels, bool fatal, const char *ext)
{
  if (!create_factories)
  {
    if (fatal)
      VX_FATAL("can't create tex: %s", file_string ? file_string : "");
    return nullptr;
  }
  TextureMetaData tmd;
  String base_name;
  const char *base = tmd.decode(file_string, &base_name);
  if (!base)
  {
    if (fatal)
      VX_FATAL("invalid file string: %s", file_string ? file_string : "");
    return nullptr;
  }
  char name[MAX_BASE_NAME + 1];
  size_t n = strlen(base);
  // A longer base name is cut to 511 characters so that the terminator fits.
  if (n > size_t(MAX_BASE_NAME))
    n = MAX_BASE_NAME;
  memcpy(name, base, n);
  name[n] = 0;
  // The extension is looked up in the local copy, so it points into the same buffer the factories
  // receive, as the ".ta.bin" test needs.
  if (!ext)
    ext = get_file_ext(name);
  for (ICreateTexFactory *f : *create_factories)
    if (BaseTexture *t = f->createTex(name, flags, levels, ext, tmd))
      return t;
  if (fatal)
    VX_FATAL("can't create tex: %s", file_string);
  return nullptr;
}

void set_ddsx_reloadable_callback(BaseTexture *tex, const char *file_name, int offset, TextureId base_tid)
{
  if (tex)
    attach_reload(tex, file_name, offset, base_tid);
}

bool is_http_name(const char *name)
{
  if (!name || strncmp(name, "http", 4) != 0)
    return false;
  // The test is case sensitive and wants the colon: "http:" and "https:" pass, "httpx" does not.
  // Index 5 is read only after an 's' at index 4, so the read stays within the string.
  return name[4] == ':' || (name[4] == 's' && name[5] == ':');
}

void register_builtin_create_tex_factory() { add_create_tex_factory(&dds_create_tex_factory); }
