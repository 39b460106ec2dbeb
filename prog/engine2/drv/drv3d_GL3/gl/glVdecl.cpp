// Vertex declarations: the engine's channel lists turned into shared, reference-counted
// records of attribute locations, and the attribute names of GLSL vertex programs bound to
// those locations before linking.
#include "internal/glCore.h"
#include "internal/glErrors.h"
#include "internal/stableArray.h"

#include <3d/vx_drvShaders.h>
#include <osApiWrappers/vx_critSec.h>

#include <string.h>

using namespace drv3d_gl;

namespace drv3d_gl
{
// Packs a declaration's word list into a record of locations, stream masks and 16-bit attribute
// descriptors, then files it in a table under a positive id. create_vdecl either adds a reference
// to an equal record or fills a slot, and delete_vdecl drops the reference and clears the slot
// after the last one. map_program_attr and vdecl_covers read the records to bind shader names and
// to compare layouts. Table changes happen under vdecl_lock, while the current id is a plain
// variable that set_vdecl stores unchecked and get_vdecl validates on lookup.
int vdecl_max_attribs = 16;
}

namespace
{
// How a data type is read: component count, GL type, normalization and the distance to the next
// channel. A zero type becomes CODE_NONE in the descriptor.
struct ChannelType
{
  uint8_t comps;
  GLenum type; // 0: none
  bool normalized;
  uint8_t bytes; // stream bytes the channel takes
};
// Data types 17-24 (32-bit integers) have no descriptor code: they are laid out (so the
// channels after them keep their offsets) but not fed.
const ChannelType channel_types[25] = {
  {1, GL_FLOAT, false, 4},                                                  // 0
  {2, GL_FLOAT, false, 8},                                                  // 1
  {3, GL_FLOAT, false, 12},                                                 // 2
  {4, GL_FLOAT, false, 16},                                                 // 3
  {4, GL_UNSIGNED_BYTE, true, 4},                                           // 4 BGRA colour
  {4, GL_UNSIGNED_BYTE, false, 4},                                          // 5
  {2, GL_SHORT, false, 4},                                                  // 6
  {4, GL_SHORT, false, 8},                                                  // 7
  {4, 0, false, 0},                                                         // 8
  {2, GL_SHORT, true, 4},                                                   // 9
  {4, GL_SHORT, true, 8},                                                   // 10
  {2, GL_UNSIGNED_SHORT, true, 4},                                          // 11
  {4, GL_UNSIGNED_SHORT, true, 8},                                          // 12
  {4, 0, false, 0},                                                         // 13
  {4, 0, false, 0},                                                         // 14
  {2, GL_HALF_FLOAT, false, 4},                                             // 15
  {4, GL_HALF_FLOAT, false, 8},                                             // 16
  {1, 0, false, 4}, {2, 0, false, 8}, {3, 0, false, 12}, {4, 0, false, 16}, // 17-20 int
  {1, 0, false, 4}, {2, 0, false, 8}, {3, 0, false, 12}, {4, 0, false, 16}, // 21-24 uint
};

const char *const channel_names[25] = {"POS", "BW", "BI", "NORM", "PSZ", "COL0", "COL1", "TC0", "TC1", "TC2", "TC3", "TC4",
  "TC5", "TC6", "TC7", "POS2", "NORM2", "TC15", "TC8", "TC9", "TC10", "TC11", "TC12", "TC13", "TC14"};
// Default location of the channel at the same index in channel_names. Several channels share one:
// PSZ, TC15 and TC8 are all at 5, so a declaration can map just one of them.
const uint8_t channel_locations[25] = {0, 1, 1, 2, 5, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 6, 7, 5, 5, 4, 14, 15, 1, 6, 7};

// Three-bit codes stored in bits 5-7 of a descriptor. The values index the table in vdecl_gl_type,
// so both must change together.
enum
{
  CODE_BYTE = 0,
  CODE_UBYTE = 1,
  CODE_SHORT = 2,
  CODE_USHORT = 3,
  CODE_FLOAT = 4,
  CODE_HALF = 5,
  CODE_BGRA = 6,
  CODE_NONE = 7
};

int type_code(int data_type, GLenum gl_type)
{
  // Tested before the GL type because colours are also GL_UNSIGNED_BYTE; the separate code keeps
  // their BGRA order distinguishable.
  if (data_type == VSDT_E3DCOLOR)
    return CODE_BGRA;
  switch (gl_type)
  {
    case GL_FLOAT: return CODE_FLOAT;
    case GL_HALF_FLOAT: return CODE_HALF;
    case GL_BYTE: return CODE_BYTE;
    case GL_UNSIGNED_BYTE: return CODE_UBYTE;
    case GL_SHORT: return CODE_SHORT;
    case GL_UNSIGNED_SHORT: return CODE_USHORT;
    default: return CODE_NONE;
  }
}

CriticalSection &vdecl_lock()
{
  static CriticalSection cs("vdecl");
  return cs;
}
// [0] is the empty record. Records stay in place as the table grows, and draws read them
// without the lock while other threads make declarations.
StableArray<VdeclRecord> records;
// A figure reported by vdecl_capacity; the array itself grows by push_back.
size_t records_capacity = 0; // grown 1024 records at a time
int current_vdecl = -1;

// Empties a slot but keeps its generation, so the next declaration placed there gets a higher one
// and differs from the earlier owner of the same id. Locations become 0xFF (unmapped), because 0
// is a valid location.
void clear_record(VdeclRecord &r)
{
  int gen = r.generation;
  memset(&r, 0, sizeof(r));
  memset(r.locMap, 0xFF, sizeof(r.locMap));
  r.generation = gen;
}

// Compares layout alone, leaving out refs and generation, which differ between records of equal
// layout. Location lists are compared up to their count.
bool same_layout(const VdeclRecord &a, const VdeclRecord &b)
{
  if (a.mask != b.mask || a.streamCount != b.streamCount || a.attrCount != b.attrCount)
    return false;
  if (memcmp(a.locMap, b.locMap, sizeof(a.locMap)) || memcmp(a.desc, b.desc, sizeof(a.desc)))
    return false;
  for (int s = 0; s < MAX_VDECL_STREAMS; s++)
  {
    const VdeclStream &x = a.streams[s], &y = b.streams[s];
    if (x.count != y.count || x.mask != y.mask || memcmp(x.locs, y.locs, x.count))
      return false;
  }
  return true;
}

// Puts the empty record at index 0, so real ids start at 1. It sets the capacity to 1024 whenever
// the table is empty, so a reserve_vdecls call made before that is overwritten.
void ensure_table()
{
  if (records.empty())
  {
    records_capacity = 1024;
    records.emplace_back();
    clear_record(records[0]);
  }
}
} // namespace

