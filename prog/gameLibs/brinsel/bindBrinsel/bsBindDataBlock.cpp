// The script class DataBlock over the engine's BLK tree. Instances made by the constructor own
// their block; sub-blocks are shown as views, one instance per sub-block, that keep the
// owning instance alive. An edit that removes sub-blocks empties the views of every block
// that left the tree, so a script never reaches a freed block: it gets an argument error.
#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <bsBinding.h>
#include <bsplus.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_color.h>
#include <math/vx_matrix.h>
#include <string.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
ClassTypeTag blk_tag() { return bsplus_class_tag<DataBlock>(); }

// Gives null when slot 1 holds no DataBlock or a view that has been emptied. The raw members turn
// that null into an argument error.
DataBlock *self(HBRINSELVM v) { return static_cast<DataBlock *>(bsplus_get_checked_ptr(v, 1, blk_tag())); }

template <typename T>
const T *instance_at(HBRINSELVM v, BSInteger i)
{
  // The stack height is tested first, so a missing optional argument reads as null just as one of
  // another type does.
  return i <= bs_gettop(v) ? static_cast<const T *>(bsplus_get_checked_ptr(v, i, bsplus_class_tag<T>())) : nullptr;
}

// A string argument; null for anything else (no name).
const char *name_at(HBRINSELVM v, BSInteger i)
{
  const BSChar *s = nullptr;
  if (i > bs_gettop(v) || bs_gettype(v, i) != OT_STRING || BS_FAILED(bs_getstring(v, i, &s)))
    return nullptr;
  return s;
}

// The tree of `this` (slot 1): the view's owner and root, or `this` itself.
void tree_of_self(HBRINSELVM v, HBSOBJECT &owner, const void *&root)
{
  // A view made from another view takes over the same owner and root, so views at any depth refer
  // straight to the owning instance and not to one another.
  if (bsplus_find_view(v, 1, blk_tag(), &owner, &root))
    return;
  bs_getstackobj(v, 1, &owner);
  root = bsplus_get_instance_ptr(v, 1);
}

// Pushes a view of a block of this tree, or null.
void push_view(HBRINSELVM v, DataBlock *b)
{
  if (!b)
  {
    bs_pushnull(v);
    return;
  }
  HBSOBJECT owner;
  const void *root;
  tree_of_self(v, owner, root);
  // The owner goes in with the view so that the tree stays alive as long as a script holds the
  // view.
  if (!bsplus_push_view(v, blk_tag(), b, owner, root))
    bsplus_push_instance_failed("DataBlock");
}

void collect_blocks(const DataBlock *b, std::unordered_set<const void *> &out)
{
  // Gathers addresses from the root down, the root included. Each call walks the whole tree, so
  // the cost of an edit that ends in after_edit grows with the size of the tree.
  out.insert(b);
  for (int i = 0; i < b->blockCount(); i++)
    collect_blocks(b->getBlock(i), out);
}

// The callback for bsplus_invalidate_views, with the set of live blocks as ctx. It looks up the
// address without dereferencing it, because the block behind ptr may already be freed.
bool in_tree(void *ptr, void *ctx) { return static_cast<std::unordered_set<const void *> *>(ctx)->count(ptr) != 0; }

// After an edit of this tree that may have freed sub-blocks: views of the blocks that are
// gone are emptied.
void after_edit(HBRINSELVM v)
{
  HBSOBJECT owner;
  const void *root;
  // Finds the tree through slot 1, so `this` must still be there, and the edit must be finished:
  // blocks collected before a removal would count as live.
  tree_of_self(v, owner, root);
  std::unordered_set<const void *> live;
  if (root)
    collect_blocks(static_cast<const DataBlock *>(root), live);
  bsplus_invalidate_views(v, blk_tag(), root, in_tree, &live);
}

// A result pushed as a view of this tree.
struct View
{
  // A distinct result type, so that the BsResult specialization below sends the pointer through
  // push_view and not through the handling of a plain pointer.
  DataBlock *blk;
};

template <typename T>
void push_value_copy(HBRINSELVM v, const T &value, const char *class_name)
{
  // The script receives its own copy, so changing a returned vector or matrix does not change the
  // block; it has to be written back with a set call.
  if (!bsplus_push_instance_copy(v, value))
    bsplus_push_copy_failed(class_name);
}

