// Shader materials: properties from a class and a description, typed variables, the element
// of the current static variant, texture queries and replacement, descriptions.
#include "internal/shDumpInternal.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVariant.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>
#include <shaders/vx_sharedMaterials.h>
#include <shaders/vx_stcode.h>

#include <debug/vx_log.h>
#include <ioSys/vx_cfgReader.h>
#include <memory/vx_memBase.h>

#include <algorithm>
#include <math.h>
#include <new>
#include <string.h>
#include <string>

using namespace shbin;

namespace
{
// Null stays null, so passing null to a setter clears the field. The copy comes from
// default_allocator and must go back to it, which free_text does.
char *dup_text(const char *s) { return s ? str_dup(s, default_allocator) : nullptr; }
void free_text(char *&s)
{
  if (s)
    default_allocator->free(s);
  // Clearing the caller's pointer through the reference makes a second free_text a no-op, so a
  // setter and then the destructor never release the same text twice.
  s = nullptr;
}

// Gives "?" for an index past the name table, so callers always have a name to look up or print.
const char *var_name(uint32_t name_index)
{
  const ShaderBinDump &d = shBinDump();
  return name_index < d.varNames.count ? d.varNames[name_index].ptr : "?";
}

// Texture slots that some init code of the class binds.
uint32_t class_tex_mask(const Class &c)
{
  // The low byte of op is the opcode and the bits above it the slot: slot 3 sets 0x8. The "& 31"
  // keeps the shift within the 32-bit mask. The init code of each variant is scanned besides the
  // class's own, so a slot bound by just one static variant still counts as used.
  uint32_t mask = 0;
  auto scan = [&](const Table<InitCodePair> &t) {
    for (const InitCodePair &p : t)
      if ((p.op & 0xFF) == SHCOD_TEXTURE)
        mask |= 1u << ((p.op >> 8) & 31);
  };
  scan(c.initCode);
  for (const Code &code : c.codes)
    scan(code.initCode);
  return mask;
}

void run_class_init_code(MaterialProperties &p)
{
  for (const InitCodePair &ic : p.sclass->initCode)
  {
    if (ic.value < 0 || ic.value >= p.stvarCount)
      continue; // the loader refuses these; a class of another dump must not write outside
    ShaderVarValue &v = p.stvar[ic.value];
    switch (ic.op & 0xFF)
    {
      case SHCOD_TEXTURE:
      {
        // The slot is not wrapped to the array size here: one at or past MAXMATTEXNUM gives
        // BAD_TEXTUREID instead of a read beyond textureId.
        const uint32_t i = (ic.op >> 8) & 0xFFF;
        v.i() = i < MAXMATTEXNUM ? p.textureId[i] : BAD_TEXTUREID;
        break;
      }
      case SHCOD_DIFFUSE: memcpy(v.b, &p.mat.diff, 16); break;
      case SHCOD_EMISSIVE: memcpy(v.b, &p.mat.emis, 16); break;
      case SHCOD_SPECULAR: memcpy(v.b, &p.mat.spec, 16); break;
      case SHCOD_AMBIENT: memcpy(v.b, &p.mat.amb, 16); break;
      default: break;
    }
  }
}

// Expects the set in ascending order and keeps it so, without duplicates, since lower_bound works
// only on sorted data. Adding 5 to {3, 7} gives {3, 5, 7}; adding 7 again changes nothing.
void insert_sorted(std::vector<TextureId> &set, TextureId id)
{
  auto it = std::lower_bound(set.begin(), set.end(), id);
  if (it == set.end() || *it != id)
    set.insert(it, id);
}

struct HooksInstaller
{
  HooksInstaller() { init_shader_material_hooks(); }
};
// Constructed during static initialisation, which fills the hook table without an explicit call
// from start-up code.
const HooksInstaller hooks_installer;
} // namespace

