// Sampler state of the driver's textures and how it reaches GL, the texture id and residency
// values the texture-memory manager keeps in each texture, the marks of used textures and the
// texture memory report.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"
#include "internal/glCore.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_texMemHooks.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_string.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// Keeps the sampler state of each texture in its own fields and sends changes to GL once the
// texture has storage; until then they wait for send_all_sampler_state. It also tracks residency:
// marking a texture as used stamps the frame and, if its data is not loaded, queues its id, and
// flush_tex_mem_delayed_actions later hands the queued ids to the load handler. Dropping a
// texture's quality puts the shared stub's GL name in place of its own. The memory report walks
// the texture list under the texture state lock.
void no_tex(BaseTexture *) {}
void no_kb(int) {}
} // namespace

// Until a memory manager installs its own, the hooks do nothing, so callers need no null check.
TexMemHooks tex_mem_accounting_hooks = {no_tex, no_tex, no_kb, no_kb, no_kb};
uint32_t tex_mem_frame_counter = 0;
tex_load_request_handler_t load_request_handler = nullptr;
BaseTexture **stub_textures = nullptr;
int stub_texture_count = 0;
int tex_quality = 0;
int anisotropy_base = 1;

namespace
{
CriticalSection &load_request_lock()
{
  // Built on first use, so a request made during static initialisation still finds a constructed
  // lock.
  static CriticalSection cs("texLoadRequests");
  return cs;
}
// Guarded by load_request_lock. A flush resets the count but keeps the memory for later frames.
int *load_requests = nullptr;
int load_request_count = 0, load_request_cap = 0;

void append_load_request(int id)
{
  WinAutoLock lock(load_request_lock());
  // An id is queued once however many threads or frames ask for it before the flush.
  for (int i = 0; i < load_request_count; i++)
    if (load_requests[i] == id)
      return;
  if (load_request_count == load_request_cap)
  {
    // Grows 16, 24, 36 and so on.
    int cap = load_request_cap ? load_request_cap + std::max(1, load_request_cap / 2) : 16;
    int *grown = (int *)realloc(load_requests, sizeof(int) * size_t(cap));
    // The old list is still valid, and only this request is dropped. The texture asks again when
    // it is marked in a later frame.
    if (!grown)
      return;
    load_requests = grown;
    load_request_cap = cap;
  }
  load_requests[load_request_count++] = id;
}
} // namespace

void flush_tex_mem_delayed_actions()
{
  std::vector<int> ids;
  {
    WinAutoLock lock(load_request_lock());
    if (!load_request_count) // the usual frame: nothing asked for
      return;
    // Copied out so that the handler runs without the lock; it may take long, and other threads
    // can go on queuing meanwhile.
    ids.assign(load_requests, load_requests + load_request_count);
    load_request_count = 0;
  }
  if (!ids.empty() && load_request_handler)
    load_request_handler(ids.data(), int(ids.size()));
}

