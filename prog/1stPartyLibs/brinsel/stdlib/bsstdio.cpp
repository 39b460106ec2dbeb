// Files as streams, the standard streams, and loading, running and saving scripts. Paths
// and modes are handed to the C library only as the script wrote them: a path with a zero
// byte inside would name another file and is refused, and a mode is one of the C library's
// plain modes (no extensions that name character sets).
#include "bsstdio.h"
#include "internal/bsstdinternal.h"
#include <string.h>

// Wraps C library files as stream objects for scripts, and loads, runs and saves scripts through
// the same library. A BSFile holds a handle and whether it owns it, and only an owned handle is
// closed by it. Loading reads the first two bytes of a file to choose between a saved closure and
// source text, and source goes to the compiler through a reader that matches its encoding.
// bsstd_register_iolib declares the class first, because bsstd_createfile, which also makes the
// standard streams, finds it in the registry under "std_file".
BSInteger BSFile::Read(void *buffer, BSInteger size)
{
  return size > 0 ? BSInteger(fread(buffer, 1, size_t(size), _handle)) : 0;
}

BSInteger BSFile::Write(const void *buffer, BSInteger size)
{
  return size > 0 ? BSInteger(fwrite(buffer, 1, size_t(size), _handle)) : 0;
}

BSInteger BSFile::Flush() { return fflush(_handle); }
BSInteger BSFile::Tell() { return bsstd_ftell(_handle); }
BSInteger BSFile::Seek(BSInteger offset, BSInteger origin) { return bsstd_fseek(_handle, offset, origin); }

// Measures by moving to the end and back, so the file position is disturbed for a moment. On a
// stream that cannot seek, such as a pipe, Tell fails and the answer is -1.
BSInteger BSFile::Len()
{
  BSInteger prev = Tell();
  Seek(0, BS_SEEK_END);
  BSInteger size = Tell();
  Seek(prev, BS_SEEK_SET);
  return size;
}

// Does nothing for a handle that is not owned, so a script cannot close stdout this way. Clearing
// the handle and the ownership makes a second call harmless, including the one at destruction.
void BSFile::Close()
{
  if (_handle && _owns)
  {
    fclose(_handle);
    _handle = nullptr;
    _owns = false;
  }
}

BSFILE bsstd_fopen(const BSChar *filename, const BSChar *mode) { return fopen(filename, mode); }

// Answers the number of whole items, not bytes, as fread does; BSFile::Read counts bytes because
// it uses items of size one.
BSInteger bsstd_fread(BSUserPointer buffer, BSInteger size, BSInteger count, BSFILE file)
{
  return BSInteger(fread(buffer, size_t(size), size_t(count), (FILE *)file));
}

BSInteger bsstd_fwrite(const BSUserPointer buffer, BSInteger size, BSInteger count, BSFILE file)
{
  return BSInteger(fwrite(buffer, size_t(size), size_t(count), (FILE *)file));
}

// Translates the library's own origin values to those of the C library; an unknown origin gives -1
// and leaves the stream where it was.
BSInteger bsstd_fseek(BSFILE file, BSInteger offset, BSInteger origin)
{
  int whence;
  switch (origin)
  {
    case BS_SEEK_CUR: whence = SEEK_CUR; break;
    case BS_SEEK_END: whence = SEEK_END; break;
    case BS_SEEK_SET: whence = SEEK_SET; break;
    default: return -1;
  }
  return fseeko((FILE *)file, off_t(offset), whence);
}

BSInteger bsstd_ftell(BSFILE file) { return BSInteger(ftello((FILE *)file)); }
BSInteger bsstd_fflush(BSFILE file) { return fflush((FILE *)file); }
BSInteger bsstd_fclose(BSFILE file) { return fclose((FILE *)file); }
BSInteger bsstd_feof(BSFILE file) { return feof((FILE *)file); }

