// Scripted shader elements: storage built from a material and its variant, texture
// references, dynamic variant sources, pass states and the vertex declaration.
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_createTex.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include <algorithm>
#include <new>
#include <string.h>

using namespace shbin;

namespace
{
const char *var_name(uint32_t name_index)
{
  const ShaderBinDump &d = shBinDump();
  return name_index < d.varNames.count ? d.varNames[name_index].ptr : "?";
}

// The storage offset of class variable v in the code's variable map; -1 when the code does not
// read it.
int var_offset(const Code &c, uint32_t v)
{
  // Each entry packs the variable index in the low half and the storage offset in the high half:
  // 0x00200003 puts variable 3 at offset 32.
  const uint32_t *m = c.varMap.data;
  const uint32_t n = c.varMap.count;
  if (n <= 4)
  {
    for (uint32_t i = 0; i < n; i++)
      if ((m[i] & 0xFFFF) == v)
        return int(m[i] >> 16);
    return -1;
  }
  // The binary search needs the entries in ascending order of their low halves; maps of up to four
  // entries are scanned and work in any order.
  const uint32_t *it = std::lower_bound(m, m + n, v, [](uint32_t e, uint32_t key) { return (e & 0xFFFF) < key; });
  return it != m + n && (*it & 0xFFFF) == v ? int(*it >> 16) : -1;
}

// Keeps the vector ascending and free of duplicates, which the binary search relies on.
void insert_sorted(std::vector<TextureId> &set, TextureId id)
{
  auto it = std::lower_bound(set.begin(), set.end(), id);
  if (it == set.end() || *it != id)
    set.insert(it, id);
}

// Where variable storage starts behind the object: its size rounded up to a multiple of 16, so 200
// would give 208.
size_t storage_at() { return (sizeof(ScriptedShaderElement) + 15) & ~size_t(15); }
} // namespace

// The element and its variables share one allocation, with the storage behind the object. The
// variant sources point into it, so an element must stay where it was built. A negative varSize
// counts as no storage.
ScriptedShaderElement *ScriptedShaderElement::create(const Code &code, ScriptedShaderMaterial &m, const char *info)
{
  void *mem = ::operator new(storage_at() + size_t(std::max<int16_t>(code.varSize, 0)));
  uint8_t *vars = static_cast<uint8_t *>(mem) + storage_at();
  return new (mem) ScriptedShaderElement(code, m, vars, info);
}

