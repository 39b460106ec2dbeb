// DataBlock::setFromRoBlock: an ordinary block rebuilt from one record of the read-only
// form. The loader has checked every name index and value offset of the form.
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_roDataBlock.h>
#include <string.h>
#include <type_traits>

namespace
{
template <typename T>
T value_of(const RoDataBlock &rec, const RoDataBlock::Param &p)
{
  // memcpy may only build a T that is trivially copyable, so any other type stops the build here.
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  // Copying bytes instead of casting the pointer puts no alignment demand on where the value lies
  // in the record's data.
  memcpy((void *)&v, rec.getParamData(p), sizeof(T));
  return v;
}
template <typename T>
T word_of(const RoDataBlock::Param &p)
{
  static_assert(sizeof(T) == 4);
  T v;
  // These values sit in p.v itself, not in the data area, so the bits are taken over unconverted:
  // p.v of 0x3F800000 gives 1.0f.
  memcpy((void *)&v, &p.v, 4);
  return v;
}
// value_of copies sizeof(T) bytes, so padding added to one of these types would shift its fields
// and read past the stored value.
static_assert(sizeof(Point2) == 8 && sizeof(Point3) == 12 && sizeof(Point4) == 16);
static_assert(sizeof(IPoint2) == 8 && sizeof(IPoint3) == 12 && sizeof(TMatrix) == 48);
} // namespace

void DataBlock::setFromRoBlock(const RoDataBlock &record)
{
  // Old content goes first, so a second call replaces the tree instead of appending to it.
  clearData();
  for (int i = 0; i < record.getParamCount(); i++)
  {
    const RoDataBlock::Param &p = record.getParam(i);
    const char *name = record.getName(p.nameId);
    switch (p.type)
    {
      case TYPE_STRING: addStr(name, (const char *)record.getParamData(p)); break;
      case TYPE_INT: addInt(name, p.v); break;
      case TYPE_REAL: addReal(name, word_of<float>(p)); break;
      case TYPE_POINT2: addPoint2(name, value_of<Point2>(record, p)); break;
      case TYPE_POINT3: addPoint3(name, value_of<Point3>(record, p)); break;
      case TYPE_POINT4: addPoint4(name, value_of<Point4>(record, p)); break;
      case TYPE_IPOINT2: addIPoint2(name, value_of<IPoint2>(record, p)); break;
      case TYPE_IPOINT3: addIPoint3(name, value_of<IPoint3>(record, p)); break;
      // Only the low byte decides: 0x100 gives false, 0x101 gives true.
      case TYPE_BOOL: addBool(name, (p.v & 0xFF) != 0); break;
      case TYPE_E3DCOLOR: addE3dcolor(name, E3DCOLOR(uint32_t(p.v))); break;
      case TYPE_MATRIX: addTm(name, value_of<TMatrix>(record, p)); break;
      case TYPE_INT64: addInt64(name, value_of<int64_t>(record, p)); break;
      default: break; // the loader admits no other type
    }
  }
  for (int i = 0; i < record.getBlockCount(); i++)
  {
    const RoDataBlock &sub = record.getBlock(i);
    // A negative nameId marks a block without a name. If no block is added, the whole subtree
    // under sub is skipped.
    if (DataBlock *b = addNewBlock(sub.nameId < 0 ? nullptr : record.getName(sub.nameId)))
      b->setFromRoBlock(sub);
  }
}