// MaterialData.
MaterialData::MaterialData()
{
  // Zero would not do as the empty mark, because ids from 0 up count as textures in
  // gather_used_tex, and build_material_props warns about any id other than BAD_TEXTUREID in an
  // unused slot.
  for (TextureId &t : mtex)
    t = BAD_TEXTUREID;
}
MaterialData::~MaterialData()
{
  free_text(matScript);
  free_text(className);
  free_text(matName);
}
void MaterialData::setMatName(const char *s)
{
  // The held text is released before the new one is copied, so s must not point into the current
  // name. The two setters below work the same way.
  free_text(matName);
  matName = dup_text(s);
}
void MaterialData::setClassName(const char *s)
{
  free_text(className);
  className = dup_text(s);
}
void MaterialData::setMatScript(const char *s)
{
  free_text(matScript);
  matScript = dup_text(s);
}

// Compares raw bytes, so 0.0 and -0.0 differ, while NaNs with the same bits are equal. The class
// is compared by address and the variables by content, not by pointer. passCount takes no part.
// With no variables, stvar is not read at all.
bool MaterialProperties::isEqual(const MaterialProperties &o) const
{
  return sclass == o.sclass && memcmp(&mat, &o.mat, sizeof(mat)) == 0 &&
         memcmp(textureId, o.textureId, sizeof(textureId)) == 0 && stvarCount == o.stvarCount && flags == o.flags &&
         (stvarCount == 0 || memcmp(stvar, o.stvar, sizeof(ShaderVarValue) * size_t(stvarCount)) == 0);
}

void build_material_props(const Class &c, const MaterialData &m, MaterialProperties &p, ShaderVarValue *slots)
{
  p.sclass = &c;
  p.stvar = slots;
  p.stvarCount = int(c.localVars.count);
  // Only textures in slots that some init code binds are kept. The others are dropped with a
  // warning, and so never show up in gather_used_tex through textureId.
  const uint32_t mask = class_tex_mask(c);
  for (int i = 0; i < MAXMATTEXNUM; i++)
    if (mask & (1u << i))
      p.textureId[i] = m.mtex[i];
    else
    {
      p.textureId[i] = BAD_TEXTUREID;
      if (m.mtex[i] != BAD_TEXTUREID)
      {
        const char *tn = get_managed_texture_name(m.mtex[i]);
        logwarn("%s: skip unused mtex[%d]=%d (%s), texMask=%04X", c.name, i, m.mtex[i], tn ? tn : "", mask);
      }
    }
  p.mat = m.mat;

  // The script is wrapped in a section of its own so that the reader can find it by name. A null
  // script becomes an empty section, which leaves the variables to their defaults.
  const std::string text = std::string("[q]\r\n") + (m.matScript ? m.matScript : "") + "\r\n";
  CfgReader cfg;
  cfg.readSection(text.c_str(), "q");

  // Variables skipped by the loop keep this zero. It also settles the bytes of a slot that a
  // 4-byte int or real does not write, which matters because isEqual compares whole slots.
  if (c.localVars.count)
    memset(slots, 0, sizeof(ShaderVarValue) * c.localVars.count);
  for (uint32_t i = 0; i < c.localVars.count; i++)
  {
    const VariableRec &v = c.localVars[i];
    // Such a variable is not read from the script, but the class init code run further down may
    // still set it.
    if (v.flags != 0 || v.type > SHVT_TEXTURE)
      continue;
    const char *name = var_name(v.nameId);
    ShaderVarValue &s = slots[i];
    switch (v.type)
    {
      case SHVT_INT: s.i() = cfg.getInt(name, *static_cast<const int32_t *>(v.value.ptr)); break;
      case SHVT_REAL: s.r() = cfg.getReal(name, *static_cast<const float *>(v.value.ptr)); break;
      case SHVT_COLOR4:
      {
        const float *d = static_cast<const float *>(v.value.ptr);
        const Point4 r = cfg.getPoint4(name, Point4(d[0], d[1], d[2], d[3]));
        const float f[4] = {r.x, r.y, r.z, r.w};
        memcpy(s.b, f, 16);
        break;
      }
      // The id comes from the class's own texture value; the script is not consulted for it.
      default: s.i() = static_cast<const TexVarValue *>(v.value.ptr)->id; break;
    }
  }
  // Has to follow the loop: where init code binds a texture slot or colour to a variable, that
  // value replaces the default or the script's.
  run_class_init_code(p);
  p.flags = (m.flags & MATF_2SIDED) ? SHMAT_2SIDED : 0;
  // The two flags have different sources, the material's flag bits and a script key, and both can
  // be set at once.
  if (cfg.getBool("real_two_sided", false))
    p.flags |= SHMAT_REAL_2SIDED;
  p.passCount = 1;
}