// Fills the storage in two rounds, first the material's textures and colours from the init code,
// then its variables through the variable map. Pass states and variant sources follow. Textures
// are only noted by id here; the references are taken later by get_tex.
ScriptedShaderElement::ScriptedShaderElement(const Code &c, ScriptedShaderMaterial &m, uint8_t *storage, const char *info) :
  code(c), shClass(*m.get_props().sclass), vars(storage)
{
  spin_lock_init(&passLock);
  memset(vars, 0, size_t(std::max<int16_t>(code.varSize, 0)));
  const MaterialProperties &p = m.get_props();

  for (const InitCodePair &ic : code.initCode)
  {
    // The low byte is the opcode and the 12 bits above it are the texture index. Opcodes outside
    // the range from SHCOD_TEXTURE to SHCOD_AMBIENT have nothing to store.
    const uint32_t k = ic.op & 0xFF;
    if (k < SHCOD_TEXTURE || k > SHCOD_AMBIENT)
      continue;
    // The loader checked the offsets and slots; a storage write stays inside in any case.
    if (ic.value < 0 || ic.value + 16 > code.varSize)
      continue;
    switch (k)
    {
      case SHCOD_TEXTURE:
      {
        const uint32_t i = (ic.op >> 8) & 0xFFF;
        // An index past the material's texture array is treated like an unset texture, and both
        // get the missing-texture replacement with a logged error.
        TextureId id = i < MAXMATTEXNUM ? p.textureId[i] : BAD_TEXTUREID;
        if (id == BAD_TEXTUREID)
        {
          id = get_missing_texture_id(get_file_texture_factory());
          char ctx[2048] = "";
          append_fatal_context(ctx, sizeof(ctx), false);
          logerr("texture[%d] not set for shader '%s' (%s)%s %s", int(i), shClass.name, info ? info : "",
            id != BAD_TEXTUREID ? " was replaced to missing" : "", ctx);
        }
        TexSlot &s = tex_slot(ic.value);
        // Every id below -1 is folded into -1, so the other methods need to test for just one
        // empty value.
        s.id = id < -1 ? -1 : id;
        s.held = 0;
        s.tex = nullptr;
        // Texture slots lie among the plain variables in the storage; this list of offsets is how
        // the later methods find them.
        texSlots.push_back(uint16_t(ic.value));
        break;
      }
      case SHCOD_DIFFUSE: memcpy(vars + ic.value, &p.mat.diff, 16); break;
      case SHCOD_EMISSIVE: memcpy(vars + ic.value, &p.mat.emis, 16); break;
      case SHCOD_SPECULAR: memcpy(vars + ic.value, &p.mat.spec, 16); break;
      case SHCOD_AMBIENT: memcpy(vars + ic.value, &p.mat.amb, 16); break;
      default: break;
    }
  }

  for (const uint32_t e : code.varMap)
  {
    const uint32_t v = e & 0xFFFF, ofs = e >> 16;
    if (v >= shClass.localVars.count || int(v) >= p.stvarCount)
      continue;
    const VariableRec &rec = shClass.localVars[v];
    // Only variables with no flags and one of the types handled below are copied; the others keep
    // the zeroes from the memset.
    if (rec.flags != 0 || rec.type > SHVT_TEXTURE)
      continue;
    switch (rec.type)
    {
      case SHVT_INT:
      case SHVT_REAL: memcpy(vars + ofs, p.stvar[v].b, 4); break;
      case SHVT_COLOR4: memcpy(vars + ofs, p.stvar[v].b, 16); break;
      default:
      {
        TexSlot &s = tex_slot(int(ofs));
        const int id = p.stvar[v].i();
        s.id = id < -1 ? -1 : id;
        s.held = 0;
        s.tex = nullptr;
        texSlots.push_back(uint16_t(ofs));
        break;
      }
    }
  }

  passCount = int(code.passes.count);
  // At least one entry, so the array exists even for a code without passes.
  passes = new PassState[size_t(std::max(passCount, 1))];
  for (int i = 0; i < passCount; i++)
  {
    const bool exists = code.passes[uint32_t(i)].ids.ptr != nullptr;
    // -2 means not made yet and -1 means there is no such pass. Values from 0 up are real ids, so
    // code that resets a pass touches only those and a -1 stays put.
    passes[i].stateBlock.store(exists ? -2 : -1, std::memory_order_relaxed);
    passes[i].program = exists ? -2 : -1;
  }

  const ShaderBinDump &d = shBinDump();
  bool anyLocal = false;
  for (const VariantComponent &comp : code.dynComponents)
  {
    const Interval &iv = d.intervals[comp.intervalId];
    switch (iv.kind)
    {
      case INTERVAL_MATERIAL_VAR:
      {
        const int vi = find_shader_var_in_list(shClass.localVars.data, shClass.localVars.count, iv.nameId);
        if (vi < 0)
          VX_FATAL("[ERROR] variable '%s' not found in shader element", var_name(iv.nameId));
        const int ofs = var_offset(code, uint32_t(vi));
        if (ofs < 0)
          VX_FATAL("[ERROR] value of variable '%s' not found in shader element", var_name(iv.nameId));
        const uint8_t type = shClass.localVars[uint32_t(vi)].type & 3;
        // The interval index takes 14 bits and the variable type the top 2: interval 5 with type 2
        // is 0x8005. The pointer reads the element's own storage, so a later material change is
        // seen without building the list again.
        dynSources.push_back({vars + ofs, uint16_t((comp.intervalId & 0x3FFF) | type << 14), comp.mul});
        anyLocal = true;
        break;
      }
      case INTERVAL_GLOBAL_VAR:
      {
        const int gi = find_shader_var_in_list(d.globals.data, d.globals.count, iv.nameId);
        if (gi < 0)
          VX_FATAL("[ERROR] global variable '%s' not found in shader element", var_name(iv.nameId));
        const uint8_t type = d.globals[uint32_t(gi)].type & 3;
        // A null pointer marks a global variable, to be told apart from one in the element's
        // storage.
        dynSources.push_back({nullptr, uint16_t((comp.intervalId & 0x3FFF) | type << 14), comp.mul});
        break;
      }
      default: VX_FATAL("invalid dynamic type=%d nameId/extType=%d", int(iv.kind), int(iv.nameId));
    }
  }
  // The list is kept only if at least one component comes from the material; with globals alone it
  // is emptied.
  if (!anyLocal)
    dynSources.clear();
  // Registered last, once the storage, passes and variant sources are complete.
  register_shader_element(this);
}