namespace drv3d_gl3
{
GLenum gl_addressing(int mode)
{
  // A result of 0 means an unknown mode, which the texaddr setters turn into their own failure
  // value.
  switch (mode)
  {
    case TEXADDR_WRAP: return GL_REPEAT;
    case TEXADDR_MIRROR: return GL_MIRRORED_REPEAT;
    case TEXADDR_CLAMP: return GL_CLAMP_TO_EDGE;
    case TEXADDR_BORDER: return GL_CLAMP_TO_BORDER;
    case TEXADDR_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return 0;
  }
}

namespace
{
bool filter_sets_gl(int mode)
{
  // Other modes leave the GL filters as they were, although the mode itself is still recorded.
  return mode == TEXFILTER_DEFAULT || mode == TEXFILTER_POINT || mode == TEXFILTER_SMOOTH || mode == TEXFILTER_COMPARE;
}

GLenum mag_for(int mode) { return mode == TEXFILTER_POINT ? GL_NEAREST : GL_LINEAR; }

GLenum min_for(int mode, int mip, int levels)
{
  bool point = mode == TEXFILTER_POINT;
  // A texture with one level gets a filter without mips: smooth with linear mips gives GL_LINEAR
  // for 1 level and GL_LINEAR_MIPMAP_LINEAR for 5.
  if (levels < 2 || mip == TEXMIPMAP_NONE)
    return point ? GL_NEAREST : GL_LINEAR;
  if (mip == TEXMIPMAP_POINT)
    return point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
  return point ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
}

// Recomputes both filters when the filter mode sets them; the changed parameter bits.
unsigned refilter(BaseTex *t)
{
  // Reads the modes from the descriptor flags, so setters must store the new mode before calling
  // this.
  int mode = t->filterMode();
  if (!filter_sets_gl(mode))
    return 0;
  unsigned changed = 0;
  GLenum mag = mag_for(mode), min = min_for(mode, t->mipMode(), t->levels);
  if (t->magFilter != mag)
    t->magFilter = uint16_t(mag), changed |= SMP_MAG;
  if (t->minFilter != min)
    t->minFilter = uint16_t(min), changed |= SMP_MIN;
  return changed;
}

bool anisotropy_supported() { return (d3d::get_driver_desc().caps & DDCAPS_ANISOTROPY) != 0; }
} // namespace

void choose_filters(BaseTex *t) { refilter(t); }

void send_sampler_state(BaseTex *t, unsigned mask)
{
  // Nothing is lost by returning: the values stay in the texture's fields and go out with the
  // first full send.
  if (!t->isAllocated() || !t->glName)
    return;
  // A pending full send replaces the caller's mask, even an empty one, and is cleared so that it
  // happens once.
  if (t->descFlags & DESC_SEND_ALL)
  {
    t->descFlags &= ~DESC_SEND_ALL;
    mask = SMP_ALL;
  }
  if (!mask)
    return;
  bind_texture_for_edit(t->target, t->glName);
  GLenum tg = t->target;
  if (mask & SMP_WRAP_S)
    glTexParameteri(tg, GL_TEXTURE_WRAP_S, t->addrU);
  if (mask & SMP_WRAP_T)
    glTexParameteri(tg, GL_TEXTURE_WRAP_T, t->addrV);
  if (mask & SMP_MIN)
    glTexParameteri(tg, GL_TEXTURE_MIN_FILTER, t->minFilter);
  if (mask & SMP_MAG)
    glTexParameteri(tg, GL_TEXTURE_MAG_FILTER, t->magFilter);
  if ((mask & SMP_WRAP_R) && tg == GL_TEXTURE_3D)
    glTexParameteri(tg, GL_TEXTURE_WRAP_R, t->addrW);
  if ((mask & SMP_ANISO) && t->anisotropy > 1 && anisotropy_supported())
    glTexParameterf(tg, 0x84FE /*GL_TEXTURE_MAX_ANISOTROPY*/, float(t->anisotropy));
  if (mask & SMP_BORDER)
  {
    // Colour bytes become floats from 0 to 1; 128 gives about 0.502.
    E3DCOLOR c(t->borderColor);
    const float rgba[4] = {c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f};
    glTexParameterfv(tg, GL_TEXTURE_BORDER_COLOR, rgba);
  }
  if (mask & SMP_COMPARE)
  {
    bool cmp = t->filterMode() == TEXFILTER_COMPARE;
    glTexParameteri(tg, GL_TEXTURE_COMPARE_MODE, cmp ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glTexParameteri(tg, GL_TEXTURE_COMPARE_FUNC, cmp ? GL_LEQUAL : GL_ALWAYS);
  }
  int last = t->levels > 0 ? t->levels - 1 : 0;
  if (mask & SMP_MAX_LEVEL)
  {
    // The limit is cut to the last existing level and written back, so the fields agree with what
    // GL has: 15 on a texture with 5 levels becomes 4.
    int m = std::min(t->maxLevel(), last);
    t->setMaxLevel(m);
    glTexParameteri(tg, GL_TEXTURE_MAX_LEVEL, m);
  }
  if (mask & SMP_BASE_LEVEL)
  {
    int b = std::min(t->baseLevel(), last);
    t->setBaseLevel(b);
    glTexParameteri(tg, GL_TEXTURE_BASE_LEVEL, b);
  }
}

void send_all_sampler_state(BaseTex *t)
{
  if (!t->isAllocated())
  {
    // The allocated flag is set first because send_sampler_state returns early without it. On
    // later calls the flag is already there and nothing is sent again.
    t->descFlags |= DESC_ALLOCATED | DESC_SEND_ALL;
    send_sampler_state(t, SMP_ALL);
  }
}

int TexBase::texaddr(int mode)
{
  GLenum a = gl_addressing(mode);
  if (!a)
    return 0;
  unsigned changed = 0;
  if (addrU != a)
    addrU = uint16_t(a), changed |= SMP_WRAP_S;
  if (addrV != a)
    addrV = uint16_t(a), changed |= SMP_WRAP_T;
  // The third axis exists only for 3D targets. Changes on all axes are gathered so the texture is
  // bound and sent once.
  if ((restype() == RES3D_VOLTEX || restype() == RES3D_ARRTEX) && target == GL_TEXTURE_3D && addrW != a)
    addrW = uint16_t(a), changed |= SMP_WRAP_R;
  send_sampler_state(this, changed);
  return 1;
}

int TexBase::texaddru(int mode)
{
  GLenum a = gl_addressing(mode);
  if (!a)
    return 0;
  if (addrU != a)
  {
    addrU = uint16_t(a);
    send_sampler_state(this, SMP_WRAP_S);
  }
  return 1;
}

int TexBase::texaddrv(int mode)
{
  GLenum a = gl_addressing(mode);
  if (!a)
    return 0;
  if (addrV != a)
  {
    addrV = uint16_t(a);
    send_sampler_state(this, SMP_WRAP_T);
  }
  return 1;
}

int TexBase::texaddrw(int mode)
{
  GLenum a = gl_addressing(mode);
  // Unlike texaddr, which skips the third axis quietly, this reports failure for a texture that is
  // not 3D.
  if (!a || target != GL_TEXTURE_3D)
    return 0;
  if (addrW != a)
  {
    addrW = uint16_t(a);
    send_sampler_state(this, SMP_WRAP_R);
  }
  return 1;
}

int TexBase::texbordercolor(E3DCOLOR c)
{
  if (borderColor != c.u)
  {
    borderColor = c.u;
    send_sampler_state(this, SMP_BORDER);
  }
  return 1;
}

int TexBase::texfilter(int mode)
{
  if (mode < 0 || mode > TEXFILTER_NONE)
    return 0;
  int old = filterMode();
  if (mode == old)
    return 1;
  // The filter mode sits 4 bits up in the descriptor flags, above the mip mode that texmipmap
  // stores in the lowest bits.
  descFlags = (descFlags & ~DESC_TEX_FILTER_MASK) | (uint32_t(mode) << 4);
  unsigned changed = refilter(this);
  // Comparison is sent whenever the mode enters or leaves compare, so GL never keeps
  // comparing a texture that no longer asks for it.
  if (mode == TEXFILTER_COMPARE || old == TEXFILTER_COMPARE)
    changed |= SMP_COMPARE;
  send_sampler_state(this, changed);
  return 1;
}

int TexBase::texmipmap(int mode)
{
  if (mode < 0 || mode > TEXMIPMAP_LINEAR)
    return 0;
  if (mode == mipMode())
    return 1;
  descFlags = (descFlags & ~DESC_MIP_FILTER_MASK) | uint32_t(mode);
  // The new mode is already in the flags here, and an empty mask from refilter sends nothing
  // unless a full send is pending.
  send_sampler_state(this, refilter(this));
  return 1;
}

int TexBase::texmiplevel(int base, int maximum)
{
  int n = levels > 0 ? levels - 1 : 0;
  // With 5 levels, a call with -1, 9 gives levels 0 to 4 and one with 2, -1 gives 2 to 4: a
  // negative maximum means the last level.
  int b = base < 0 ? 0 : std::min(base, n);
  int m = maximum < 0 || maximum >= n ? n : maximum;
  unsigned changed = 0;
  if (b != baseLevel())
    changed |= SMP_BASE_LEVEL;
  if (m != maxLevel())
    changed |= SMP_MAX_LEVEL;
  if (changed)
  {
    setBaseLevel(b);
    setMaxLevel(m);
    send_sampler_state(this, changed);
  }
  return 1;
}

int TexBase::setAnisotropy(int level)
{
  int maxA = int(gl_info.maxAnisotropy);
  int a = std::min(level, maxA);
  // Kept within 0..255 because the field is a single byte.
  a = std::max(0, std::min(a, 255));
  if (a != anisotropy)
  {
    anisotropy = uint8_t(a);
    send_sampler_state(this, SMP_ANISO);
  }
  return 1;
}

int TexBase::setTargetQuality(int q)
{
  if (q >= 0)
  {
    // A quality of 0 or more only records the wish in the low 4 bits; the loading is done
    // elsewhere. A negative one goes on to unload the texture.
    res.flags = uint16_t((res.flags & ~0xF) | (q & 0xF));
    return res.flags;
  }
  // A texture that owns its data has nowhere to reload it from through the manager, so it is never
  // swapped for the stub.
  if (res.ownsData())
    return res.flags;
  int stub = res.stubIndex();
  BaseTex *st = stub < stub_texture_count && stub_textures ? get_tex_gl(stub_textures[stub]) : nullptr;
  GLuint stub_name = st ? st->glName : 0;
  // The stub's GL name is shared, so it must not be deleted when this texture already shows it.
  // Without a stub the name becomes 0.
  if (glName != stub_name)
    tex_delete_gl_name(this, glName);
  res.currentKB = 0;
  // Fills both 4-bit fields, the wanted quality in the low bits and the loaded one above it, so
  // neither names a real quality.
  res.flags |= 0xFF;
  glName = stub_name;
  // Has to follow the change of glName, since texture units may still hold the old name.
  rebind_texture_everywhere(this);
  return int(glName);
}

int TexBase::getQualitySizeKB(int q) const
{
  // Textures that own their data give their real size whatever q is, which lets the memory report
  // ask for -2 on every texture.
  if (res.ownsData())
    return kb_pages(tex_ressize(this));
  switch (q)
  {
    case -1: return 0;
    case -2: return int(res.currentKB);
    case 0:
    case 1: return int(res.sizeKB[q]);
    default: return 0;
  }
}

void TexBase::markUsed() { mark_texture_used(this, tex_mem_frame_counter); }

bool TexBase::generateMips()
{
  if (levels != 1 && glName)
  {
    bind_texture_for_edit(target, glName);
    glGenerateMipmap(target);
  }
  return true;
}

void gen_texture_mips(BaseTex *t)
{
  // No test of the name or level count, unlike generateMips; the caller must pass a texture with
  // storage.
  bind_texture_for_edit(t->target, t->glName);
  glGenerateMipmap(t->target);
}

void mark_texture_used(BaseTex *t, uint32_t frame)
{
  ResidencyRecord &r = t->res;
  // Repeated marks in one frame stop here. A texture being loaded keeps its LOADING_FRAME value,
  // which a frame number must not overwrite.
  if (r.lastUsedFrame == frame || r.lastUsedFrame == ResidencyRecord::LOADING_FRAME)
    return;
  r.lastUsedFrame = frame;
  int id = r.tid();
  if (id <= -2)
  {
    const SafeFmtArg args[] = {SafeFmtArg(id)};
    fatal_error_at(__FILE__, __LINE__, true, "Broken texture (tid=%d)", args, 1);
  }
  // Requested only when the manager holds the data, the id is real and no quality is loaded. The
  // load itself waits for flush_tex_mem_delayed_actions, so marking stays cheap.
  if (!r.ownsData() && id > 0 && r.currentQuality() == -1 && load_request_handler)
    append_load_request(id);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace d3d
{
void dump_tex_memory_stats(int *out_count, uint64_t *out_total_bytes, String *out_text)
{
  struct Entry
  {
    BaseTex *t;
    int kb;
    uint32_t lfu;
  };
  std::vector<Entry> entries;
  uint64_t total = 0, kind_total[4] = {}, sys_total = 0;
  // Held to the end of the function, because the entries keep plain pointers to textures that must
  // not be deleted while they are sorted and printed.
  WinAutoLock lock(tex_state_lock());
  for (BaseTex *t = tex_list_head(); t; t = t->next)
  {
    int kb = t->asTexture()->getQualitySizeKB(-2);
    uint64_t bytes = uint64_t(kb) * 1024;
    total += bytes;
    int rt = t->asTexture()->restype();
    // An unlisted type still counts in the total, but in none of the four sums.
    if (rt >= 0 && rt < 4)
      kind_total[rt] += bytes;
    sys_total += uint64_t(t->sysCopySize);
    entries.push_back(Entry{t, kb, t->res.lastUsedFrame});
  }
  if (out_count)
    *out_count = int(entries.size());
  if (out_total_bytes)
    *out_total_bytes = total;
  // The counts need no sorting or formatting, so a caller wanting only them leaves here.
  if (!out_text)
    return;
  // Largest first, then by type and name, which brings textures with equal lines next to each
  // other for the folding below.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    if (a.kb != b.kb)
      return a.kb > b.kb;
    int ra = a.t->asTexture()->restype(), rb = b.t->asTexture()->restype();
    if (ra != rb)
      return ra < rb;
    int c = strcmp(a.t->name, b.t->name);
    if (c)
      return c < 0;
    return a.lfu > b.lfu;
  });
  const uint64_t MB = 1048576;
  uint64_t vbib = uint64_t(drv3d_gl::get_buffers_memory());
  char head[512];
  snprintf(head, sizeof(head),
    "TOTAL: %dM\n%d textures: %dM (%llu), 2d: %dM (%llu), cube: %dM (%llu), vol: %dM (%llu), arr %dM (%llu)\nsysmem for "
    "diffTex: %dM\nvb/ib %dM\n\n",
    int((total + vbib) / MB), int(entries.size()), int(total / MB), (unsigned long long)total, int(kind_total[0] / MB),
    (unsigned long long)kind_total[0], int(kind_total[1] / MB), (unsigned long long)kind_total[1], int(kind_total[2] / MB),
    (unsigned long long)kind_total[2], int(kind_total[3] / MB), (unsigned long long)kind_total[3], int(sys_total / MB),
    int(vbib / MB));
  std::string text = head;
  static const char *const kinds[4] = {" 2d ", "cube", " vol", " arr"};
  std::string prev;
  int run = 0;
  auto flush_run = [&]() {
    // Three equal lines come out as one with "3x" in front.
    if (run >= 2)
      text += std::to_string(run) + "x" + prev;
    else if (run == 1)
      text += prev;
  };
  for (const Entry &e : entries)
  {
    int rt = e.t->asTexture()->restype();
    char line[512];
    snprintf(line, sizeof(line), "%5dK q%d %s %4dx%-4dx%3d, %2d, %s - '%s' LFU=%d\n", e.kb, e.t->res.currentQuality(),
      rt >= 0 && rt < 4 ? kinds[rt] : "unknown", int(e.t->width), int(e.t->height),
      rt == RES3D_CUBETEX ? 6 : int(e.t->depth), int(e.t->levels), tex_pixfmt_name(e.t->pixfmt), e.t->name, int(e.lfu));
    // The whole printed line is compared, so textures fold only if every column agrees, the last
    // used frame included.
    if (run && prev == line)
      run++;
    else
    {
      flush_run();
      prev = line;
      run = 1;
    }
  }
  // Runs are written when the line changes, so the last one is still waiting here.
  flush_run();
  *out_text = String(text.c_str(), int(text.size()));
}
} // namespace d3d