// The material.
ScriptedShaderMaterial::ScriptedShaderMaterial(const MaterialProperties &p) : props(p)
{
  // Must run on memory obtained by create, since the variables live in the same allocation, right
  // behind the object.
  const Class &c = *p.sclass;
  props.passCount = 1;
  // Rounds the object's size up to 16, so a size of 200 would put the variables at offset 208.
  // Until this line props.stvar still holds the caller's pointer, copied along with p, so it has
  // to be redirected before any write.
  props.stvar = reinterpret_cast<ShaderVarValue *>(reinterpret_cast<uint8_t *>(this) + ((sizeof(*this) + 15) & ~size_t(15)));
  props.stvarCount = int(c.localVars.count);
  // Properties may carry another number of values than the class has now. With 3 given and 5
  // needed, 3 are copied and the last 2 zeroed; with more given than needed, the surplus is
  // ignored.
  const int n = std::min(p.stvarCount, props.stvarCount);
  if (n > 0)
    memcpy(props.stvar, p.stvar, sizeof(ShaderVarValue) * size_t(n));
  if (props.stvarCount > n)
    memset(props.stvar + n, 0, sizeof(ShaderVarValue) * size_t(props.stvarCount - n));
  // passCount mirrors the variable that holds the number of passes, if the class has one;
  // otherwise it stays 1. The stored int is cut to 16 bits.
  const int np = get_num_material_passes_var_id();
  if (np >= 0)
    for (int i = 0; i < props.stvarCount; i++)
      if (c.localVars[uint32_t(i)].nameId == uint16_t(np & 0xFFFF))
      {
        props.passCount = uint16_t(props.stvar[i].i());
        break;
      }
  // Comes last, so that the material is registered only once its variables and pass count are in
  // place.
  register_shader_material(this);
}

// Allocates the object and its variables as one block; head must be computed exactly as the offset
// in the constructor. No reference is added here, that is left to the caller, as clone and the two
// factory functions below do.
ScriptedShaderMaterial *ScriptedShaderMaterial::create(const MaterialProperties &p)
{
  const size_t head = (sizeof(ScriptedShaderMaterial) + 15) & ~size_t(15);
  void *mem = ::operator new(head + sizeof(ShaderVarValue) * p.sclass->localVars.count);
  return new (mem) ScriptedShaderMaterial(p);
}

ScriptedShaderMaterial::~ScriptedShaderMaterial()
{
  drop_elem();
  unregister_shader_material(this);
}

void ScriptedShaderMaterial::drop_elem()
{
  // The pointer is cleared before the reference is given back, so anything run by the element's
  // release no longer finds it through this material. An element that a caller still holds lives
  // on.
  if (ScriptedShaderElement *e = shElem)
  {
    shElem = nullptr;
    e->delRef();
  }
}

// The copy gets its own variable storage but shares the vprArray pointer. The element is not
// carried over: the clone makes its own in make_elem. The one reference added belongs to the
// caller.
ScriptedShaderMaterial *ScriptedShaderMaterial::clone() const
{
  ScriptedShaderMaterial *m = create(props);
  m->vprArray = vprArray;
  m->addRef();
  return m;
}

int ScriptedShaderMaterial::find_var(int var_id) const
{
  // Must be tested before the masking, which would turn -1 into 0xFFFF and search for that name
  // index.
  if (var_id == -1 || !props.sclass)
    return -1;
  const int i = find_shader_var_in_list(props.sclass->localVars.data, props.sclass->localVars.count, var_id & 0xFFFF);
  // An index past the stored values counts as absent; a -1 from the search passes through
  // unchanged.
  return i < props.stvarCount ? i : -1;
}

bool ScriptedShaderMaterial::has_param(int var_id) const { return find_var(var_id) >= 0; }

namespace
{
// Common path of the typed setters: refuses a missing variable or one of another type, writes the
// slot, then tells the live element that slot i changed. The test of i comes first because
// find_var also returns -1 when there is no class to look into.
template <typename Store>
bool set_param(ScriptedShaderMaterial &m, const MaterialProperties &p, int i, uint8_t type, Store store)
{
  if (i < 0 || p.sclass->localVars[uint32_t(i)].type != type)
    return false;
  store(p.stvar[i]);
  if (ScriptedShaderElement *e = m.get_elem())
    e->update_material_var(m, i);
  return true;
}
} // namespace