namespace
{
// The first two bytes of a saved closure. Both are equal, so the order in which they are combined
// does not matter.
constexpr uint16_t CLOSURE_STREAM_TAG = 0xFAFA;
// What a UTF-16 reader hands the lexer for a last odd byte: above 255, so it is refused as
// an invalid character instead of being dropped in silence.
constexpr BSInteger ODD_BYTE = 0x10000;

// Must mirror the cast in file_constructor, which stores the object as a BSStream pointer.
BSFile *as_file(BSUserPointer p) { return static_cast<BSFile *>((BSStream *)p); }

BSInteger file_release(BSUserPointer p, BSInteger)
{
  bsstd_delete(as_file(p)->_pools, as_file(p));
  return 1;
}

// The path at the stack index, unless a zero byte inside it would cut it short.
bool path_arg(HBRINSELVM v, BSInteger idx, const BSChar *&path)
{
  BSInteger len = 0;
  path = "";
  // A path of "data", a zero byte and ".txt" has length 9 but strlen 4, and so is refused.
  return BS_SUCCEEDED(bs_getstringandsize(v, idx, &path, &len)) && strlen(path) == size_t(len);
}

// r, w or a, then at most three of + b x t.
bool plain_mode(const BSChar *mode)
{
  // "rb+" passes, "rb,ccs=UTF-8" fails at the comma, and an empty mode fails here.
  if (*mode != 'r' && *mode != 'w' && *mode != 'a')
    return false;
  int extra = 0;
  // strchr would also match the terminating zero, but the loop ends before testing it.
  for (mode++; *mode; mode++)
    if (!strchr("+bxt", *mode) || ++extra > 3)
      return false;
  return true;
}

// Takes either a path and a mode, both strings, or a ready handle as a user pointer, the form
// bsstd_createfile uses.
BSInteger file_constructor(HBRINSELVM v)
{
  FILE *handle = nullptr;
  bool owns = false;
  BSObjectType t2 = bs_gettype(v, 2), t3 = bs_gettype(v, 3);
  if (t2 == OT_STRING && t3 == OT_STRING)
  {
    const BSChar *path, *mode = "";
    bs_getstring(v, 3, &mode);
    // The checks run from left to right, so fopen sees only a path and a mode that have passed.
    if (!path_arg(v, 2, path) || !plain_mode(mode) || !(handle = fopen(path, mode)))
      return bs_throwerror(v, "cannot open file");
    owns = true;
  }
  else if (t2 == OT_USERPOINTER)
  {
    BSUserPointer p = nullptr;
    bs_getuserpointer(v, 2, &p);
    handle = (FILE *)p;
    // Whatever the third argument is, anything but null hands over ownership, even false or 0.
    owns = t3 != OT_NULL;
  }
  else
    return bs_throwerror(v, "wrong parameter");
  BSFile *f = bsstd_new<BSFile>(bs_getallocpools(v), handle, owns);
  if (bsstd_attach(v, (BSStream *)f, BSSTD_FILE_TYPE_TAG, file_release))
    return 0;
  bsstd_delete(f->_pools, f); // an owned handle is closed with it
  return BS_ERROR;
}

BSInteger file__typeof(HBRINSELVM v)
{
  bs_pushstring(v, "file", -1);
  return 1;
}

// Closes the handle but keeps the BSFile, which is freed later by the release hook. An instance
// without a file is ignored without an error.
BSInteger file_close(HBRINSELVM v)
{
  BSUserPointer p = nullptr;
  if (BS_SUCCEEDED(bs_getinstanceup(v, 1, &p, BSSTD_FILE_TYPE_TAG)) && p)
    as_file(p)->Close();
  return 0;
}

// loadfile and dofile: (path [, printerror]).
template <bool run>
BSInteger io_load(HBRINSELVM v)
{
  const BSChar *path;
  if (!path_arg(v, 2, path))
    return bs_throwerror(v, "cannot open the file");
  BSBool printerror = BSFalse;
  if (bs_gettop(v) >= 3)
    bs_getbool(v, 3, &printerror);
  // The one value returned to the script is the compiled closure, which bsstd_loadfile leaves on
  // the stack top.
  if (!run)
    return BS_SUCCEEDED(bsstd_loadfile(v, path, printerror)) ? 1 : BS_ERROR;
  bs_push(v, 1); // the caller's this is the script's
  return BS_SUCCEEDED(bsstd_dofile(v, path, BSTrue, printerror)) ? 1 : BS_ERROR;
}

BSInteger io_writeclosuretofile(HBRINSELVM v)
{
  const BSChar *path;
  if (!path_arg(v, 2, path))
    return bs_throwerror(v, "cannot open the file");
  return BS_SUCCEEDED(bsstd_writeclosuretofile(v, path)) ? 1 : BS_ERROR;
}

const BSRegFunction file_methods[] = {
  {"constructor", file_constructor, 3, "x"},
  {"_typeof", file__typeof, 1, "x"},
  {"close", file_close, 1, "x"},
  {nullptr, nullptr, 0, nullptr},
};

const BSRegFunction iolib_funcs[] = {
  {"loadfile", io_load<false>, -2, ".sb"},
  {"dofile", io_load<true>, -2, ".sb"},
  {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
  {nullptr, nullptr, 0, nullptr},
};

// The compiler's reader over a file, 2048 bytes at a time.
struct IOBuffer
{
  unsigned char buffer[2048];
  BSInteger size = 0;
  BSInteger ptr = 0;
  FILE *file;
};

// The next byte, or -1 at the end.
BSInteger next_byte(IOBuffer *b)
{
  // Refills only when the block is used up. The end of the file and a read error both give -1;
  // load_source tells them apart afterwards with ferror.
  if (b->ptr >= b->size)
  {
    b->size = BSInteger(fread(b->buffer, 1, sizeof(b->buffer), b->file));
    b->ptr = 0;
    if (b->size <= 0)
      return -1;
  }
  // The buffer is unsigned, so byte 0xFF comes back as 255 and cannot be confused with -1.
  return b->buffer[b->ptr++];
}

BSInteger lex_plain(BSUserPointer up)
{
  BSInteger c = next_byte((IOBuffer *)up);
  // The compiler's reader signals the end with 0, where next_byte uses -1.
  return c < 0 ? 0 : c;
}

template <bool big_endian>
BSInteger lex_utf16(BSUserPointer up)
{
  IOBuffer *b = (IOBuffer *)up;
  BSInteger first = next_byte(b);
  if (first < 0)
    return 0;
  BSInteger second = next_byte(b);
  if (second < 0)
    return ODD_BYTE;
  // Bytes 41 00 give 0x0041 in little-endian order, and 00 41 give the same in big-endian order.
  return big_endian ? (first << 8) | second : first | (second << 8);
}

// Used by bs_readclosure. A short read answers the bytes it got; none at all, at the end or on an
// error, answers -1.
BSInteger read_stream(BSUserPointer file, BSUserPointer buf, BSInteger size)
{
  BSInteger ret = size > 0 ? BSInteger(fread(buf, 1, size_t(size), (FILE *)file)) : 0;
  return ret > 0 ? ret : -1;
}

BSInteger write_stream(BSUserPointer file, BSUserPointer p, BSInteger size)
{
  return size > 0 ? BSInteger(fwrite(p, 1, size_t(size), (FILE *)file)) : 0;
}

// Closes the file on each way out of bsstd_loadfile; the handle must not be null.
struct FileCloser
{
  FILE *f;
  ~FileCloser() { fclose(f); }
};

// Compiles the source after the byte-order mark (if any) with the reader its encoding needs.
BSRESULT load_source(HBRINSELVM v, FILE *file, const BSChar *filename, BSBool printerror, uint16_t mark)
{
  BSLEXREADFUNC reader = lex_plain;
  // The mark has the first byte of the file in its low half, so FF FE arrives as 0xFEFF. The cases
  // with a mark leave the file just behind it, where the source begins.
  switch (mark)
  {
    case 0xFEFF: reader = lex_utf16<false>; break; // FF FE
    case 0xFFFE: reader = lex_utf16<true>; break;  // FE FF
    case 0xBBEF:                                   // EF BB
    {
      unsigned char third;
      if (fread(&third, 1, 1, file) != 1)
        return bs_throwerror(v, "io error");
      if (third != 0xBF)
        return bs_throwerror(v, "Unrecognized encoding");
      break;
    }
    // No mark: the two bytes already read belong to the source and must be read again. Files
    // shorter than two bytes come here too, with mark 0.
    default: rewind(file);
  }
  IOBuffer buffer;
  buffer.file = file;
  if (BS_FAILED(bs_compile(v, reader, &buffer, filename, printerror)))
    return BS_ERROR;
  // a read error would otherwise pass for the end of the source
  if (ferror(file))
  {
    // Compilation succeeded and left a closure, which has to go before the error is raised.
    bs_pop(v, 1);
    return bs_throwerror(v, "io error");
  }
  return BS_OK;
}
} // namespace

// On success the closure is on the stack top, whether it was compiled or read back.
BSRESULT bsstd_loadfile(HBRINSELVM v, const BSChar *filename, BSBool printerror)
{
  FILE *file = fopen(filename, "rb");
  if (!file)
    return bs_throwerror(v, "cannot open the file");
  FileCloser closer{file};
  unsigned char head[2];
  uint16_t mark = 0;
  if (fread(head, 1, 2, file) == 2)
    mark = uint16_t(head[0] | (head[1] << 8));
  // Has to be tested before going on, since rewind clears the error flag.
  if (ferror(file))
    return bs_throwerror(v, "io error");
  if (mark != CLOSURE_STREAM_TAG)
    return load_source(v, file, filename, printerror, mark);
  // The reader of closures expects the stream from its very start, tag included.
  rewind(file);
  return bs_readclosure(v, read_stream, file);
}

// Expects the script's this value on the stack top and leaves it there. With retval the result is
// added above it; otherwise, and on failure, the stack ends as it began.
BSRESULT bsstd_dofile(HBRINSELVM v, const BSChar *filename, BSBool retval, BSBool printerror)
{
  if (bs_gettop(v) < 1)
    return bs_throwerror(v, "environment table expected");
  if (BS_FAILED(bsstd_loadfile(v, filename, printerror)))
    return BS_ERROR;
  // The closure now lies above the environment, so -2 is the environment, pushed again as the
  // call's only argument.
  bs_push(v, -2);
  if (BS_FAILED(bs_call(v, 1, retval, BSTrue)))
  {
    bs_pop(v, 1);
    return BS_ERROR;
  }
  // The call leaves the closure below its result: with a result only the closure is taken out,
  // without one it is the top itself.
  if (retval)
    bs_remove(v, -2);
  else
    bs_pop(v, 1);
  return 1;
}

BSRESULT bsstd_writeclosuretofile(HBRINSELVM v, const BSChar *filename)
{
  FILE *file = fopen(filename, "wb");
  if (!file)
    return bs_throwerror(v, "cannot open the file");
  BSRESULT r = bs_writeclosure(v, write_stream, file);
  // Buffered data may reach the disk only at fclose, so its failure counts as a failed save. It
  // stands first in the condition so that the file is closed even when writing failed, and that
  // earlier error is then kept.
  if (fclose(file) != 0 && BS_SUCCEEDED(r))
    return bs_throwerror(v, "io error");
  return r;
}

BSRESULT bsstd_createfile(HBRINSELVM v, BSFILE file, BSBool own)
{
  BSInteger top = bs_gettop(v);
  bs_pushregistrytable(v);
  bs_pushstring(v, "std_file", -1);
  if (BS_SUCCEEDED(bs_rawget(v, -2)))
  {
    bs_pushroottable(v);
    bs_pushuserpointer(v, file);
    // file_constructor reads this third argument as the ownership flag.
    if (own)
      bs_pushinteger(v, 1);
    else
      bs_pushnull(v);
    if (BS_SUCCEEDED(bs_call(v, 3, BSTrue, BSFalse)))
    {
      // Removes the class and the registry table from under the new instance.
      bs_remove(v, -2);
      bs_remove(v, -2);
      return BS_OK;
    }
  }
  bs_settop(v, top);
  return BS_ERROR;
}

// The handle stays the property of the file object, and is null once an owned file was closed.
BSRESULT bsstd_getfile(HBRINSELVM v, BSInteger idx, BSFILE *file)
{
  BSUserPointer p = nullptr;
  if (BS_FAILED(bs_getinstanceup(v, idx, &p, BSSTD_FILE_TYPE_TAG)) || !p)
    return bs_throwerror(v, "not a file");
  *file = as_file(p)->_handle;
  return BS_OK;
}

BSRESULT bsstd_register_iolib(HBRINSELVM v)
{
  BSInteger top = bs_gettop(v);
  if (BS_FAILED(declare_stream(v, "file", BSSTD_FILE_TYPE_TAG, "std_file", file_methods, iolib_funcs)))
    return BS_ERROR;
  const struct
  {
    const BSChar *name;
    FILE *handle;
  } streams[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
  for (const auto &s : streams)
  {
    bs_pushstring(v, s.name, -1);
    // Not owned: the process keeps its standard streams when these objects are closed or released.
    if (BS_FAILED(bsstd_createfile(v, s.handle, BSFalse)))
    {
      // bsstd_createfile takes back only what it pushed; the stream's name is still on the stack
      // and goes here.
      bs_settop(v, top);
      return BS_ERROR;
    }
    bs_newslot(v, -3, BSFalse);
  }
  bs_settop(v, top);
  return BS_OK;
}
