// Global shader variables of the loaded dump, their intervals and the shader time.
#include "internal/shDumpInternal.h"

#include <shaders/vx_shaderVars.h>

#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>

#include <math.h>
#include <string.h>
#include <vector>

using namespace shbin;

namespace
{
// Maps a global's index to its interval, -1 for none. Colours and buffers stay at -1, because
// init_shader_var_intervals skips them.
std::vector<int16_t> interval_of_global;
// Quantised value per interval, cached so that variant selection needn't look at the variables.
// The setters must keep it in step with what they store.
std::vector<uint8_t> interval_value;
int shader_time_int = 0;
float shader_time_real = 0.f;
void *host_ptr = nullptr;

const char *const type_names[] = {"int", "real", "color4", "texture", "buffer"};

// The global record of a setter's id; null (silently) for ids the setters refuse.
VariableRec *setter_var(int id)
{
  if (uint32_t(id) > 0x3FFFFFFFu)
    return nullptr;
  ShaderBinDump &d = shBinDump();
  // An id holds the global's index in its high 16 bits and the name's index in the low 16:
  // 0x00030012 is global 3 with name 18.
  const uint32_t g = uint32_t(id) >> 16;
  return g < d.globals.count ? &d.globals[g] : nullptr;
}
bool type_ok(const VariableRec *v, uint8_t type, int id)
{
  if (v->type == type)
    return true;
  logerr("setting <%s> variable of type %s with a %s setter: refused", get_shader_variable_name(id),
    get_shader_var_type_name(v->type), get_shader_var_type_name(type));
  return false;
}
// With limit set, ids above 0x3FFFFFFF are refused as in setter_var; without it, such an id is
// stopped by the range check on the global's index.
VariableRec *getter_var(int id, bool limit)
{
  if (id < 0 || (limit && uint32_t(id) > 0x3FFFFFFFu))
    return nullptr;
  ShaderBinDump &d = shBinDump();
  const uint32_t g = uint32_t(id) >> 16;
  return g < d.globals.count ? &d.globals[g] : nullptr;
}

// NaN fails the first comparison and gives 0. The count is stored in a byte, so an interval can't
// have more than 255 bounds.
uint8_t quantise(const Interval &iv, float v)
{
  uint32_t j = 0;
  while (j < iv.boundCount && v >= iv.bounds.ptr[j])
    j++;
  return uint8_t(j);
}
void update_interval(uint32_t g, float v)
{
  if (g >= interval_of_global.size() || interval_of_global[g] < 0)
    return;
  const uint32_t i = uint32_t(interval_of_global[g]);
  interval_value[i] = quantise(shBinDump().intervals[i], v);
}
void set_interval_raw(uint32_t g, uint8_t v)
{
  if (g < interval_of_global.size() && interval_of_global[g] >= 0)
    interval_value[uint32_t(interval_of_global[g])] = v;
}
// Finds a name in the map, whose entries hold the name's index in the low 16 bits and the global's
// index in the high 16, sorted by name. Returns the position in the map, not the global's index.
int gvmap_find(uint32_t name_index)
{
  const ShaderBinDump &d = shBinDump();
  const uint32_t n = d.gvMap.count;
  if (!n)
    return -1;
  auto key = [&](uint32_t i) { return d.gvMap[i] & 0xFFFF; };
  if (name_index < key(0))
    return -1;
  if (name_index == key(0))
    return 0;
  if (n == 1 || name_index > key(n - 1))
    return -1;
  if (name_index == key(n - 1))
    return int(n - 1);
  // Both ends are already ruled out, so the name lies strictly between key(lo) and key(hi)
  // throughout. With keys 2, 5 and 9, looking for 6 tests 5, moves lo to 1 and stops with -1, as
  // lo and hi are then neighbours.
  uint32_t lo = 0, hi = n - 1;
  while (hi - lo > 1)
  {
    const uint32_t mid = (lo + hi) / 2;
    if (key(mid) == name_index)
      return int(mid);
    if (key(mid) < name_index)
      lo = mid;
    else
      hi = mid;
  }
  return -1;
}
// The global must be a texture or buffer, as its value is cast without a check. The caller decides
// whether a reference is still held and has to be given back.
void reset_res_var(uint32_t g, bool release)
{
  VariableRec &v = shBinDump().globals[g];
  auto *tv = static_cast<TexVarValue *>(v.value.ptr);
  if (release && tv->id >= 0)
    release_managed_texture(tv->id);
  tv->id = -1;
  tv->res = nullptr;
  set_interval_raw(g, 0);
}
} // namespace