bool ScriptedShaderMaterial::set_int_param(int var_id, int v)
{
  if (!set_param(*this, props, find_var(var_id), SHVT_INT, [&](ShaderVarValue &s) { s.i() = v; }))
    return false;
  // Keeps passCount in step with the variable, and only after the store succeeded, so a failed set
  // leaves both alone.
  if (var_id == get_num_material_passes_var_id())
    props.passCount = uint16_t(v);
  return true;
}

bool ScriptedShaderMaterial::set_real_param(int var_id, float v)
{
  // Rejected before the storage is touched. The caller sees the same false as for a missing
  // variable; only the log tells them apart.
  if (isnan(v))
  {
    logerr("setting <%s> variable to nan", get_shader_variable_name(var_id));
    return false;
  }
  return set_param(*this, props, find_var(var_id), SHVT_REAL, [&](ShaderVarValue &s) { s.r() = v; });
}

bool ScriptedShaderMaterial::set_color4_param(int var_id, const Color4 &v)
{
  // One NaN component makes the whole sum NaN, so a single test covers all four. Positive and
  // negative infinity together also sum to NaN and are refused too.
  if (isnan(v.r + v.g + v.b + v.a))
  {
    logerr("setting <%s> variable to nan", get_shader_variable_name(var_id));
    return false;
  }
  return set_param(*this, props, find_var(var_id), SHVT_COLOR4, [&](ShaderVarValue &s) { memcpy(s.b, &v, 16); });
}

bool ScriptedShaderMaterial::set_texture_param(int var_id, TextureId v)
{
  return set_param(*this, props, find_var(var_id), SHVT_TEXTURE, [&](ShaderVarValue &s) { s.i() = v; });
}

// Unlike the setters, the getters do not compare the variable's type; they read the slot's bytes
// as the type asked for. On false, out keeps its old value.
bool ScriptedShaderMaterial::get_color4_param(int var_id, Color4 &out) const
{
  const int i = find_var(var_id);
  if (i < 0)
    return false;
  memcpy(&out, props.stvar[i].b, 16);
  return true;
}
bool ScriptedShaderMaterial::get_real_param(int var_id, float &out) const
{
  const int i = find_var(var_id);
  if (i < 0)
    return false;
  out = props.stvar[i].r();
  return true;
}
bool ScriptedShaderMaterial::get_int_param(int var_id, int &out) const
{
  const int i = find_var(var_id);
  if (i < 0)
    return false;
  out = props.stvar[i].i();
  return true;
}
bool ScriptedShaderMaterial::get_texture_param(int var_id, TextureId &out) const
{
  const int i = find_var(var_id);
  if (i < 0)
    return false;
  out = props.stvar[i].i();
  return true;
}

bool ScriptedShaderMaterial::enum_channels(ChannelCallback cb, void *ctx, int &out_flags) const
{
  const Code *c = find_variant(*this);
  if (!c)
    return false;
  // Bit 15 is dropped. If 0x1000 is already set, the rest passes unchanged: 0x1003 stays 0x1003.
  // Otherwise it is added, and a set bit 0 first replaces the three low bits by 4: 0x0003 becomes
  // 0x1004.
  const int f = c->channelFlags;
  int out = f & 0x7FFF;
  if (!(f & 0x1000))
  {
    if (f & 1)
      out = (f & 0x7FF8) | 4;
    out |= 0x1000;
  }
  out_flags = out;
  // A null callback is allowed and yields the flags alone. The fields array lives for one call, so
  // a callback must copy what it wants to keep.
  for (const ChannelRec &r : c->channels)
    if (cb)
    {
      const int32_t fields[6] = {r.f0, r.f1, r.type, r.usage, r.usageIndex, r.f5};
      cb(ctx, fields);
    }
  return true;
}