// Scripts see integer vectors as float ones. Components beyond 2^24 can be rounded: 16777217
// becomes 16777216.
Point2 to_point2(const IPoint2 &p) { return Point2(float(p.x), float(p.y)); }
Point3 to_point3(const IPoint3 &p) { return Point3(float(p.x), float(p.y), float(p.z)); }
// The fraction is cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
IPoint3 to_ipoint3(const Point3 &p) { return IPoint3(int32_t(p.x), int32_t(p.y), int32_t(p.z)); }

// Pushes the value of parameter i by its type (null for TYPE_POINT4, TYPE_NONE and indexes
// out of range).
void push_param(HBRINSELVM v, const DataBlock &b, int i)
{
  switch (b.getParamType(i))
  {
    case DataBlock::TYPE_STRING: bs_pushstring(v, b.getStrAt(i), -1); break;
    case DataBlock::TYPE_INT: bs_pushinteger(v, b.getIntAt(i)); break;
    case DataBlock::TYPE_INT64: bs_pushinteger(v, b.getInt64At(i)); break;
    case DataBlock::TYPE_REAL: bs_pushfloat(v, b.getRealAt(i)); break;
    case DataBlock::TYPE_BOOL: bs_pushbool(v, b.getBoolAt(i) ? BSTrue : BSFalse); break;
    case DataBlock::TYPE_POINT2: push_value_copy(v, b.getPoint2At(i), "Point2"); break;
    case DataBlock::TYPE_IPOINT2: push_value_copy(v, to_point2(b.getIPoint2At(i)), "Point2"); break;
    case DataBlock::TYPE_POINT3: push_value_copy(v, b.getPoint3At(i), "Point3"); break;
    case DataBlock::TYPE_IPOINT3: push_value_copy(v, to_point3(b.getIPoint3At(i)), "Point3"); break;
    case DataBlock::TYPE_E3DCOLOR:
    {
      // Byte channels are scaled to the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
      E3DCOLOR c = b.getE3dcolorAt(i);
      push_value_copy(v, Color4(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f), "Color4");
      break;
    }
    case DataBlock::TYPE_MATRIX: push_value_copy(v, b.getTmAt(i), "TMatrix"); break;
    default: bs_pushnull(v); break;
  }
}

// Narrowing and widening again keeps the value only inside the 32-bit range: 2147483647 survives,
// while 2147483648 comes back as -2147483648 and fails.
bool fits_int32(BSInteger n) { return n == BSInteger(int32_t(n)); }

// ---- The constructor -------------------------------------------------------------------

// DataBlock(), DataBlock(source), DataBlock(report errors), DataBlock(source, report errors):
// a source is a DataBlock (deep-copied) or a file name (loaded).
BSInteger blk_ctor(HBRINSELVM v)
{
  // The stack also holds `this` in slot 1, so the script's arguments start at slot 2.
  const BSInteger n = bs_gettop(v) - 1;
  if (n > 2)
    return bs_throwerror(v, "Invalid params count in DataBlock ctor. Expected 0, 1 or 2");
  if (!bsplus_is_instance_of(v, 1, blk_tag()))
    return bsplus_bad_argument(v);
  // The script's flag means "report errors", the opposite of quiet, so it is inverted below.
  // Without a flag the block is quiet.
  bool quiet = true;
  // The stack slot of the source. 0 means there is none, which is never a valid slot here.
  BSInteger source = 0;
  if (n == 2 && bs_gettype(v, 3) == OT_BOOL)
  {
    BSBool b = BSFalse;
    bs_getbool(v, 3, &b);
    quiet = !b;
    source = 2;
  }
  else if (n == 1 && bs_gettype(v, 2) == OT_BOOL)
  {
    BSBool b = BSFalse;
    bs_getbool(v, 2, &b);
    quiet = !b;
  }
  else if (n == 1)
    source = 2;

  DataBlock *blk = new DataBlock();
  // Set before the source is read, so that a load already follows the caller's choice about
  // reporting errors.
  blk->setQuiet(quiet);
  if (source)
  {
    // The instance is tried first, then the file name. Anything else is logged and the constructor
    // still succeeds with an empty block.
    if (const DataBlock *src = instance_at<DataBlock>(v, source))
      blk->setFrom(src);
    else if (const char *fname = name_at(v, source))
      blk->load(fname);
    else
      logerr_ctx("Invalid parameter in DataBlock constructor, ignoring");
  }
  // A constructor called again keeps the instance's block (views may refer into it) and
  // gives it the new contents.
  if (DataBlock *old = static_cast<DataBlock *>(bsplus_get_instance_ptr(v, 1)))
  {
    // The new contents were built in a separate block first, so a source that is a view into this
    // same tree has been read in full before the old contents are replaced.
    old->setFrom(blk);
    old->setQuiet(quiet);
    delete blk;
    after_edit(v);
    return 0;
  }
  // From here the script instance owns the block, and the release hook frees it with the instance.
  // Views do not take this path.
  bs_setinstanceup(v, 1, blk);
  bs_setreleasehook(v, 1, &bsplus_release_native<DataBlock>);
  return 0;
}

