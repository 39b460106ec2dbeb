// The framebuffer-object cache (one per GL context, keyed by size and colour format) and the
// shared depth-stencil renderbuffer that serves when targets use the back buffer's depth.
#include "internal/driverState.h"
#include "internal/pixelFormats.h"
#include "internal/stateLayer.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_glApi.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include "internal/glTex.h"

#include <atomic>
#include <vector>

namespace drv3d_gl
{
// Turns a render-target description into a bound, complete framebuffer object. find_or_create_fbo
// looks up a record by size and format in the calling context's cache, binds it, then sends just
// the attachments and draw buffers that differ from what the record remembers. Textures are
// therefore not part of the key, and one framebuffer serves many targets of equal size and format.
// Removing a texture or the shared depth buffer walks the records of all slots in use: GL calls go
// to the current context's framebuffers, while records of other contexts are marked and cleared at
// their next bind.
FboDesc fbo_desc;

// The size comes from the first colour target, else from the depth texture, and w and h stay
// untouched on false. Only color[d.first] is looked at, so a caller with empty leading slots has
// to trim the range first.
bool desc_texture_size(const FboDesc &d, int &w, int &h)
{
  const drv3d_gl3::BaseTex *t = nullptr;
  int level = 0;
  if (d.first <= d.last && d.color[d.first].tex)
    t = d.color[d.first].tex, level = d.color[d.first].level;
  else if (d.depthAttached && d.depthTex)
    t = d.depthTex, level = d.depthLevel;
  if (!t)
    return false;
  // A mip side halves per level but stops at 1: a 1024x4 texture at level 3 gives 128x1, since 4
  // >> 3 is 0.
  w = t->width >> level ? t->width >> level : 1;
  h = t->height >> level ? t->height >> level : 1;
  return true;
}

namespace
{
using drv3d_gl3::BaseTex;

// Mirrors the state of one GL framebuffer object. The attach functions compare against these
// fields to skip GL calls, so a change to an attachment must update both the object and the
// record, or set resetPending.
struct FboRecord
{
  GLuint name = 0;
  uint32_t format = 0;
  int w = 0, h = 0;
  struct Color
  {
    GLenum target = 0;
    GLuint tex = 0;
    int level = 0, layer = 0;
  } color[8];
  GLenum depthTarget = 0;
  GLuint depthTex = 0, depthRb = 0;
  int depthLevel = 0, depthLayer = 0;
  bool depthStencil = false;
  // Half-open range of colour slots set by the last switch: targets in slots 1 and 2 give first =
  // 1, end = 3.
  uint8_t first = 0, end = 0;
  bool drawBufsSet = false; // the draw-buffer list belongs to the framebuffer object
  GLenum drawBufs[8] = {};
  // Set when the fields were cleared without GL calls, so the framebuffer object may still hold
  // old attachments. bind_fbo clears them before anything else uses the record.
  bool resetPending = false;
};

// Holds an index and not a pointer, because growing the record vector moves the records. Indices
// stay valid since records are dropped all together, along with the buckets.
struct BucketEntry
{
  uint64_t key;
  int index;
};

struct FboCache
{
  std::vector<FboRecord> records;
  std::vector<BucketEntry> buckets[128];
};

// Framebuffer objects are not shared between GL contexts, so there is one cache per context slot.
FboCache caches[MAX_GL_CONTEXTS];
// The framebuffer each context is believed to have bound. Code that calls glBindFramebuffer
// directly has to report it through exchange_bound_fbo, or bind_name may skip a bind that is
// needed.
std::atomic<GLuint> bound_fbo[MAX_GL_CONTEXTS];
std::atomic<uint32_t> fbo_binds{0};

struct ZBuffer
{
  GLuint name = 0;
  int w = 0, h = 0;
  bool stencil = false;
  // The storage is given when a target first takes the buffer: a program that draws only to
  // its window (the default framebuffer has its own depth) never pays for a screen-sized one.
  bool stored = false;
} zbuf;

int my_slot() { return state_slot(); }
// At least 1, so slot 0 is covered while the context count is still zero, and at most the length
// of the tables.
int slots_in_use()
{
  return drv.contextCount > 0 ? (drv.contextCount < MAX_GL_CONTEXTS ? drv.contextCount : MAX_GL_CONTEXTS) : 1;
}

uint32_t wang_hash(uint32_t x)
{
  x = (x ^ 61) ^ (x >> 16);
  x = x * 9;
  x = x ^ (x >> 4);
  x = x * 0x27D4EB2Du;
  x = x ^ (x >> 15);
  return x;
}

// Sizes are cut to 16 bits each. 1920x1080 fills the low half with 0x04380780, and the format
// takes the high half.
uint64_t record_key(int w, int h, uint32_t format)
{
  return uint64_t(uint16_t(w)) | uint64_t(uint16_t(h)) << 16 | uint64_t(format) << 32;
}

// The mask keeps the result in 0..127, one value per bucket. Different keys may share a bucket;
// the look-up compares the full key.
int bucket_of(int w, int h, uint32_t format)
{
  return int((wang_hash(uint32_t(uint16_t(w)) | uint32_t(uint16_t(h)) << 16) | wang_hash(format)) & 127);
}

void bind_name(GLuint name)
{
  if (bound_fbo[my_slot()].exchange(name) != name)
    glBindFramebuffer(GL_FRAMEBUFFER, name);
}

// Expects r to be bound when with_gl is true, as the GL calls act on the current framebuffer. With
// false just the record is cleared, and the caller has to set resetPending if the object still
// holds the attachment.
void detach_color(FboRecord &r, int i, bool with_gl)
{
  FboRecord::Color &c = r.color[i];
  if (!c.target)
    return;
  if (with_gl)
  {
    GLenum att = GL_COLOR_ATTACHMENT0 + i;
    if (c.target == GL_TEXTURE_3D)
    {
      if (c.tex || c.level || c.layer)
        glFramebufferTexture3D(GL_FRAMEBUFFER, att, GL_TEXTURE_3D, 0, 0, 0);
    }
    else if (c.target == GL_TEXTURE_2D_ARRAY)
    {
      if (c.tex || c.level || c.layer)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, att, 0, 0, 0);
    }
    else
      glFramebufferTexture2D(GL_FRAMEBUFFER, att, c.target, 0, 0);
  }
  c = FboRecord::Color{};
}

// Same contract as detach_color. Depth and stencil are separate attachment points, so both are
// released here; otherwise a switch to a depth format without stencil would keep the old stencil
// image.
void detach_depth(FboRecord &r, bool with_gl)
{
  if (!r.depthTarget)
    return;
  if (with_gl)
  {
    if (r.depthTarget == GL_TEXTURE_2D_ARRAY)
    {
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, 0, 0, 0);
      if (r.depthStencil)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, 0, 0, 0);
    }
    else if (r.depthTarget == GL_RENDERBUFFER)
    {
      if (r.depthRb)
      {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      }
    }
    else
    {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, r.depthTarget, 0, 0);
      if (r.depthStencil)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, r.depthTarget, 0, 0);
    }
  }
  r.depthTarget = 0;
  r.depthTex = r.depthRb = 0;
  r.depthLevel = r.depthLayer = 0;
  r.depthStencil = false;
}