namespace drv3d_gl
{
int get_current_vdecl() { return current_vdecl; }

// Returns null for id 0, negative or out-of-range ids and freed slots, so callers can pass the
// current id even when it is -1.
const VdeclRecord *get_vdecl(int id)
{
  if (id <= 0 || size_t(id) >= records.size() || records[size_t(id)].refs <= 0)
    return nullptr;
  return &records[size_t(id)];
}

GLenum vdecl_gl_type(int code)
{
  static const GLenum types[8] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FLOAT, GL_HALF_FLOAT,
    GL_UNSIGNED_BYTE, 0};
  return types[code & 7];
}

// One-way test: cached may hold more attributes than req, but must feed those req uses
// identically. Masks alone are not enough, since they hold remapped locations: a lone NORM moved
// to 0 has the same mask as a lone POS. The loop therefore also compares locMap and descriptors at
// the original locations.
bool vdecl_covers(const VdeclRecord &cached, const VdeclRecord &req)
{
  if (req.streamCount > cached.streamCount || (req.mask & ~cached.mask))
    return false;
  for (int s = 0; s < req.streamCount && s < MAX_VDECL_STREAMS; s++)
  {
    const VdeclStream &rs = req.streams[s], &cs = cached.streams[s];
    if (rs.mask & ~cs.mask)
      return false;
    for (int i = 0; i < rs.count; i++)
    {
      int loc = rs.locs[i];
      if (cached.locMap[loc] != req.locMap[loc] || cached.desc[loc] != req.desc[loc])
        return false;
    }
  }
  return true;
}

