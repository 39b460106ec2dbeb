// The recording GL table: one generated entry point per function turns its arguments into
// GlArg records and asks the installed recorder for the result.
#include <3d/vx_glRecorder.h>

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vxgl
{
namespace
{
// The installed recorder, or null. Every entry of recording_table ends in Rec, which reads this
// pointer and passes the call to record(); there it is logged and then answered by a per-function
// handler or by defaultResult. The constructor sets it and the destructor clears it, so a single
// recorder receives calls at any time.
GlRecorder *active = nullptr;

// Keeps the value in each numeric form that fits, so a handler can read an argument without
// checking its kind. A float 0.75 is stored as f = 0.75 and i = 0, an integer 5 as i = 5 and f =
// 5.0, and a pointer also leaves its address in i.
template <typename T>
GlArg to_arg(T v)
{
  GlArg a{GlArg::INT, 0, 0.0, nullptr};
  if constexpr (std::is_pointer_v<T>)
  {
    a.kind = GlArg::PTR;
    a.p = (const void *)v;
    a.i = int64_t(uintptr_t(a.p));
  }
  else if constexpr (std::is_floating_point_v<T>)
  {
    a.kind = GlArg::FLOAT;
    a.f = double(v);
    a.i = int64_t(v);
  }
  else
  {
    a.i = int64_t(v);
    a.f = double(v);
  }
  return a;
}

// Handlers answer with one 64-bit integer whatever the GL return type is. Pointer results, such as
// strings and mapped memory, travel as addresses, and for void functions the value is dropped.
template <typename R>
R from_result(uint64_t r)
{
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(uintptr_t(r));
  else
    return R(r);
}

template <typename R>
struct Rec
{
  int id;
  template <typename... A>
  R operator()(A... a) const
  {
    std::vector<GlArg> args{to_arg(a)...};
    // The recording table can be called while no recorder is active; the caller then gets zero or
    // null and nothing is logged.
    if (!active)
      return from_result<R>(0);
    return from_result<R>(active->record(id, std::move(args)));
  }
};

// The args parameter already carries its parentheses, so the body expands to a Rec holding the
// function's ID, called with the entry point's own arguments.
#define VXGL_FN(ret, name, params, args) \
  ret APIENTRY rec_##name params { return Rec<ret>{ID_##name} args; }
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN

// Built from the same list as the entry points, so the pointers stand in list order.
const GlFunctionTable recording_table = {
#define VXGL_FN(ret, name, params, args) &rec_##name,
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
};

bool starts_with(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }

// glGenTextures(n, ids), glCreateBuffers(n, ids) ...: object-name generators.
bool is_name_generator(const GlCall &c)
{
  // Requiring exactly two arguments with a pointer second keeps out glCreateShader and
  // glCreateProgram, which return their name and are answered separately in defaultResult.
  if (c.args.size() != 2 || c.args[1].kind != GlArg::PTR)
    return false;
  if (!starts_with(c.name, "glGen") && !starts_with(c.name, "glCreate"))
    return false;
  return !strstr(c.name, "Mipmap");
}
} // namespace

// Formats the call for trace(). Enums print as plain decimal numbers, so binding texture 5 to
// GL_TEXTURE_2D reads glBindTexture(3553, 5).
std::string GlCall::text() const
{
  std::string s = name;
  s += '(';
  char buf[64];
  for (size_t n = 0; n < args.size(); n++)
  {
    const GlArg &a = args[n];
    if (a.kind == GlArg::INT)
      snprintf(buf, sizeof(buf), "%lld", (long long)a.i);
    else if (a.kind == GlArg::FLOAT)
      snprintf(buf, sizeof(buf), "%g", a.f);
    else if (a.p)
      snprintf(buf, sizeof(buf), "%p", a.p);
    else
      snprintf(buf, sizeof(buf), "null");
    if (n)
      s += ", ";
    s += buf;
  }
  s += ')';
  return s;
}

GlRecorder::GlRecorder() : handlers(GL_FUNCTION_COUNT)
{
  // The table is swapped as a whole and the old one kept, so that the destructor can put it back.
  previous = set_gl_function_table(recording_table);
  active = this;
}

GlRecorder::~GlRecorder()
{
  // Cleared before the table is restored, so a call still arriving through the recording table
  // gets a zero result instead of reaching an object under destruction.
  active = nullptr;
  // A table loaded while the recorder was installed becomes current again.
  bool was_missing = memcmp(&previous, &missing_gl_function_table(), sizeof(previous)) == 0;
  // If the stubs were current at construction, the loaded table is the right one to restore:
  // load_gl_function_table leaves a recorder in place and fills only the loaded copy. With no load
  // so far, that copy still equals the stubs.
  set_gl_function_table(was_missing ? loaded_gl_function_table() : previous);
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// recording. Pointer arguments are kept as addresses only; what they pointed at is not saved.
std::vector<GlCall> GlRecorder::calls() const
{
  std::lock_guard<std::mutex> g(mutex);
  return log;
}

size_t GlRecorder::count() const
{
  std::lock_guard<std::mutex> g(mutex);
  return log.size();
}

// Matches the full name, so counting glGetString does not include glGetStringi.
size_t GlRecorder::count(const char *name) const
{
  std::lock_guard<std::mutex> g(mutex);
  size_t n = 0;
  for (const GlCall &c : log)
    n += strcmp(c.name, name) == 0;
  return n;
}

std::vector<std::string> GlRecorder::names() const
{
  std::lock_guard<std::mutex> g(mutex);
  std::vector<std::string> out;
  for (const GlCall &c : log)
    out.push_back(c.name);
  return out;
}

std::string GlRecorder::trace() const
{
  std::lock_guard<std::mutex> g(mutex);
  std::string s;
  for (const GlCall &c : log)
    s += c.text() + "\n";
  return s;
}

std::vector<GlCall> GlRecorder::callsOf(const char *name) const
{
  std::lock_guard<std::mutex> g(mutex);
  std::vector<GlCall> out;
  for (const GlCall &c : log)
    if (!strcmp(c.name, name))
      out.push_back(c);
  return out;
}

void GlRecorder::clear()
{
  std::lock_guard<std::mutex> g(mutex);
  log.clear();
}

// Replaces the default result of one function. Returns false for a name outside the function list,
// which exposes a misspelt name. An empty handler brings the default back, because record() tests
// the handler before calling it.
bool GlRecorder::answer(const char *name, Handler h)
{
  int id = gl_function_id(name);
  if (id < 0)
    return false;
  std::lock_guard<std::mutex> g(mutex);
  handlers[id] = std::move(h);
  return true;
}

// glGetString hands out a pointer into the string stored here, so set the value before the tested
// code asks for it and keeps the pointer.
void GlRecorder::setString(GLenum name, const char *value)
{
  std::lock_guard<std::mutex> g(mutex);
  for (auto &s : strings)
    if (s.first == name)
    {
      s.second = value;
      return;
    }
  strings.emplace_back(name, value);
}

void GlRecorder::setExtensions(const std::vector<std::string> &names)
{
  std::lock_guard<std::mutex> g(mutex);
  extensions = names;
}

// Sets the value that all four glGet variants in defaultResult convert to their own output type.
void GlRecorder::setInteger(GLenum pname, int64_t value)
{
  std::lock_guard<std::mutex> g(mutex);
  for (auto &v : integers)
    if (v.first == pname)
    {
      v.second = value;
      return;
    }
  integers.emplace_back(pname, value);
}

uint64_t GlRecorder::record(int id, std::vector<GlArg> &&args)
{
  GlCall c{id, gl_function_name(id), std::move(args), uint64_t(pthread_self())};
  Handler h;
  {
    std::lock_guard<std::mutex> g(mutex);
    // Logged before the handler runs, so GL calls made by the handler appear after the call that
    // caused them.
    log.push_back(c);
    h = handlers[id];
  }
  // The handler is a copy and runs with the mutex released. It may therefore call GL or query this
  // recorder, either of which would otherwise lock the same non-recursive mutex twice.
  if (h)
    return h(c);
  std::lock_guard<std::mutex> g(mutex);
  return defaultResult(c);
}

// Called with the mutex held.
uint64_t GlRecorder::defaultResult(GlCall &c)
{
  const char *n = c.name;
  if (is_name_generator(c))
  {
    // Names come from one counter shared by all object kinds, so a texture and a buffer never get
    // the same number. With nextName at 7, glGenTextures(3, ids) writes 7, 8, 9 and leaves 10. A
    // null array writes nothing and uses up no names.
    GLuint *ids = c.ptr<GLuint>(1);
    for (int64_t k = 0; ids && k < c.i(0); k++)
      ids[k] = GLuint(nextName++);
    return 0;
  }
  if (!strcmp(n, "glCreateShader") || !strcmp(n, "glCreateProgram") || !strcmp(n, "glCreateShaderProgramv") ||
      !strcmp(n, "glFenceSync"))
    return nextName++;
  // Fences count as signaled at once, so code that waits on one does not spin.
  if (!strcmp(n, "glClientWaitSync"))
    return GL_ALREADY_SIGNALED;
  if (!strcmp(n, "glCheckFramebufferStatus") || !strcmp(n, "glCheckNamedFramebufferStatus"))
    return GL_FRAMEBUFFER_COMPLETE;
  if (starts_with(n, "glIs"))
    return GL_TRUE;
  if (!strcmp(n, "glGetString"))
  {
    for (auto &s : strings)
      if (s.first == GLenum(c.i(0)))
        return uint64_t(uintptr_t(s.second.c_str()));
    // A string nobody configured reads as empty, not null, so callers can parse it directly.
    return uint64_t(uintptr_t(""));
  }
  if (!strcmp(n, "glGetStringi"))
  {
    // Both bounds are checked, and an index past the configured list yields null.
    if (GLenum(c.i(0)) == GL_EXTENSIONS && c.i(1) >= 0 && size_t(c.i(1)) < extensions.size())
      return uint64_t(uintptr_t(extensions[size_t(c.i(1))].c_str()));
    return 0;
  }
  if (!strcmp(n, "glGetIntegerv") || !strcmp(n, "glGetInteger64v") || !strcmp(n, "glGetFloatv") ||
      !strcmp(n, "glGetBooleanv"))
  {
    int64_t v = 0;
    GLenum pname = GLenum(c.i(0));
    if (pname == GL_NUM_EXTENSIONS)
      v = int64_t(extensions.size());
    // Runs after the extension count is filled in, so a value given through setInteger overrides
    // even GL_NUM_EXTENSIONS. A name that was never set reads as 0.
    for (auto &e : integers)
      if (e.first == pname)
        v = e.second;
    if (!strcmp(n, "glGetIntegerv") && c.ptr<GLint>(1))
      *c.ptr<GLint>(1) = GLint(v);
    else if (!strcmp(n, "glGetInteger64v") && c.ptr<GLint64>(1))
      *c.ptr<GLint64>(1) = v;
    else if (!strcmp(n, "glGetFloatv") && c.ptr<GLfloat>(1))
      *c.ptr<GLfloat>(1) = GLfloat(v);
    else if (!strcmp(n, "glGetBooleanv") && c.ptr<GLboolean>(1))
      *c.ptr<GLboolean>(1) = v ? GL_TRUE : GL_FALSE;
    return 0;
  }
  if (!strcmp(n, "glGetShaderiv") || !strcmp(n, "glGetProgramiv") || !strcmp(n, "glGetProgramPipelineiv"))
  {
    GLenum pname = GLenum(c.i(1));
    // Compiling, linking and validating appear to succeed, while other queries, such as the info
    // log length, give 0.
    GLint v = (pname == GL_COMPILE_STATUS || pname == GL_LINK_STATUS || pname == GL_VALIDATE_STATUS) ? GL_TRUE : 0;
    if (GLint *out = c.ptr<GLint>(2))
      *out = v;
    return 0;
  }
  if (starts_with(n, "glMap"))
  {
    // glMapBufferRange(target, offset, length, access), glMapNamedBufferRange(buffer, ...).
    size_t len = 65536;
    if (strstr(n, "Range") && c.args.size() >= 3 && c.i(2) > 0)
      len = size_t(c.i(2));
    // Each mapping gets its own zero-filled buffer, kept by the recorder so the caller can write
    // through the pointer after this returns. A Range call asking for 256 bytes gets 256; a plain
    // glMapBuffer, which carries no length, gets 65536.
    mapped.emplace_back(len, uint8_t(0));
    return uint64_t(uintptr_t(mapped.back().data()));
  }
  return 0;
}
} // namespace vxgl
