// The blob: a growable byte buffer with a position, as a stream and as a script class with
// indexing, iteration, byte swapping and cloning.
#include "bsstdblob.h"
#include "internal/bsstdinternal.h"
#include <string.h>

// Gives scripts and native code a byte buffer that reads and writes like a stream. BSBlob holds
// the storage and keeps 0 <= _ptr <= _size <= _allocated, which Read, Write, Seek and Resize all
// rely on and restore. The script methods fetch the object behind their instance through blob_at,
// which has already raised the error when it answers null, and then work on it directly.
// bsstd_register_bloblib must have run in a VM before bsstd_createblob, which looks the class up
// in the registry under "std_blob".
BSBlob::BSBlob(BSAllocPools *pools, BSInteger size) : _pools(pools), _size(size), _allocated(size)
{
  if (size > 0)
  {
    _buf = (unsigned char *)bs_malloc(pools, BSUnsignedInteger(size));
    memset(_buf, 0, size_t(size));
  }
}

BSBlob::~BSBlob()
{
  if (_owns)
    bs_free(_pools, _buf, BSUnsignedInteger(_allocated));
}

BSInteger BSBlob::Read(void *buffer, BSInteger size)
{
  if (size <= 0)
    return 0;
  // A request past the end is cut, not refused: with 10 bytes and the position at 8, asking for 5
  // yields 2, and at position 10 it yields 0.
  if (_ptr + size > _size)
    size = _size - _ptr;
  if (size <= 0)
    return 0;
  memcpy(buffer, _buf + _ptr, size_t(size));
  _ptr += size;
  return size;
}

BSInteger BSBlob::Write(const void *buffer, BSInteger size)
{
  if (size <= 0)
    return 0;
  const unsigned char *src = (const unsigned char *)buffer;
  if (_ptr + size > _size)
  {
    BSInteger need = _ptr + size;
    // A write that cannot fit whole writes nothing and leaves size and position as they were.
    if (need > BS_BLOB_MAX_SIZE)
      return 0;
    if (need > _allocated)
    {
      // the data may lie in this very buffer (a blob written into itself)
      bool inside = _buf && src >= _buf && src < _buf + _allocated;
      BSInteger offset = inside ? src - _buf : 0;
      // Growth doubles the size when that is enough and within the limit. With 10 bytes and the
      // position at 8, writing 5 needs 13 and allocates 20; with 4 bytes and the position at 4,
      // writing 20 needs 24 and allocates exactly that.
      BSInteger twice = _size * 2;
      if (!Resize(twice >= need && twice <= BS_BLOB_MAX_SIZE ? twice : need))
        return 0;
      // Resize has freed the old buffer, so a source inside it is found again at the same offset
      // in the new one.
      if (inside)
        src = _buf + offset;
    }
    _size = need;
  }
  // Source and target can overlap when a blob is written into itself, which memcpy does not allow.
  memmove(_buf + _ptr, src, size_t(size));
  _ptr += size;
  return size;
}

// Answers 0, or -1 with the position unchanged. The position just after the last byte is valid, so
// a following Write appends there; from the end only zero or negative offsets are taken.
BSInteger BSBlob::Seek(BSInteger offset, BSInteger origin)
{
  BSInteger pos;
  switch (origin)
  {
    case BS_SEEK_SET: pos = offset; break;
    case BS_SEEK_CUR: pos = _ptr + offset; break;
    case BS_SEEK_END:
      if (offset > 0)
        return -1;
      pos = _size + offset;
      break;
    default: return -1;
  }
  if (pos < 0 || pos > _size)
    return -1;
  _ptr = pos;
  return 0;
}