// ---- Methods ------------------------------------------------------------------------------

void blk_clear(DataBlock &b)
{
  b.clearData();
  // Typed methods are not given the VM, so it is fetched here. `this` is still in slot 1 during
  // the call, which after_edit depends on.
  after_edit(BrinselVM::GetVMPtr());
}
void blk_reset(DataBlock &b)
{
  b.reset();
  after_edit(BrinselVM::GetVMPtr());
}
bool blk_load(DataBlock &b, const char *fname)
{
  bool ok = b.load(fname);
  // Runs whether or not the load succeeded, so views are checked against whatever tree the attempt
  // left behind.
  after_edit(BrinselVM::GetVMPtr());
  return ok;
}
const char *blk_name(DataBlock &b) { return b.getBlockName(); }
int blk_block_count(DataBlock &b) { return b.blockCount(); }
// When the block returns null for the index, the script gets null, because push_view handles that
// case.
View blk_get_block(DataBlock &b, int i) { return View{b.getBlock(i)}; }
View blk_add_block(DataBlock &b, const char *name) { return View{b.addBlock(name)}; }
View blk_add_new_block(DataBlock &b, const char *name) { return View{b.addNewBlock(name)}; }
int blk_param_count(DataBlock &b) { return b.paramCount(); }
const char *blk_param_name(DataBlock &b, int i) { return b.getParamName(i); }
const char *blk_get_str(DataBlock &b, const char *name, const char *def) { return b.getStr(name, def); }
bool blk_get_bool(DataBlock &b, const char *name, bool def) { return b.getBool(name, def); }
float blk_get_real(DataBlock &b, const char *name, float def) { return b.getReal(name, def); }
Point3 blk_get_point3(DataBlock &b, const char *name, const Point3 &def) { return b.getPoint3(name, def); }
Point2 blk_get_point2(DataBlock &b, const char *name, const Point2 &def) { return b.getPoint2(name, def); }
TMatrix blk_get_tm(DataBlock &b, const char *name, const TMatrix &def) { return b.getTm(name, def); }
int blk_set_str(DataBlock &b, const char *name, const char *val) { return b.setStr(name, val); }
int blk_set_bool(DataBlock &b, const char *name, bool val) { return b.setBool(name, val); }
int blk_set_real(DataBlock &b, const char *name, float val) { return b.setReal(name, val); }
int blk_set_point3(DataBlock &b, const char *name, const Point3 &val) { return b.setPoint3(name, val); }
int blk_set_point2(DataBlock &b, const char *name, const Point2 &val) { return b.setPoint2(name, val); }
int blk_set_tm(DataBlock &b, const char *name, const TMatrix &val) { return b.setTm(name, val); }
int blk_add_str(DataBlock &b, const char *name, const char *val) { return b.addStr(name, val); }
int blk_add_bool(DataBlock &b, const char *name, bool val) { return b.addBool(name, val); }
int blk_add_real(DataBlock &b, const char *name, float val) { return b.addReal(name, val); }
int blk_add_point3(DataBlock &b, const char *name, const Point3 &val) { return b.addPoint3(name, val); }
int blk_add_point2(DataBlock &b, const char *name, const Point2 &val) { return b.addPoint2(name, val); }
int blk_add_tm(DataBlock &b, const char *name, const TMatrix &val) { return b.addTm(name, val); }
// Views refer to blocks and not to parameters, so removing a parameter needs no after_edit, unlike
// the block removals below.
bool blk_remove_param(DataBlock &b, const char *name) { return b.removeParam(name); }
bool blk_remove_param_by_id(DataBlock &b, int i) { return b.removeParamById(i); }
bool blk_remove_block(DataBlock &b, const char *name)
{
  bool ok = b.removeBlock(name);
  // Views of the removed block and of everything nested in it are emptied here, before the script
  // can run again and use them.
  after_edit(BrinselVM::GetVMPtr());
  return ok;
}
bool blk_remove_block_by_id(DataBlock &b, int i)
{
  bool ok = b.removeBlockById(i);
  after_edit(BrinselVM::GetVMPtr());
  return ok;
}
bool blk_save_text(DataBlock &b, const char *fname) { return b.saveToTextFile(fname); }
bool blk_save_binary(DataBlock &b, const char *fname, bool little_endian)
{
  return b.saveToBinaryFile(fname, little_endian);
}