// Rebuilds both tables from the loaded dump and must run after each change of dump, since they are
// indexed by its globals and intervals. Intervals that aren't tied to a global of a usable type
// keep the value 0.
void init_shader_var_intervals()
{
  ShaderBinDump &d = shBinDump();
  interval_of_global.assign(d.globals.count, -1);
  interval_value.assign(d.intervals.count, 0);
  for (uint32_t i = 0; i < d.intervals.count; i++)
  {
    const Interval &iv = d.intervals[i];
    if (iv.kind != INTERVAL_GLOBAL_VAR)
      continue;
    const int e = gvmap_find(iv.nameId);
    if (e < 0)
      continue;
    const uint32_t g = d.gvMap[uint32_t(e)] >> 16;
    const VariableRec &v = d.globals[g];
    float value;
    switch (v.type)
    {
      case SHVT_INT: value = float(*static_cast<int32_t *>(v.value.ptr)); break;
      case SHVT_REAL: value = *static_cast<float *>(v.value.ptr); break;
      case SHVT_TEXTURE: value = 0.f; break;
      default: continue;
    }
    interval_of_global[g] = int16_t(i);
    interval_value[i] = quantise(iv, value);
  }
}

int find_shader_var_in_list(const void *recs, uint32_t count, int name_index)
{
  const auto *v = static_cast<const VariableRec *>(recs);
  for (uint32_t i = 0; i < count; i++)
    if (v[i].nameId == name_index)
      return int(i);
  return -1;
}

// Returns -1 for an unknown name. A name that exists but has no global gets its name index with
// SHADER_VAR_LOCAL_BIT, so a result other than -1 doesn't yet mean that the variable can be set
// here.
int get_shader_variable_id(const char *name, bool)
{
  const ShaderBinDump &d = shBinDump();
  const int n = find_sorted_name(d.varNames.data, d.varNames.count, name);
  if (n < 0)
    return -1;
  const int e = gvmap_find(uint32_t(n));
  if (e < 0)
    return n | SHADER_VAR_LOCAL_BIT;
  return int((d.gvMap[uint32_t(e)] & 0xFFFF0000u) | uint32_t(n));
}

// Looks at the low 16 bits alone, so it takes global ids, local ids and plain name indices alike;
// get_global_shader_variable_name relies on the last.
const char *get_shader_variable_name(int id)
{
  const ShaderBinDump &d = shBinDump();
  if (id < 0 || uint32_t(id & 0xFFFF) >= d.varNames.count)
    return nullptr;
  return d.varNames[uint32_t(id & 0xFFFF)].ptr;
}
int get_shader_variable_count() { return int(shBinDump().varNames.count); }
int get_global_shader_variable_count() { return int(shBinDump().gvMap.count); }
const char *get_global_shader_variable_name(int i)
{
  const ShaderBinDump &d = shBinDump();
  if (i < 0 || uint32_t(i) >= d.gvMap.count)
    return nullptr;
  return get_shader_variable_name(int(d.gvMap[uint32_t(i)] & 0xFFFF));
}
const char *get_shader_var_type_name(int type) { return type >= 0 && type <= 4 ? type_names[type] : "???"; }

bool set_global_shader_int(int id, int v)
{
  VariableRec *var = setter_var(id);
  if (!var || !type_ok(var, SHVT_INT, id))
    return false;
  *static_cast<int32_t *>(var->value.ptr) = v;
  update_interval(uint32_t(id) >> 16, float(v));
  return true;
}

