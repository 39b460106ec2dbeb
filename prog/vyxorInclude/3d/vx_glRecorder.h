#pragma once
// A GL function table that records instead of drawing, for tests of driver code.
//
//   vxgl::GlRecorder rec;                 // installs itself as the current table
//   d3d::begin_query(3);                  // code under test
//   EXPECT_EQ(rec.count(), 0u);           // "no GL call was issued"
//   EXPECT_EQ(rec.trace(), "glBeginQuery(35887, 7)\n");   // the exact sequence
//   rec.answer("glCheckFramebufferStatus", [](vxgl::GlCall &) { return GL_FRAMEBUFFER_UNSUPPORTED; });
//
// Every entry point is recorded with its arguments (integers, floats and pointers as given) and
// the calling thread. Results come from a handler per function when one is set, else from the
// defaults below, chosen so that ordinary driver code runs its success path:
// - glGetError: GL_NO_ERROR; glCheck(Named)FramebufferStatus: GL_FRAMEBUFFER_COMPLETE;
// - glGen*/glCreate* of objects fill their arrays with fresh names (1, 2, ...); glCreateShader,
//   glCreateProgram and glCreateShaderProgramv return fresh names; glFenceSync a fresh handle;
//   glClientWaitSync GL_ALREADY_SIGNALED; glIs* GL_TRUE;
// - glGetString/glGetStringi: the texts set with setString / setExtensions (empty otherwise);
// - glGetIntegerv, glGetInteger64v, glGetFloatv, glGetBooleanv: the value set with setInteger
//   (0 otherwise), written to the first element; glGetShaderiv/glGetProgramiv: GL_TRUE for the
//   status queries, 0 for the rest (so info logs are empty);
// - glMapBuffer(Range)/glMapNamedBuffer(Range): a zeroed block of the mapped length (or 64 KB),
//   kept until the recorder is destroyed;
// - anything else: 0.
// The destructor puts back the table that was current before. Recorders do not nest.
#include <3d/vx_glApi.h>

#include <functional>
#include <mutex>
#include <stdint.h>
#include <string>
#include <vector>

namespace vxgl
{
struct GlArg
{
  enum Kind
  {
    INT,
    FLOAT,
    PTR
  } kind;
  int64_t i;
  double f;
  const void *p;
};

struct GlCall
{
  int id;           // GlFunctionId
  const char *name; // "glClear"
  std::vector<GlArg> args;
  uint64_t thread; // pthread id of the caller

  int64_t i(size_t n) const { return n < args.size() ? args[n].i : 0; }
  double f(size_t n) const { return n < args.size() ? args[n].f : 0.0; }
  template <typename T>
  T *ptr(size_t n) const
  {
    return n < args.size() ? (T *)args[n].p : nullptr;
  }
  // "glBindTexture(3553, 7)": integers in decimal, floats with %g, pointers as 0x... or null.
  std::string text() const;
};

class GlRecorder
{
public:
  // Returns the call's result (converted to the function's return type; ignored for void).
  typedef std::function<uint64_t(GlCall &call)> Handler;

  GlRecorder();
  ~GlRecorder();
  GlRecorder(const GlRecorder &) = delete;
  GlRecorder &operator=(const GlRecorder &) = delete;

  std::vector<GlCall> calls() const;
  size_t count() const;
  size_t count(const char *name) const;
  std::vector<std::string> names() const;
  // One line per call, in order: GlCall::text() and "\n".
  std::string trace() const;
  // Calls of the given function only.
  std::vector<GlCall> callsOf(const char *name) const;
  void clear();

  // A handler replaces the default result of one function (unknown names are a test error:
  // the call returns false).
  bool answer(const char *name, Handler h);
  void setString(GLenum name, const char *value);
  void setExtensions(const std::vector<std::string> &names);
  void setInteger(GLenum pname, int64_t value);

  // Used by the generated entry points.
  uint64_t record(int id, std::vector<GlArg> &&args);

private:
  uint64_t defaultResult(GlCall &c);

  mutable std::mutex mutex;
  std::vector<GlCall> log;
  std::vector<Handler> handlers;
  std::vector<std::pair<GLenum, std::string>> strings;
  std::vector<std::string> extensions;
  std::vector<std::pair<GLenum, int64_t>> integers;
  std::vector<std::vector<uint8_t>> mapped;
  uint64_t nextName = 1;
  GlFunctionTable previous;
};
} // namespace vxgl