// Binds the framebuffer and settles a pending reset. The record no longer knows which kind of
// image sits in a slot, so all eight colour slots, depth and stencil are cleared without looking
// at it.
void bind_fbo(FboRecord &r)
{
  bind_name(r.name);
  if (!r.resetPending)
    return;
  r.resetPending = false;
  for (int i = 0; i < 8; i++)
  {
    GLenum att = GL_COLOR_ATTACHMENT0 + i;
    glFramebufferTexture2D(GL_FRAMEBUFFER, att, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture3D(GL_FRAMEBUFFER, att, GL_TEXTURE_3D, 0, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, att, GL_RENDERBUFFER, 0);
    r.color[i] = FboRecord::Color{};
  }
  for (GLenum att : {GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_STENCIL_ATTACHMENT)})
  {
    glFramebufferTexture2D(GL_FRAMEBUFFER, att, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, att, GL_RENDERBUFFER, 0);
  }
  r.depthTarget = 0;
  r.depthTex = r.depthRb = 0;
  r.depthLevel = r.depthLayer = 0;
  r.depthStencil = false;
  r.first = r.end = 0;
  // Forces the draw-buffer list to be sent again, which also makes find_or_create_fbo repeat the
  // completeness check.
  r.drawBufsSet = false;
}

void reserve_records(FboCache &c, size_t at_least)
{
  if (c.records.capacity() < at_least)
    c.records.reserve(at_least);
}

