// GPU buffers (vertex, index, structured), the per-context bind cache, the vertex streams,
// vertex array objects cached on buffers and per context, and the draws.
#include "internal/drawSteps.h"
#include "internal/driverCore.h"
#include "internal/glCore.h"
#include "internal/glErrors.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_sbuffer.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_miscApi.h>

#include <mutex>
#include <string.h>
#include <string>
#include <vector>

using namespace drv3d_gl;

namespace drv3d_gl3
{
class GlBuffer;
}
using drv3d_gl3::GlBuffer;

namespace
{
// Size of ctx_state. Functions that touch a particular context's records check their index against
// it.
constexpr int MAX_CTX = 16;
constexpr int MAX_STREAMS = 16;

// Picks the GL target and the reported resource type. Texture and uniform buffers are kept in
// vb_table beside the vertex buffers; index buffers have their own table.
enum Kind
{
  KIND_INDEX = 0,
  KIND_VERTEX = 1,
  KIND_TEXTURE = 2,
  KIND_UNIFORM = 3,
};

// Cached targets of the bind cache (index buffers are VAO state and always bound).
enum
{
  T_ARRAY,
  T_TEXTURE,
  T_UNIFORM,
  T_COPY_READ,
  T_COPY_WRITE,
  T_COUNT
};
// Gives -1 for GL_ELEMENT_ARRAY_BUFFER, which makes bind_buffer() pass that bind straight to GL.
int target_slot(GLenum t)
{
  switch (t)
  {
    case GL_ARRAY_BUFFER: return T_ARRAY;
    case GL_TEXTURE_BUFFER: return T_TEXTURE;
    case GL_UNIFORM_BUFFER: return T_UNIFORM;
    case GL_COPY_READ_BUFFER: return T_COPY_READ;
    case GL_COPY_WRITE_BUFFER: return T_COPY_WRITE;
    default: return -1;
  }
}

// A copy of what was last set in a VAO, so that setup_vertex_arrays() can compare without asking
// GL. It must change together with the VAO. Entries of streams that a later set-up did not use
// keep their old names, and state_uses() still finds them.
struct VaoState
{
  GLuint vb[MAX_STREAMS];
  int ofs[MAX_STREAMS], stride[MAX_STREAMS];
  GLuint ib;
  int first, last;
  // vdecl is -2 in a new record, -1 when set up without a declaration, else the declaration's id.
  // An equal id counts as the same declaration when generation matches too.
  int vdecl, generation;
  // One bit for each GL attribute index that is enabled in the VAO.
  uint32_t enabled;
  bool usesDefault;
  VdeclRecord decl; // the declaration it was set up for (for vdecl_covers)
};

// GL does not share VAOs between contexts, so the record remembers where its name is valid.
// release_vao() uses this to choose between deleting the name and queueing it.
struct VaoRec
{
  GLuint vao = 0;
  int ctx = -1; // the context (and so the thread) that made it
  intptr_t owner = 0;
  VaoState st;
};

struct CtxState
{
  GLuint bound[T_COUNT] = {};
  GLuint boundVao = 0;
  // The VAO for draws that cannot keep theirs on a buffer: several streams, no stream, or a buffer
  // whose VAO belongs to another thread.
  VaoRec *shared = nullptr;
  std::mutex queueLock;
  std::vector<GLuint> queued; // VAO names other threads left for this context to delete
  // Frees the record's memory without a GL call, since this also runs at process exit.
  ~CtxState() { delete shared; }
};
CtxState ctx_state[MAX_CTX];

// An index outside the table falls back to entry 0: both -1 and 16 give 0. Code that must not
// touch another context's records checks thread_context_index() itself.
int ctx_index()
{
  int c = thread_context_index();
  return c >= 0 && c < MAX_CTX ? c : 0;
}

// Holds no ownership. GlBuffer::destroy() empties the streams that point to the buffer being
// destroyed.
struct Stream
{
  GlBuffer *vb;
  int ofs, stride;
};
Stream streams[MAX_STREAMS];
GlBuffer *index_slot = nullptr;
// Both are -1 when no stream is set. Streams between them may be empty: with 0 and 2 set, the
// range is 0..2.
int lowest_stream = -1, highest_stream = -1;
// 0 means draws are not instanced.
int instance_count = 0;

// Neither lock is taken while the other is held. release_vao() may take a context's queueLock
// under one of them, so code holding queueLock must not ask for a table lock. Empty slots are
// null.
std::mutex vb_table_lock, ib_table_lock;
std::vector<GlBuffer *> vb_table, ib_table;
void free_table_memory(std::vector<GlBuffer *> &t);
// Buffers still alive at process exit: their GL names go with the context, the memory is ours.
struct TableMemory
{
  // table_memory is declared after the two tables and so is destroyed before them, while their
  // contents can still be walked.
  ~TableMemory()
  {
    free_table_memory(vb_table);
    free_table_memory(ib_table);
  }
} table_memory;

GlBuffer *imm_vb = nullptr, *imm_ib = nullptr;
// Offset of the first byte not yet handed out since the last discard. The _up draws move it;
// place_immediate() reads it.
int imm_vb_fill = 0, imm_ib_fill = 0;
GlBuffer *default_vb = nullptr;

buffer_size_hook_t on_created = nullptr, on_released = nullptr;
// Rounds up to whole 4 KB pages: 1 byte counts as 4, 4096 bytes as 4, 5000 bytes as 8.
int size_kb(int bytes) { return ((bytes + 4095) / 4096) * 4; }

void unbind_vao_for_index_work(GlBuffer *ib);
void release_vao(VaoRec *&rec);
void recompute_stream_range();
} // namespace

namespace drv3d_gl3
{
// One class serves all kinds of buffer. The destructor is protected, so an object ends through
// destroy(), which also frees the GL names, or through freeMemoryOnly(), which frees memory alone.
// After either call the pointer is dead.
class GlBuffer : public Sbuffer
{
public:
  int kind = KIND_VERTEX;
  GLuint buf = 0;
  GLenum usage = GL_STATIC_DRAW;
  // Slot in the table, -1 until make_buffer() has succeeded. Slots are emptied in place, so the
  // index stays valid for the buffer's life.
  int tableIndex = -1;
  int size = 0;
  // The texture through which shaders read a KIND_TEXTURE buffer, made by create_sbuffer(); 0 for
  // the other kinds.
  GLuint tex = 0;
  int indexSize = 1; // 1: 16-bit, 2: 32-bit
  int elemSize = 0, elemCount = 0;
  // Names longer than 128 characters are cut by snprintf, which keeps the final zero.
  char name[129] = {};
  // An index buffer keeps the VAO of its indexed draws here, a vertex buffer that of plain draws
  // which use it as their one stream. It is owned by the buffer and valid on the thread that made
  // it.
  VaoRec *vao = nullptr;

