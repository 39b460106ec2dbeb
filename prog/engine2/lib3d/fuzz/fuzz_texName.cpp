// Texture file strings from outside (pack entries, atlas descriptions): the metadata suffix
// and the managed table's name handling. Whatever the bytes, decoding never reads past the
// string; a string that decodes encodes to a string that decodes to the same values; the
// table registers it, finds it by the same string and removes it again.
#include <3d/vx_texMetaData.h>
#include <3d/vx_texMgr.h>
#include <vxFuzzKernel.h>

#include <string.h>
#include <string>

using namespace fuzzsupport;

namespace
{
class NullFactory : public TextureFactory
{
public:
  D3dResource *createTexture(TextureId) override { return nullptr; }
  void releaseTexture(BaseTexture *, TextureId) override {}
};
NullFactory factory;

bool same(const TextureMetaData &a, const TextureMetaData &b)
{
  return a.addrU == b.addrU && a.addrV == b.addrV && a.addrW == b.addrW && a.hqMip == b.hqMip && a.mqMip == b.mqMip &&
         a.lqMip == b.lqMip && a.aniFunc == b.aniFunc && a.anisotropy == b.anisotropy && a.flags == b.flags &&
         a.lodBias == b.lodBias && a.texFilterMode == b.texFilterMode && a.mipFilterMode == b.mipFilterMode &&
         a.stubTexIdx == b.stubTexIdx && a.baseTex == b.baseTex &&
         (a.borderColor.u == b.borderColor.u || (a.addrU != 3 && a.addrV != 3 && a.addrW != 3));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static bool inited = init_kernel();
  (void)inited;
  std::string s((const char *)data, size);
  s = s.c_str(); // up to the first zero byte, as a C string

  TextureMetaData md;
  String base;
  const char *b = md.decode(s.c_str(), &base);
  TextureMetaData::decodeBaseTexName(s.c_str());
  // A "?" inside the base name or the base texture would start the suffix elsewhere.
  if (b && !strchr(b, '?') && !strchr(md.baseTex.str(), '?'))
  {
    String enc;
    if (const char *e = md.encode(b, &enc))
    {
      TextureMetaData back;
      String base2;
      const char *b2 = back.decode(e, &base2);
      check(b2 && strcmp(b2, b) == 0, "the encoded string gives the base name back");
      check(b2 && same(md, back), "the encoded string gives the values back");
    }
  }

  TextureId id = add_managed_texture(s.c_str(), &factory);
  if (id >= 0)
  {
    check(get_managed_texture_id(s.c_str(), id & 1) == id, "a registered name is found");
    check(get_managed_texture_name(id) && strcmp(get_managed_texture_name(id), s.c_str()) == 0, "the name is kept");
    check(unregister_managed_texture(id), "an unreferenced texture is removed");
    check(get_managed_texture_id(s.c_str()) == BAD_TEXTUREID, "a removed name is gone");
  }
  return 0;
}