// Changes the capacity. Growing leaves _size alone, so Len() reports the new room only once Write
// has filled it; shrinking cuts both _size and _ptr to n. Pointers from GetBuf go stale whenever
// the capacity changes.
bool BSBlob::Resize(BSInteger n)
{
  if (!_owns || n < 0 || n > BS_BLOB_MAX_SIZE)
    return false;
  if (n == _allocated)
    return true;
  unsigned char *nbuf = nullptr;
  if (n > 0)
  {
    nbuf = (unsigned char *)bs_malloc(_pools, BSUnsignedInteger(n));
    memset(nbuf, 0, size_t(n));
    if (_buf)
      memcpy(nbuf, _buf, size_t(n < _size ? n : _size));
  }
  // bs_free takes the size of the block, so this must come before _allocated gets its new value.
  bs_free(_pools, _buf, BSUnsignedInteger(_allocated));
  _buf = nbuf;
  _allocated = n;
  if (_size > n)
    _size = n;
  if (_ptr > n)
    _ptr = n;
  return true;
}

// Swaps each pair of bytes in place from the start, whatever the position; the last byte of an
// odd-sized blob stays as it is.
void BSBlob::SwapU2()
{
  for (BSInteger i = 0; i + 1 < _size; i += 2)
  {
    unsigned char t = _buf[i];
    _buf[i] = _buf[i + 1];
    _buf[i + 1] = t;
  }
}

// Reverses each group of four, so 01 02 03 04 becomes 04 03 02 01; one to three bytes left at the
// end are not touched.
void BSBlob::SwapU4()
{
  for (BSInteger i = 0; i + 3 < _size; i += 4)
  {
    unsigned char a = _buf[i], b = _buf[i + 1];
    _buf[i] = _buf[i + 3];
    _buf[i + 1] = _buf[i + 2];
    _buf[i + 2] = b;
    _buf[i + 3] = a;
  }
}