// Reuses the current element as long as the same static variant is selected, else replaces it. The
// result carries a reference that the caller must give back. When no variant fits, null is
// returned and the old element stays in place.
ShaderElement *ScriptedShaderMaterial::make_elem(bool acquire, const char *info)
{
  const Code *c = find_variant(*this);
  if (!c)
    return nullptr;
  // Variants are told apart by the address of their Code. On this path acquire and info have no
  // effect; they matter only for a new element.
  if (shElem && &shElem->code == c)
  {
    shElem->addRef();
    return shElem;
  }
  if (shElem)
  {
    logdbg("%p.make_elem changes %p -> %p", (const void *)this, (const void *)&shElem->code, (const void *)c);
    drop_elem();
  }
  ScriptedShaderElement *e = ScriptedShaderElement::create(*c, *this, info);
  e->addRef(); // the material's
  // The element holds its own copy of the pointer, because exec_stcode reads it from the element
  // at draw time.
  e->vprArray = vprArray;
  shElem = e;
  if (acquire)
    e->acquire_tex_refs();
  e->addRef(); // the caller's
  return e;
}

// Demands the same count and order, so equal channels listed differently do not match. Only t, vbu
// and vbui are compared; the other channel fields are ignored.
bool ScriptedShaderMaterial::check_channels(const ShaderChannelId *ch, int count) const
{
  const Code *c = find_variant(*this);
  if (!c || int(c->channels.count) != count)
    return false;
  for (int i = 0; i < count; i++)
  {
    const ChannelRec &r = c->channels[uint32_t(i)];
    if (r.type != ch[i].t || r.usage != ch[i].vbu || r.usageIndex != ch[i].vbui)
      return false;
  }
  return true;
}

namespace
{
// Guards loops that index props.stvar and localVars with one index. On a mismatch the callers skip
// the variables but still handle textureId.
bool counts_match(const MaterialProperties &p)
{
  if (uint32_t(p.stvarCount) == p.sclass->localVars.count)
    return true;
  logerr("%s: props.sclass->localVars.v.count()=%d != %d=props.stvar.count() Try to rebuild shaders or re-export assets.",
    p.sclass->name, int(p.sclass->localVars.count), p.stvarCount);
  return false;
}
} // namespace

void ScriptedShaderMaterial::gather_used_tex(std::vector<TextureId> &set) const
{
  // Collects from the element, the texture variables and the material slots; an id found in
  // several of them is inserted once. The set passed in must already be sorted.
  if (shElem)
    shElem->gather_elem_tex(set);
  if (counts_match(props))
    for (int i = 0; i < props.stvarCount; i++)
      if (props.sclass->localVars[uint32_t(i)].type == SHVT_TEXTURE && props.stvar[i].i() >= 0)
        insert_sorted(set, props.stvar[i].i());
  for (TextureId t : props.textureId)
    if (t >= 0)
      insert_sorted(set, t);
}

bool ScriptedShaderMaterial::replace_tex(TextureId old_id, TextureId new_id)
{
  bool changed = shElem ? shElem->replace_elem_tex(old_id, new_id) : false;
  if (old_id != new_id && counts_match(props))
    for (int i = 0; i < props.stvarCount; i++)
      if (props.sclass->localVars[uint32_t(i)].type == SHVT_TEXTURE && props.stvar[i].i() == old_id)
        props.stvar[i].i() = new_id;
  // Runs even when both ids are equal, so a slot holding that id still makes the result true,
  // although nothing is altered.
  for (TextureId &t : props.textureId)
    if (t == old_id)
    {
      t = new_id;
      changed = true;
    }
  return changed;
}

void ScriptedShaderMaterial::build_mat_data(MaterialPropData &out) const
{
  out.mat = props.mat;
  // Borrowed from the class, not copied, while the variables below are copied into out.
  out.className = props.sclass ? props.sclass->name : nullptr;
  memcpy(out.textureId, props.textureId, sizeof(out.textureId));
  out.stvar.assign(props.stvar, props.stvar + props.stvarCount);
  out.flags = props.flags;
  for (int i = 0; i < props.stvarCount; i++)
    if (props.sclass->localVars[uint32_t(i)].type == SHVT_TEXTURE)
    {
      // Texture variables are blanked, so the ids travel only in out.textureId. All 16 bytes are
      // cleared first, then the id is set to BAD_TEXTUREID, as zero would count as a texture.
      memset(out.stvar[size_t(i)].b, 0, 16);
      out.stvar[size_t(i)].i() = BAD_TEXTUREID;
    }
}

