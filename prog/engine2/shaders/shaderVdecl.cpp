// Vertex declarations from shader channels, their shared cache, strides and mesh-part draws.
#include <shaders/vx_shaderChannels.h>
#include <shaders/vx_shaderMaterial.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_renderState.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <algorithm>
#include <mutex>
#include <string.h>

namespace
{
const char *const type_names[17] = {"float1", "float2", "float3", "float4", "e3dcolor", "ubyte4", "short2", "short4", "???",
  "short2n", "short4n", "ushort2n", "ushort4n", "udec3", "dec3n", "half2", "half4"};
// Bytes per type, in the order of type_names. Code 8 is a gap with size 0.
const int type_sizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 0, 4, 8, 4, 8, 4, 4, 4, 8};

// A type keeps its code in the high 16 bits and must have the low ones clear. The bit mask admits
// codes 0 to 7, 9 to 16 and 21 to 24. The limit of 24 is tested first, which keeps the shift
// within the mask's 32 bits.
bool valid_type(int t) { return (t & 0xFFFF) == 0 && unsigned(t >> 16) <= 24 && ((0x1E1FEFFu >> (t >> 16)) & 1); }

// Returns -1 for a channel that has no register. Texture coordinates fall in two runs: 0 to 7
// follow VSDR_TEXC0, while 8 to 14 map to registers 18 to 24.
int channel_register(int usage, int index)
{
  switch (usage)
  {
    case SCUSAGE_POS: return index == 0 ? VSDR_POS : VSDR_POS2;
    case SCUSAGE_NORM: return index == 0 ? VSDR_NORM : VSDR_NORM2;
    case SCUSAGE_VCOL: return index == 0 ? VSDR_DIFF : VSDR_SPEC;
    case SCUSAGE_TC:
      if (index >= 0 && index <= 7)
        return VSDR_TEXC0 + index;
      if (index >= 8 && index <= 14)
        return 10 + index;
      return -1;
    default: return -1;
  }
}

struct Entry
{
  uint32_t hash;
  std::vector<uint64_t> words;
  int id;
};
// Orders by hash, then length, then bytes. Comparing lengths before memcmp keeps it from reading
// past the shorter list.
bool entry_less(const Entry &e, uint32_t hash, const std::vector<uint64_t> &w)
{
  if (e.hash != hash)
    return e.hash < hash;
  if (e.words.size() != w.size())
    return e.words.size() < w.size();
  return memcmp(e.words.data(), w.data(), w.size() * 8) < 0;
}

// Declarations shared by content, kept sorted by entry_less for binary search. The lock guards
// entries.
struct Cache
{
  std::mutex lock;
  std::vector<Entry> entries;
  ~Cache()
  {
    // At exit the driver is gone: only the memory goes.
    entries.clear();
  }
};
Cache &cache()
{
  static Cache c;
  return c;
}

// FNV-1a over signed bytes: a byte of 0x80 is sign-extended and flips the upper 24 bits too. The
// hash serves just to order and find entries within this process, and equality is still decided on
// the words.
uint32_t fnv1a(const std::vector<uint64_t> &w)
{
  uint32_t h = 0x811C9DC5u;
  const signed char *p = reinterpret_cast<const signed char *>(w.data());
  for (size_t i = 0, n = w.size() * 8; i < n; i++)
    h = (h ^ uint32_t(int32_t(p[i]))) * 16777619u;
  return h;
}

// The position of an equal entry, or -1 (and where it would go).
int find_entry(const std::vector<Entry> &es, uint32_t hash, const std::vector<uint64_t> &w, size_t &at)
{
  // The 0 is a dummy, as the lambda compares with hash and w instead. On a miss, at is the place
  // that keeps the order, valid until the entries change.
  auto it = std::lower_bound(es.begin(), es.end(), 0, [&](const Entry &e, int) { return entry_less(e, hash, w); });
  at = size_t(it - es.begin());
  if (it != es.end() && it->hash == hash && it->words == w)
    return int(at);
  return -1;
}
} // namespace

const char *get_channel_type_name(int t) { return valid_type(t) && (t >> 16) <= 16 ? type_names[t >> 16] : "???"; }
const char *get_channel_usage_name(int u)
{
  static const char *const names[] = {"pos", "norm", "vcol", "tc", "lightmap", "extra"};
  return unsigned(u) <= 5 ? names[u] : "???";
}
// Codes 21 to 24 are valid in a declaration but lie past the 17 table entries, hence the extra
// limit of 16.
int get_channel_type_size(int t) { return valid_type(t) && (t >> 16) <= 16 ? type_sizes[t >> 16] : 0; }

