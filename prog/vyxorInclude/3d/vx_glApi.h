#pragma once
// Every OpenGL call of the engine goes through one function table.
//
// The table (GlFunctionTable) has one pointer per entry point of GL 1.0 to 4.5 core; it is
// generated at build time from the driver's list (drv3d_GL3/glFunctions.txt) and the Khronos
// header, so each pointer has exactly the official prototype. Code calls GL the ordinary way
// (glClear(GL_COLOR_BUFFER_BIT)): the functions declared here are inline forwarders into the
// current table, never the system library's symbols, so this header must not be mixed with
// <GL/gl.h> in one file.
//
// The real table is loaded once, from the first context made current (load_gl_function_table).
// An entry point the context does not offer gets a stub that logs "GL function %s is not
// available" once and returns 0. Until a table is loaded every entry is such a stub.
//
// Tests replace the table (set_gl_function_table) with a recorder (3d/vx_glRecorder.h), which
// logs every call with its arguments, so "no GL call was issued" and exact call sequences can
// be asserted without a context. The table is process-wide: GL function pointers do not depend
// on the context, and worker threads with shared contexts call through the same table.
#include <GL/glcorearb.h>
#include <stddef.h>

namespace vxgl
{
struct GlFunctionTable
{
#define VXGL_FN(ret, name, params, args) ret(APIENTRYP name) params;
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
};

// Index of each entry point in the table (also the recorder's function id).
enum GlFunctionId
{
#define VXGL_FN(ret, name, params, args) ID_##name,
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
  GL_FUNCTION_COUNT
};

// The table the forwarders call through. Read it, never write it: use the calls below.
extern GlFunctionTable table;

// Name of an entry point ("glClear"); null for an id out of range.
const char *gl_function_name(int id);
// Id of a name; -1 when the list has no such entry point.
int gl_function_id(const char *name);

// Loads the real table through the context's address lookup (SDL's or EGL's getProcAddress),
// the first time only; later calls return the first result. Returns the number of entry points
// the lookup did not find (they keep their stubs), or -1 without a lookup.
typedef void *(*gl_proc_lookup_t)(const char *name);
int load_gl_function_table(gl_proc_lookup_t lookup);
bool is_gl_function_table_loaded();
// The table loaded from the context (all stubs before load_gl_function_table).
const GlFunctionTable &loaded_gl_function_table();
// Replaces the current table (a recorder, or the loaded one again); returns the previous one.
GlFunctionTable set_gl_function_table(const GlFunctionTable &t);
// A table whose every entry is the logging stub.
const GlFunctionTable &missing_gl_function_table();
} // namespace vxgl

#define VXGL_FN(ret, name, params, args) \
  inline ret name params { return vxgl::table.name args; }
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