// ---- Raw members: they read their arguments themselves ----------------------------------

BSInteger blk_get_block_by_name(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  const char *name = name_at(v, 2);
  // A name that is not a string gives null, the same answer as for a missing block, and not an
  // argument error.
  push_view(v, name ? b->getBlockByName(name) : nullptr);
  return 1;
}

// A null name gives -1, which the callers treat as "no such parameter": findParam passes it on to
// the script and paramExists turns it into false.
int find_param(const DataBlock &b, const char *name) { return name ? b.findParam(b.getNameId(name)) : -1; }

BSInteger blk_find_param(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  bs_pushinteger(v, find_param(*b, name_at(v, 2)));
  return 1;
}

BSInteger blk_param_exists(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  bs_pushbool(v, find_param(*b, name_at(v, 2)) >= 0 ? BSTrue : BSFalse);
  return 1;
}

// getInt(name): the strict read; getInt(name, default).
BSInteger blk_get_int(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  const char *name = name_at(v, 2);
  const BSInteger n = bs_gettop(v) - 1;
  if (n == 2)
  {
    // A default that is not a number leaves def at 0. If the name is not a string, the default
    // itself is the result.
    BSInteger def = 0;
    if (bs_gettype(v, 3) & BSOBJECT_NUMERIC)
      bs_getinteger(v, 3, &def);
    bs_pushinteger(v, name ? b->getInt64(name, def) : def);
    return 1;
  }
  // Any other number of arguments gives no result instead of an error.
  if (n != 1)
    return 0;
  // The strict read of an integer parameter of either width.
  int i = find_param(*b, name);
  // The stored type picks the strict call. Missing parameters and other types go to the 64-bit
  // one. narrow implies a real name, since find_param gives -1 for null; the other branch swaps
  // null for an empty string.
  bool narrow = i >= 0 && b->getParamType(i) == DataBlock::TYPE_INT;
  bs_pushinteger(v, narrow ? BSInteger(b->getIntStrict(name)) : b->getInt64Strict(name ? name : ""));
  return 1;
}

BSInteger blk_get_ipoint3(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  // The default is required: without a Point3 in slot 3 the result is null, even if the parameter
  // exists.
  const Point3 *def = instance_at<Point3>(v, 3);
  if (!def)
  {
    bs_pushnull(v);
    return 1;
  }
  const char *name = name_at(v, 2);
  IPoint3 d = to_ipoint3(*def);
  // The default also passes through integers, so (1.7, 2, 3) comes back as (1, 2, 3) when there is
  // no name.
  push_value_copy(v, to_point3(name ? b->getIPoint3(name, d) : d), "Point3");
  return 1;
}

// setInt and addInt: 32 bits when the value fits, else the 64-bit form.
template <bool add>
BSInteger blk_write_int(HBRINSELVM v)
{
  DataBlock *b = self(v);
  const char *name = name_at(v, 2);
  BSInteger n = 0;
  // The order of the tests matters: the height of the stack is checked before slot 3 is read, and
  // n is filled by the last one.
  if (!b || !name || bs_gettop(v) < 3 || !(bs_gettype(v, 3) & BSOBJECT_NUMERIC) || BS_FAILED(bs_getinteger(v, 3, &n)))
    return bsplus_bad_argument(v);
  int r;
  // 5 is written as a 32-bit parameter and 3000000000 as a 64-bit one, so the stored type depends
  // on the value. getInt looks at that type when it reads strictly.
  if (fits_int32(n))
    r = add ? b->addInt(name, int32_t(n)) : b->setInt(name, int32_t(n));
  else
    r = add ? b->addInt64(name, n) : b->setInt64(name, n);
  bs_pushinteger(v, r);
  return 1;
}