bool set_global_shader_real(int id, float v)
{
  // Checked ahead of the NaN test so that setting an absent variable, id -1, stays silent even
  // with a bad value.
  if (uint32_t(id) > 0x3FFFFFFFu)
    return false;
  if (isnan(v))
  {
    logerr("setting <%s> variable to nan", get_shader_variable_name(id));
    return false;
  }
  VariableRec *var = setter_var(id);
  if (!var || !type_ok(var, SHVT_REAL, id))
    return false;
  *static_cast<float *>(var->value.ptr) = v;
  update_interval(uint32_t(id) >> 16, v);
  return true;
}

bool set_global_shader_color4(int id, float r, float g, float b, float a)
{
  const float p[4] = {r, g, b, a};
  return set_global_shader_color4_vec(id, p);
}

bool set_global_shader_color4_vec(int id, const float *p)
{
  if (uint32_t(id) > 0x3FFFFFFFu)
    return false;
  // One NaN component makes the whole sum NaN, so a single test covers all four. Infinities of
  // opposite sign also sum to NaN and are refused.
  if (isnan(p[0] + p[1] + p[2] + p[3]))
  {
    logerr("setting <%s> variable to nan", get_shader_variable_name(id));
    return false;
  }
  VariableRec *var = setter_var(id);
  if (!var || !type_ok(var, SHVT_COLOR4, id))
    return false;
  // No interval update is needed: colours have no entry in interval_of_global.
  memcpy(var->value.ptr, p, 16);
  return true;
}

// Shared by textures and buffers, which both keep a TexVarValue. The variable holds one reference
// to its resource for as long as the id is set.
static bool set_res_var(int id, int res_id, uint8_t type)
{
  VariableRec *var = setter_var(id);
  if (!var || !type_ok(var, type, id))
    return false;
  auto *tv = static_cast<TexVarValue *>(var->value.ptr);
  const int old = tv->id;
  tv->id = res_id;
  void *res = nullptr;
  // The new resource is acquired before the old one is released. When the same id is set again,
  // its count therefore can't fall to zero in between.
  if (res_id >= 0)
    res = type == SHVT_TEXTURE ? (void *)acquire_managed_texture(res_id) : (void *)acquire_managed_buffer(res_id);
  tv->res = res;
  if (old >= 0)
    release_managed_texture(old);
  // The interval says whether something can really be bound: an id whose resource came back null
  // counts as 0.
  set_interval_raw(uint32_t(id) >> 16, res_id != -1 && res ? 1 : 0);
  return true;
}
bool set_global_shader_texture(int id, int tex_id) { return set_res_var(id, tex_id, SHVT_TEXTURE); }
bool set_global_shader_buffer(int id, int buf_id) { return set_res_var(id, buf_id, SHVT_BUFFER); }

// The typed getters are silent: a bad id or another type gives the default, 0 here and -1 for
// resources. A caller that must tell this from a stored value can ask get_global_shader_var_type
// first.
int get_global_shader_int(int id)
{
  const VariableRec *v = getter_var(id, false);
  return v && v->type == SHVT_INT ? *static_cast<int32_t *>(v->value.ptr) : 0;
}
float get_global_shader_real(int id)
{
  const VariableRec *v = getter_var(id, false);
  return v && v->type == SHVT_REAL ? *static_cast<float *>(v->value.ptr) : 0.f;
}
Color4 get_global_shader_color4(int id)
{
  const VariableRec *v = getter_var(id, false);
  Color4 c(0, 0, 0, 0);
  if (v && v->type == SHVT_COLOR4)
    memcpy(&c, v->value.ptr, 16);
  return c;
}
int get_global_shader_texture(int id)
{
  const VariableRec *v = getter_var(id, true);
  return v && v->type == SHVT_TEXTURE ? static_cast<TexVarValue *>(v->value.ptr)->id : -1;
}
int get_global_shader_buffer(int id)
{
  const VariableRec *v = getter_var(id, true);
  return v && v->type == SHVT_BUFFER ? static_cast<TexVarValue *>(v->value.ptr)->id : -1;
}
int get_global_shader_var_type(int id)
{
  const VariableRec *v = getter_var(id, true);
  return v ? v->type : -1;
}
// True means that the name is known, not that it is a colour: a global of another type also
// returns true, with out set to zeros.
bool get_global_shader_color4_by_name(const char *name, Color4 &out)
{
  const int id = get_shader_variable_id(name);
  if (id == -1)
    return false;
  out = get_global_shader_color4(id);
  return true;
}
// Takes the index of a global, not a variable id. The comparison with SHVT_TEXTURE lets buffers
// through as well.
void *get_global_shader_res_ptr(int g)
{
  const ShaderBinDump &d = shBinDump();
  if (g < 0 || uint32_t(g) >= d.globals.count || d.globals[uint32_t(g)].type < SHVT_TEXTURE)
    return nullptr;
  return static_cast<TexVarValue *>(d.globals[uint32_t(g)].value.ptr)->res;
}