void zbuffer_storage()
{
  glBindRenderbuffer(GL_RENDERBUFFER, zbuf.name);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, zbuf.w, zbuf.h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  zbuf.stored = true;
}

void ensure_zbuffer_storage()
{
  if (zbuf.name && !zbuf.stored)
    zbuffer_storage();
}

// The size a description renders at (first colour target, else its depth texture, else the
// back buffer).
void desc_size(const FboDesc &d, int &w, int &h)
{
  if (desc_texture_size(d, w, h))
    return;
  w = drv.width > 0 ? drv.width : 1;
  h = drv.height > 0 ? drv.height : 1;
}

void delete_record_name(FboRecord &r)
{
  if (!r.name)
    return;
  for (auto &b : bound_fbo)
  {
    // Set anew for each slot, because a failed compare-exchange overwrites it with the value it
    // found.
    GLuint expected = r.name;
    b.compare_exchange_strong(expected, 0);
  }
  glDeleteFramebuffers(1, &r.name);
  r.name = 0;
}

// Swapping with an empty vector frees the memory, which clear() would keep.
void empty_buckets(FboCache &c)
{
  for (auto &b : c.buckets)
    std::vector<BucketEntry>().swap(b);
}

// Brings one colour attachment of r in line with a; true when a GL call was made.
bool attach_color(FboRecord &r, int i, const FboAttachment &a)
{
  FboRecord::Color &c = r.color[i];
  GLenum att = GL_COLOR_ATTACHMENT0 + i;
  GLuint name = a.tex ? a.tex->glName : 0;
  switch (a.kind)
  {
    case FBO_TEX2D:
      if (c.tex == name && c.target == GL_TEXTURE_2D && c.level == a.level)
        return false;
      glFramebufferTexture2D(GL_FRAMEBUFFER, att, GL_TEXTURE_2D, name, a.level);
      c = {GLenum(GL_TEXTURE_2D), name, a.level, 0};
      return true;
    case FBO_CUBE_FACE:
    {
      // The face is the layer modulo 6, counted from positive X: layer 8 gives 8 % 6 = 2, positive
      // Y. The comparison below uses this target, so layers 2 and 8 count as the same attachment.
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(a.layer % 6);
      if (c.tex == name && c.target == target && c.level == a.level)
        return false;
      glFramebufferTexture2D(GL_FRAMEBUFFER, att, target, name, a.level);
      c = {target, name, a.level, a.layer};
      return true;
    }
    case FBO_VOLUME_SLICE:
      // An empty slice is stored with target 0, so the comparison expects 0 when there is no
      // texture.
      if (c.tex == name && c.level == a.level && c.layer == a.layer && c.target == (name ? GLenum(GL_TEXTURE_3D) : 0))
        return false;
      glFramebufferTexture3D(GL_FRAMEBUFFER, att, GL_TEXTURE_3D, name, a.level, a.layer);
      c = {name ? GLenum(GL_TEXTURE_3D) : 0, name, a.level, a.layer};
      return true;
    case FBO_ARRAY_LAYER:
      if (c.tex == name && c.level == a.level && c.layer == a.layer && c.target == (name ? GLenum(GL_TEXTURE_2D_ARRAY) : 0))
        return false;
      glFramebufferTextureLayer(GL_FRAMEBUFFER, att, name, a.level, a.layer);
      c = {name ? GLenum(GL_TEXTURE_2D_ARRAY) : 0, name, a.level, a.layer};
      return true;
    default:
    {
      bool had = c.target != 0;
      detach_color(r, i, true);
      return had;
    }
  }
}