  GLenum target() const
  {
    switch (kind)
    {
      case KIND_INDEX: return GL_ELEMENT_ARRAY_BUFFER;
      case KIND_TEXTURE: return GL_TEXTURE_BUFFER;
      case KIND_UNIFORM: return GL_UNIFORM_BUFFER;
      default: return GL_ARRAY_BUFFER;
    }
  }
  bool dynamic() const { return usage == GL_DYNAMIC_DRAW; }

  // Must precede each GL call on target(). The index binding belongs to the bound VAO, so a
  // foreign VAO is unbound first; otherwise it would be left pointing at this index buffer while
  // its VaoState says something else.
  void bindForWork()
  {
    if (kind == KIND_INDEX)
      unbind_vao_for_index_work(this);
    bind_buffer(target(), buf);
  }

  void destroy() override;
  int restype() const override { return kind == KIND_INDEX ? RES3D_IBUF : kind == KIND_VERTEX ? RES3D_VBUF : RES3D_SBUF; }
  int ressize() const override { return size; }
  int getFlags() const override { return kind == KIND_INDEX && indexSize == 2 ? int(SBCF_INDEX32) : 0; }
  int getElementSize() const override { return elemSize; }
  int getNumElements() const override { return elemCount; }

  bool lock(uint32_t ofs, uint32_t sz, void **ptr, int flags) override
  {
    if (ptr)
      *ptr = nullptr;
    // Size 0 means up to the end: with 1000 bytes and ofs = 200, sz becomes 800. An offset at or
    // past the end leaves 0.
    if (sz == 0)
      sz = ofs < uint32_t(size) ? uint32_t(size) - ofs : 0;
    GLbitfield access = (flags & VBLOCK_READONLY)    ? GL_MAP_READ_BIT
                        : (flags & VBLOCK_WRITEONLY) ? GL_MAP_WRITE_BIT
                                                     : GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    if (flags & VBLOCK_DISCARD)
      access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    if (flags & (VBLOCK_NOSYSLOCK | VBLOCK_NOOVERWRITE))
      access |= GL_MAP_UNSYNCHRONIZED_BIT;
    // GL rejects a mapping that both reads and invalidates. With VBLOCK_DISCARD and no access
    // flag, read, write and invalidate become write and invalidate.
    if (flags & (VBLOCK_DISCARD | VBLOCK_NOOVERWRITE))
      access &= ~GLbitfield(GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    bindForWork();
    void *p = glMapBufferRange(target(), GLintptr(ofs), GLsizeiptr(sz), access);
    driver_frame_stats.bufferMaps++;
    bool ok = GL_CHECK("lock %s ofs=%u size=%u flags=0x%X", name, ofs, sz, unsigned(flags));
    if (ptr)
      *ptr = ok ? p : nullptr;
    return ok && p;
  }

  bool unlock() override
  {
    bindForWork();
    glUnmapBuffer(target());
    // GL commands of one context must be flushed before another context can rely on seeing their
    // result, so contexts other than 0 flush here.
    if (thread_context_index() > 0)
      glFlush();
    GL_CHECK("unlock %s", name);
    return true;
  }

  // Dynamic buffers are mapped and filled with memcpy, static ones go through glBufferSubData.
  // Size 0 succeeds without touching GL.
  bool updateData(uint32_t ofs, uint32_t sz, const void *src, uint32_t flags) override
  {
    if (!sz)
      return true;
    bindForWork();
    if (dynamic())
    {
      GLbitfield access = GL_MAP_WRITE_BIT;
      // Discard drops the whole buffer, not just the range written: bytes outside ofs..ofs+sz are
      // undefined afterwards.
      if (flags & VBLOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
      if (flags & (VBLOCK_NOSYSLOCK | VBLOCK_NOOVERWRITE))
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
      void *p = glMapBufferRange(target(), GLintptr(ofs), GLsizeiptr(sz), access);
      driver_frame_stats.bufferMaps++;
      if (!p)
      {
        GL_CHECK("updateData %s map ofs=%u size=%u", name, ofs, sz);
        return false;
      }
      memcpy(p, src, sz);
      glUnmapBuffer(target());
    }
    else
    {
      // New storage of the same size and usage replaces the old, so GL need not wait for draws
      // still reading the old contents.
      if (flags & VBLOCK_DISCARD)
        glBufferData(target(), size, nullptr, usage);
      glBufferSubData(target(), GLintptr(ofs), GLsizeiptr(sz), src);
      if (thread_context_index() > 0)
        glFlush();
    }
    return GL_CHECK("updateData %s ofs=%u size=%u", name, ofs, sz);
  }

  bool copyTo(Sbuffer *dest) override { return copyTo(dest, 0, 0, uint32_t(size)); }

  bool copyTo(Sbuffer *dest, uint32_t dofs, uint32_t sofs, uint32_t sz) override
  {
    if (kind == KIND_INDEX)
      return false;
    GlBuffer *d = static_cast<GlBuffer *>(dest);
    if (!d || d->restype() == RES3D_IBUF || !d->buf)
      return false;
    // The length is cut to what both buffers hold. With 200 bytes asked, a source of 1000 read
    // from 900 and an empty-offset destination of 500, n is 100. An offset past an end makes n
    // negative, which fails; one exactly at the end gives 0, which succeeds. 64-bit arithmetic
    // keeps the differences signed.
    int64_t n = sz;
    n = n < int64_t(d->size) - dofs ? n : int64_t(d->size) - dofs;
    n = n < int64_t(size) - sofs ? n : int64_t(size) - sofs;
    if (n < 0)
      return false;
    if (size == 0 || n == 0)
      return true;
    // The copy targets leave GL_ARRAY_BUFFER and the bound VAO as they are.
    bind_buffer(GL_COPY_READ_BUFFER, buf);
    bind_buffer(GL_COPY_WRITE_BUFFER, d->buf);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(sofs), GLintptr(dofs), GLsizeiptr(n));
    return GL_CHECK("copyTo %s -> %s", name, d->name);
  }

  void freeMemoryOnly() { delete this; }

protected:
  ~GlBuffer() override = default;
};

// The names the rest of the engine knows the two kinds by.
class MyVbuffer final : public GlBuffer
{};
class MyIbuffer final : public GlBuffer
{};
} // namespace drv3d_gl3

namespace
{
// Reuses the highest empty slot before growing: with slots 1 and 3 empty, it returns 3. The table
// grows by 32 places at a time.
int table_add(std::mutex &m, std::vector<GlBuffer *> &t, GlBuffer *b)
{
  std::lock_guard<std::mutex> g(m);
  for (size_t i = t.size(); i-- > 0;)
    if (!t[i])
    {
      t[i] = b;
      return int(i);
    }
  if (t.size() == t.capacity())
    t.reserve(t.size() + 32);
  t.push_back(b);
  return int(t.size() - 1);
}

void table_remove(std::mutex &m, std::vector<GlBuffer *> &t, GlBuffer *b)
{
  std::lock_guard<std::mutex> g(m);
  // A buffer whose creation failed still has tableIndex -1 and is passed over here.
  if (b->tableIndex >= 0 && size_t(b->tableIndex) < t.size() && t[size_t(b->tableIndex)] == b)
    t[size_t(b->tableIndex)] = nullptr;
}

GlBuffer *make_buffer(int kind, int size, uint32_t flags, const char *name, bool index)
{
  GlBuffer *b = index ? static_cast<GlBuffer *>(new drv3d_gl3::MyIbuffer) : new drv3d_gl3::MyVbuffer;
  b->kind = kind;
  b->size = size;
  b->usage = (flags & SBCF_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  b->indexSize = index && (flags & SBCF_INDEX32) ? 2 : 1;
  snprintf(b->name, sizeof(b->name), "%s", name ? name : "");
  // Reported before GL is asked, so that destroy() on the failure path below balances it with
  // on_released.
  if (on_created)
    on_created(size_kb(size));
  if (index)
  {
    // Binding the new buffer must not change the VAO bound now.
    CtxState &c = ctx_state[ctx_index()];
    if (c.boundVao)
    {
      glBindVertexArray(0);
      c.boundVao = 0;
    }
  }
  glGenBuffers(1, &b->buf);
  bind_buffer(b->target(), b->buf);
  glBufferData(b->target(), size, nullptr, b->usage);
  if (!GL_CHECK("create buffer %s of %d bytes", b->name, size))
  {
    b->destroy();
    return nullptr;
  }
  // The buffer enters its table after GL has accepted it, so the table walks do not meet half-made
  // buffers.
  b->tableIndex = index ? table_add(ib_table_lock, ib_table, b) : table_add(vb_table_lock, vb_table, b);
  return b;
}

bool state_uses(const VaoState &s, GLuint buf)
{
  // Unused entries hold 0, so a search for 0 would match almost any state.
  if (!buf)
    return false;
  if (s.ib == buf)
    return true;
  for (int i = 0; i < MAX_STREAMS; i++)
    if (s.vb[i] == buf)
      return true;
  return false;
}

// On the thread that made it, the VAO is deleted at once. From another thread its name goes into
// the owner context's queue, since a VAO name means nothing in another context. The caller's
// pointer is set to null either way, and null is accepted.
void release_vao(VaoRec *&rec)
{
  if (!rec)
    return;
  if (rec->vao)
  {
    if (rec->owner == get_current_thread_id())
    {
      CtxState &c = ctx_state[rec->ctx >= 0 ? rec->ctx : 0];
      if (c.boundVao == rec->vao)
      {
        // Unbinding first keeps boundVao in step, so a later VAO that gets the same name is not
        // taken for one already bound.
        glBindVertexArray(0);
        c.boundVao = 0;
      }
      glDeleteVertexArrays(1, &rec->vao);
    }
    else if (rec->ctx >= 0)
    {
      CtxState &c = ctx_state[rec->ctx];
      std::lock_guard<std::mutex> g(c.queueLock);
      // Grows by half the queue, at least 16 places: 40 entries add 20, 10 entries add 16.
      if (c.queued.size() == c.queued.capacity())
        c.queued.reserve(c.queued.size() + (c.queued.size() / 2 > 16 ? c.queued.size() / 2 : 16));
      c.queued.push_back(rec->vao);
    }
  }
  delete rec;
  rec = nullptr;
}

void unbind_vao_for_index_work(GlBuffer *ib)
{
  CtxState &c = ctx_state[ctx_index()];
  // The buffer's own VAO may stay bound, because its index binding is this same buffer and binding
  // it again changes nothing.
  if (c.boundVao && !(ib->vao && ib->vao->vao == c.boundVao))
  {
    glBindVertexArray(0);
    c.boundVao = 0;
  }
}

void recompute_stream_range()
{
  lowest_stream = highest_stream = -1;
  for (int i = 0; i < MAX_STREAMS; i++)
    if (streams[i].vb)
    {
      if (lowest_stream < 0)
        lowest_stream = i;
      highest_stream = i;
    }
}

// Unpacks a channel: bits 2-3 hold the component count less one, bit 4 normalisation, bits 5-7 the
// type code, bits 8-13 the offset in 4-byte units. desc = 0x0204 is type code 0 with 2 components
// at byte 8; with stream_ofs = 100 the pointer is 108.
void set_attrib_pointer(int gl_index, uint16_t desc, int stream_ofs, int stride)
{
  int code = (desc >> 5) & 7;
  GLenum type = vdecl_gl_type(code);
  // GL takes GL_BGRA in place of a count, meaning four components with red and blue swapped.
  GLint size = code == 6 ? GL_BGRA : ((desc >> 2) & 3) + 1;
  const void *ptr = (const void *)(uintptr_t)(stream_ofs + ((desc >> 8) & 0x3F) * 4);
  bool normalized = (desc & 0x10) != 0;
  if (normalized || (type != GL_SHORT && type != GL_INT))
    glVertexAttribPointer(GLuint(gl_index), size, type, normalized ? GL_TRUE : GL_FALSE, stride, ptr);
  else
    glVertexAttribIPointer(GLuint(gl_index), size, type, stride, ptr);
}

VaoRec *new_vao_rec(int ctx)
{
  VaoRec *r = new VaoRec;
  memset(&r->st, 0, sizeof(r->st));
  // Matches no declaration and no missing one, so the first draw does a full set-up.
  r->st.vdecl = -2;
  r->st.first = r->st.last = -1;
  r->ctx = ctx;
  // The name is made on the calling thread, whose context it belongs to, so this has to run on the
  // thread that will draw.
  r->owner = get_current_thread_id();
  glGenVertexArrays(1, &r->vao);
  return r;
}

// Chooses, checks and (when its state differs) updates the VAO of a draw.
bool setup_vertex_arrays(bool indexed, int ctx)
{
  CtxState &c = ctx_state[ctx];
  int vdecl = get_current_vdecl();
  const VdeclRecord *d = get_vdecl(vdecl);
  int first = -1, last = -1, used = 0;
  // A stream counts when it has a buffer and the declaration reads channels from it. Without a
  // declaration none counts and the default buffer is used.
  if (d)
    for (int s = 0; s < d->streamCount && s < MAX_VDECL_STREAMS; s++)
      if (streams[s].vb && d->streams[s].count)
      {
        if (first < 0)
          first = s;
        last = s;
        used++;
      }
  intptr_t self = get_current_thread_id();
  VaoRec **slot = nullptr;
  if (indexed)
    slot = &index_slot->vao;
  else if (used == 1)
    slot = &streams[first].vb->vao;
  // A VAO made by another thread is not valid in this context; the draw falls back to the
  // context's shared one.
  if (slot && *slot && (*slot)->owner != self)
    slot = nullptr;
  if (!slot)
  {
    if (!c.shared)
    {
      // A good moment to delete names that other threads have queued for this context.
      release_thread_vertex_arrays();
      c.shared = new_vao_rec(ctx);
    }
    slot = &c.shared;
  }
  if (!*slot)
    *slot = new_vao_rec(ctx);
  VaoRec &v = **slot;
  VaoState &st = v.st;

  // With no declaration now, the VAO must also have been set up without one.
  bool same_decl = d ? (st.vdecl == vdecl && st.generation == d->generation) : st.vdecl == -1;
  // A VAO set up for a different declaration still serves when that one covers this one; buffers,
  // offsets and strides must match all the same.
  bool match = same_decl || (d && st.vdecl >= 0 && vdecl_covers(st.decl, *d));
  if (match && indexed && st.ib != index_slot->buf)
    match = false;
  if (match && !used && !st.usesDefault)
    match = false;
  for (int s = first; match && s >= 0 && s <= last; s++)
    if (streams[s].vb && d->streams[s].count)
      if (st.vb[s] != streams[s].vb->buf || st.ofs[s] != streams[s].ofs || st.stride[s] != streams[s].stride)
        match = false;

  // Bound even when nothing needs updating, since the caller draws straight after this returns.
  if (c.boundVao != v.vao)
  {
    glBindVertexArray(v.vao);
    c.boundVao = v.vao;
    driver_frame_stats.vaoBinds++;
  }
  if (match)
    return true;

  // The bind is recorded in the VAO bound just above, so it cannot come earlier.
  if (indexed && st.ib != index_slot->buf)
  {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_slot->buf);
    st.ib = index_slot->buf;
  }
  uint32_t enabled = 0;
  for (int s = first; s >= 0 && s <= last; s++)
  {
    if (!streams[s].vb || !d->streams[s].count)
      continue;
    const Stream &in = streams[s];
    // Pointers depend on the declaration as well as the stream, so a different declaration makes
    // all the used streams set theirs again.
    bool changed = !same_decl || st.vb[s] != in.vb->buf || st.ofs[s] != in.ofs || st.stride[s] != in.stride;
    const VdeclStream &ds = d->streams[s];
    // glVertexAttribPointer stores the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
    // comes before the channel loop.
    if (changed)
      bind_buffer(GL_ARRAY_BUFFER, in.vb->buf);
    for (int i = 0; i < ds.count; i++)
    {
      int loc = ds.locs[i];
      uint16_t desc = d->desc[loc];
      int gl_index = d->locMap[loc];
      if (((desc >> 5) & 7) == 7 || gl_index >= MAX_VERTEX_ATTRIBS)
        continue; // a channel type this driver does not feed
      // Marked for unchanged streams too; otherwise the loop at the end would disable their
      // attributes.
      enabled |= 1u << gl_index;
      if (!changed)
        continue;
      if (!(st.enabled & (1u << gl_index)))
        glEnableVertexAttribArray(GLuint(gl_index));
      set_attrib_pointer(gl_index, desc, in.ofs, in.stride);
    }
    st.vb[s] = in.vb->buf;
    st.ofs[s] = in.ofs;
    st.stride[s] = in.stride;
  }
  st.usesDefault = false;
  // No stream feeds this draw, for instance when the shader works from the vertex number.
  // Attribute 0 is then fed two shorts a vertex from a small buffer made on first need.
  if (!used)
  {
    if (!default_vb)
    {
      default_vb = static_cast<GlBuffer *>(d3d::create_vb(128, 0, "default_vb"));
      if (!default_vb)
        return false;
    }
    bind_buffer(GL_ARRAY_BUFFER, default_vb->buf);
    if (!(st.enabled & 1u))
      glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 4, nullptr);
    enabled = 1u;
    st.usesDefault = true;
  }
  // Switches off what the previous set-up left on: with 0b0111 before and 0b0011 now, attribute 2
  // is disabled.
  for (int i = 0; i < MAX_VERTEX_ATTRIBS; i++)
    if ((st.enabled & ~enabled) & (1u << i))
      glDisableVertexAttribArray(GLuint(i));
  st.enabled = enabled;
  st.first = first;
  st.last = last;
  st.vdecl = d ? vdecl : -1;
  st.generation = d ? d->generation : 0;
  if (d)
    st.decl = *d;
  return GL_CHECK("vertex arrays");
}

// Turns a primitive count into a vertex or index count: 10 triangles need 30 as a list and 12 as a
// strip or fan. An unknown type gives verts = 0, which the callers test; the returned mode cannot
// tell, as GL_POINTS is 0 too.
GLenum prim_mode(int prim, int n, int &verts)
{
  switch (prim)
  {
    case PRIM_POINTLIST: verts = n; return GL_POINTS;
    case PRIM_LINELIST: verts = 2 * n; return GL_LINES;
    case PRIM_LINESTRIP: verts = n + 1; return GL_LINE_STRIP;
    case PRIM_TRILIST: verts = 3 * n; return GL_TRIANGLES;
    case PRIM_TRISTRIP: verts = n + 2; return GL_TRIANGLE_STRIP;
    case PRIM_TRIFAN: verts = n + 2; return GL_TRIANGLE_FAN;
    default: verts = 0; return 0;
  }
}

// Stops at the first step that fails, and the draw is then refused.
bool update_things(int vdecl, int ctx)
{
  return apply_render_state() && flush_render_targets() && apply_texture_bindings(vdecl) && apply_program_on(vdecl, ctx);
}

void count_draw(int prims)
{
  driver_frame_stats.drawCalls++;
  // 100 primitives with 8 instances count as 800.
  driver_frame_stats.primitives += uint64_t(prims) * uint64_t(instance_count ? instance_count : 1);
  if (instance_count)
    driver_frame_stats.instances += uint32_t(instance_count);
}

// Places bytes in an immediate buffer: after what it holds when that fits, else from 0 with a
// discard. -1 when the data is larger than the buffer.
int place_immediate(GlBuffer *b, int &fill, const void *data, int bytes)
{
  // Data that would end exactly at the buffer's end also goes to the start. In a buffer of 100
  // with fill = 60, 30 bytes go to 60; with fill = 90, 20 more go to 0 with a discard.
  if (fill + bytes < b->size)
  {
    int at = fill;
    // No-overwrite promises GL that these bytes are not in use by earlier draws, which holds as
    // long as the callers move fill past what they placed. -2 marks a failed write, apart from -1
    // for data that is too large.
    return b->updateData(uint32_t(at), uint32_t(bytes), data, VBLOCK_WRITEONLY | VBLOCK_NOOVERWRITE) ? at : -2;
  }
  if (bytes > b->size)
    return -1;
  return b->updateData(0, uint32_t(bytes), data, VBLOCK_WRITEONLY | VBLOCK_DISCARD) ? 0 : -2;
}
} // namespace