void map_program_attr(GLuint program, int vdecl)
{
  const VdeclRecord *r = get_vdecl(vdecl);
  char name[32];
  for (int c = 0; c < 25; c++)
  {
    int def = channel_locations[c];
    if (def >= vdecl_max_attribs)
      continue;
    // Without a record the default location is used. With one, an unmapped attribute yields 0xFF
    // and is skipped by the next test.
    int loc = r ? r->locMap[def] : def;
    if (loc > 15)
      continue;
    snprintf(name, sizeof(name), "attr_%s", channel_names[c]);
    glBindAttribLocation(program, GLuint(loc), name);
  }
  // The same attributes under their numeric names: if location 2 was moved to 0, both attr_NORM
  // and attr_A2 are bound to 0.
  for (int i = 0; i < vdecl_max_attribs; i++)
  {
    int loc = r ? r->locMap[i] : i;
    if (loc > 15)
      continue;
    snprintf(name, sizeof(name), "attr_A%d", i);
    glBindAttribLocation(program, GLuint(loc), name);
  }
  GL_CHECK("map_program_attr");
}

void init_vdecls()
{
  WinAutoLock lock(vdecl_lock());
  records.clear();
  ensure_table();
  current_vdecl = -1;
}

void release_vdecls()
{
  WinAutoLock lock(vdecl_lock());
  records.clear();
  records_capacity = 0;
  current_vdecl = -1;
}

int vdecl_count()
{
  WinAutoLock lock(vdecl_lock());
  int n = 0;
  for (size_t i = 1; i < records.size(); i++)
    n += records[i].refs > 0;
  return n;
}

int vdecl_capacity() { return int(records_capacity); }

void reserve_vdecls(int count)
{
  WinAutoLock lock(vdecl_lock());
  if (size_t(count) > records_capacity)
    records_capacity = size_t(count);
}

// Keeps a deleted id from staying current and later selecting whatever declaration reuses its
// slot.
void reset_vdecl_if_current(int vdecl)
{
  if (current_vdecl == vdecl)
    current_vdecl = -1;
}
} // namespace drv3d_gl

