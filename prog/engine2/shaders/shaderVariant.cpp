// Static and dynamic variant selection.
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVariant.h>
#include <shaders/vx_shaderVars.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <math.h>

using namespace shbin;

// Counts the bounds at or below v, so the bounds must ascend and the result runs from 0 to
// boundCount. With bounds 1 and 5, the value 0.5 gives 0, 1 gives 1 and 5 gives 2. NaN is sent to
// 0.
int quantise_interval_value(const Interval &iv, float v)
{
  if (v != v)
    return 0;
  const float *b = iv.bounds.ptr;
  int n = 0;
  while (n < iv.boundCount && b[n] <= v)
    n++;
  return n;
}

// Mode 0 uses the key as the variant index, mode 1 indexes the table with it, and the other modes
// search the table. The searches take 16-bit keys, so a larger key is reported as not found
// instead of being cut down to a wrong match.
uint16_t find_variant_by_mode(const uint16_t *table, uint32_t count, int mode, uint32_t key)
{
  switch (mode)
  {
    case 0: return uint16_t(key);
    case 1: return key < count ? table[key] : SHVARIANT_NOT_FOUND;
    case 2: return key <= 0xFFFF ? find_exact_in_table(table, count, uint16_t(key)) : SHVARIANT_NOT_FOUND;
    default: return key <= 0xFFFF ? find_variant_in_table(table, count, uint16_t(key)) : SHVARIANT_NOT_FOUND;
  }
}

namespace
{
// Reduces a variable to the one number an interval can be tested against. A colour gives the mean
// of its first three components, so (0.3, 0.6, 0.9) gives 0.6 and the fourth has no effect. Types
// without such a number clear ok.
float var_value(const VariableRec &v, const ShaderVarValue &s, bool &ok)
{
  ok = true;
  switch (v.type)
  {
    case SHVT_INT: return float(s.i());
    case SHVT_REAL: return s.r();
    case SHVT_COLOR4: return (s.c4()[0] + s.c4()[1] + s.c4()[2]) / 3.f;
    case SHVT_TEXTURE: return s.i() != -1 ? 1.f : 0.f;
    default: ok = false; return 0.f;
  }
}
const char *name_of(uint32_t name_index)
{
  const ShaderBinDump &d = shBinDump();
  return name_index < d.varNames.count ? d.varNames[name_index].ptr : "?";
}
} // namespace

const Code *find_variant(const ScriptedShaderMaterial &m)
{
  const MaterialProperties &p = m.get_props();
  const Class *c = p.sclass;
  if (!c || !c->codes.count)
    return nullptr;
  const ShaderBinDump &d = shBinDump();
  // The key is a sum of interval values times their multipliers: values 2 and 1 with multipliers 1
  // and 3 give 2 + 3 = 5. A component that can't be evaluated is logged and adds 0.
  uint32_t key = 0;
  for (const VariantComponent &comp : c->staticComponents)
  {
    const Interval &iv = d.intervals[comp.intervalId];
    switch (iv.kind)
    {
      case INTERVAL_MATERIAL_VAR:
      {
        const int vi = find_shader_var_in_list(c->localVars.data, c->localVars.count, iv.nameId);
        // The material's values run parallel to the class's local variables, so the index must fit
        // both.
        if (vi < 0 || vi >= p.stvarCount)
        {
          logerr("variable '%s' not found in shader material <%s>", name_of(iv.nameId), c->name);
          break;
        }
        bool ok;
        const float v = var_value(c->localVars[uint32_t(vi)], p.stvar[vi], ok);
        if (!ok)
        {
          logerr("illegal variable type <%d>, for interval '%s', shader<%s>!", int(c->localVars[uint32_t(vi)].type),
            name_of(iv.nameId), c->name);
          break;
        }
        key += uint32_t(quantise_interval_value(iv, v)) * comp.mul;
        break;
      }
      case INTERVAL_MATERIAL_FLAG:
        // For flag intervals nameId isn't a name but selects the flag to test, 0 or 1.
        if ((iv.nameId == 0 && (p.flags & SHMAT_2SIDED)) || (iv.nameId == 1 && (p.flags & SHMAT_REAL_2SIDED)))
          key += comp.mul;
        break;
      default: break;
    }
  }
  const uint16_t r =
    find_variant_by_mode(c->staticVariantTable.data, c->staticVariantTable.count, c->staticVariantMode, key);
  if (r == SHVARIANT_NONE)
    return nullptr;
  if (r == SHVARIANT_NOT_FOUND)
    VX_FATAL("static variant %u not found (shader %s)", key, c->name);
  // Mode 0 hands the key back without looking at a table, so the index still has to be checked
  // against the codes.
  if (r >= c->codes.count)
    VX_FATAL("static variant %s:%u not found (ret=%08x)", c->name, key, unsigned(r));
  return &c->codes[r];
}

// Returns an index into the dynamic variants, or -1 when there is none to draw with. The key is
// written in either case, so the caller can report it.
int select_dynamic_variant(const ScriptedShaderElement &e, uint32_t &key)
{
  const Code &s = e.code;
  key = 0;
  if (!s.dynComponents.count)
    return 0;
  const ShaderBinDump &d = shBinDump();
  const std::vector<ScriptedShaderElement::DynSource> &src = e.dyn_sources();
  if (src.empty())
    for (const VariantComponent &comp : s.dynComponents)
      key += uint32_t(get_shader_interval_value(comp.intervalId)) * comp.mul;
  else
    for (const ScriptedShaderElement::DynSource &ds : src)
    {
      // The low 14 bits hold the interval and the bits above them the type: 0x4005 is interval 5
      // with type 1.
      const int iv = ds.intervalType & 0x3FFF;
      // A source without its own value pointer falls back to the cached value of the global
      // interval.
      if (!ds.value)
      {
        key += uint32_t(get_shader_interval_value(iv)) * ds.mul;
        continue;
      }
      float v;
      switch (ds.intervalType >> 14)
      {
        case SHVT_INT: v = float(*static_cast<const int32_t *>(ds.value)); break;
        case SHVT_REAL: v = *static_cast<const float *>(ds.value); break;
        case SHVT_COLOR4:
        {
          const float *c = static_cast<const float *>(ds.value);
          v = (c[0] + c[1] + c[2]) / 3.f;
          break;
        }
        default:
          // A bound resource counts as interval value 1 and an id of -1 as 0, with no bounds
          // involved; continue then goes on to the next source.
          if (*static_cast<const int32_t *>(ds.value) != -1)
            key += ds.mul;
          continue;
      }
      key += uint32_t(quantise_interval_value(d.intervals[uint32_t(iv)], v)) * ds.mul;
    }
  const uint16_t r = find_variant_by_mode(s.dynVariantTable.data, s.dynVariantTable.count, s.dynVariantMode, key);
  if (r == SHVARIANT_NONE)
    return -1;
  if (r == SHVARIANT_NOT_FOUND)
  {
    // The subtraction gives the code's index, which requires e.code to refer to an element of the
    // class's own codes array.
    logerr("%p.dynamic variant %u not found (shader %s/%d)", (const void *)&e, key, e.shClass.name,
      int(&s - e.shClass.codes.data));
    return -1;
  }
  return r;
}