namespace
{
void free_table_memory(std::vector<GlBuffer *> &t)
{
  for (GlBuffer *&b : t)
    if (b)
    {
      // Deleted directly, not through release_vao(), because no GL call may be made once the
      // context is gone.
      delete b->vao;
      b->vao = nullptr;
      b->freeMemoryOnly();
      b = nullptr;
    }
}
} // namespace

// Removes each reference this file keeps to the buffer, then frees it. Must not be called with a
// table lock held: it takes both locks itself, and std::mutex does not allow a second lock by the
// same thread.
void drv3d_gl3::GlBuffer::destroy()
{
  forget_resource_bindings(this);
  release_vao(vao);
  // GL may give a deleted name to a new buffer. A VAO state still holding the old name would then
  // look up to date while the VAO refers to the deleted storage.
  if (buf)
    release_vertex_arrays_of_buffer(buf);
  // For the same reason: bind_buffer() would skip binding a new buffer whose name equals the
  // cached one.
  forget_buffer_binding(buf);
  if (buf)
    glDeleteBuffers(1, &buf);
  if (tex)
    glDeleteTextures(1, &tex);
  GL_CHECK("destroy buffer %s", name);
  if (kind == KIND_INDEX)
    table_remove(ib_table_lock, ib_table, this);
  else
    table_remove(vb_table_lock, vb_table, this);
  // Stream slots and the driver's own pointers are cleared before the memory goes, as draws read
  // them without further checks.
  for (Stream &s : streams)
    if (s.vb == this)
      s = Stream{};
  recompute_stream_range();
  if (index_slot == this)
    index_slot = nullptr;
  if (imm_vb == this)
    imm_vb = nullptr;
  if (imm_ib == this)
    imm_ib = nullptr;
  if (default_vb == this)
    default_vb = nullptr;
  if (on_released)
    on_released(size_kb(size));
  delete this;
}