template <bool add>
BSInteger blk_write_ipoint3(HBRINSELVM v)
{
  DataBlock *b = self(v);
  const char *name = name_at(v, 2);
  if (!b || !name)
    return bsplus_bad_argument(v);
  const Point3 *p = instance_at<Point3>(v, 3);
  // A value that is not a Point3 leaves the block unchanged and returns null, whereas a bad name
  // is an argument error.
  if (!p)
  {
    bs_pushnull(v);
    return 1;
  }
  bs_pushinteger(v, add ? b->addIPoint3(name, to_ipoint3(*p)) : b->setIPoint3(name, to_ipoint3(*p)));
  return 1;
}

// setFrom and setParamsFrom: another value than a DataBlock is an argument error; a DataBlock
// instance without its block is fatal.
template <bool params_only>
BSInteger blk_copy_from(HBRINSELVM v)
{
  DataBlock *b = self(v);
  // The class is tested apart from the pointer, so that a wrong type, which a script can recover
  // from, is told from an instance whose block is gone, which is fatal below.
  if (!b || bs_gettop(v) < 2 || !bsplus_is_instance_of(v, 2, blk_tag()))
    return bsplus_bad_argument(v);
  const DataBlock *src = instance_at<DataBlock>(v, 2);
  if (!src)
    VX_FATAL("invalid parameter passed to %s", params_only ? "setParamsFrom" : "setFrom");
  // Only the full copy replaces sub-blocks and so has to empty views. The short path is right as
  // long as setParamsFrom leaves sub-blocks in place.
  if (params_only)
    b->setParamsFrom(src);
  else
  {
    b->setFrom(src);
    after_edit(v);
  }
  return 0;
}

BSInteger blk_change_name(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  // An argument that is not a string reaches changeBlockName as null.
  b->changeBlockName(name_at(v, 2));
  return 0;
}

// loadFromText(text, length): the length is held within the text.
BSInteger blk_load_from_text(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  const BSChar *text = nullptr;
  BSInteger size = 0;
  // Without a string the result is false and the block keeps its contents.
  if (bs_gettop(v) < 2 || bs_gettype(v, 2) != OT_STRING || BS_FAILED(bs_getstringandsize(v, 2, &text, &size)))
  {
    bs_pushbool(v, BSFalse);
    return 1;
  }
  BSInteger len = size;
  if (bs_gettop(v) >= 3 && (bs_gettype(v, 3) & BSOBJECT_NUMERIC))
    bs_getinteger(v, 3, &len);
  // For a text of 10 characters, a length of 25 becomes 10, -3 becomes 0 and 4 stays. The upper
  // limit is applied before the cast to int, so a huge script integer is not cut down to an
  // unrelated length.
  if (len > size)
    len = size;
  bool ok = b->loadFromText(text, int(len < 0 ? 0 : len), nullptr);
  after_edit(v);
  bs_pushbool(v, ok ? BSTrue : BSFalse);
  return 1;
}

BSInteger blk_get_param_value(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  BSInteger i = -1;
  if (bs_gettop(v) >= 2 && (bs_gettype(v, 2) & BSOBJECT_NUMERIC))
    bs_getinteger(v, 2, &i);
  // An index outside 32 bits becomes -1 and so gives null. A plain cast would turn 4294967296 into
  // 0 and return the first parameter.
  push_param(v, *b, fits_int32(i) ? int(i) : -1);
  return 1;
}

// blk.name: the first sub-block of the name, else its first parameter, else a miss.
BSInteger blk_meta_get(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  const char *name = name_at(v, 2);
  int id = name ? b->getNameId(name) : -1;
  if (id >= 0)
  {
    // Sub-blocks hide parameters of the same name here; such a parameter can still be read with
    // the typed getters or with the % operator.
    if (DataBlock *sub = b->getBlockByName(id))
    {
      push_view(v, sub);
      return 1;
    }
    int i = b->findParam(id);
    if (i >= 0)
    {
      push_param(v, *b, i);
      return 1;
    }
  }
  // Throwing null marks a missing member. This differs from returning null, which is what a
  // parameter of an unsupported type gives.
  bs_pushnull(v);
  return bs_throwobject(v);
}