uint8_t get_shader_interval_value(int i)
{
  return i >= 0 && size_t(i) < interval_value.size() ? interval_value[size_t(i)] : 0;
}
int get_shader_interval_of_global(int g)
{
  return g >= 0 && size_t(g) < interval_of_global.size() ? interval_of_global[size_t(g)] : -1;
}

void clear_global_shader_texture_refs(int tex_id)
{
  const ShaderBinDump &d = shBinDump();
  for (uint32_t g = 0; g < d.globals.count; g++)
  {
    const VariableRec &v = d.globals[g];
    // The test for a negative tex_id matters because empty variables hold -1 and would otherwise
    // match.
    if (v.type < SHVT_TEXTURE || static_cast<TexVarValue *>(v.value.ptr)->id != tex_id || tex_id < 0)
      continue;
    // The variable is emptied in any case, but its reference is given back only while the manager
    // still counts one.
    reset_res_var(g, get_managed_texture_refcount(tex_id) > 0);
  }
}

// With only_removed, just the resources whose name is gone while references remain are dropped;
// otherwise all texture and buffer variables are emptied.
void refresh_global_shader_textures(bool only_removed)
{
  const ShaderBinDump &d = shBinDump();
  for (uint32_t g = 0; g < d.globals.count; g++)
  {
    const VariableRec &v = d.globals[g];
    if (v.type < SHVT_TEXTURE)
      continue;
    const int id = static_cast<TexVarValue *>(v.value.ptr)->id;
    if (!only_removed)
      reset_res_var(g, true);
    else if (id >= 0 && !get_managed_texture_name(id) && get_managed_texture_refcount(id) > 0)
      reset_res_var(g, true);
  }
}

// Leaves the interval values as they are, unlike reset_res_var. unload_shaders_dump rebuilds them
// right afterwards.
void release_global_shader_resources()
{
  const ShaderBinDump &d = shBinDump();
  for (uint32_t g = 0; g < d.globals.count; g++)
    if (d.globals[g].type >= SHVT_TEXTURE)
    {
      auto *tv = static_cast<TexVarValue *>(d.globals[g].value.ptr);
      if (tv->id >= 0)
        release_managed_texture(tv->id);
      tv->id = -1;
      tv->res = nullptr;
    }
}

void set_shader_global_time(int t)
{
  shader_time_int = t;
  // The division is done in double, so the fraction is kept: 25000 gives 2.5.
  shader_time_real = float(t / 10000.0);
}
void add_shader_global_time(int dt) { set_shader_global_time(shader_time_int + dt); }
int get_shader_global_time() { return shader_time_int; }
float get_shader_global_time_real() { return shader_time_real; }
float get_shader_time_phase(float period, float offset)
{
  // Written as a negated comparison so that a NaN period is caught too, along with zero, negative
  // and tiny ones. These return the plain time, which isn't limited to the range of a phase.
  if (!(period >= 4e-19f))
    return shader_time_real;
  const float x = (shader_time_real + offset) / period;
  // Subtracting the floor also wraps negative values upwards: time 7, offset 1 and period 3 give
  // 8/3, so about 0.667, while x = -0.25 gives 0.75.
  return x - floorf(x);
}

void set_shaders_host_ptr(void *p) { host_ptr = p; }
void *get_shaders_host_ptr() { return host_ptr; }