// Only the pointer is kept, so the array must outlive its use by the material, its element and its
// clones. It is passed to the live element at once; later ones get it in make_elem.
void ScriptedShaderMaterial::set_vpr_array(const ShaderVprArray *a)
{
  vprArray = a;
  if (shElem)
    shElem->vprArray = a;
}

void ScriptedShaderMaterial::describe(String &out) const
{
  out.aprintf(0, "'%s' ", get_shader_class_name());
  for (int i = 0; i < 3; i++)
  {
    const char *n = get_managed_texture_name(props.textureId[i]);
    out.aprintf(0, "%d='%s' ", props.textureId[i], n ? n : "");
  }
  out.aprintf(0, "f=%d ", get_flags());
  if (props.sclass)
    for (int i = 0; i < props.stvarCount; i++)
    {
      const VariableRec &v = props.sclass->localVars[uint32_t(i)];
      const ShaderVarValue &s = props.stvar[i];
      out.aprintf(0, "%s=", var_name(v.nameId));
      switch (v.type)
      {
        case SHVT_INT:
        case SHVT_TEXTURE: out.aprintf(0, "(%d) ", s.i()); break;
        case SHVT_REAL: out.aprintf(0, "(%.4f) ", double(s.r())); break;
        case SHVT_COLOR4:
        {
          const Color4 c(s.c4()[0], s.c4()[1], s.c4()[2], s.c4()[3]);
          out.aprintf(0, "(%~c4) ", c);
          break;
        }
        // A variable of another type prints its name and "=" with no value.
        default: break;
      }
    }
  out.aprintf(0, "[(%~c4) (%~c4) (%~c4) (%~c4) pow=%g]", props.mat.diff, props.mat.amb, props.mat.spec, props.mat.emis,
    double(props.mat.power));
}

// Stays silent and returns null when the name is null or unknown, unlike new_shader_material,
// which logs an error. All texture slots start empty, and the result holds one reference for the
// caller.
ScriptedShaderMaterial *try_new_shader_material_by_name(const char *class_name, const char *mat_script)
{
  if (!class_name)
    return nullptr;
  const Class *c = find_shader_class(shBinDump(), class_name);
  if (!c)
    return nullptr;
  MaterialData d;
  if (mat_script && *mat_script)
    d.setMatScript(mat_script);
  // Temporary storage: create copies the values before this vector goes away.
  std::vector<ShaderVarValue> slots(c->localVars.count);
  MaterialProperties p;
  build_material_props(*c, d, p, slots.data());
  ScriptedShaderMaterial *m = ScriptedShaderMaterial::create(p);
  m->addRef();
  return m;
}

ScriptedShaderMaterial *new_shader_material(const MaterialData &m)
{
  const Class *c = m.className ? find_shader_class(shBinDump(), m.className) : nullptr;
  if (!c)
  {
    logerr("Shader '%s' not found", m.className ? m.className : "");
    return nullptr;
  }
  std::vector<ShaderVarValue> slots(c->localVars.count);
  MaterialProperties p;
  build_material_props(*c, m, p, slots.data());
  ScriptedShaderMaterial *r = ScriptedShaderMaterial::create(p);
  r->addRef();
  return r;
}

// Hooks for start-up, reset and shut-down.
void init_shader_material_hooks()
{
  ShaderMaterialHooks &h = shader_material_hooks;
  h.forgetElemPrograms = [](ScriptedShaderElement *e) { e->forget_elem_programs(); };
  h.releaseElemStateBlocks = [](ScriptedShaderElement *e) { e->release_elem_state_blocks(); };
  // A material has no state blocks of its own here; it reaches them through its current element,
  // and without one there is nothing to release.
  h.releaseMaterialStateBlocks = [](ScriptedShaderMaterial *m) {
    if (ScriptedShaderElement *e = m->get_elem())
      e->release_elem_state_blocks();
  };
  h.initSharedMaterials = [] { SharedMaterials::init(); };
  h.termSharedMaterials = [] {
    SharedMaterials::clear();
    SharedMaterials::term();
  };
  h.closeVdecl = [] { close_vdecl(); };
}