// Brings the depth attachment in line with d; true when a GL call was made. What is attached
// already is left alone (the attachment calls are the expensive part of a target switch).
bool attach_depth(FboRecord &r, const FboDesc &d, int w, int h)
{
  GLenum target = 0;
  GLuint tex = 0, rb = 0;
  bool stencil = false;
  if (d.depthAttached)
    switch (d.depthKind)
    {
      case FBO_DEPTH_ZBUFFER:
        // The shared buffer has to cover the target, because rendering is limited to the area all
        // attachments have in common. Growing keeps the renderbuffer name, so framebuffers that
        // already use it stay attached.
        if (zbuf.w < w || zbuf.h < h)
          grow_zbuffer(w, h);
        ensure_zbuffer_storage();
        target = GL_RENDERBUFFER;
        rb = zbuf.name;
        stencil = zbuf.stencil;
        break;
      case FBO_DEPTH_TEX2D:
        target = GL_TEXTURE_2D;
        tex = d.depthTex ? d.depthTex->glName : 0;
        stencil = d.depthTex && (d.depthTex->descFlags & drv3d_gl3::DESC_STENCIL);
        break;
      case FBO_DEPTH_ARRAY:
        target = GL_TEXTURE_2D_ARRAY;
        tex = d.depthTex ? d.depthTex->glName : 0;
        stencil = d.depthTex && (d.depthTex->descFlags & drv3d_gl3::DESC_STENCIL);
        break;
      default: break; // a cube depth target: the framebuffer has no depth
    }
  // Level and layer are zeroed where the attachment kind has none, so leftover values in the
  // description do not look like a change.
  int level = target == GL_RENDERBUFFER ? 0 : d.depthLevel, layer = target == GL_TEXTURE_2D_ARRAY ? d.depthLayer : 0;
  if (r.depthTarget == target && r.depthTex == tex && r.depthRb == rb && r.depthStencil == stencil &&
      r.depthLevel == level && r.depthLayer == layer)
    return false;
  bool had = r.depthTarget != 0;
  // The old attachment goes first, since the new one may be of another kind or lack stencil. This
  // also leaves the record empty for the early return below.
  detach_depth(r, true);
  if (!target || (!tex && !rb))
    return had;
  switch (target)
  {
    case GL_RENDERBUFFER:
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
      if (stencil)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
      break;
    case GL_TEXTURE_2D:
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, d.depthLevel);
      if (stencil)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, tex, d.depthLevel);
      break;
    default:
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, tex, d.depthLevel, d.depthLayer);
      if (stencil)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, tex, d.depthLevel, d.depthLayer);
      break;
  }
  r.depthTarget = target;
  r.depthTex = tex;
  r.depthRb = rb;
  r.depthStencil = stencil;
  r.depthLevel = level;
  r.depthLayer = layer;
  return true;
}
} // namespace

GLuint current_bound_fbo() { return bound_fbo[my_slot()].load(); }
GLuint exchange_bound_fbo(GLuint name) { return bound_fbo[my_slot()].exchange(name); }

// Sets the size but gives no storage; ensure_zbuffer_storage does that on first use. An existing
// name is kept, and clearing stored makes its storage be given again at the new size.
void create_zbuffer(int w, int h)
{
  logdbg("zbuf = %dx%d", w, h);
  if (!zbuf.name)
    glGenRenderbuffers(1, &zbuf.name);
  zbuf.w = w;
  zbuf.h = h;
  zbuf.stencil = true;
  zbuf.stored = false;
  for (int s = 0; s < slots_in_use(); s++)
    reserve_records(caches[s], s == 0 ? 128 : 48);
}

// Each side grows on its own and none shrinks: 640x480 asked for 480x800 becomes 640x800. Returns
// false when the buffer is already large enough. Unlike create_zbuffer, storage is given at once.
bool grow_zbuffer(int w, int h)
{
  if (w <= zbuf.w && h <= zbuf.h)
    return false;
  int nw = w > zbuf.w ? w : zbuf.w, nh = h > zbuf.h ? h : zbuf.h;
  logwarn("screen depth resolution has changed from %dx%d to %dx%d", zbuf.w, zbuf.h, nw, nh);
  zbuf.w = nw;
  zbuf.h = nh;
  if (!zbuf.name)
    glGenRenderbuffers(1, &zbuf.name);
  zbuf.stencil = true;
  zbuffer_storage();
  return true;
}

void release_zbuffer()
{
  if (!zbuf.name)
    return;
  bool remembered = false;
  GLuint prev = 0;
  for (int s = 0; s < slots_in_use(); s++)
    for (FboRecord &r : caches[s].records)
      if (r.depthTarget == GL_RENDERBUFFER && r.depthRb == zbuf.name)
      {
        // Another context's framebuffer cannot be bound from here, so its record is cleared and
        // the GL part waits for that context's next bind_fbo.
        if (s != my_slot())
        {
          detach_depth(r, false);
          r.resetPending = true;
          continue;
        }
        // Taken once, before the first bind below changes it, so the caller's framebuffer can be
        // restored at the end.
        if (!remembered)
          prev = current_bound_fbo(), remembered = true;
        bind_fbo(r);
        detach_depth(r, true);
      }
  glDeleteRenderbuffers(1, &zbuf.name);
  zbuf = ZBuffer{};
  if (remembered && current_bound_fbo() != prev)
    bind_name(prev);
}

