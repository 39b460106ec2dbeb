// DataBlock strict getters (no default: a missing or mistyped parameter is reported) and the
// setters by index (overwrite in place, report a type conflict).
#include <ioSys/vx_dataBlock.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <string.h>

// Typed reads by name and typed overwrites by index both funnel through two untyped functions
// here, getStrict and setAt, which the accessors stamped out by the macro call with a type tag and
// the address of a local. A failure returns false; unless the block is quiet, a missing name or
// type conflict is also logged, or raised as fatal when the matching flag is set. Reads never
// convert between types, while setAt lets a parameter switch between int and int64.
bool DataBlock::getStrict(const char *name, int type, void *out) const
{
  int id = getNameId(name);
  const Param *p = firstParam(id);
  if (!p)
  {
    if (isQuiet())
      return false;
    static const char *const fmt = "BLK param missing: block='%s', param='%s' in file <%s>";
    if (fatalOnParamMissing)
      VX_FATAL(fmt, getBlockName(), name, sourceFileName());
    logerr_ctx(fmt, getBlockName(), name, sourceFileName());
    return false;
  }
  // Only the parameter firstParam gave is tested, so a later namesake of the right type is not
  // tried.
  if (p->type() == type)
    return readParam(*p, type, out);
  if (isQuiet())
    return false;
  static const char *const fmt = "BLK type error: block='%s', param='%s' (%s expected) in file <%s>";
  if (fatalOnTypeConflict)
    VX_FATAL(fmt, getBlockName(), name, typeName(type), sourceFileName());
  logerr_ctx(fmt, getBlockName(), name, typeName(type), sourceFileName());
  return false;
}

bool DataBlock::setAt(int param_idx, int type, const void *value)
{
  // A bad index fails without a log line, whether or not the block is quiet.
  if (param_idx < 0 || param_idx >= params.count)
    return false;
  Param &p = params.data[param_idx];
  if (p.type() == type)
  {
    writeInPlace(p, value);
    return true;
  }
  if (type == TYPE_INT && p.type() == TYPE_INT64)
  {
    // The old two-word slot stays in the buffer, unused.
    p.key = (p.key & ~15u) | TYPE_INT;
    // From here v holds the number itself, no longer a position in values.
    memcpy(&p.v, value, 4);
    return true;
  }
  if (type == TYPE_INT64 && p.type() == TYPE_INT)
  {
    // The new slot goes where parameter order puts it: before the slot of the first later
    // buffer-typed parameter, whose slots (and those after it) move up by two words.
    uint32_t pos = uint32_t(values.size());
    // With 10 words in values and later slots at 6 and 8, pos becomes 6; with no later slot it
    // stays 10 and the value is appended.
    for (int i = param_idx + 1; i < params.count; i++)
      if (valueSlotWords(params.data[i].type()) && params.data[i].v < pos)
        pos = params.data[i].v;
    int64_t need = values.size() + 2;
    if (need > values.capacity())
    {
      int64_t grown = values.capacity() ? values.capacity() * 3 / 2 : 16;
      values.reserve(grown > need ? grown : need);
    }
    values.insert_default(pos, 2);
    // In that example slots 6 and 8 become 8 and 10. The parameter being changed is skipped
    // because its v is still an int, not a position.
    for (int i = 0; i < params.count; i++)
      if (i != param_idx && valueSlotWords(params.data[i].type()) && params.data[i].v >= pos)
        params.data[i].v += 2;
    p.key = (p.key & ~15u) | TYPE_INT64;
    p.v = pos;
    memcpy(values.data() + pos, value, 8);
    return true;
  }
  // Any other type pair ends here with the parameter untouched.
  if (isQuiet())
    return false;
  static const char *const fmt = "BLK param #%d (%s) conflicting type %d (%s) != %d (%s) in file <%s>";
  const char *pname = getName(p.nameId());
  if (fatalOnTypeConflict)
    VX_FATAL(fmt, param_idx, pname, p.type(), typeName(p.type()), type, typeName(type), sourceFileName());
  logerr_ctx(fmt, param_idx, pname, p.type(), typeName(p.type()), type, typeName(type), sourceFileName());
  return false;
}

// The getter returns ZERO on failure, so a caller cannot tell that from a stored zero.
#define BLK_STRICT(N, ARG, RET, T, ZERO)                \
  RET DataBlock::get##N##Strict(const char *name) const \
  {                                                     \
    RET out{};                                          \
    return getStrict(name, T, &out) ? out : ZERO;       \
  }                                                     \
  bool DataBlock::set##N##At(int param_idx, ARG value)  \
  {                                                     \
    RET v = value;                                      \
    return setAt(param_idx, T, &v);                     \
  }
// For strings, setAt receives the address of the pointer, not of the characters.
BLK_STRICT(Str, const char *, const char *, TYPE_STRING, nullptr)
BLK_STRICT(Int, int, int, TYPE_INT, 0)
BLK_STRICT(Real, float, float, TYPE_REAL, 0.f)
BLK_STRICT(Point2, const Point2 &, Point2, TYPE_POINT2, Point2())
BLK_STRICT(Point3, const Point3 &, Point3, TYPE_POINT3, Point3())
BLK_STRICT(Point4, const Point4 &, Point4, TYPE_POINT4, Point4())
BLK_STRICT(IPoint2, const IPoint2 &, IPoint2, TYPE_IPOINT2, IPoint2())
BLK_STRICT(IPoint3, const IPoint3 &, IPoint3, TYPE_IPOINT3, IPoint3())
BLK_STRICT(Bool, bool, bool, TYPE_BOOL, false)
BLK_STRICT(E3dcolor, E3DCOLOR, E3DCOLOR, TYPE_E3DCOLOR, E3DCOLOR())
BLK_STRICT(Tm, const TMatrix &, TMatrix, TYPE_MATRIX, TMatrix::zero())
BLK_STRICT(Int64, int64_t, int64_t, TYPE_INT64, int64_t(0))
#undef BLK_STRICT
