// Occlusion query slots with conditional rendering, resource counts and reservations, GPU
// memory, the vendor table and the debug-region markers.
#include "internal/driverCore.h"
#include "internal/driverState.h"

#include <3d/vx_glApi.h>
#include <ioSys/vx_dataBlock.h>

#include <vector>

using namespace drv3d_gl;

namespace
{
// Query progress in the low two bits, conditional rendering in the high two. A full cycle goes 0x1
// (running), 0x2 (ended), 0x6 (conditional render open), 0xA (closed). Q_ENDED stays set
// throughout, so one result can drive several conditional renders.
enum : unsigned
{
  Q_RUNNING = 0x1,
  Q_ENDED = 0x2,
  Q_COND_RUNNING = 0x4,
  Q_COND_ENDED = 0x8,
};

struct QuerySlot
{
  unsigned state;
  int query; // GL query name, -1 none
};
// Callers hold indices into this vector, not pointers, because growth can move the slots. Released
// indices wait in free_slots for reuse.
std::vector<QuerySlot> slots;
std::vector<int> free_slots;
int reserved_textures = 0;

// Turns an out-of-range index into null, which the functions below treat as nothing to do.
QuerySlot *slot_at(int i) { return i >= 0 && size_t(i) < slots.size() ? &slots[size_t(i)] : nullptr; }

struct Vendor
{
  const char *name;
  uint32_t pci;
};
const Vendor vendors[10] = {{"Unknown", 0}, {"Mesa", 1}, {"ImgTec", 2}, {"ATI", 0x1002}, {"NVIDIA", 0x10DE},
  {"Intel", 0x8086}, {"Apple", 0x05AC}, {"Shim driver", 3}, {"ARM", 0x13B5}, {"Qualcomm", 0x5143}};
} // namespace

namespace drv3d_gl
{
void reset_reserved_texture_count() { reserved_textures = 0; }
} // namespace drv3d_gl

namespace d3d
{
bool begin_query(int i)
{
  QuerySlot *s = slot_at(i);
  if (!s || (s->state & (Q_RUNNING | Q_COND_RUNNING)))
    return false;
  // Assigning the whole state drops the ended and conditional bits of the previous use.
  s->state = Q_RUNNING;
  // Without a GL query the state still advances, so the matching end_query is accepted and skips
  // the GL call too.
  if (s->query < 0)
    return false;
  glBeginQuery(GL_ANY_SAMPLES_PASSED, GLuint(s->query));
  return true;
}

void end_query(int i)
{
  QuerySlot *s = slot_at(i);
  // Accepts just a running query, so a repeated or unmatched end never reaches glEndQuery.
  if (!s || s->state != Q_RUNNING)
    return;
  s->state = Q_ENDED;
  if (s->query >= 0)
    glEndQuery(GL_ANY_SAMPLES_PASSED);
}

void begin_conditional_render(int i)
{
  QuerySlot *s = slot_at(i);
  if (!s || !(s->state & Q_ENDED))
    return;
  s->state = (s->state & ~(Q_COND_RUNNING | Q_COND_ENDED)) | Q_COND_RUNNING;
  // The wait mode makes GL hold the following draws until the occlusion result is known; they are
  // discarded if no sample passed.
  if (s->query >= 0)
    glBeginConditionalRender(GLuint(s->query), GL_QUERY_BY_REGION_WAIT);
}

void end_conditional_render(int i)
{
  QuerySlot *s = slot_at(i);
  if (!s || !(s->state & Q_COND_RUNNING))
    return;
  // Swaps the running bit for the ended one and keeps Q_ENDED, so 0x6 becomes 0xA.
  s->state = (s->state & ~(Q_COND_RUNNING | Q_COND_ENDED)) | Q_COND_ENDED;
  if (s->query >= 0)
    glEndConditionalRender();
}

void release_query(int i)
{
  QuerySlot *s = slot_at(i);
  // A slot already released has query -1 and stops here, which keeps its index from entering
  // free_slots twice.
  if (!s || s->query < 0)
    return;
  GLuint q = GLuint(s->query);
  glDeleteQueries(1, &q);
  *s = QuerySlot{0, -1};
  free_slots.push_back(i);
}

int alloc_query()
{
  GLuint q = 0;
  glGenQueries(1, &q);
  int i;
  if (!free_slots.empty())
  {
    // The most recently released index is reused first: after releasing 1 and then 0, the next
    // allocation returns 0.
    i = free_slots.back();
    free_slots.pop_back();
  }
  else
  {
    i = int(slots.size());
    slots.push_back(QuerySlot{0, -1});
  }
  slots[size_t(i)] = QuerySlot{0, int(q)};
  return i;
}

void get_resource_usage(int &tex, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &stblk)
{
  CoreTableCounts c = core_table_counts();
  tex = 0;
  vs = c.vs;
  ps = c.ps;
  vdecl = c.vdecl;
  vb = c.vb;
  ib = c.ib;
  stblk = 0;
}

// Vertex declarations and buffers report their table capacity; for shaders the current count
// serves as the capacity.
void get_resource_capacity(int &tex, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &stblk)
{
  CoreTableCounts c = core_table_counts();
  tex = 0;
  vs = c.vs;
  ps = c.ps;
  vdecl = c.vdeclCap;
  vb = c.vbCap;
  ib = c.ibCap;
  stblk = 0;
}

// Only the texture, declaration and buffer figures are used; the unnamed parameters are ignored.
void reserve_resource_entries(int tex, int, int, int, int vdecl, int vb, int ib)
{
  reserved_textures = tex;
  core_reserve_tables(vdecl, vb, ib);
}

int get_gpu_memory_kb()
{
  // The renderer's own memory is not known here (llvmpipe reports host memory); a configured
  // figure stands in for it.
  const DataBlock *ts = settings_root().getBlockByName("texStreaming");
  // A missing block or setting gives 0, which is returned as unknown. A setting of 512 returns
  // 524288 KB.
  int mb = ts ? ts->getInt("forceGpuMemMB", 0) : 0;
  logdbg("displayMask=%04X, found nrend=%d", 0u, mb > 0 ? 1 : 0);
  if (mb <= 0)
    return 0;
  logdbg("Renderer 0x%X  mem=%dMb, tex=%dMb", 0u, mb, mb);
  return mb * 1024;
}

void begin_event_marker(const char *) {}
void end_event_marker() {}
} // namespace d3d

// The index is the position in vendors, and the literal 10 has to follow that table's size. Index
// 3 gives PCI id 0x1002; -1 or 10 gives "Unknown" here and 0 from the PCI lookup.
const char *get_gpu_vendor_name(int vendor) { return vendor >= 0 && vendor < 10 ? vendors[vendor].name : "Unknown"; }
uint32_t get_gpu_vendor_pci_id(int vendor) { return vendor >= 0 && vendor < 10 ? vendors[vendor].pci : 0; }