namespace d3d
{
// Reads the low 32 bits of each word, whose top four bits choose the action: select a stream, skip
// bytes or add a channel. Other kinds are ignored and 0xFFFFFFFF ends the list. For example,
// 0x40020000 is channel 0 with type 2, three floats at location 0. A null list gives a declaration
// without attributes.
int create_vdecl(const uint64_t *words)
{
  VdeclRecord r;
  memset(&r, 0, sizeof(r));
  memset(r.locMap, 0xFF, sizeof(r.locMap));
  int stream = 0, offset = 0, first = -1;
  bool has0 = false, stream_ok = true;
  for (const uint64_t *w = words; w && uint32_t(*w) != 0xFFFFFFFFu; w++)
  {
    uint32_t code = uint32_t(*w);
    uint32_t kind = code & 0xF0000000u;
    if (kind == 0x20000000u)
    {
      stream = int(code & 0xF);
      // Each stream selection restarts the offset at zero, as offsets are relative to their own
      // stream.
      offset = 0;
      // A record holds four streams; channels of a higher one are left out.
      stream_ok = stream < MAX_VDECL_STREAMS;
      if (!stream_ok)
        logerr("vdecl stream %d is beyond the %d streams a declaration holds", stream, MAX_VDECL_STREAMS);
      continue;
    }
    if (kind == 0x50000000u)
    {
      // The skip is counted in 4-byte units: 0x50030000 moves the offset by 12 bytes.
      offset += int((code >> 16) & 0xF) * 4;
      continue;
    }
    if (kind != 0x40000000u)
      continue;
    int channel = int(code & 0x1F), type = int((code >> 16) & 0x1F);
    if (!stream_ok)
      continue;
    // The channel field has five bits, so 25-31 are possible; they get 0xFF and fail the limit
    // test below instead of indexing past the table.
    int loc = channel < 25 ? channel_locations[channel] : 0xFF;
    if (loc >= vdecl_max_attribs)
    {
      logerr("src chan %u can't be remapped to %d (VDecl::max_attribs=%d)", unsigned(channel), -1, vdecl_max_attribs);
      continue;
    }
    if (r.locMap[loc] != 0xFF)
    {
      logerr("src chan %u mapped to already mapped attribute %d (VDecl::max_attribs=%d)", unsigned(channel), loc,
        vdecl_max_attribs);
      continue;
    }
    if (first < 0)
      first = loc;
    if (loc == 0)
      has0 = true;
    ChannelType t = type <= 24 ? channel_types[type] : ChannelType{4, 0, false, 0};
    // Highest used stream index plus one, not the number of streams used: channels in stream 2
    // alone give 3.
    if (stream + 1 > r.streamCount)
      r.streamCount = uint16_t(stream + 1);
    r.locMap[loc] = uint8_t(loc);
    r.attrCount++;
    VdeclStream &s = r.streams[stream];
    s.mask |= 1u << loc;
    r.mask |= 1u << loc;
    s.locs[s.count++] = uint8_t(loc);
    int code3 = type_code(type, t.type);
    // Bits 0-1 hold the stream, 2-3 components minus one, 4 normalization, 5-7 the type code and
    // 8-13 the offset in 4-byte units, which reaches 252 bytes. Three floats at byte 12 of stream
    // 1 give 1 + 8 + 128 + 768 = 0x389.
    r.desc[loc] = uint16_t(
      (stream & 3) | ((t.comps - 1) & 3) << 2 | (t.normalized ? 0x10 : 0) | code3 << 5 | ((offset / 4) & 0x3F) << 8);
    offset += t.bytes;
  }
  // Moves the first mapped attribute to location 0 when nothing occupies it. With NORM (2) and TC0
  // (8), locMap[2] becomes 0 and the mask goes from 0x104 to 0x101. The descriptor and the
  // stream's locs entry stay at index 2, so readers must go through locMap for the final location.
  if (!has0 && first >= 0)
  {
    r.locMap[first] = 0;
    uint32_t bit = 1u << first;
    r.mask = (r.mask & ~bit) | 1u;
    for (VdeclStream &s : r.streams)
      if (s.mask & bit)
        s.mask = (s.mask & ~bit) | 1u;
    logwarn("vdecl has NO 0 attribute!!");
  }

  // Parsing worked on a local record, so the lock covers just the table search and update.
  WinAutoLock lock(vdecl_lock());
  ensure_table();
  int free_id = -1;
  for (size_t i = 1; i < records.size(); i++)
  {
    VdeclRecord &e = records[i];
    if (e.refs <= 0)
    {
      free_id = int(i);
      break;
    }
    if (same_layout(e, r))
    {
      __atomic_add_fetch(&e.refs, 1, __ATOMIC_RELAXED);
      return int(i);
    }
  }
  if (free_id < 0)
  {
    if (records.size() >= records_capacity)
      records_capacity = records.size() + 1024;
    records.push_back(VdeclRecord{});
    free_id = int(records.size() - 1);
    r.generation = 1;
  }
  else
    r.generation = records[size_t(free_id)].generation + 1;
  // The caller owns this first reference and gives it back through delete_vdecl.
  r.refs = 1;
  records[size_t(free_id)] = r;
  return free_id;
}

void delete_vdecl(int id)
{
  {
    WinAutoLock lock(vdecl_lock());
    if (id <= 0 || size_t(id) >= records.size() || records[size_t(id)].refs <= 0)
      return;
    if (__atomic_sub_fetch(&records[size_t(id)].refs, 1, __ATOMIC_ACQ_REL) > 0)
      return;
    // Done while still locked: the zeroed refs mark the slot as free for create_vdecl.
    clear_record(records[size_t(id)]);
  }
  // Runs after the inner scope has released the lock, so program cleanup does not execute while
  // vdecl_lock is held.
  release_programs_with_vdecl(id);
  reset_vdecl_if_current(id);
}

bool set_vdecl(int id)
{
  current_vdecl = id;
  return true;
}
} // namespace d3d