int calc_vertex_stride(const ShaderChannelId *ch, int count)
{
  if (!ch)
    return -1;
  int s = 0;
  for (int i = 0; i < count; i++)
    s += get_channel_type_size(ch[i].t);
  return s;
}

// Appends to out without clearing it.
void make_vdecl_from_channels(const ShaderChannelId *ch, int count, std::vector<uint64_t> &out)
{
  out.push_back(VSD_STREAM(0));
  for (int i = 0; i < count; i++)
  {
    const int reg = channel_register(ch[i].vbu, ch[i].vbui);
    if (reg < 0)
      VX_FATAL("unknown shader channel %d,%d", ch[i].vbu, ch[i].vbui);
    if (!valid_type(ch[i].t))
      VX_FATAL("unknown shader channel type %d", ch[i].t);
    // Type and register can share a word because valid_type has made sure that the type's low 16
    // bits are zero. A float3 with type 0x00020000 gives 0x40020000 plus the register.
    out.push_back(0x40000000u | uint32_t(ch[i].t) | uint32_t(reg));
  }
  out.push_back(VSD_END);
}

int create_vdecl_from_channels(const ShaderChannelId *ch, int count, int, const uint64_t *extra, int extra_count)
{
  std::vector<uint64_t> w;
  w.reserve(size_t(std::max(count, 0)) + 2 + size_t(std::max(extra_count, 0)));
  make_vdecl_from_channels(ch, count, w);
  if (extra_count != 0)
  {
    // The end marker is taken off so that the extra words come before it. Without an extra array,
    // zero words fill their places.
    w.pop_back();
    for (int i = 0; i < extra_count; i++)
      w.push_back(extra ? extra[i] : 0);
    w.push_back(VSD_END);
  }
  const uint32_t hash = fnv1a(w);
  Cache &c = cache();
  size_t at;
  {
    std::lock_guard<std::mutex> g(c.lock);
    const int i = find_entry(c.entries, hash, w, at);
    if (i >= 0)
      return c.entries[size_t(i)].id;
  }
  // The driver is called without the lock held, so another thread may add the same declaration
  // meanwhile.
  const int id = d3d::create_vdecl(w.data());
  std::lock_guard<std::mutex> g(c.lock);
  // The search is repeated because the entries, and with them the insertion position, may have
  // changed. If another thread won, the new declaration is deleted and the cached one is shared.
  const int i = find_entry(c.entries, hash, w, at);
  if (i >= 0)
  {
    if (id >= 0)
      d3d::delete_vdecl(id);
    return c.entries[size_t(i)].id;
  }
  c.entries.insert(c.entries.begin() + std::ptrdiff_t(at), Entry{hash, std::move(w), id});
  return id;
}

// Ids handed out earlier are invalid after this, so nothing may still draw with them.
void close_vdecl()
{
  Cache &c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  logdbg("%s shader_vdecl_map.size() = %d", "close_vdecl", int(c.entries.size()));
  for (Entry &e : c.entries)
    if (e.id != -1)
      d3d::delete_vdecl(e.id);
  c.entries.clear();
}

int get_shader_vdecl_cache_size()
{
  Cache &c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  return int(c.entries.size());
}

namespace
{
void driver_call_failed()
{
  // A lost device makes driver calls fail for a while, so this case is logged and the caller goes
  // on. Other failures are fatal.
  if (d3d::is_device_lost())
    log_driver_error_during_reset("Driver3d error");
  else
    VX_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}
} // namespace

// Binds the buffers even when the part has no element to render. An indexed part without its own
// index buffer draws with the one already bound.
void draw_shader_elem_buffers(const ShaderMeshPart &p, bool indexed, int base_vertex)
{
  if (indexed && p.indices && !d3d::set_index_buffer(p.indices))
    driver_call_failed();
  if (!d3d::set_vdecl(p.vdecl))
    driver_call_failed();
  if (!d3d::set_vertex_stream(0, p.vertices, 0, p.stride))
    driver_call_failed();
  if (!p.e)
    return;
  if (indexed)
    p.e->render(p.firstVertex, p.vertexCount, p.firstIndex, p.primCount, base_vertex, PRIM_TRILIST);
  else
    p.e->render(p.firstVertex, 0, -1, p.primCount, 0, PRIM_TRILIST);
}
