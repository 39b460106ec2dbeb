// Texture bindings: the shader slot tables, the texture units and the per-context record of
// what each unit holds, so a draw sends only the units that changed.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_texMemHooks.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>

#include "internal/driverState.h"
#include "internal/glCore.h"

#include <string.h>

namespace drv3d_gl3
{
namespace
{
// Setting a texture only stores its pointer in a per-stage slot table; GL hears of it at the next
// draw. There apply_texture_bindings maps the filled slots to units through the program's sampler
// map, updates the unit table shared by the contexts, and flags each difference in every context's
// record. The calling context then sends its own flagged units. Binds made for edits flag the unit
// they disturb, so the next draw restores it. The functions that change the shared tables hold
// tex_state_lock.
constexpr int STAGES = 3;
constexpr int SLOTS = 32;
constexpr int CONTEXTS = 16;
const char *const stage_names[STAGES] = {"CS", "PS", "VS"};

// A mirror of one context's GL state. It stays true only while unit switches and binds go through
// select_unit and bind_unit; a direct glActiveTexture would make select_unit skip a switch it
// needs.
struct UnitRecord
{
  GLenum target[MAX_TEX_UNITS];
  GLuint name[MAX_TEX_UNITS];
  // A clear bit means the unit is known to be empty, so a draw that wants it empty makes no GL
  // call.
  uint32_t boundMask;
  uint32_t changedMask;
  int activeUnit;
};

D3dResource *slots[STAGES][SLOTS];
// Bit n of a stage: slot n holds a resource (the scans of every draw and present skip the rest).
uint32_t slot_mask[STAGES];
static_assert(SLOTS <= 32, "one mask word a stage");
// What each unit should hold after the latest draw that used it. Emptying a slot leaves the entry
// until another resource takes the unit or the resource is forgotten.
D3dResource *units[MAX_TEX_UNITS];
UnitRecord records[CONTEXTS];
int unit_count = 16;
int overlap_messages = 0;

// The current program's sampler map; with no program current nothing is sampled.
int program_sampler_unit(int stage, int vdecl, int slot)
{
  return drv3d_gl::get_current_program() >= 0 ? drv3d_gl::get_program_sampler_unit(stage, vdecl, slot) : -1;
}
sampler_unit_fn sampler_unit = program_sampler_unit;

// The mask works as a wrap only while CONTEXTS is a power of two: index 17 would use record 1.
UnitRecord &my_record() { return records[current_context_index() & (CONTEXTS - 1)]; }

void reset_record(UnitRecord &r)
{
  for (int i = 0; i < MAX_TEX_UNITS; i++)
  {
    r.target[i] = GL_TEXTURE_2D;
    r.name[i] = 0;
  }
  // A new context holds nothing: every unit is sent at its first draw.
  r.boundMask = 0;
  r.changedMask = ~0u;
  r.activeUnit = 0;
}

void select_unit(UnitRecord &r, int unit)
{
  if (r.activeUnit != unit)
  {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    r.activeUnit = unit;
  }
}

// The unit must already be active, since glBindTexture acts on the active one. Name 0 clears the
// recorded target and ignores the one passed in.
void bind_unit(UnitRecord &r, int unit, GLenum target, GLuint name)
{
  if (name)
  {
    // A GL unit has a separate binding for each target, so without this a unit going from 2D to
    // cube would still hold the 2D texture.
    if (r.target[unit] != target)
      glBindTexture(r.target[unit], 0);
    r.target[unit] = target;
    r.name[unit] = name;
    glBindTexture(target, name);
  }
  else
  {
    r.name[unit] = 0;
    glBindTexture(r.target[unit], 0);
  }
}

// The GL texture a buffer shows to shaders (0 for buffers without a texture view).
GLuint buffer_texture_view(D3dResource *r) { return drv3d_gl::buffer_texture(static_cast<Sbuffer *>(r)); }
} // namespace

int tex_unit_count() { return unit_count; }
void set_sampler_unit_resolver(sampler_unit_fn fn) { sampler_unit = fn ? fn : program_sampler_unit; }

void reset_context_unit_record(int ctx)
{
  if (ctx >= 0 && ctx < CONTEXTS)
    reset_record(records[ctx]);
}

void reset_texture_unit_records()
{
  WinAutoLock lock(tex_state_lock());
  int n = d3d::get_driver_desc().maxSimTex;
  unit_count = n <= 0 ? 16 : n > MAX_TEX_UNITS ? MAX_TEX_UNITS : n;
  for (UnitRecord &r : records)
    reset_record(r);
  memset(slots, 0, sizeof(slots));
  memset(slot_mask, 0, sizeof(slot_mask));
  memset(units, 0, sizeof(units));
}

// Does no range check; set_tex and set_rwtex do that first. The mask bit must follow the pointer,
// as the scans visit set bits only.
void set_tex_slot(int stage, int slot, D3dResource *r)
{
  WinAutoLock lock(tex_state_lock());
  slots[stage][slot] = r;
  if (r)
    slot_mask[stage] |= 1u << slot;
  else
    slot_mask[stage] &= ~(1u << slot);
}

// Uses whichever unit is active, which avoids a switch. If that displaces what the unit held, the
// changed bit makes this context's next draw bind the resource from the unit table again.
void bind_texture_for_edit(GLenum target, GLuint name)
{
  UnitRecord &r = my_record();
  int u = r.activeUnit;
  if (r.target[u] != target || r.name[u] != name)
    r.changedMask |= 1u << u;
  if (name)
    r.boundMask |= 1u << u; // so a draw that needs the unit empty clears it
  bind_unit(r, u, target, name);
}

void bind_texture_on_unit(int unit, GLenum target, GLuint name)
{
  UnitRecord &r = my_record();
  select_unit(r, unit);
  r.changedMask |= 1u << unit;
  if (name)
    r.boundMask |= 1u << unit;
  bind_unit(r, unit, target, name);
}

void forget_resource_bindings(D3dResource *res)
{
  if (!res)
    return;
  WinAutoLock lock(tex_state_lock());
  for (int u = 0; u < unit_count; u++)
  {
    if (units[u] == res)
    {
      units[u] = nullptr;
      for (UnitRecord &r : records)
      {
        // Any context may have held the resource, so all are flagged; each one unbinds at its own
        // next draw.
        r.changedMask |= 1u << u;
        r.name[u] = 0;
      }
    }
    for (int s = 0; s < STAGES; s++)
      if (slots[s][u] == res)
      {
        slots[s][u] = nullptr;
        slot_mask[s] &= ~(1u << u);
      }
  }
}

// Serves a texture whose object stays while its GL name or target changes: the unit table still
// compares equal, so only these bits make draws send it again.
void rebind_texture_everywhere(BaseTex *t)
{
  WinAutoLock lock(tex_state_lock());
  for (int u = 0; u < unit_count; u++)
    if (units[u] && get_tex_gl(units[u]) == t)
      for (UnitRecord &r : records)
        r.changedMask |= 1u << u;
}

bool apply_texture_bindings(int vdecl)
{
  WinAutoLock lock(tex_state_lock());
  uint32_t taken = 0;
  for (int stage = 0; stage < STAGES; stage++)
    for (uint32_t m = slot_mask[stage]; m; m &= m - 1)
    {
      const int slot = __builtin_ctz(m);
      D3dResource *res = slots[stage][slot];
      int unit = sampler_unit(stage, vdecl, slot);
      if (unit < 0 || unit >= unit_count)
        continue;
      // When two slots share a unit the later one wins, in the order CS, PS, VS and then by rising
      // slot.
      if (taken & (1u << unit))
      {
        if (overlap_messages < 100)
        {
          overlap_messages++;
          logerr(
            "Overlapped samplers found for stage %s at %d in register %dOnly %d shared samplers are available, but more are "
            "used:\n%s",
            stage_names[stage], unit, slot, unit_count, "");
        }
      }
      taken |= 1u << unit;
      if (units[unit] != res)
      {
        units[unit] = res;
        for (UnitRecord &r : records)
          r.changedMask |= 1u << unit;
        if (BaseTex *t = get_tex_gl(res))
          mark_texture_used(t, tex_mem_frame_counter);
      }
    }

  UnitRecord &r = my_record();
  for (int u = 0; u < unit_count && r.changedMask; u++)
  {
    uint32_t bit = 1u << u;
    if (!(r.changedMask & bit))
      continue;
    r.changedMask &= ~bit;
    if (D3dResource *res = units[u])
    {
      select_unit(r, u);
      r.boundMask |= bit;
      if (BaseTex *t = get_tex_gl(res))
        bind_unit(r, u, t->target, t->glName);
      else if (res->restype() == RES3D_IBUF)
        bind_unit(r, u, r.target[u], 0);
      else
        bind_unit(r, u, GL_TEXTURE_BUFFER, buffer_texture_view(res));
    }
    else if (r.boundMask & bit)
    {
      select_unit(r, u);
      bind_unit(r, u, r.target[u], 0);
      r.boundMask &= ~bit;
    }
  }
  // Drops the bits of units past unit_count, which reset_record sets and the loop does not reach.
  r.changedMask = 0;
  return true;
}

void mark_bound_textures_used()
{
  WinAutoLock lock(tex_state_lock());
  // Called after every present: only the slots that hold something are visited.
  for (int s = 0; s < STAGES; s++)
    for (uint32_t m = slot_mask[s]; m; m &= m - 1)
      if (BaseTex *t = get_tex_gl(slots[s][__builtin_ctz(m)]))
        mark_texture_used(t, tex_mem_frame_counter);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace d3d
{
bool set_tex(int stage, int slot, D3dResource *res)
{
  if (stage < 0 || stage >= STAGES)
  {
    DRV_ERROR("invalid stage number %d", stage);
    return false;
  }
  if (slot < 0 || slot >= unit_count)
  {
    // Clearing a slot beyond the units succeeds, unlike in set_rwtex, which rejects it even for
    // null.
    if (!res)
      return true;
    DRV_ERROR("invalid stage number %d", slot);
    return false;
  }
  set_tex_slot(stage, slot, res);
  return true;
}

bool set_rwtex(int stage, int slot, D3dResource *res)
{
  if (stage < 0 || stage >= STAGES || slot < 0 || slot >= unit_count)
  {
    DRV_ERROR("invalid slot number %d", slot);
    return false;
  }
  set_tex_slot(stage, slot, res);
  return true;
}

bool set_rwbuffer(int, int, D3dResource *) { return false; }

D3dResource *get_tex_slot(int stage, int slot)
{
  if (stage < 0 || stage >= STAGES || slot < 0 || slot >= SLOTS)
    return nullptr;
  return slots[stage][slot];
}
} // namespace d3d