// blk.name = value (set forms) and blk.name <- value (add forms).
template <bool add>
BSInteger blk_meta_write(HBRINSELVM v)
{
  DataBlock *b = self(v);
  const char *name = name_at(v, 2);
  if (!b || !name || bs_gettop(v) < 3)
    return bsplus_bad_argument(v);
  const BSObjectType t = bs_gettype(v, 3);
  if (t == OT_INSTANCE)
  {
    // The types are tried one by one, as instance_at gives null for an instance of another class.
    // An emptied DataBlock view matches none and ends in the log line.
    if (const DataBlock *src = instance_at<DataBlock>(v, 3))
    {
      DataBlock *sub = add ? b->addNewBlock(name) : b->addBlock(name);
      sub->setFrom(src);
      // The target may be an existing sub-block whose own children were just replaced, so their
      // views must be emptied.
      after_edit(v);
    }
    else if (const Point3 *p3 = instance_at<Point3>(v, 3))
      add ? b->addPoint3(name, *p3) : b->setPoint3(name, *p3);
    else if (const Point2 *p2 = instance_at<Point2>(v, 3))
      add ? b->addPoint2(name, *p2) : b->setPoint2(name, *p2);
    else if (const TMatrix *tm = instance_at<TMatrix>(v, 3))
      add ? b->addTm(name, *tm) : b->setTm(name, *tm);
    else
      logerr_ctx("Invalid instance type passed as value of '%s'", name);
    return 0;
  }
  switch (t)
  {
    // Assigning null deletes: `blk.name = null` removes the parameter, `blk.name <- null` the
    // sub-block. Only the second can leave views behind, hence its after_edit.
    case OT_NULL:
      if (add)
      {
        b->removeBlock(name);
        after_edit(v);
      }
      else
        b->removeParam(name);
      break;
    case OT_BOOL:
    {
      BSBool val = BSFalse;
      bs_getbool(v, 3, &val);
      add ? b->addBool(name, val != 0) : b->setBool(name, val != 0);
      break;
    }
    case OT_INTEGER:
    {
      BSInteger n = 0;
      bs_getinteger(v, 3, &n);
      // The same width rule as in setInt and addInt, so both ways of writing store the same type.
      if (fits_int32(n))
        add ? b->addInt(name, int32_t(n)) : b->setInt(name, int32_t(n));
      else
        add ? b->addInt64(name, n) : b->setInt64(name, n);
      break;
    }
    case OT_FLOAT:
    {
      BSFloat f = 0;
      bs_getfloat(v, 3, &f);
      add ? b->addReal(name, f) : b->setReal(name, f);
      break;
    }
    case OT_STRING:
    {
      const BSChar *s = "";
      bs_getstring(v, 3, &s);
      add ? b->addStr(name, s) : b->setStr(name, s);
      break;
    }
    // An unsupported type is logged and nothing is stored; the script carries on without an error.
    default: logerr_ctx("Invalid type %X passed as value of '%s'", uint32_t(t), name); break;
  }
  return 0;
}

// blk % name: the values of every parameter of the name, else views of every sub-block of it.
BSInteger blk_meta_modulo(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  const char *name = name_at(v, 2);
  int id = name ? b->getNameId(name) : -1;
  // Created before the name is checked, so that an unknown name or one that is not a string gives
  // an empty array and not null.
  bs_newarray(v, 0);
  if (id < 0)
    return 1;
  // Parameters win over sub-blocks here, the reverse of the order in blk.name.
  if (b->findParam(id) >= 0)
  {
    // Passing i back continues the search after the last match. Parameters of an unsupported type
    // are appended as null, so the array has one entry for each match.
    for (int i = b->findParam(id); i >= 0; i = b->findParam(id, i))
    {
      push_param(v, *b, i);
      bs_arrayappend(v, -2);
    }
    return 1;
  }
  for (int i = b->findBlock(id); i >= 0; i = b->findBlock(id, i))
  {
    // push_view finds the tree through slot 1, so the array lying above it on the stack does no
    // harm.
    push_view(v, b->getBlock(i));
    bs_arrayappend(v, -2);
  }
  return 1;
}