// State blocks go first, because releasing them needs the pass array and its lock, and because
// they may bind the textures released after them.
ScriptedShaderElement::~ScriptedShaderElement()
{
  release_elem_state_blocks();
  delete[] passes;
  passes = nullptr;
  for (uint16_t ofs : texSlots)
  {
    TexSlot &s = tex_slot(ofs);
    release_slot(s);
    s.id = -1;
  }
  spin_lock_destroy(&passLock);
  unregister_mat_elem(this);
}

// Gives back the slot's reference but keeps its id, so get_tex can acquire the same texture again.
void ScriptedShaderElement::release_slot(TexSlot &s)
{
  if (s.held && s.id != -1)
    release_managed_texture(s.id);
  s.held = 0;
  s.tex = nullptr;
}

// Acquires the texture on first use and answers from the slot afterwards. An empty slot returns
// its null pointer without asking the texture manager.
BaseTexture *ScriptedShaderElement::get_tex(int ofs)
{
  TexSlot &s = tex_slot(ofs);
  if (!s.held && s.id != -1)
  {
    // One reference per slot, also when the table answers null, so a texture that cannot be
    // made is not acquired again on every draw.
    s.tex = acquire_managed_texture(s.id);
    s.held = 1;
  }
  return s.tex;
}

// Copies one changed material variable into the storage. A variable that this code does not read
// has no offset and is ignored.
void ScriptedShaderElement::update_material_var(const ScriptedShaderMaterial &m, int v)
{
  const int ofs = var_offset(code, uint32_t(v));
  if (ofs < 0 || uint32_t(v) >= shClass.localVars.count)
    return;
  const VariableRec &rec = shClass.localVars[uint32_t(v)];
  const ShaderVarValue &val = m.get_props().stvar[v];
  switch (rec.type)
  {
    case SHVT_INT:
    case SHVT_REAL: memcpy(vars + ofs, val.b, 4); break;
    case SHVT_COLOR4: memcpy(vars + ofs, val.b, 16); break;
    case SHVT_TEXTURE:
    {
      TexSlot &s = tex_slot(ofs);
      const int id = val.i() < -1 ? -1 : val.i();
      // An unchanged texture keeps its reference and the recorded blocks.
      if (id == s.id)
        break;
      // A recorded block may bind the old texture: record again before its reference goes,
      // so no block keeps a texture the element no longer holds.
      if (s.held)
        release_elem_state_blocks();
      // The slot is switched to the new id before the old reference goes, and the new texture is
      // acquired at the next get_tex.
      const TexSlot old = s;
      s.id = id;
      s.held = 0;
      s.tex = nullptr;
      if (old.held && old.id != -1)
        release_managed_texture(old.id);
      break;
    }
    default: break;
  }
}

// Takes every missing reference now instead of at first use; slots already held are left alone, so
// repeated calls add none.
void ScriptedShaderElement::acquire_tex_refs()
{
  for (uint16_t ofs : texSlots)
    get_tex(ofs);
}

// The ids stay in the slots, so the textures can be acquired again later. Recorded blocks are
// dropped only if some slot held a reference.
void ScriptedShaderElement::release_tex_refs()
{
  bool any = false;
  for (uint16_t ofs : texSlots)
  {
    TexSlot &s = tex_slot(ofs);
    if (s.held)
    {
      any = true;
      release_slot(s);
    }
  }
  if (any)
    release_elem_state_blocks();
}