ZBufferInfo zbuffer_info()
{
  // Whoever asks for the buffer may attach it itself.
  ensure_zbuffer_storage();
  return ZBufferInfo{zbuf.name, zbuf.w, zbuf.h, zbuf.stencil};
}

bool zbuffer_has_storage() { return zbuf.stored; }

// Changes d: the colour range is trimmed and lastRecord updated. On true the framebuffer is bound
// in the calling context. On false after an incomplete status it stays bound, but its record is
// marked for a reset.
bool find_or_create_fbo(FboDesc &d)
{
  // 1. The colour range without empty ends.
  while (d.first <= d.last && !d.color[d.first].tex)
    d.first++;
  while (d.last >= d.first && !d.color[d.last].tex)
    d.last--;
  // The canonical empty range. With targets just in slots 1 and 3, a range of 0..7 becomes 1..3
  // instead, and the hole at 2 gets GL_NONE as its draw buffer.
  if (d.first > d.last)
    d.first = 0, d.last = -1;
  bool has_color = d.first <= d.last;

  // 2. The back buffer with its own depth.
  if (!has_color && d.depthKind == FBO_DEPTH_ZBUFFER)
  {
    bind_name(0);
    return true;
  }

  // 3. Size and key.
  int w = 1, h = 1;
  desc_size(d, w, h);
  uint32_t format = has_color && d.color[d.first].kind != FBO_EMPTY ? d.color[d.first].tex->pixfmt : 0;

  // 4. Look-up: the last record first, then the hash bucket.
  int slot = my_slot();
  FboCache &cache = caches[slot];
  int index = -1;
  // lastRecord is just a hint. It may come from another context or from before a release, so the
  // index is checked against this cache and the record's size and format are compared again.
  if (d.lastRecord >= 0 && d.lastRecord < int(cache.records.size()))
  {
    const FboRecord &r = cache.records[d.lastRecord];
    if (r.w == w && r.h == h && r.format == format)
      index = d.lastRecord;
  }
  uint64_t key = record_key(w, h, format);
  std::vector<BucketEntry> &bucket = cache.buckets[bucket_of(w, h, format)];
  if (index < 0)
    for (const BucketEntry &e : bucket)
      if (e.key == key)
      {
        index = e.index;
        break;
      }

  // 5. A new record.
  if (index < 0)
  {
    // Grows to the next multiple of 64 beyond the current count, so 128 records make room for 192.
    if (cache.records.size() == cache.records.capacity())
      cache.records.reserve((cache.records.size() / 64 + 1) * 64);
    cache.records.emplace_back();
    FboRecord &r = cache.records.back();
    r.w = w;
    r.h = h;
    r.format = format;
    glGenFramebuffers(1, &r.name);
    if (bucket.size() == bucket.capacity())
    {
      // Starts at 5 and grows by half, so 5 becomes 7. The check below covers a capacity of 1,
      // where 1 * 3 / 2 is still 1.
      size_t cap = bucket.capacity() ? bucket.capacity() * 3 / 2 : 5;
      bucket.reserve(cap < bucket.size() + 1 ? bucket.size() + 1 : cap);
    }
    index = int(cache.records.size()) - 1;
    bucket.push_back(BucketEntry{key, index});
    logdbg("%d: created id=%d %dx%d thread=%X", index, int(r.name), w, h, unsigned(get_current_thread_id()));
  }

  // 6.
  d.lastRecord = index;
  if (index < 0)
  {
    DRV_ERROR("cant find FBO");
    return false;
  }

  // 7.
  fbo_binds.fetch_add(1, std::memory_order_relaxed);
  driver_frame_stats.framebufferBinds++;
  FboRecord &r = cache.records[index];
  // Has to come before the attachment steps: they act on the bound framebuffer, and a pending
  // reset rewrites the record they compare with.
  bind_fbo(r);

  // 8. Colour slots attached before but outside the new range.
  bool changed = false;
  int first = has_color ? d.first : 0, end = has_color ? d.last + 1 : 0;
  // If slots 0..3 were used and now 1..2 are, this loop releases slot 0 and the next one slot 3.
  // The target is tested before detach_color clears it.
  for (int i = r.first; i < first && i < 8; i++)
    changed |= r.color[i].target != 0, detach_color(r, i, true);
  for (int i = end; i < r.end && i < 8; i++)
    changed |= r.color[i].target != 0, detach_color(r, i, true);
  r.first = uint8_t(first);
  r.end = uint8_t(end);

  // 9-10. The attachments in range and the draw buffers.
  GLenum bufs[8] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  for (int i = first; i < end; i++)
  {
    changed |= attach_color(r, i, d.color[i]);
    bufs[i] = d.color[i].kind != FBO_EMPTY && d.color[i].tex ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
  }
  bool same_bufs = r.drawBufsSet;
  for (int i = 0; same_bufs && i < 8; i++)
    same_bufs = r.drawBufs[i] == bufs[i];
  if (!same_bufs)
  {
    if (first < end)
      glDrawBuffers(8, bufs);
    else
    {
      // With no colour image, draw and read buffers must be none, or GL may report the framebuffer
      // as incomplete.
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
    r.drawBufsSet = true;
    for (int i = 0; i < 8; i++)
      r.drawBufs[i] = bufs[i];
    changed = true;
  }

  // 11. Depth.
  changed |= attach_depth(r, d, w, h);

  // A framebuffer that GL cannot draw into is a failure, not a silent no-op.
  if (changed)
  {
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
      DRV_ERROR("framebuffer %dx%d is not complete: %s", w, h, get_fb_status_text(status));
      // Forget the attachments so the next try issues them again.
      for (int i = 0; i < 8; i++)
        detach_color(r, i, false);
      detach_depth(r, false);
      r.resetPending = true;
      return false;
    }
  }
  return true;
}