namespace
{
// The instance stores a BSStream pointer as an untyped one, so the way back must go through
// BSStream before the downcast.
BSBlob *as_blob(BSUserPointer p) { return static_cast<BSBlob *>((BSStream *)p); }

// Release hook of the instance. The pools are read from the object before its destructor runs,
// because its own memory goes back to them.
BSInteger blob_release(BSUserPointer p, BSInteger)
{
  bsstd_delete(as_blob(p)->_pools, as_blob(p));
  return 1;
}

// The blob of the instance at idx: null with the error raised when it is none.
BSBlob *blob_at(HBRINSELVM v, BSInteger idx)
{
  BSUserPointer p = bsstd_instance_object(v, idx, BSSTD_BLOB_TYPE_TAG, "the blob is invalid");
  if (p && !as_blob(p)->IsValid())
  {
    bs_throwerror(v, "the blob is invalid");
    return nullptr;
  }
  return p ? as_blob(p) : nullptr;
}

// Gives the instance at index 1 its blob; false (blob destroyed) when it is not of a blob class.
bool attach(HBRINSELVM v, BSBlob *b)
{
  // The cast fixes the pointer type that as_blob expects. A blob the instance already had is
  // released by bsstd_attach once the new one is in place.
  if (bsstd_attach(v, (BSStream *)b, BSSTD_BLOB_TYPE_TAG, blob_release))
    return true;
  bsstd_delete(b->_pools, b);
  return false;
}

BSInteger integer_arg(HBRINSELVM v, BSInteger idx)
{
  BSInteger i = 0;
  bs_getinteger(v, idx, &i);
  return i;
}

BSInteger blob_constructor(HBRINSELVM v)
{
  // Without a size argument the blob starts empty and allocates nothing.
  BSInteger size = bs_gettop(v) == 2 ? integer_arg(v, 2) : 0;
  if (size < 0)
    return bs_throwerror(v, "cannot create blob with negative size");
  if (size > BS_BLOB_MAX_SIZE)
    return bs_throwerror(v, "cannot create blob");
  if (!attach(v, bsstd_new<BSBlob>(bs_getallocpools(v), size)))
    return bs_throwerror(v, "cannot create blob");
  return 0;
}

BSInteger blob_resize(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  BSInteger size = integer_arg(v, 2);
  if (size < 0)
    return bs_throwerror(v, "cannot resize blob to a negative size");
  if (!b->Resize(size))
    return bs_throwerror(v, "resize failed");
  return 0;
}

// The member function is a template argument, so each swap method gets a plain native function
// that the registration list can hold.
template <void (BSBlob::*Swap)()>
BSInteger blob_swap(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  (b->*Swap)();
  return 0;
}

BSInteger blob_tostring(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  // The length goes along, so zero bytes inside the blob do not end the string; an empty blob
  // passes its _empty byte with length 0.
  bs_pushstring(v, (const BSChar *)b->GetBuf(), b->Len());
  return 1;
}

// The index at stack index 2 when it addresses a byte of the blob.
bool byte_index(HBRINSELVM v, BSBlob *b, BSInteger &idx)
{
  idx = integer_arg(v, 2);
  return idx >= 0 && idx < b->Len();
}

BSInteger blob__set(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  BSInteger idx;
  if (!byte_index(v, b, idx))
    return bs_throwerror(v, "index out of range");
  // Only the low eight bits are stored: 300 becomes 44 and -1 becomes 255. The value returned is
  // the argument as given, not the stored byte.
  b->GetBuf()[idx] = (unsigned char)integer_arg(v, 3);
  bs_push(v, 3);
  return 1;
}

BSInteger blob__get(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  if (!(bs_gettype(v, 2) & BSOBJECT_NUMERIC))
  {
    bs_pushnull(v); // the VM reports the missing index
    return bs_throwobject(v);
  }
  BSInteger idx;
  if (!byte_index(v, b, idx))
    return bs_throwerror(v, "index out of range");
  bs_pushinteger(v, b->GetBuf()[idx]);
  return 1;
}

BSInteger blob__typeof(HBRINSELVM v)
{
  bs_pushstring(v, "blob", -1);
  return 1;
}

// Iteration step: null asks for the first index, an index asks for the next, and null in answer
// ends the loop. A blob of 2 bytes goes null, 0, 1, null.
BSInteger blob__nexti(HBRINSELVM v)
{
  BSBlob *b = blob_at(v, 1);
  if (!b)
    return BS_ERROR;
  switch (bs_gettype(v, 2))
  {
    case OT_NULL:
      if (b->Len() > 0)
        bs_pushinteger(v, 0);
      else
        bs_pushnull(v);
      return 1;
    case OT_INTEGER:
    {
      BSInteger i = integer_arg(v, 2);
      if (i + 1 < b->Len())
        bs_pushinteger(v, i + 1);
      else
        bs_pushnull(v);
      return 1;
    }
    default: return bs_throwerror(v, "internal error (_nexti) wrong argument type");
  }
}

// Runs on the new instance at index 1 with the original at index 2. The copy gets the bytes up to
// Len() and starts at position 0; spare capacity is not taken over.
BSInteger blob__cloned(HBRINSELVM v)
{
  BSBlob *src = blob_at(v, 2);
  if (!src)
    return BS_ERROR;
  BSBlob *b = bsstd_new<BSBlob>(bs_getallocpools(v), src->Len());
  if (src->Len())
    memcpy(b->GetBuf(), src->GetBuf(), size_t(src->Len()));
  if (!attach(v, b))
    return bs_throwerror(v, "cannot clone blob");
  return 0;
}

// Copying the bytes reinterprets them without breaking the aliasing rules; this and bits_float
// need a BSFloat of four bytes.
uint32_t float_bits(BSFloat f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

BSFloat bits_float(uint32_t u)
{
  BSFloat f;
  memcpy(&f, &u, 4);
  return f;
}

BSFloat float_arg(HBRINSELVM v)
{
  BSFloat f = 0;
  bs_getfloat(v, 2, &f);
  return f;
}

// Takes the low 32 bits as a float's bit pattern, so 0x3F800000 gives 1.0; blob_castf2i is the
// reverse.
BSInteger blob_casti2f(HBRINSELVM v)
{
  bs_pushfloat(v, bits_float(uint32_t(uint64_t(integer_arg(v, 2)))));
  return 1;
}

BSInteger blob_castf2i(HBRINSELVM v)
{
  bs_pushinteger(v, BSInteger(float_bits(float_arg(v))));
  return 1;
}

BSInteger blob_swap2g(HBRINSELVM v)
{
  uint16_t s = uint16_t(uint64_t(integer_arg(v, 2)));
  // The shift left runs in int and carries bits above 16, which the cast drops: 0x1234 gives
  // 0x3412.
  bs_pushinteger(v, BSInteger(uint16_t((s >> 8) | (s << 8))));
  return 1;
}

BSInteger blob_swap4g(HBRINSELVM v)
{
  bs_pushinteger(v, BSInteger(__builtin_bswap32(uint32_t(uint64_t(integer_arg(v, 2))))));
  return 1;
}

BSInteger blob_swapfloat(HBRINSELVM v)
{
  bs_pushfloat(v, bits_float(__builtin_bswap32(float_bits(float_arg(v)))));
  return 1;
}

const BSRegFunction blob_methods[] = {
  {"constructor", blob_constructor, -1, "xn"},
  {"resize", blob_resize, 2, "xn"},
  {"swap2", blob_swap<&BSBlob::SwapU2>, 1, "x"},
  {"swap4", blob_swap<&BSBlob::SwapU4>, 1, "x"},
  {"tostring", blob_tostring, 1, "x"},
  {"_set", blob__set, 3, "xnn"},
  {"_get", blob__get, 2, "x."},
  {"_typeof", blob__typeof, 1, "x"},
  {"_nexti", blob__nexti, 2, "x"},
  {"_cloned", blob__cloned, 2, "xx"},
  {nullptr, nullptr, 0, nullptr},
};

// These swap a single number passed as argument, whereas the methods of the same names swap the
// whole buffer.
const BSRegFunction bloblib_funcs[] = {
  {"casti2f", blob_casti2f, 2, ".n"},
  {"castf2i", blob_castf2i, 2, ".n"},
  {"swap2", blob_swap2g, 2, ".n"},
  {"swap4", blob_swap4g, 2, ".n"},
  {"swapfloat", blob_swapfloat, 2, ".n"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bsstd_register_bloblib(HBRINSELVM v)
{
  return declare_stream(v, "blob", BSSTD_BLOB_TYPE_TAG, "std_blob", blob_methods, bloblib_funcs);
}

BSUserPointer bsstd_createblob(HBRINSELVM v, BSInteger size)
{
  BSInteger top = bs_gettop(v);
  bs_pushregistrytable(v);
  bs_pushstring(v, "std_blob", -1);
  if (BS_FAILED(bs_rawget(v, -2)))
  {
    bs_settop(v, top);
    return nullptr;
  }
  // The class is called like a function and needs a this value: the caller's first stack slot, or
  // the root table when the stack is empty.
  if (top >= 1)
    bs_push(v, 1);
  else
    bs_pushroottable(v);
  bs_pushinteger(v, size);
  BSUserPointer p = nullptr;
  if (BS_FAILED(bs_call(v, 2, BSTrue, BSFalse)) || BS_FAILED(bs_getinstanceup(v, -1, &p, BSSTD_BLOB_TYPE_TAG)) || !p)
  {
    bs_settop(v, top);
    return nullptr;
  }
  // Takes out the class and then the registry table from under the instance, so the stack grows by
  // exactly one.
  bs_remove(v, -2);
  bs_remove(v, -2);
  return as_blob(p)->GetBuf();
}

// Fails without raising an error, unlike blob_at, so a native caller has to raise its own. The
// buffer belongs to the blob and lasts until it is resized or released.
BSRESULT bsstd_getblob(HBRINSELVM v, BSInteger idx, BSUserPointer *ptr)
{
  BSUserPointer p = nullptr;
  if (BS_FAILED(bs_getinstanceup(v, idx, &p, BSSTD_BLOB_TYPE_TAG)) || !p)
    return BS_ERROR;
  *ptr = as_blob(p)->GetBuf();
  return BS_OK;
}

// -1 marks a value that is no blob, since 0 is the size of an empty one.
BSInteger bsstd_getblobsize(HBRINSELVM v, BSInteger idx)
{
  BSUserPointer p = nullptr;
  if (BS_FAILED(bs_getinstanceup(v, idx, &p, BSSTD_BLOB_TYPE_TAG)) || !p)
    return -1;
  return as_blob(p)->Len();
}