const char *block_name_at(const DataBlock &b, int i)
{
  const char *n = b.getBlock(i)->getBlockName();
  // A nameless block gets an empty string, because strcmp and std::string below cannot take null.
  return n ? n : "";
}

void push_name(HBRINSELVM v, const char *name)
{
  if (name)
    bs_pushstring(v, name, -1);
  else
    bs_pushnull(v);
}

// foreach: all sub-blocks, then all parameters, by name; a block with a repeated name
// yields nothing at all.
BSInteger blk_meta_nexti(HBRINSELVM v)
{
  DataBlock *b = self(v);
  if (!b)
    return bsplus_bad_argument(v);
  // The VM passes the previous key and takes the next one; null starts the loop and a null result
  // ends it. With blocks a, b and parameter c the keys are a, b, c, then null.
  const BSObjectType t = bs_gettop(v) >= 2 ? bs_gettype(v, 2) : OT_NULL;
  // Stays null in a block without parameters, so that push_name ends the loop after the last
  // sub-block.
  const char *first_param = b->paramCount() ? b->getParamName(0) : nullptr;
  if (t == OT_NULL)
  {
    std::vector<const char *> names;
    for (int i = 0; i < b->blockCount(); i++)
      names.push_back(block_name_at(*b, i));
    for (int i = 0; i < b->paramCount(); i++)
      names.push_back(b->getParamName(i) ? b->getParamName(i) : "");
    std::unordered_set<std::string> seen;
    // Each later step finds its place again by name, so a repeat would loop for ever: with blocks
    // a, b, a the second a is found as the first and leads back to b. One set covers both kinds,
    // so a block and a parameter of the same name also clash.
    for (const char *n : names)
      if (!seen.insert(n).second)
      {
        bs_pushnull(v);
        return 1;
      }
    push_name(v, names.empty() ? nullptr : names[0]);
    return 1;
  }
  const char *prev = name_at(v, 2);
  if (!prev)
  {
    bs_pushnull(v);
    return 1;
  }
  int id = b->getNameId(prev);
  // Blocks are searched first, matching the order of the loop. If the key is a block, the walk
  // goes on from its index.
  int bi = id >= 0 ? b->findBlock(id) : -1;
  if (bi >= 0)
  {
    for (int i = bi + 1; i < b->blockCount(); i++)
      if (strcmp(block_name_at(*b, i), prev) != 0)
      {
        push_name(v, block_name_at(*b, i));
        return 1;
      }
    push_name(v, first_param);
    return 1;
  }
  int pi = id >= 0 ? b->findParam(id) : -1;
  // If the key is no longer found, i starts at paramCount, the body is skipped and the loop ends
  // with null.
  for (int i = pi >= 0 ? pi + 1 : b->paramCount(); i < b->paramCount(); i++)
    if (b->getParamName(i) && strcmp(b->getParamName(i), prev) != 0)
    {
      push_name(v, b->getParamName(i));
      return 1;
    }
  bs_pushnull(v);
  return 1;
}

void set_include_root(const char *root) { DataBlock::setIncludeRoot(root); }

// For functions that read the script's stack themselves. They go straight into the class, so the
// class need not be on the stack.
void raw(const BrinselObject &cls, const char *name, BSFUNCTION f) { BrinselVM::CreateFunctionInTable(cls, f, name, "*"); }
} // namespace

// Views pushed by the methods that give sub-blocks.
template <typename R>
struct BsResult<R, View>
{
  // Must be declared before the registrations below, which instantiate the wrappers for methods
  // that return View. It runs while `this` is still in slot 1, which push_view needs.
  static void push(HBRINSELVM v, const View &r) { push_view(v, r.blk); }
};