namespace drv3d_gl
{
// Null switches a hook off. Sizes are passed in KB, rounded by size_kb().
void set_buffer_accounting_hooks(buffer_size_hook_t created, buffer_size_hook_t released)
{
  on_created = created;
  on_released = released;
}

GLuint buffer_texture(Sbuffer *b) { return b ? static_cast<GlBuffer *>(b)->tex : 0; }
GLuint buffer_gl_name(Sbuffer *b) { return b ? static_cast<GlBuffer *>(b)->buf : 0; }

// Skips the GL call when this context already has the buffer bound. Code that changes a cached
// target in another way must update the cache, as set_const_buffer() does, or call
// forget_buffer_bindings().
void bind_buffer(GLenum target, GLuint buf)
{
  int t = target_slot(target);
  if (t < 0)
  {
    glBindBuffer(target, buf);
    driver_frame_stats.bufferBinds++;
    return;
  }
  CtxState &c = ctx_state[ctx_index()];
  if (c.bound[t] == buf)
    return;
  c.bound[t] = buf;
  glBindBuffer(target, buf);
  driver_frame_stats.bufferBinds++;
}

// Clears the name in the caches of all contexts, not just the caller's.
void forget_buffer_binding(GLuint buf)
{
  if (!buf)
    return;
  for (CtxState &c : ctx_state)
    for (GLuint &b : c.bound)
      if (b == buf)
        b = 0;
}

// Covers the shared VAOs and those kept on other buffers; for example, an index buffer's VAO also
// refers to the vertex buffers it was set up with.
void release_vertex_arrays_of_buffer(GLuint buf)
{
  for (CtxState &c : ctx_state)
    if (c.shared && state_uses(c.shared->st, buf))
      release_vao(c.shared);
  auto scan = [&](std::mutex &m, std::vector<GlBuffer *> &t) {
    std::lock_guard<std::mutex> g(m);
    for (GlBuffer *b : t)
      if (b && b->vao && state_uses(b->vao->st, buf))
        release_vao(b->vao);
  };
  scan(vb_table_lock, vb_table);
  scan(ib_table_lock, ib_table);
}

void release_thread_vertex_arrays()
{
  int ctx = thread_context_index();
  // No fallback to context 0 here: the queued names are valid in their own context alone.
  if (ctx < 0 || ctx >= MAX_CTX)
    return;
  CtxState &c = ctx_state[ctx];
  std::vector<GLuint> names;
  {
    std::lock_guard<std::mutex> g(c.queueLock);
    // The names are taken out under the lock and deleted after it, so other threads do not wait
    // for GL.
    names.swap(c.queued);
  }
  for (GLuint n : names)
  {
    if (c.boundVao == n)
    {
      glBindVertexArray(0);
      c.boundVao = 0;
    }
    glDeleteVertexArrays(1, &n);
  }
  if (!names.empty())
    GL_CHECK("release_thread_vertex_arrays");
}

// Meant for a thread giving up its context, which must still be current because the VAOs are
// deleted here. VAOs made by other threads are left alone.
void release_thread_buffers()
{
  int ctx = thread_context_index();
  if (ctx < 0 || ctx >= MAX_CTX)
    return;
  CtxState &c = ctx_state[ctx];
  for (GLuint &b : c.bound)
    b = 0;
  release_vao(c.shared);
  intptr_t self = get_current_thread_id();
  auto scan = [&](std::mutex &m, std::vector<GlBuffer *> &t) {
    std::lock_guard<std::mutex> g(m);
    for (GlBuffer *b : t)
      if (b && b->vao && b->vao->owner == self)
        release_vao(b->vao);
  };
  scan(vb_table_lock, vb_table);
  scan(ib_table_lock, ib_table);
  c.boundVao = 0;
}

// Resets the streams, bind caches and declarations for a new context, then makes the immediate
// buffers. Shared VAO records are dropped without being freed, so on a restart
// release_all_buffers() has to run first.
bool create_immediate_buffers()
{
  GLint attribs = 16;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
  vdecl_max_attribs = attribs < MAX_VERTEX_ATTRIBS ? attribs : MAX_VERTEX_ATTRIBS;
  logdbg("%d max attribs, maxallowed=%d", int(attribs), MAX_VERTEX_ATTRIBS);
  for (Stream &s : streams)
    s = Stream{};
  index_slot = nullptr;
  lowest_stream = highest_stream = -1;
  instance_count = 0;
  for (CtxState &c : ctx_state)
  {
    for (GLuint &b : c.bound)
      b = 0;
    c.boundVao = 0;
    c.shared = nullptr;
    std::lock_guard<std::mutex> g(c.queueLock);
    c.queued.clear();
  }
  init_vdecls();

  const DataBlock *gl = settings_root().getBlockByName("openGL");
  // The size is 1 MB unless the settings say otherwise. Zero or less means no buffer, which is not
  // a failure here; the draws that need the buffer then return false.
  int vb_size = gl ? gl->getInt("immVbSize", 0x100000) : 0x100000;
  int ib_size = gl ? gl->getInt("immIbSize", 0x100000) : 0x100000;
  imm_vb_fill = imm_ib_fill = 0;
  imm_vb = imm_ib = nullptr;
  if (vb_size > 0)
  {
    imm_vb = static_cast<GlBuffer *>(d3d::create_vb(vb_size, SBCF_DYNAMIC, "genImmediateVB"));
    logdbg("created vertex buffer for immediate render: %d", vb_size);
  }
  if (ib_size > 0)
  {
    imm_ib = static_cast<GlBuffer *>(d3d::create_ib(ib_size, SBCF_DYNAMIC));
    logdbg("created  index buffer for immediate render: %d", ib_size);
  }
  return (vb_size <= 0 || imm_vb) && (ib_size <= 0 || imm_ib);
}

void release_all_buffers()
{
  // The pointers are copied first because destroy() takes the table locks and empties slots in the
  // tables being walked.
  std::vector<GlBuffer *> all;
  {
    std::lock_guard<std::mutex> g(vb_table_lock);
    for (GlBuffer *b : vb_table)
      if (b)
        all.push_back(b);
  }
  {
    std::lock_guard<std::mutex> g(ib_table_lock);
    for (GlBuffer *b : ib_table)
      if (b)
        all.push_back(b);
  }
  for (GlBuffer *b : all)
    b->destroy();
  {
    std::lock_guard<std::mutex> g(vb_table_lock);
    vb_table.clear();
  }
  {
    std::lock_guard<std::mutex> g(ib_table_lock);
    ib_table.clear();
  }
  // Shared VAOs go after the buffers; those made by other threads are queued, not deleted.
  for (CtxState &c : ctx_state)
    release_vao(c.shared);
  int ctx = thread_context_index();
  if (ctx >= 0 && ctx < MAX_CTX && ctx_state[ctx].boundVao)
    glBindVertexArray(0);
  for (CtxState &c : ctx_state)
  {
    c.boundVao = 0;
    for (GLuint &b : c.bound)
      b = 0;
  }
  imm_vb = imm_ib = default_vb = nullptr;
  // Errors raised during the teardown are dropped so that they are not blamed on a later call.
  clear_gl_errors();
}

int get_buffers_memory()
{
  // Summed in 64 bits and capped at 0x7FFFFFFF, as the total can exceed an int.
  int64_t sum = 0;
  {
    std::lock_guard<std::mutex> g(vb_table_lock);
    for (GlBuffer *b : vb_table)
      sum += b ? b->size : 0;
  }
  std::lock_guard<std::mutex> g(ib_table_lock);
  for (GlBuffer *b : ib_table)
    sum += b ? b->size : 0;
  return sum > 0x7FFFFFFF ? 0x7FFFFFFF : int(sum);
}

// For use after code outside this cache has changed GL bindings. It affects the calling thread's
// context entry alone.
void forget_buffer_bindings()
{
  CtxState &c = ctx_state[ctx_index()];
  for (GLuint &b : c.bound)
    b = 0;
  c.boundVao = 0;
}

void forget_context_bindings()
{
  forget_program_bindings();
  forget_buffer_bindings();
}

void stream_range(int &lowest, int &highest)
{
  lowest = lowest_stream;
  highest = highest_stream;
}

int immediate_vb_size() { return imm_vb ? imm_vb->size : 0; }
int immediate_ib_size() { return imm_ib ? imm_ib->size : 0; }

// Counts the occupied slots; the Cap fields give the room allocated, so the two differ by empty
// slots and spare capacity.
CoreTableCounts core_table_counts()
{
  CoreTableCounts c{};
  get_shader_pool_counts(c.vs, c.ps);
  c.vdecl = vdecl_count();
  c.vdeclCap = vdecl_capacity();
  {
    std::lock_guard<std::mutex> g(vb_table_lock);
    for (GlBuffer *b : vb_table)
      c.vb += b != nullptr;
    c.vbCap = int(vb_table.capacity());
  }
  {
    std::lock_guard<std::mutex> g(ib_table_lock);
    for (GlBuffer *b : ib_table)
      c.ib += b != nullptr;
    c.ibCap = int(ib_table.capacity());
  }
  return c;
}

// Reserving avoids later reallocation. Zero or a negative count leaves a buffer table unchanged.
void core_reserve_tables(int vdecl, int vb, int ib)
{
  reserve_vdecls(vdecl);
  {
    std::lock_guard<std::mutex> g(vb_table_lock);
    if (vb > 0)
      vb_table.reserve(size_t(vb));
  }
  std::lock_guard<std::mutex> g(ib_table_lock);
  if (ib > 0)
    ib_table.reserve(size_t(ib));
}
} // namespace drv3d_gl

