// The process-wide GL function table: stubs until the first context loads the real entry
// points, and the switch that lets tests put a recorder in its place.
#include <3d/vx_glApi.h>

#include <debug/vx_log.h>

#include <atomic>
#include <string.h>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vxgl
{
namespace
{
// Names indexed by function ID. The stubs, the tables and this array all expand the same list,
// which keeps index, name and pointer in step.
const char *const function_names[GL_FUNCTION_COUNT] = {
#define VXGL_FN(ret, name, params, args) #name,
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
};

// One flag per function; the atomic exchange lets just the first caller log, even when several
// threads hit the same stub.
std::atomic<bool> reported[GL_FUNCTION_COUNT];

void report_missing(int id)
{
  if (!reported[id].exchange(true))
    logerr("GL function %s is not available", function_names[id]);
}

// Lets one stub body serve every return type, including void.
template <typename R>
R zero_result()
{
  if constexpr (!std::is_void_v<R>)
    return R(0);
}

#define VXGL_FN(ret, name, params, args) \
  ret APIENTRY missing_##name params     \
  {                                      \
    report_missing(ID_##name);           \
    return zero_result<ret>();           \
  }
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN

const GlFunctionTable missing_table = {
#define VXGL_FN(ret, name, params, args) &missing_##name,
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
};

// The real entry points, kept apart from the current table so they survive while a recorder is
// installed. Equal to the stubs until a load succeeds.
GlFunctionTable loaded = missing_table;
bool loaded_once = false;
int missing_count = -1;
} // namespace

GlFunctionTable table = missing_table;

const char *gl_function_name(int id) { return id >= 0 && id < GL_FUNCTION_COUNT ? function_names[id] : nullptr; }

// Linear search for an exact name; null or unknown names give -1.
int gl_function_id(const char *name)
{
  if (!name)
    return -1;
  for (int i = 0; i < GL_FUNCTION_COUNT; i++)
    if (!strcmp(function_names[i], name))
      return i;
  return -1;
}

// Loads once and returns how many functions were not found. If two are absent it returns 2, and
// later calls repeat that 2 without using their lookup. A null lookup returns -1 and leaves the
// state untouched, so loading can be tried again.
int load_gl_function_table(gl_proc_lookup_t lookup)
{
  if (loaded_once)
    return missing_count;
  if (!lookup)
    return -1;
  int missing = 0;
  // Starting from the stubs keeps every entry callable: a function not found logs an error and
  // returns zero.
  GlFunctionTable t = missing_table;
#define VXGL_FN(ret, name, params, args)                 \
  if (void *p = lookup(#name))                           \
    t.name = reinterpret_cast<ret(APIENTRYP) params>(p); \
  else                                                   \
    missing++;
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
  loaded = t;
  // A recorder installed before the first context stays in place.
  if (memcmp(&table, &missing_table, sizeof(table)) == 0)
    table = loaded;
  loaded_once = true;
  missing_count = missing;
  return missing;
}

bool is_gl_function_table_loaded() { return loaded_once; }
const GlFunctionTable &loaded_gl_function_table() { return loaded; }
const GlFunctionTable &missing_gl_function_table() { return missing_table; }

// Returns the replaced table by value, so the caller can restore it later.
GlFunctionTable set_gl_function_table(const GlFunctionTable &t)
{
  GlFunctionTable old = table;
  table = t;
  return old;
}
} // namespace vxgl