// Returns whether the element uses old_id. Equal ids are a request to record the state blocks
// again: the references stay and only the blocks are dropped.
bool ScriptedShaderElement::replace_elem_tex(TextureId old_id, TextureId new_id)
{
  bool changed = false;
  if (old_id == new_id)
    changed = has_tex(old_id);
  else
  {
    // Copies of the held slots, since the loop overwrites them. Two slots with the same texture
    // hold two references, and both are listed.
    std::vector<TexSlot> released;
    for (uint16_t ofs : texSlots)
    {
      TexSlot &s = tex_slot(ofs);
      if (s.id != old_id)
        continue;
      if (s.held)
        released.push_back(s);
      s.id = new_id < -1 ? -1 : new_id;
      s.held = 0;
      s.tex = nullptr;
      changed = true;
    }
    // The blocks go first: they may bind the textures whose references follow.
    if (changed)
      release_elem_state_blocks();
    for (const TexSlot &s : released)
      if (s.id != -1)
        release_managed_texture(s.id);
    return changed;
  }
  if (changed)
    release_elem_state_blocks();
  return changed;
}

bool ScriptedShaderElement::has_tex(TextureId id) const
{
  for (uint16_t ofs : texSlots)
    if (tex_slot(ofs).id == id)
      return true;
  return false;
}

// Adds to what the set already has, so one set can collect from several elements; empty slots are
// skipped.
void ScriptedShaderElement::gather_elem_tex(std::vector<TextureId> &set) const
{
  for (uint16_t ofs : texSlots)
    if (tex_slot(ofs).id >= 0)
      insert_sorted(set, tex_slot(ofs).id);
}

// Takes the block ids out of the passes under the lock and releases them after unlocking, so the
// lock is not held during the release calls. Each pass goes back to -2 and can be recorded again.
void ScriptedShaderElement::release_elem_state_blocks()
{
  while (!spin_try_lock(&passLock))
    sleep_msec(1);
  int ids[64];
  std::vector<int> more;
  int n = 0;
  for (int i = 0; i < passCount; i++)
    if (passes[i].stateBlock.load(std::memory_order_relaxed) >= 0)
    {
      // The exchange takes the id out in one step, so it is released once; a negative result means
      // it was already gone since the check above.
      const int b = passes[i].stateBlock.exchange(-2);
      if (b < 0)
        continue;
      // Up to 64 ids need no allocation: with 70 blocks, 64 go in the array and 6 in the vector.
      if (n < 64)
        ids[n++] = b;
      else
        more.push_back(b);
    }
  spin_unlock(&passLock);
  for (int i = 0; i < n; i++)
    release_emulated_state_block(ids[i]);
  for (int b : more)
    release_emulated_state_block(b);
}

// Only drops the ids, without deleting the programs in the driver. Passes at -1 stay absent.
void ScriptedShaderElement::forget_elem_programs()
{
  for (int i = 0; i < passCount; i++)
    if (passes[i].program >= 0)
      passes[i].program = -2;
}

// A pass program goes with the vertex declaration, so a changed declaration makes each pass look
// its program up again.
void ScriptedShaderElement::set_vdecl(int id)
{
  if (id == vdecl)
    return;
  vdecl = id;
  forget_elem_programs();
}

// Built from the code's channels on first request and then kept. A negative result is not
// remembered as final, so the next call tries again.
int ScriptedShaderElement::get_vdecl()
{
  if (vdecl < 0)
  {
    const uint32_t n = code.channels.count;
    // Codes with up to 16 channels use the stack; from 17 on the vector takes over.
    ShaderChannelId local[16];
    std::vector<ShaderChannelId> heap;
    ShaderChannelId *ch = local;
    if (n > 16)
    {
      heap.resize(n);
      ch = heap.data();
    }
    for (uint32_t i = 0; i < n; i++)
      ch[i] = {code.channels[i].type, code.channels[i].usage, code.channels[i].usageIndex};
    vdecl = create_vdecl_from_channels(ch, int(n), -1, nullptr, 0);
  }
  return vdecl;
}
