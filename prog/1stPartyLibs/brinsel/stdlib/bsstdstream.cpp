// The stream base class: binary reads and writes of values, blobs and strings, positioning.
#include "bsstdstream.h"
#include "bsstdblob.h"
#include "internal/bsstdinternal.h"
#include <string.h>

namespace
{
// The stream of this; null with the error raised when there is no valid one.
BSStream *self_stream(HBRINSELVM v)
{
  BSStream *s = (BSStream *)bsstd_instance_object(v, 1, BSSTD_STREAM_TYPE_TAG, "the stream is invalid");
  if (s && !s->IsValid())
  {
    bs_throwerror(v, "the stream is invalid");
    return nullptr;
  }
  return s;
}

BSInteger integer_arg(HBRINSELVM v, BSInteger idx)
{
  BSInteger i = 0;
  bs_getinteger(v, idx, &i);
  return i;
}

BSInteger stream_readblob(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  BSInteger size = integer_arg(v, 2);
  if (size < 0)
    return bs_throwerror(v, "cannot read a negative number of bytes");
  BSInteger len = self->Len();
  if (size > len)
    size = len;
  if (size <= 0)
    return bs_throwerror(v, "no data left to read");
  // read straight into the new blob, which is cut to what arrived
  if (!bsstd_createblob(v, size))
    return BS_ERROR;
  BSUserPointer p = nullptr;
  bs_getinstanceup(v, -1, &p, BSSTD_BLOB_TYPE_TAG);
  BSBlob *blob = static_cast<BSBlob *>((BSStream *)p);
  BSInteger res = self->Read(blob->GetBuf(), size);
  if (res <= 0)
  {
    bs_pop(v, 1);
    return bs_throwerror(v, "no data left to read");
  }
  if (res < size)
    blob->Resize(res);
  return 1;
}

template <class T>
BSRESULT read_value(HBRINSELVM v, BSStream *self, T &value)
{
  if (self->Read(&value, sizeof(T)) != BSInteger(sizeof(T)))
    return bs_throwerror(v, "io error");
  return BS_OK;
}

template <class T>
BSInteger push_read_integer(HBRINSELVM v, BSStream *self)
{
  T value;
  if (BS_FAILED(read_value(v, self, value)))
    return BS_ERROR;
  bs_pushinteger(v, BSInteger(value));
  return 1;
}

BSInteger stream_readn(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  switch (integer_arg(v, 2))
  {
    case 'l': return push_read_integer<int64_t>(v, self);
    case 'i': return push_read_integer<int32_t>(v, self);
    case 's': return push_read_integer<int16_t>(v, self);
    case 'w': return push_read_integer<uint16_t>(v, self);
    case 'c': return push_read_integer<int8_t>(v, self);
    case 'b': return push_read_integer<uint8_t>(v, self);
    case 'f':
    {
      float f;
      if (BS_FAILED(read_value(v, self, f)))
        return BS_ERROR;
      bs_pushfloat(v, f);
      return 1;
    }
    case 'd':
    {
      double d;
      if (BS_FAILED(read_value(v, self, d)))
        return BS_ERROR;
      bs_pushfloat(v, BSFloat(d));
      return 1;
    }
    default: return bs_throwerror(v, "invalid format");
  }
}

BSInteger stream_writeblob(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  BSUserPointer data;
  if (BS_FAILED(bsstd_getblob(v, 2, &data)))
    return bs_throwerror(v, "invalid parameter");
  BSInteger size = bsstd_getblobsize(v, 2);
  if (self->Write(data, size) != size)
    return bs_throwerror(v, "io error");
  bs_pushinteger(v, size);
  return 1;
}

BSInteger stream_writestring(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  const BSChar *s = "";
  BSInteger len = 0;
  bs_getstringandsize(v, 2, &s, &len);
  if (self->Write(s, len) != len)
    return bs_throwerror(v, "io error");
  bs_pushinteger(v, len);
  return 1;
}

template <class T>
void write_value(BSStream *self, T value)
{
  self->Write(&value, sizeof(T)); // short writes are not reported
}

BSInteger stream_writen(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  BSInteger format = integer_arg(v, 3), i = 0;
  BSFloat f = 0;
  bs_getinteger(v, 2, &i);
  bs_getfloat(v, 2, &f);
  switch (format)
  {
    case 'l': write_value<int64_t>(self, i); break;
    case 'i': write_value<int32_t>(self, int32_t(uint32_t(uint64_t(i)))); break;
    case 's': write_value<int16_t>(self, int16_t(uint16_t(uint64_t(i)))); break;
    case 'w': write_value<uint16_t>(self, uint16_t(uint64_t(i))); break;
    case 'c': write_value<int8_t>(self, int8_t(uint8_t(uint64_t(i)))); break;
    case 'b': write_value<uint8_t>(self, uint8_t(uint64_t(i))); break;
    case 'f': write_value<float>(self, f); break;
    case 'd': write_value<double>(self, double(f)); break;
    default: return bs_throwerror(v, "invalid format");
  }
  return 0;
}

BSInteger stream_seek(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  BSInteger offset = integer_arg(v, 2), origin = BS_SEEK_SET;
  if (bs_gettop(v) > 2)
    switch (integer_arg(v, 3))
    {
      case 'e': origin = BS_SEEK_END; break;
      case 'c': origin = BS_SEEK_CUR; break;
      case 'b': origin = BS_SEEK_SET; break;
      default: return bs_throwerror(v, "invalid origin");
    }
  bs_pushinteger(v, self->Seek(offset, origin));
  return 1;
}

BSInteger stream_tell(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  bs_pushinteger(v, self->Tell());
  return 1;
}

BSInteger stream_len(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  bs_pushinteger(v, self->Len());
  return 1;
}

BSInteger one_or_null(HBRINSELVM v, bool yes)
{
  if (yes)
    bs_pushinteger(v, 1);
  else
    bs_pushnull(v);
  return 1;
}

BSInteger stream_eos(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  return one_or_null(v, self->EOS());
}

BSInteger stream_flush(HBRINSELVM v)
{
  BSStream *self = self_stream(v);
  if (!self)
    return BS_ERROR;
  return one_or_null(v, self->Flush() == 0);
}

BSInteger stream_cloned(HBRINSELVM v) { return bs_throwerror(v, "this object cannot be cloned"); }

const BSRegFunction stream_methods[] = {
  {"readblob", stream_readblob, 2, "xn"},
  {"readn", stream_readn, 2, "xn"},
  {"writeblob", stream_writeblob, -2, "xx"},
  {"writestring", stream_writestring, -2, "xs"},
  {"writen", stream_writen, 3, "xnn"},
  {"seek", stream_seek, -2, "xnn"},
  {"tell", stream_tell, 1, "x"},
  {"len", stream_len, 1, "x"},
  {"eos", stream_eos, 1, "x"},
  {"flush", stream_flush, 1, "x"},
  {"_cloned", stream_cloned, 0, nullptr},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

void init_streamclass(HBRINSELVM v)
{
  BSInteger top = bs_gettop(v);
  bs_pushregistrytable(v);
  bs_pushstring(v, "std_stream", -1);
  if (BS_FAILED(bs_tryrawget(v, -2)))
  {
    bs_pushstring(v, "std_stream", -1);
    bs_newclass(v, BSFalse);
    bs_settypetag(v, -1, BSSTD_STREAM_TYPE_TAG);
    bsstd_add_natives(v, stream_methods, false);
    bs_pushroottable(v);
    bs_pushstring(v, "stream", -1);
    bs_push(v, -3);
    bs_newslot(v, -3, BSFalse);
    bs_pop(v, 1);
    bs_newslot(v, -3, BSFalse);
  }
  bs_settop(v, top);
}

BSRESULT declare_stream(HBRINSELVM v, const BSChar *name, BSUserPointer typetag, const BSChar *reg_name,
  const BSRegFunction *methods, const BSRegFunction *globals)
{
  if (bs_gettype(v, -1) != OT_TABLE)
    return bs_throwerror(v, "table expected");
  BSInteger top = bs_gettop(v);
  init_streamclass(v);
  bs_pushregistrytable(v);
  bs_pushstring(v, reg_name, -1);
  bs_pushstring(v, "std_stream", -1);
  if (BS_FAILED(bs_rawget(v, -3)) || BS_FAILED(bs_newclass(v, BSTrue)))
  {
    bs_settop(v, top);
    return BS_ERROR;
  }
  bs_settypetag(v, -1, typetag);
  bsstd_add_natives(v, methods, true);
  HBSOBJECT cls;
  bs_getstackobj(v, -1, &cls);
  bs_newslot(v, -3, BSFalse); // the registry holds the class from here on
  bs_pop(v, 1);
  if (globals)
    bsstd_add_natives(v, globals, true);
  bs_pushstring(v, name, -1);
  bs_pushobject(v, cls);
  bs_newslot(v, -3, BSFalse);
  bs_settop(v, top);
  return BS_OK;
}