namespace d3d
{
Sbuffer *create_vb(int size, int flags, const char *name)
{
  if (size <= 0)
    return DRV_REPORT("create_vb: size %d", size), nullptr;
  return make_buffer(KIND_VERTEX, size, uint32_t(flags), name, false);
}

Sbuffer *create_ib(int size, int flags)
{
  if (size <= 0)
    return DRV_REPORT("create_ib: size %d", size), nullptr;
  return make_buffer(KIND_INDEX, size, uint32_t(flags), "ib", true);
}

// Makes a uniform buffer when SBCF_BIND_CONSTANT is set, which needs no format, or else a buffer
// with a texture view, which does.
Sbuffer *create_sbuffer(int element_size, int count, uint32_t flags, uint32_t format, const char *name)
{
  bool uniform = (flags & SBCF_BIND_CONSTANT) != 0;
  if (!uniform && !format)
    return nullptr;
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits, but here it is seen as too
  // large and refused.
  int64_t size = int64_t(element_size) * int64_t(count);
  if (size <= 0 || size > 0x7FFFFFFF)
    return DRV_REPORT("create_sbuffer %s: %d x %d bytes", name ? name : "", element_size, count), nullptr;
  GlBuffer *b = make_buffer(uniform ? KIND_UNIFORM : KIND_TEXTURE, int(size), flags, name, false);
  if (!b)
    return nullptr;
  b->elemSize = element_size;
  b->elemCount = count;
  if (!uniform)
  {
    glGenTextures(1, &b->tex);
    bind_texture_for_setup(GL_TEXTURE_BUFFER, b->tex);
    glTexBuffer(GL_TEXTURE_BUFFER, get_gl_internal_format(format), b->buf);
    if (!GL_CHECK("create_sbuffer %s texture", b->name))
    {
      // The buffer is already in its table by now; destroy() takes it out and frees the texture as
      // well.
      b->destroy();
      return nullptr;
    }
  }
  return b;
}

// A null buffer empties the stream. The pointer is kept until it is replaced or the buffer is
// destroyed; GL is first told of the change at the next draw.
bool set_vertex_stream(int stream, Sbuffer *vb, int offset, int stride)
{
  if (stream < 0 || stream >= MAX_STREAMS)
    return DRV_REPORT("set_vertex_stream: stream %d", stream), false;
  GlBuffer *b = static_cast<GlBuffer *>(vb);
  if (b && b->kind == KIND_INDEX)
    return DRV_REPORT("set_vertex_stream: an index buffer in stream %d", stream), false;
  streams[stream] = b ? Stream{b, offset, stride} : Stream{};
  recompute_stream_range();
  return true;
}

bool set_index_buffer(Sbuffer *ib)
{
  GlBuffer *b = static_cast<GlBuffer *>(ib);
  if (b && b->kind != KIND_INDEX)
    return false;
  index_slot = b;
  return true;
}

// The stream number is ignored: one instance count holds for the whole draw. STREAM_KEEP leaves it
// as it is, other modes than STREAM_INSTANCED return it to 0.
bool set_stream_frequency(int, uint32_t mode, int count)
{
  if (mode == STREAM_INSTANCED)
    instance_count = count;
  else if (mode != STREAM_KEEP)
    instance_count = 0;
  return true;
}

bool set_const_buffer(int stage, int slot, Sbuffer *buf, uint32_t offset, uint32_t size)
{
  // Whole buffers are bound; a request for a part is refused.
  if (offset || size)
    return false;
  if (stage != STAGE_PS && stage != STAGE_VS)
    return false;
  // Both stages share GL's binding points, vertex slots starting at 8: vertex slot 2 is binding
  // 10, pixel slot 2 is binding 2.
  GLuint binding = GLuint(slot + (stage == STAGE_VS ? 8 : 0));
  GlBuffer *b = static_cast<GlBuffer *>(buf);
  GLuint name = b ? b->buf : 0;
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
  // glBindBufferBase also sets the generic binding point.
  ctx_state[ctx_index()].bound[T_UNIFORM] = name;
  return GL_CHECK("set_const_buffer stage %d slot %d", stage, slot);
}

// The state, targets, textures and program are applied first, then the VAO is chosen, and a
// failure in either refuses the draw.
bool draw(int prim, int start, int num_prims, uint32_t)
{
  int ctx = check_render_thread();
  if (ctx < 0)
    return DRV_REPORT("draw: the calling thread has no GL context"), false;
  int vdecl = get_current_vdecl();
  if (!update_things(vdecl, ctx))
    return DRV_REPORT("draw: update_things() failed"), false;
  if (!setup_vertex_arrays(false, ctx))
    return DRV_REPORT("draw: update_vbuf_vdecl() failed"), false;
  int verts = 0;
  GLenum mode = prim_mode(prim, num_prims, verts);
  if (!verts)
    return DRV_REPORT("draw: primitive type %d", prim), false;
  if (instance_count)
    glDrawArraysInstanced(mode, start, verts, instance_count);
  else
    glDrawArrays(mode, start, verts);
  count_draw(num_prims);
  return GL_CHECK("draw(%d, %d, %d)", prim, start, num_prims);
}

bool drawind(int prim, int min_vert, int num_verts, int start_index, int num_prims, int base_vertex)
{
  int ctx = check_render_thread();
  if (ctx < 0)
    return DRV_REPORT("drawind: the calling thread has no GL context"), false;
  // Tested before setup_vertex_arrays(), which uses index_slot without a check when the draw is
  // indexed.
  if (!index_slot)
    return DRV_REPORT("no indices"), false;
  int vdecl = get_current_vdecl();
  if (!update_things(vdecl, ctx))
    return DRV_REPORT("drawind: update_things() failed"), false;
  if (!setup_vertex_arrays(true, ctx))
    return DRV_REPORT("drawind: update_vbuf_vdecl_ind() failed"), false;
  int count = 0;
  GLenum mode = prim_mode(prim, num_prims, count);
  if (!count)
    return DRV_REPORT("drawind: primitive type %d", prim), false;
  bool i32 = index_slot->indexSize == 2;
  GLenum type = i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // GL wants a byte offset into the index buffer: index 100 is byte 200 with 16-bit indices and
  // byte 400 with 32-bit ones.
  const void *ofs = (const void *)(uintptr_t(start_index) * (i32 ? 4 : 2));
  if (instance_count)
  {
    if (base_vertex > 0)
      glDrawElementsInstancedBaseVertex(mode, count, type, ofs, instance_count, base_vertex);
    else
      glDrawElementsInstanced(mode, count, type, ofs, instance_count);
  }
  else
  {
    // The range is inclusive: min_vert = 10 and num_verts = 5 give 14.
    GLuint hi = GLuint(min_vert + num_verts - 1);
    if (base_vertex > 0)
      glDrawRangeElementsBaseVertex(mode, GLuint(min_vert), hi, count, type, ofs, base_vertex);
    else
      glDrawRangeElements(mode, GLuint(min_vert), hi, count, type, ofs);
  }
  count_draw(num_prims);
  return GL_CHECK("drawind(%d, %d, %d, %d, %d, %d)", prim, min_vert, num_verts, start_index, num_prims, base_vertex);
}

// Copies the caller's vertices into the immediate buffer, puts that in stream 0 for one draw(),
// and puts the old stream back.
bool draw_up(int prim, int num_prims, const void *verts, int stride)
{
  int ctx = check_render_thread();
  if (ctx < 0)
    return DRV_REPORT("draw_up: the calling thread has no GL context"), false;
  if (!imm_vb || imm_vb->size == 0)
    return false;
  int nv = 0;
  prim_mode(prim, num_prims, nv);
  int64_t bytes = int64_t(stride) * nv;
  if (bytes <= 0)
    return DRV_REPORT("draw_up: primitive type %d, %d primitives, stride %d", prim, num_prims, stride), false;
  // Compared in 64 bits before the cast, so a huge count cannot wrap into a small one.
  int at = bytes > imm_vb->size ? -1 : place_immediate(imm_vb, imm_vb_fill, verts, int(bytes));
  if (at == -1)
    return DRV_REPORT("(v_num=%d)*(stride=%d) > (genImmVbSz=%d)", nv, stride, imm_vb->size), false;
  if (at < 0)
    return false;
  Stream saved = streams[0];
  // The offset goes into the stream, so unlike drawind_up() the data need not start on a multiple
  // of the stride.
  set_vertex_stream(0, imm_vb, at, stride);
  bool ok = draw(prim, 0, num_prims);
  // Moved on even if the draw failed, since the bytes have been written.
  imm_vb_fill = at + int(bytes);
  streams[0] = saved;
  recompute_stream_range();
  return ok;
}

bool drawind_up(int prim, int min_vert, int num_verts, int num_prims, const uint16_t *ind, const void *verts, int stride)
{
  int ctx = check_render_thread();
  if (ctx < 0)
    return DRV_REPORT("drawind_up: the calling thread has no GL context"), false;
  if (!imm_vb || !imm_ib || stride <= 0)
    return false;
  int ni = 0;
  prim_mode(prim, num_prims, ni);
  // The vertices start on a whole vertex so that the base vertex addresses them.
  imm_vb_fill = (imm_vb_fill + stride - 1) / stride * stride;
  int64_t vbytes = int64_t(num_verts) * stride, ibytes = int64_t(ni) * 2;
  if (vbytes <= 0 || ibytes <= 0)
    return DRV_REPORT("drawind_up: %d vertices, %d indices", num_verts, ni), false;
  // Both sizes are checked before anything is written, so an oversized request leaves the buffers'
  // contents alone.
  if (vbytes > imm_vb->size)
    return DRV_REPORT("(nv=%d)*(stride=%d) > (genImmVbSz=%d)", num_verts, stride, imm_vb->size), false;
  if (ibytes > imm_ib->size)
    return DRV_REPORT("(i_num=%d)*(sizeof(*ind)=%d) > (genImmIbSz=%d)", ni, 2, imm_ib->size), false;
  int vat = place_immediate(imm_vb, imm_vb_fill, verts, int(vbytes));
  int iat = place_immediate(imm_ib, imm_ib_fill, ind, int(ibytes));
  if (vat < 0 || iat < 0)
    return false;
  Stream saved = streams[0];
  GlBuffer *saved_ib = index_slot;
  // The stream stays at offset 0 and the base vertex selects the data, so with the same stride and
  // declaration the VAO need not be set up again as the data moves.
  set_vertex_stream(0, imm_vb, 0, stride);
  index_slot = imm_ib;
  // Byte positions become counts: with a stride of 24 a fill of 100 was rounded up to 120, which
  // is base vertex 5, and indices placed at byte 60 start at index 30.
  bool ok = drawind(prim, min_vert, num_verts, iat / 2, num_prims, vat / stride);
  imm_vb_fill = vat + int(vbytes);
  imm_ib_fill = iat + int(ibytes);
  // Written back directly, so the stream range has to be worked out again.
  streams[0] = saved;
  recompute_stream_range();
  index_slot = saved_ib;
  return ok;
}

// Compute work is not run by this driver: both calls do nothing and return false.
bool dispatch(uint32_t, uint32_t, uint32_t) { return false; }
bool dispatch_indirect(Sbuffer *, uint32_t) { return false; }
} // namespace d3d