void register_datablock_binding()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  BrinselObject cls = bsplus_register_class_type<DataBlock>(v, "DataBlock", nullptr);
  // Pushed so that the registrations up to the pop land in the class. The raw members after the
  // pop are given cls directly.
  bs_pushobject(v, cls.handle());
  bsplus_register_global_function(v, "constructor", &blk_ctor);
  bsplus_register_method<DataBlock>(v, "clearData", &blk_clear);
  bsplus_register_method<DataBlock>(v, "reset", &blk_reset);
  bsplus_register_method<DataBlock>(v, "load", &blk_load);
  bsplus_register_method<DataBlock>(v, "getBlockName", &blk_name);
  bsplus_register_method<DataBlock>(v, "blockCount", &blk_block_count);
  bsplus_register_method<DataBlock>(v, "getBlock", &blk_get_block);
  bsplus_register_method<DataBlock>(v, "addBlock", &blk_add_block);
  bsplus_register_method<DataBlock>(v, "addNewBlock", &blk_add_new_block);
  bsplus_register_method<DataBlock>(v, "paramCount", &blk_param_count);
  bsplus_register_method<DataBlock>(v, "getParamName", &blk_param_name);
  bsplus_register_method<DataBlock>(v, "getStr", &blk_get_str);
  bsplus_register_method<DataBlock>(v, "getBool", &blk_get_bool);
  bsplus_register_method<DataBlock>(v, "getReal", &blk_get_real);
  bsplus_register_method<DataBlock>(v, "getPoint3", &blk_get_point3);
  bsplus_register_method<DataBlock>(v, "getPoint2", &blk_get_point2);
  bsplus_register_method<DataBlock>(v, "getTm", &blk_get_tm);
  bsplus_register_method<DataBlock>(v, "setStr", &blk_set_str);
  bsplus_register_method<DataBlock>(v, "setBool", &blk_set_bool);
  bsplus_register_method<DataBlock>(v, "setReal", &blk_set_real);
  bsplus_register_method<DataBlock>(v, "setPoint3", &blk_set_point3);
  bsplus_register_method<DataBlock>(v, "setPoint2", &blk_set_point2);
  bsplus_register_method<DataBlock>(v, "setTm", &blk_set_tm);
  bsplus_register_method<DataBlock>(v, "addStr", &blk_add_str);
  bsplus_register_method<DataBlock>(v, "addBool", &blk_add_bool);
  bsplus_register_method<DataBlock>(v, "addReal", &blk_add_real);
  bsplus_register_method<DataBlock>(v, "addPoint3", &blk_add_point3);
  bsplus_register_method<DataBlock>(v, "addPoint2", &blk_add_point2);
  bsplus_register_method<DataBlock>(v, "addTm", &blk_add_tm);
  bsplus_register_method<DataBlock>(v, "removeParam", &blk_remove_param);
  bsplus_register_method<DataBlock>(v, "removeBlock", &blk_remove_block);
  bsplus_register_method<DataBlock>(v, "removeParamById", &blk_remove_param_by_id);
  bsplus_register_method<DataBlock>(v, "removeBlockById", &blk_remove_block_by_id);
  bsplus_register_method<DataBlock>(v, "saveToTextFile", &blk_save_text);
  bsplus_register_method<DataBlock>(v, "saveToBinaryFile", &blk_save_binary);
  bs_poptop(v);
  raw(cls, "getBlockByName", blk_get_block_by_name);
  raw(cls, "findParam", blk_find_param);
  raw(cls, "paramExists", blk_param_exists);
  raw(cls, "getInt", blk_get_int);
  raw(cls, "getIPoint3", blk_get_ipoint3);
  // One template serves both names: false selects the set form and true the add form, as in the
  // pairs below.
  raw(cls, "setInt", blk_write_int<false>);
  raw(cls, "addInt", blk_write_int<true>);
  raw(cls, "setIPoint3", blk_write_ipoint3<false>);
  raw(cls, "addIPoint3", blk_write_ipoint3<true>);
  raw(cls, "setFrom", blk_copy_from<false>);
  raw(cls, "setParamsFrom", blk_copy_from<true>);
  raw(cls, "changeBlockName", blk_change_name);
  raw(cls, "loadFromText", blk_load_from_text);
  raw(cls, "getParamValue", blk_get_param_value);
  // Called for `blk.name = value`, while _newslot serves `blk.name <- value`; the two differ in
  // set against add, and in what null removes.
  raw(cls, "_set", blk_meta_write<false>);
  raw(cls, "_newslot", blk_meta_write<true>);
  raw(cls, "_get", blk_meta_get);
  raw(cls, "_modulo", blk_meta_modulo);
  raw(cls, "_nexti", blk_meta_nexti);

  // With the root table on top, the function becomes a global one and not a member of DataBlock.
  // It changes a static setting of the class, not that of one block.
  bs_pushroottable(v);
  bsplus_register_global_function(v, "datablock_set_root", &set_include_root);
  bs_poptop(v);
}
