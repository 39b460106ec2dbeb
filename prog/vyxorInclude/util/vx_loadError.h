#pragma once
// The error value of the loaders of outside data (fonts and font faces, texture packs, pictures
// and atlases, shader dumps): what kind of failure (a code) and what exactly (a text that names
// the file and the fault), so that the one who supplied the data can learn why it was refused.
// A loader keeps its own return value and log lines; it fills a LoadError the caller passes, or
// keeps the last one for callers that did not start the load themselves.
//
//   LoadError err;
//   if (!ddsx::add_tex_pack("ui/icons.dxp.bin", nullptr, false, &err))
//     show(err.text.str());   // "cannot open ui/icons.dxp.bin" (LOAD_ERR_NOT_FOUND)
#include <util/vx_string.h>

enum LoadErrorCode : int
{
  LOAD_OK = 0,
  LOAD_ERR_NOT_FOUND = 1,      // no such file, pack or entry
  LOAD_ERR_READ = 2,           // it exists but could not be read
  LOAD_ERR_DAMAGED = 3,        // not of its kind, or cut or corrupt: a wrong magic, version or table
  LOAD_ERR_UNSUPPORTED = 4,    // well formed, but of a kind this build does not take
  LOAD_ERR_LIBRARY = 5,        // an outside library refused it; `detail` is that library's own code
  LOAD_ERR_DRIVER = 6,         // the render driver could not make what the data describes
  LOAD_ERR_NOTHING_LOADED = 7, // read, but nothing of it could be used (a texture pack whose every name clashed)
  LOAD_ERR_NOT_LOADED = 8,     // a removal of something that is not loaded
  LOAD_ERR_BAD_ARGUMENT = 9,   // the call itself was wrong (an empty path, a name of the wrong form)
};

struct LoadError
{
  int code = LOAD_OK;
  int detail = 0; // with LOAD_ERR_LIBRARY: the library's own error code (FreeType's FT_Error)
  String text;

  bool ok() const { return code == LOAD_OK; }
  void clear()
  {
    code = LOAD_OK;
    detail = 0;
    text.clear();
  }
  // Sets the code and the text, printf-style with the engine's typed arguments.
  template <typename... A>
  void set(int c, const char *fmt, const A &...a)
  {
    code = c;
    detail = 0;
    text.printf(0, fmt, a...);
  }
};

// The same into a LoadError that may be null (a caller that asked for none).
template <typename... A>
inline void set_load_error(LoadError *err, int code, const char *fmt, const A &...a)
{
  if (err)
    err->set(code, fmt, a...);
}
inline void clear_load_error(LoadError *err)
{
  if (err)
    err->clear();
}

// The name of a code ("not found", "damaged" ...), for messages; "unknown" for other values.
inline const char *load_error_code_name(int code)
{
  switch (code)
  {
    case LOAD_OK: return "ok";
    case LOAD_ERR_NOT_FOUND: return "not found";
    case LOAD_ERR_READ: return "read error";
    case LOAD_ERR_DAMAGED: return "damaged";
    case LOAD_ERR_UNSUPPORTED: return "unsupported";
    case LOAD_ERR_LIBRARY: return "refused by a library";
    case LOAD_ERR_DRIVER: return "driver error";
    case LOAD_ERR_NOTHING_LOADED: return "nothing loaded";
    case LOAD_ERR_NOT_LOADED: return "not loaded";
    case LOAD_ERR_BAD_ARGUMENT: return "bad argument";
    default: return "unknown";
  }
}