// GL may hand a deleted texture's name to a new one. A record still holding the old name would
// then take the new texture for already attached and skip the call.
void detach_texture_from_fbos(GLuint name)
{
  // Empty slots store 0, so a zero name would match nearly all records.
  if (!name)
    return;
  int me = my_slot();
  bool remembered = false;
  GLuint prev = 0;
  for (int s = 0; s < slots_in_use(); s++)
    for (FboRecord &r : caches[s].records)
    {
      bool color_hit = false;
      for (auto &c : r.color)
        color_hit |= c.tex == name;
      bool depth_hit = r.depthTex == name;
      if (!color_hit && !depth_hit)
        continue;
      if (s == me)
      {
        if (!remembered)
          prev = current_bound_fbo(), remembered = true;
        // May itself clear the record through a pending reset; the tests after it then find
        // nothing left to detach.
        bind_fbo(r);
        for (int i = 0; i < 8; i++)
          if (r.color[i].tex == name)
            detach_color(r, i, true);
        if (depth_hit)
          detach_depth(r, true);
      }
      else
      {
        for (int i = 0; i < 8; i++)
          if (r.color[i].tex == name)
            detach_color(r, i, false);
        if (depth_hit)
          detach_depth(r, false);
        r.resetPending = true;
      }
    }
  if (remembered && current_bound_fbo() != prev)
    bind_name(prev);
}

// Works on the calling context's cache alone. clear() keeps the record vector's capacity for later
// use.
void release_thread_fbos()
{
  FboCache &c = caches[my_slot()];
  for (int i = int(c.records.size()) - 1; i >= 0; i--)
    delete_record_name(c.records[i]);
  c.records.clear();
  empty_buckets(c);
}

void release_all_fbos()
{
  for (FboCache &c : caches)
  {
    for (FboRecord &r : c.records)
      delete_record_name(r);
    std::vector<FboRecord>().swap(c.records);
    empty_buckets(c);
  }
  fbo_desc.lastRecord = -1;
  // Runs after the records are gone, so its search for framebuffers using the depth buffer finds
  // none and it just deletes the renderbuffer.
  release_zbuffer();
}

// The mask keeps any slot number inside the table; it maps numbers one to one only if
// MAX_GL_CONTEXTS is a power of two.
int fbo_record_count(int slot) { return int(caches[slot & (MAX_GL_CONTEXTS - 1)].records.size()); }

FboRecordInfo fbo_record_info(int slot, int index)
{
  const FboCache &c = caches[slot & (MAX_GL_CONTEXTS - 1)];
  if (index < 0 || index >= int(c.records.size()))
    return FboRecordInfo{0, 0, 0, 0};
  const FboRecord &r = c.records[index];
  return FboRecordInfo{r.name, r.format, r.w, r.h};
}

uint32_t framebuffer_bind_count() { return fbo_binds.load(std::memory_order_relaxed); }
} // namespace drv3d_gl
