// GLSL shaders and programs: packed blobs compiled into separable GL programs, their uniforms
// and uniform blocks mapped by name onto constant registers, sampler slots and constant-buffer
// slots, programs shared by their (vertex shader, pixel shader, declaration) and bound as
// per-context program pipelines, the two constant register files and the built-in program.
#include "internal/glCore.h"
#include "internal/glErrors.h"
#include "internal/stableArray.h"

#include <3d/vx_driverDesc.h>
#include <3d/vx_drvShaders.h>
#include <ioSys/vx_zlibIo.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <perfMon/vx_watchdog.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using namespace drv3d_gl;

namespace
{
// Size of the per-context arrays. apply_program_on uses slot 0 for a context index outside 0..15,
// while release_record, set_program and forget_program_bindings leave the arrays alone for such an
// index.
constexpr int MAX_CTX = 16;
// Counts of 16-byte registers. IMMEDIATE_REG is the last register of the pixel file (0..79) but an
// ordinary one inside the vertex file, so set_const over register 79 and set_immediate_const
// overwrite each other.
constexpr int PS_REGS = 80, VS_REGS = 512, IMMEDIATE_REG = 79;

// One active uniform and the registers it reads: upload_uniforms takes its data from the register
// file at reg, and type is the TypeInfo code that picks the upload call there.
struct UniformEntry
{
  int16_t location;
  uint16_t reg;
  uint16_t arraySize;
  uint8_t type;
  uint8_t comps;
};

// A separable program with one stage in it. Uniform values live in the GL program, so
// uploadedVersion is kept here and not in ProgramRec: two programs that share a pixel shader share
// one upload.
struct LinkedShader
{
  // Texture unit by sampler number from the uniform's name; -1 means the shader has no such
  // sampler.
  int8_t samplerMap[32];
  std::vector<UniformEntry> uniforms;
  GLuint program = 0;
  int vdecl = -1;
  // Starts at 0 while the register files start at version 1, so a new program gets its uniforms at
  // the first draw.
  uint64_t uploadedVersion = 0; // register-file version last sent to the program's uniforms
};

// Vertex attributes are bound before linking and depend on the declaration, so the compiled shader
// object is kept and linked once more for each declaration it is used with.
struct VertexShader
{
  GLuint shader = 0;
  std::string source;
  // Owned here. The destructor frees only memory; the GL programs must be deleted first, as
  // free_shader_objects does while a context is current.
  std::vector<LinkedShader *> variants;
  ~VertexShader()
  {
    for (LinkedShader *v : variants)
      delete v;
  }
};

struct PixelShader
{
  LinkedShader linked;
  std::string source;
};

// Ids are slot indices; a freed slot is reused first.
template <typename T>
struct ShaderPool
{
  // Holds pointers, so growth moves the table but not the objects, and a T * from get stays good
  // until that id is taken and its object deleted.
  std::vector<T *> slots;
  std::vector<int> freeSlots;
  int used = 0;
  CriticalSection lock{"shaderPool"};

  // At process exit the GL objects go with the context; only the memory is ours.
  ~ShaderPool()
  {
    for (T *p : slots)
      delete p;
  }

  int add(T *obj)
  {
    WinAutoLock l(lock);
    int id;
    if (!freeSlots.empty())
    {
      id = freeSlots.back();
      freeSlots.pop_back();
      slots[size_t(id)] = obj;
    }
    else
    {
      if (slots.size() == slots.capacity())
      {
        slots.reserve(slots.size() + 128);
        logdbg("%p.PodPool reserve %u (sizeof(T)=%u)", (const void *)this, unsigned(slots.capacity()), 8u);
      }
      id = int(slots.size());
      slots.push_back(obj);
    }
    used++;
    return id;
  }
  // The lock covers the lookup, not the life of the object: the caller must not let another thread
  // delete the shader while it uses the pointer.
  T *get(int id)
  {
    WinAutoLock l(lock);
    return id >= 0 && size_t(id) < slots.size() ? slots[size_t(id)] : nullptr;
  }
  // Hands ownership to the caller. Emptying the slot makes a second take of the same id return
  // null, so an id cannot enter the free list twice. After freeing 3 and then 7, the next add
  // returns 7.
  T *take(int id)
  {
    WinAutoLock l(lock);
    if (id < 0 || size_t(id) >= slots.size() || !slots[size_t(id)])
      return nullptr;
    T *obj = slots[size_t(id)];
    slots[size_t(id)] = nullptr;
    // Later frees are reused first: the free list is a stack.
    freeSlots.push_back(id);
    used--;
    return obj;
  }
};
ShaderPool<VertexShader> vs_pool;
ShaderPool<PixelShader> ps_pool;

// One shared program. refs > 0 marks a live record; at 0 its index waits in free_programs. The
// pipelines are made per context at the first draw, and 0 means not made yet.
struct ProgramRec
{
  int vs = -1, ps = 0, vdecl = -1;
  // The declaration whose vertex variant is attached to that context's pipeline now; it can differ
  // from vdecl when a draw uses another declaration.
  int ctxVdecl[MAX_CTX];
  GLuint pipeline[MAX_CTX];
  // Borrowed from the vertex shader. delete_vertex_shader and delete_pixel_shader release the
  // records that use a shader before freeing it, so these pointers do not outlive it there.
  LinkedShader *ctxVariant[MAX_CTX];
  PixelShader *ctxPs[MAX_CTX]; // the pixel shader attached to that context's pipeline
  // Set by create_program_from_blobs: the shaders were made for this record, the caller has no ids
  // for them, and release_record must free them.
  bool ownsVs = false, ownsPs = false;
  int refs = 0;
};
// Records stay in place as the table grows; draws read them without the lock.
StableArray<ProgramRec> programs;
size_t programs_capacity = 0;
std::vector<int> free_programs;
CriticalSection program_lock("programs");
int current_program = -1;
ProgramRec *current_rec = nullptr; // programs[current_program]: records stay in place
// Cache of the pipeline bound in each context, used to skip repeated binds. Code that changes the
// binding elsewhere has to call forget_program_bindings.
GLuint bound_pipeline[MAX_CTX] = {};

// Raw bits, so that float, int and unsigned uniforms can read the same file. Registers lie 16
// bytes apart with no gaps, which lets vec4 arrays and mat4 be uploaded straight from it.
struct alignas(16) Reg
{
  uint32_t v[4];
};
Reg ps_regs[PS_REGS], vs_regs[VS_REGS];
// Raised when a write really changes a register; a program whose uploadedVersion differs is sent
// its uniforms again by apply_program_on.
uint64_t ps_version = 1, vs_version = 1;

int shaders_built = 0;
int programs_built = 0, programs_reused = 0;
int default_program = -1, default_vs = -1, default_ps = -1, default_vdecl = -1;

// Frame timing of program creation (main or GPU owner thread only).
uint32_t timing_frame = ~0u;
uint64_t timing_start = 0;
int timing_created = 0;
int64_t timing_total_usec = 0;

const char *const GLSL_PREFIX = "#version 330\n#extension GL_ARB_separate_shader_objects : require\n";
// With separable programs the built-in vertex outputs have to be redeclared, so this block goes in
// front of vertex shaders that bring no #version of their own.
const char *const GLSL_PER_VERTEX = "out gl_PerVertex { vec4 gl_Position; };\n";

// The vector stands left of the matrix and registers upload as columns, so each output component
// is the dot product of the position with one register: x uses vertex register 0, y register 1, z
// register 2, w register 3.
const char *const builtin_vs_text = "in vec3 attr_POS;\nin vec4 attr_COL0;\nlayout(location = 0) out vec4 col;\n"
                                    "uniform mat4 mat_0_VF0;\nvoid main(void) {\n"
                                    "  gl_Position = vec4(attr_POS.x, attr_POS.y, attr_POS.z, 1.0)*mat_0_VF0;\n"
                                    "  col = attr_COL0;\n}\n";
const char *const builtin_ps_text = "in vec4 col;\nlayout(location = 0) out vec4 oCol;\nvoid main(void) { oCol = col; }\n";

// The shader source is logged in pieces the log line can hold.
void log_source(const char *text)
{
  size_t n = strlen(text);
  if (n < 4000)
  {
    logerr("shader (%d bytes):\n%s\n", int(n), text);
    return;
  }
  logerr("shader (%d bytes):\n", int(n));
  size_t pos = 0;
  // A text of 9000 characters goes out as 4000, 4000 and a last piece of 1000; one of exactly 4000
  // skips the loop and is logged whole below.
  for (; n - pos > 4000; pos += 4000)
    logerr("%.4000s", text + pos);
  logerr("%s\n", text + pos);
}

// Returns a shader object the caller must delete, or 0 after logging the source and the compiler's
// message. Old GL errors are cleared first so that the checks here report this shader's own.
GLuint compile_glsl(bool vertex, const char *text)
{
  clear_gl_errors();
  GLuint sh = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (!sh)
  {
    GL_CHECK("glCreateShader");
    return 0;
  }
  const char *parts[4];
  compose_glsl(vertex, text, parts);
  glShaderSource(sh, 4, parts, nullptr);
  GL_CHECK("glShaderSource");
  glCompileShader(sh);
  GL_CHECK("glCompileShader");
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  GL_CHECK("glGetProgramiv");
  if (!ok)
  {
    char log[8192] = {};
    GLsizei len = 0;
    glGetShaderInfoLog(sh, sizeof(log), &len, log);
    logerr("shader (prefix): %s\n", parts[0]);
    log_source(text);
    logerr("error <%s>", log);
    glDeleteShader(sh);
    clear_gl_errors();
    return 0;
  }
  if (++shaders_built % 40 == 0)
    logdbg("GLSL: %4d shaders built so far", shaders_built);
  return sh;
}

// "<name>_<stage><kind><number>"; false when the name has another form.
bool parse_uniform_name(const char *name, char &stage, char &kind, int &number)
{
  const char *us = strrchr(name, '_');
  if (!us || !us[1] || !us[2] || !isdigit((unsigned char)us[3]))
    return false;
  for (const char *p = us + 3; *p; p++)
    if (!isdigit((unsigned char)*p))
      return false;
  stage = us[1];
  kind = us[2];
  if (stage != 'V' && stage != 'P' && stage != 'A')
    return false;
  number = atoi(us + 3);
  return true;
}

struct TypeInfo
{
  GLenum gl;
  uint8_t code, comps;
  // GL reads array elements tightly packed, while registers are 16 bytes apart. Scalars, vec2 and
  // vec3 would read the wrong data from the second element on, so they are limited to 1; types
  // that fill whole registers may have any size.
  int maxArray; // 1: no arrays, 0: any size
  int regsPerElem;
};
// Bools share the codes of ints because GL sets bool uniforms through the integer calls. The codes
// must match the switch in upload_uniforms, which ignores an unknown one.
const TypeInfo uniform_types[] = {
  {GL_FLOAT, 0, 1, 1, 1},
  {GL_FLOAT_VEC2, 1, 2, 1, 1},
  {GL_FLOAT_VEC3, 2, 3, 1, 1},
  {GL_FLOAT_VEC4, 3, 4, 0, 1},
  {GL_INT, 4, 1, 1, 1},
  {GL_BOOL, 4, 1, 1, 1},
  {GL_INT_VEC2, 5, 2, 1, 1},
  {GL_BOOL_VEC2, 5, 2, 1, 1},
  {GL_INT_VEC3, 6, 3, 1, 1},
  {GL_BOOL_VEC3, 6, 3, 1, 1},
  {GL_INT_VEC4, 7, 4, 0, 1},
  {GL_BOOL_VEC4, 7, 4, 0, 1},
  {GL_UNSIGNED_INT, 8, 1, 1, 1},
  {GL_UNSIGNED_INT_VEC2, 9, 2, 1, 1},
  {GL_UNSIGNED_INT_VEC3, 10, 3, 1, 1},
  {GL_UNSIGNED_INT_VEC4, 11, 4, 0, 1},
  {GL_FLOAT_MAT4, 0x20, 16, 0, 4},
  {GL_FLOAT_MAT3, 0x21, 12, 4, 3},
  {GL_FLOAT_MAT3x4, 0x22, 12, 0, 3},
  {GL_FLOAT_MAT4x3, 0x23, 12, 0, 3},
};

bool is_sampler_type(GLenum t)
{
  switch (t)
  {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_1D_ARRAY_SHADOW:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER: return true;
    default: return false;
  }
}

// Links one shader into a separable program and reads its uniforms by the naming rule.
void link_and_reflect(LinkedShader &ls, GLuint shader, char stage, int vdecl, const char *source)
{
  // Filling every byte with -1 makes all slots read as unused, since the entries are single bytes.
  memset(ls.samplerMap, -1, sizeof(ls.samplerMap));
  ls.uniforms.clear();
  ls.vdecl = stage == 'V' ? vdecl : -1;
  GLuint prog = glCreateProgram();
  ls.program = prog;
  if (!prog)
  {
    GL_CHECK("glCreateProgram");
    return;
  }
  glProgramParameteri(prog, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(prog, shader);
  // Attribute locations take effect at link time, so they must be set before glLinkProgram.
  if (stage == 'V')
    map_program_attr(prog, vdecl);
  glLinkProgram(prog);
  // Detached so that deleting the shader object in make_shader frees it at once instead of waiting
  // for the program.
  glDetachShader(prog, shader);
  GLint linked = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &linked);
  if (!linked)
  {
    char log[8192] = {};
    glGetProgramInfoLog(prog, sizeof(log), nullptr, log);
    logerr("%c shader link failed: %s", stage, log);
  }
  GL_CHECK("glLinkProgram");

  int errors = 0;
  int max_tex = d3d::get_driver_desc().maxSimTex > 0 ? d3d::get_driver_desc().maxSimTex : 16;
  // Both stages draw on one set of texture units. Pixel samplers count up from 0 and vertex
  // samplers down from the top, so they stay apart without knowing each other: with 16 units the
  // pixel shader gets 0, 1, 2 and the vertex shader 15, 14.
  int next_unit = stage == 'P' ? 0 : max_tex - 1;
  int regs_total = stage == 'P' ? PS_REGS : VS_REGS;
  GLint count = 0;
  glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; i++)
  {
    char name[129] = {};
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(prog, GLuint(i), 128, &len, &size, &type, name);
    GL_CHECK("glGetActiveUniform");
    GLint loc = glGetUniformLocation(prog, name);
    GL_CHECK("glGetUniformLocation");
    // Members of uniform blocks are listed as active uniforms too but have no location; they are
    // fed through the block bindings below.
    if (loc < 0)
      continue;
    // GL reports arrays as "name[0]". The suffix is cut for the naming rule, after the location
    // has been looked up with the full name.
    if (char *br = strchr(name, '['))
      *br = 0;
    char st = 0, kind = 0;
    int num = 0;
    if (!parse_uniform_name(name, st, kind, num) || !strchr("SFUIB", kind))
    {
      logerr("bad GLSL uniform name: %s (must be in form <name>_{V|P|A}{S|F|U|I|B}<NUM_IDX> )", name);
      errors++;
      continue;
    }
    // A well-formed name meant for the other stage is skipped without an error, so shared
    // declarations may appear in both shaders.
    if (st != stage && st != 'A')
      continue;
    if (kind == 'S')
    {
      // The number indexes samplerMap, which has 32 entries, whatever the driver's own limit is.
      if (num < 0 || num >= max_tex || num >= 32)
      {
        logerr("bad GLSL uniform sampler: %s maxtes=%d", name, max_tex);
        errors++;
        continue;
      }
      int unit = stage == 'P' ? next_unit++ : next_unit--;
      ls.samplerMap[num] = int8_t(unit);
      // The unit depends on the order in which GL lists the samplers, not on the number in the
      // name, so texture binding must go through get_program_sampler_unit. The value is set once
      // and stays with the program.
      glProgramUniform1i(prog, loc, unit);
      GL_CHECK("glProgramUniform1i");
      continue;
    }
    const TypeInfo *ti = nullptr;
    for (const TypeInfo &t : uniform_types)
      if (t.gl == type)
        ti = &t;
    bool fits = ti && (ti->maxArray == 0 || size <= ti->maxArray);
    // The registers the uniform reads must lie in the stage's file.
    if (fits && num + int(size) * ti->regsPerElem > regs_total)
      fits = false;
    // A sampler whose name lacks the S kind ends up here as well.
    if (!fits || is_sampler_type(type))
    {
      logerr("unsupported type/size %d[%d] of GLSL uniform %s", int(type), int(size), name);
      errors++;
      continue;
    }
    UniformEntry e;
    e.location = int16_t(loc);
    e.reg = uint16_t(num);
    e.arraySize = uint16_t(size);
    e.type = ti->code;
    e.comps = uint8_t(size * ti->comps);
    ls.uniforms.push_back(e);
  }

  GLint blocks = 0;
  glGetProgramiv(prog, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; i++)
  {
    char name[129] = {};
    glGetActiveUniformBlockName(prog, GLuint(i), 128, nullptr, name);
    char st = 0, kind = 0;
    int num = 0;
    if (!parse_uniform_name(name, st, kind, num) || kind != 'C')
    {
      logerr("bad GLSL uniform name: %s (must be in form <name>_{V|P|A}C<NUM_IDX> )", name);
      errors++;
      continue;
    }
    if (st != stage && st != 'A')
      continue;
    // Pixel blocks take the binding points from 0 and vertex blocks those from 8: a name ending in
    // _PC2 gets 2, one ending in _VC2 gets 10. A block of stage A follows the stage being linked.
    glUniformBlockBinding(prog, GLuint(i), GLuint(num + (stage == 'V' ? 8 : 0)));
  }
  GL_CHECK("uniform blocks");
  if (errors)
    logerr("%d error(s) in %c shader:\n%s", errors, stage, source);
}

// Sends all uniforms, not just changed ones. regs must be the start of the file of the program's
// own stage. The glProgramUniform calls name the program, so it need not be bound.
void upload_uniforms(LinkedShader &ls, const Reg *regs)
{
  GLuint p = ls.program;
  for (const UniformEntry &u : ls.uniforms)
  {
    const void *d = &regs[u.reg];
    GLsizei n = u.arraySize;
    switch (u.type)
    {
      case 0: glProgramUniform1fv(p, u.location, n, (const GLfloat *)d); break;
      case 1: glProgramUniform2fv(p, u.location, n, (const GLfloat *)d); break;
      case 2: glProgramUniform3fv(p, u.location, n, (const GLfloat *)d); break;
      case 3: glProgramUniform4fv(p, u.location, n, (const GLfloat *)d); break;
      case 4: glProgramUniform1iv(p, u.location, n, (const GLint *)d); break;
      case 5: glProgramUniform2iv(p, u.location, n, (const GLint *)d); break;
      case 6: glProgramUniform3iv(p, u.location, n, (const GLint *)d); break;
      case 7: glProgramUniform4iv(p, u.location, n, (const GLint *)d); break;
      case 8: glProgramUniform1uiv(p, u.location, n, (const GLuint *)d); break;
      case 9: glProgramUniform2uiv(p, u.location, n, (const GLuint *)d); break;
      case 10: glProgramUniform3uiv(p, u.location, n, (const GLuint *)d); break;
      case 11: glProgramUniform4uiv(p, u.location, n, (const GLuint *)d); break;
      case 0x20: glProgramUniformMatrix4fv(p, u.location, n, GL_FALSE, (const GLfloat *)d); break;
      case 0x21:
      {
        // Three registers per element, the first three values of each.
        GLfloat m[4 * 9];
        const Reg *r = &regs[u.reg];
        for (int e = 0; e < n && e < 4; e++)
          for (int row = 0; row < 3; row++)
            memcpy(&m[e * 9 + row * 3], r[e * 3 + row].v, 12);
        glProgramUniformMatrix3fv(p, u.location, n, GL_FALSE, m);
        break;
      }
      case 0x22: glProgramUniformMatrix3x4fv(p, u.location, n, GL_FALSE, (const GLfloat *)d); break;
      case 0x23: glProgramUniformMatrix4x3fv(p, u.location, n, GL_FALSE, (const GLfloat *)d); break;
    }
  }
  driver_frame_stats.uniformUploads += uint32_t(ls.uniforms.size());
}

// Returns the program linked for vdecl. With create false it returns null instead of linking, for
// callers that only ask about state.
LinkedShader *find_variant(VertexShader *vs, int vdecl, bool create)
{
  for (LinkedShader *v : vs->variants)
    if (v->vdecl == vdecl)
      return v;
  if (!create)
    return nullptr;
  LinkedShader *v = new LinkedShader;
  link_and_reflect(*v, vs->shader, 'V', vdecl, vs->source.c_str());
  // Stored even when the link failed, so a broken combination is linked and logged once, not at
  // every draw.
  vs->variants.push_back(v);
  return v;
}

// A blob's GLSL text (storage holds it when it had to be unpacked); null on failure.
const char *blob_text(const uint32_t *blob, std::string &storage)
{
  if (!blob)
    return nullptr;
  if (!memcmp(blob, "#ver", 4))
    return (const char *)blob;
  if (!memcmp(blob, "GL.z", 4))
  {
    int packed = int(blob[1]);
    std::vector<unsigned char> out;
    unsigned long got = 0;
    int r = -5; // Z_BUF_ERROR: the output was too small
    // The unpacked size is not known beforehand, so the buffer doubles while zlib reports it as
    // too small: 1000 packed bytes try 4256, then 8512, and so on up to 64 MB. Any other error
    // ends the loop.
    for (unsigned long cap = (unsigned long)(packed > 0 ? packed : 0) * 4 + 256; r == -5 && cap <= (64ul << 20); cap *= 2)
    {
      out.resize(cap);
      got = cap;
      r = packed > 0 ? zlib_uncompress(out.data(), &got, blob + 2, (unsigned long)packed) : -3;
    }
    uint32_t head[3] = {};
    if (r == 0 && got >= 12)
      memcpy(head, out.data(), 12);
    // The unpacked data starts with three words, the third being the text length. got < 12 is
    // tested first because got - 12 is unsigned and would wrap to a huge limit.
    if (r != 0 || got < 12 || head[2] > got - 12)
    {
      DRV_REPORT("failed to unpack shader %p, sz=%d, pos=%d", (const void *)blob, packed,
        int(r == 0 ? (got < 12 ? got : got - 12) : 0));
      return nullptr;
    }
    // Copies exactly the stated length; the string supplies the terminating zero that the callers
    // rely on.
    storage.assign((const char *)out.data() + 12, head[2]);
    return storage.c_str();
  }
  if (blob[0] < 4097)
    return (const char *)blob + 8;
  return (const char *)blob;
}

// A released record stays in the table until its index is reused, so the range test alone is not
// enough.
bool live_program(int prog) { return prog >= 0 && size_t(prog) < programs.size() && programs[size_t(prog)].refs > 0; }

void free_shader_objects(VertexShader *vs)
{
  for (LinkedShader *v : vs->variants)
    if (v->program)
      glDeleteProgram(v->program);
  if (vs->shader)
    glDeleteShader(vs->shader);
  delete vs;
}

void free_shader_objects(PixelShader *ps)
{
  if (ps->linked.program)
    glDeleteProgram(ps->linked.program);
  delete ps;
}

// Under program_lock.
void release_record(int index)
{
  ProgramRec &p = programs[size_t(index)];
  bool ownsVs = p.ownsVs, ownsPs = p.ownsPs;
  int vs = p.vs, ps = p.ps;
  int ctx = thread_context_index();
  if (ctx >= 0 && ctx < MAX_CTX && p.pipeline[ctx])
  {
    if (bound_pipeline[ctx] == p.pipeline[ctx])
    {
      glBindProgramPipeline(0);
      // GL may give a deleted name to a new pipeline; a stale entry here would make
      // apply_program_on take that one for already bound.
      bound_pipeline[ctx] = 0;
    }
    glDeleteProgramPipelines(1, &p.pipeline[ctx]);
  }
  for (int i = 0; i < MAX_CTX; i++)
  {
    p.ctxVdecl[i] = -1;
    p.pipeline[i] = 0;
    p.ctxVariant[i] = nullptr;
    p.ctxPs[i] = nullptr;
  }
  p.refs = 0;
  p.ownsVs = p.ownsPs = false;
  free_programs.push_back(index);
  if (current_program == index)
  {
    current_program = -1;
    current_rec = nullptr;
  }
  if (ownsVs)
    if (VertexShader *s = vs_pool.take(vs))
      free_shader_objects(s);
  if (ownsPs)
    if (PixelShader *s = ps_pool.take(ps))
      free_shader_objects(s);
}

void note_program_timing_start(bool owner)
{
  if (!owner)
    return;
  uint32_t frame = driver_frame_stats.frames;
  if (frame != timing_frame)
  {
    timing_frame = frame;
    timing_start = ref_time_ticks();
    timing_created = 1;
    timing_total_usec = 0;
  }
  else
    timing_created++;
}

// Two limits: over 3 seconds since the frame's first creation the watchdog is kicked, so that a
// long run of links is not taken for a hang; over 30 ms of summed build time a line is logged and
// the sums start again.
void note_program_timing_end(bool owner, uint64_t t0)
{
  if (!owner)
    return;
  if (get_time_usec_since(timing_start) > 3000000)
  {
    logdbg("A frame time between creating of %d programs %d ms is too long. Wake up the watching dog.", timing_created,
      get_time_usec_since(timing_start) / 1000);
    timing_start = ref_time_ticks();
    watchdog_kick();
  }
  timing_total_usec += get_time_usec_since(t0);
  if (timing_total_usec > 30000)
  {
    logdbg("frame %d: too much time spent for building %d programs: %d usec", int(timing_frame), timing_created,
      int(timing_total_usec));
    timing_total_usec = 0;
    timing_created = 0;
  }
}

// A pixel shader is linked at once and its shader object dropped. A vertex shader is only compiled
// here, so its link errors appear when a declaration first needs it. The text is copied, so the
// caller may free its own.
int make_shader(bool vertex, const char *text)
{
  if (!text)
    return -1;
  GLuint sh = compile_glsl(vertex, text);
  if (!sh)
    return -1;
  if (vertex)
  {
    VertexShader *vs = new VertexShader;
    vs->shader = sh;
    vs->source = text;
    return vs_pool.add(vs);
  }
  PixelShader *ps = new PixelShader;
  ps->source = text;
  link_and_reflect(ps->linked, sh, 'P', -1, text);
  glDeleteShader(sh);
  GL_CHECK("create_pixel_shader");
  return ps_pool.add(ps);
}
} // namespace

namespace drv3d_gl
{
// Fills four strings for glShaderSource, with "" for the ones not needed. parts[2] is text itself,
// so it must stay alive while parts is used.
void compose_glsl(bool vertex, const char *text, const char *parts[4])
{
  bool versioned = !strncmp(text, "#version", 8);
  parts[0] = versioned ? "" : GLSL_PREFIX;
  parts[1] = vertex && !versioned ? GLSL_PER_VERTEX : "";
  parts[2] = text;
  // A short stub that only declares main gets an empty body, since it would not link without one.
  parts[3] = strlen(text) < 128 && strstr(text, "void main ();") ? "\nvoid main () {}\n" : "";
}

std::string composed_glsl(bool vertex, const char *text)
{
  const char *parts[4];
  compose_glsl(vertex, text, parts);
  return std::string(parts[0]) + parts[1] + parts[2] + parts[3];
}

// Links the variant if it does not exist yet, so it needs a current GL context; 0 for an unknown
// shader.
GLuint vertex_variant_program(int vs, int vdecl)
{
  VertexShader *s = vs_pool.get(vs);
  LinkedShader *v = s ? find_variant(s, vdecl, true) : nullptr;
  return v ? v->program : 0;
}

GLuint pixel_shader_program(int ps)
{
  PixelShader *s = ps_pool.get(ps);
  return s ? s->linked.program : 0;
}

// 0 until apply_program_on has built the pipeline for that context.
GLuint program_pipeline(int prog, int ctx)
{
  WinAutoLock l(program_lock);
  return live_program(prog) && ctx >= 0 && ctx < MAX_CTX ? programs[size_t(prog)].pipeline[ctx] : 0;
}

int get_current_program() { return current_program; }

// Leaves the GL binding itself alone; it just makes the next apply_program_on bind again.
void forget_program_bindings()
{
  int ctx = thread_context_index();
  if (ctx >= 0 && ctx < MAX_CTX)
    bound_pipeline[ctx] = 0;
}

bool apply_current_program(int vdecl) { return apply_program_on(vdecl, thread_context_index()); }

// Readies the current program for a draw: builds the context's pipeline on first use, binds it,
// swaps the vertex stage if the declaration changed and uploads stale uniforms. False means the
// draw must not go ahead.
bool apply_program_on(int vdecl, int ctx)
{
  ProgramRec *rec = current_rec;
  if (!rec || rec->refs <= 0)
  {
    DRV_REPORT("invalid current prog %d (%d count)", current_program, int(programs.size()));
    return false;
  }
  if (ctx < 0 || ctx >= MAX_CTX)
    ctx = 0;
  ProgramRec &p = *rec;
  if (!p.pipeline[ctx])
  {
    VertexShader *vs = vs_pool.get(p.vs);
    PixelShader *ps = ps_pool.get(p.ps);
    LinkedShader *var = vs ? find_variant(vs, vdecl, true) : nullptr;
    // Made here and not in create_program because pipeline objects are not shared between
    // contexts, unlike the programs attached to them.
    glGenProgramPipelines(1, &p.pipeline[ctx]);
    if (var)
      glUseProgramStages(p.pipeline[ctx], GL_VERTEX_SHADER_BIT, var->program);
    if (ps)
      glUseProgramStages(p.pipeline[ctx], GL_FRAGMENT_SHADER_BIT, ps->linked.program);
    p.ctxVdecl[ctx] = vdecl;
    p.ctxVariant[ctx] = var;
    p.ctxPs[ctx] = ps;
    if (!GL_CHECK("apply_current_program pipeline") || !validate_program_pipeline(p.pipeline[ctx], p.vs, p.ps))
    {
      glDeleteProgramPipelines(1, &p.pipeline[ctx]);
      // Reset to 0 so that the next draw builds and validates it anew instead of binding a deleted
      // name.
      p.pipeline[ctx] = 0;
      clear_gl_errors();
      return false;
    }
  }
  if (bound_pipeline[ctx] != p.pipeline[ctx])
  {
    glBindProgramPipeline(p.pipeline[ctx]);
    bound_pipeline[ctx] = p.pipeline[ctx];
    driver_frame_stats.programBinds++;
  }
  // Only the vertex program depends on the declaration, so the pixel stage stays attached.
  if (p.ctxVdecl[ctx] != vdecl)
  {
    VertexShader *vs = vs_pool.get(p.vs);
    LinkedShader *var = vs ? find_variant(vs, vdecl, true) : nullptr;
    if (var)
      glUseProgramStages(p.pipeline[ctx], GL_VERTEX_SHADER_BIT, var->program);
    p.ctxVdecl[ctx] = vdecl;
    p.ctxVariant[ctx] = var;
  }
  // Uniform values belong to the GL programs: only data changed since the last upload is sent.
  if (LinkedShader *var = p.ctxVariant[ctx])
    if (var->uploadedVersion != vs_version)
    {
      upload_uniforms(*var, vs_regs);
      var->uploadedVersion = vs_version;
    }
  if (PixelShader *ps = p.ctxPs[ctx])
    if (ps->linked.uploadedVersion != ps_version)
    {
      upload_uniforms(ps->linked, ps_regs);
      ps->linked.uploadedVersion = ps_version;
    }
  return true;
}

// The unit to bind a texture to for a sampler slot, or -1 if the shader does not use it. For the
// vertex stage it is also -1 until the variant for vdecl has been linked, so it does not link as a
// side effect.
int get_program_sampler_unit(int stage, int vdecl, int slot)
{
  int prog = current_program;
  if (!live_program(prog))
  {
    DRV_REPORT("invalid current prog %d (%d count)", prog, int(programs.size()));
    return -1;
  }
  if (slot < 0 || slot >= 32)
    return -1;
  const ProgramRec &p = programs[size_t(prog)];
  if (stage == STAGE_PS)
  {
    PixelShader *ps = ps_pool.get(p.ps);
    return ps ? ps->linked.samplerMap[slot] : -1;
  }
  if (stage == STAGE_VS)
  {
    VertexShader *vs = vs_pool.get(p.vs);
    LinkedShader *v = vs ? find_variant(vs, vdecl, false) : nullptr;
    return v ? v->samplerMap[slot] : -1;
  }
  return -1;
}

bool validate_program_pipeline(GLuint pipeline, int vs, int ps)
{
  glValidateProgramPipeline(pipeline);
  GLint ok = 0;
  glGetProgramPipelineiv(pipeline, GL_VALIDATE_STATUS, &ok);
  if (!GL_CHECK("validate_program_pipeline"))
    return false;
  if (ok)
    return true;
  char log[8192] = {};
  glGetProgramPipelineInfoLog(pipeline, sizeof(log), nullptr, log);
  DRV_REPORT("program link error:\n%s", log);
  VertexShader *v = vs_pool.get(vs);
  if (v)
    logerr("-- VS --\n%s\n", v->source.c_str());
  else
    logerr("NO VERTEX SHADER SOURCE");
  PixelShader *p = ps_pool.get(ps);
  if (p)
    logerr("-- PS --\n%s\n", p->source.c_str());
  else
    logerr("NO FRAGMENT SHADER SOURCE");
  return false;
}

// Releases matching programs even if they have several references; a later delete_program with
// such an id does nothing as long as the index is not reused.
void release_programs_with_vdecl(int vdecl)
{
  WinAutoLock l(program_lock);
  for (size_t i = 0; i < programs.size(); i++)
    if (programs[i].refs > 0 && programs[i].vdecl == vdecl)
      release_record(int(i));
}

void init_builtin_programs()
{
  {
    WinAutoLock l(program_lock);
    for (GLuint &b : bound_pipeline)
      b = 0;
  }
  static const uint64_t builtin_decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
    VSD_END};
  default_vdecl = d3d::create_vdecl(builtin_decl);
  default_vs = create_vertex_shader_from_source(builtin_vs_text);
  default_ps = create_pixel_shader_from_source(builtin_ps_text);
  // If a shader failed, its id is -1; create_program refuses a negative vertex shader or
  // declaration.
  default_program = d3d::create_program(default_vs, default_ps, default_vdecl);
  if (default_program < 0)
    logerr("the built-in program could not be made: %s", d3d::get_last_error());
}

void release_builtin_programs()
{
  // The program goes before its shaders and declaration. The loop below then releases every other
  // live record, so this must run while the GL context is still current.
  if (default_program >= 0)
    d3d::delete_program(default_program);
  if (default_vs >= 0)
    d3d::delete_vertex_shader(default_vs);
  if (default_ps >= 0)
    d3d::delete_pixel_shader(default_ps);
  if (default_vdecl >= 0)
    d3d::delete_vdecl(default_vdecl);
  default_program = default_vs = default_ps = default_vdecl = -1;
  WinAutoLock l(program_lock);
  for (size_t i = 0; i < programs.size(); i++)
    if (programs[i].refs > 0)
      release_record(int(i));
  current_program = -1;
  current_rec = nullptr;
}

// Only drops the program records; pipelines are deleted by release_record, so
// release_builtin_programs should have run before. Taking shaders one by one keeps the used counts
// right before the slots are cleared.
void release_shader_tables()
{
  for (size_t i = 0; i < vs_pool.slots.size(); i++)
    if (VertexShader *s = vs_pool.take(int(i)))
      free_shader_objects(s);
  for (size_t i = 0; i < ps_pool.slots.size(); i++)
    if (PixelShader *s = ps_pool.take(int(i)))
      free_shader_objects(s);
  vs_pool.slots.clear();
  vs_pool.freeSlots.clear();
  ps_pool.slots.clear();
  ps_pool.freeSlots.clear();
  WinAutoLock l(program_lock);
  programs.clear();
  free_programs.clear();
  programs_capacity = 0;
  current_program = -1;
  current_rec = nullptr;
  for (GLuint &b : bound_pipeline)
    b = 0;
}

// For a vertex shader this links the variant for vdecl if needed; an unknown id gives an empty
// list.
std::vector<UniformInfo> shader_uniforms(bool vertex, int id, int vdecl)
{
  LinkedShader *ls = nullptr;
  if (vertex)
  {
    VertexShader *vs = vs_pool.get(id);
    ls = vs ? find_variant(vs, vdecl, true) : nullptr;
  }
  else if (PixelShader *ps = ps_pool.get(id))
    ls = &ps->linked;
  std::vector<UniformInfo> out;
  if (ls)
    for (const UniformEntry &u : ls->uniforms)
      out.push_back(UniformInfo{u.location, u.reg, u.arraySize, u.type, u.comps});
  return out;
}

const char *builtin_shader_text(bool vertex) { return vertex ? builtin_vs_text : builtin_ps_text; }
} // namespace drv3d_gl

int create_vertex_shader_from_source(const char *text) { return make_shader(true, text); }
int create_pixel_shader_from_source(const char *text) { return make_shader(false, text); }

int create_program_from_blobs(const uint32_t *vs_blob, const uint32_t *ps_blob, int vdecl)
{
  int vs = d3d::create_vertex_shader(vs_blob);
  int ps = ps_blob ? d3d::create_pixel_shader(ps_blob) : -1;
  int prog = vs >= 0 && (ps >= 0 || !ps_blob) ? d3d::create_program(vs, ps, vdecl) : -1;
  // The caller gets no shader ids, so whatever was made has to be deleted here on failure.
  if (prog < 0)
  {
    if (vs >= 0)
      d3d::delete_vertex_shader(vs);
    if (ps >= 0)
      d3d::delete_pixel_shader(ps);
    return -1;
  }
  WinAutoLock l(program_lock);
  ProgramRec &p = programs[size_t(prog)];
  if (p.refs == 1) // a fresh record: it owns what was made for it
  {
    p.ownsVs = true;
    p.ownsPs = ps >= 0;
  }
  return prog;
}

int get_default_program() { return default_program; }
int get_default_vdecl() { return default_vdecl; }

// Fills one register with up to four words and zeros in the rest: two words a, b give a, b, 0, 0.
// The version rises only on a change, so repeating a value costs no upload. Other stages are
// ignored and still return true.
bool set_immediate_const(int stage, const uint32_t *data, int num_words)
{
  Reg r = {};
  for (int i = 0; i < num_words && i < 4; i++)
    r.v[i] = data[i];
  Reg *dst = stage == STAGE_PS ? &ps_regs[IMMEDIATE_REG] : stage == STAGE_VS ? &vs_regs[IMMEDIATE_REG] : nullptr;
  if (dst && memcmp(dst, &r, sizeof(r)))
  {
    *dst = r;
    (stage == STAGE_PS ? ps_version : vs_version)++;
  }
  return true;
}

// Limits a request to the register file and to the GL limit if that is known: 600 gives 512, or
// 256 when vertexConstRegs is 256. Zero or less gives 0.
int get_max_vertex_consts(int requested)
{
  if (requested <= 0)
    return 0;
  int n = requested < VS_REGS ? requested : VS_REGS;
  return gl_info.vertexConstRegs > 0 && n > gl_info.vertexConstRegs ? gl_info.vertexConstRegs : n;
}

void get_shader_pool_counts(int &vs, int &ps)
{
  vs = vs_pool.used;
  ps = ps_pool.used;
}

void reserve_programs(int count)
{
  WinAutoLock l(program_lock);
  if (size_t(count) > programs_capacity)
    programs_capacity = size_t(count);
}

namespace d3d
{
int create_vertex_shader(const uint32_t *blob)
{
  std::string storage;
  const char *text = blob_text(blob, storage);
  return text ? create_vertex_shader_from_source(text) : -1;
}

int create_pixel_shader(const uint32_t *blob)
{
  std::string storage;
  const char *text = blob_text(blob, storage);
  return text ? create_pixel_shader_from_source(text) : -1;
}

void delete_vertex_shader(int vs)
{
  if (vs < 0 || !vs_pool.get(vs))
    return;
  {
    WinAutoLock l(program_lock);
    for (size_t i = 0; i < programs.size(); i++)
      if (programs[i].refs > 0 && programs[i].vs == vs)
      {
        // Ownership is dropped so that the record leaves this shader alone; it is freed once,
        // after the loop has released all programs using it.
        programs[i].ownsVs = false;
        release_record(int(i));
      }
  }
  if (VertexShader *s = vs_pool.take(vs))
    free_shader_objects(s);
  GL_CHECK("delete_vertex_shader(%d)", vs);
}

void delete_pixel_shader(int ps)
{
  if (ps < 0 || !ps_pool.get(ps))
    return;
  {
    WinAutoLock l(program_lock);
    for (size_t i = 0; i < programs.size(); i++)
      if (programs[i].refs > 0 && programs[i].ps == ps)
      {
        programs[i].ownsPs = false;
        release_record(int(i));
      }
  }
  if (PixelShader *s = ps_pool.take(ps))
    free_shader_objects(s);
  GL_CHECK("delete_pixel_shader(%d)", ps);
}

// Returns the index of an existing record with the same three ids and one more reference, or makes
// a new one. Each successful call therefore needs its own delete_program.
int create_program(int vs, int ps, int vdecl)
{
  if (vs < 0 || vdecl < 0)
  {
    DRV_REPORT("vpr=%d fsh=%d vdecl=%d", vs, ps, vdecl);
    return -1;
  }
  if (ps < 0)
    ps = 0;
  uint64_t t0 = ref_time_ticks();
  intptr_t self = get_current_thread_id();
  bool owner = self == drv.mainThread || self == gpu_owner_thread();
  int index = -1;
  {
    WinAutoLock l(program_lock);
    note_program_timing_start(owner);
    for (size_t i = 0; i < programs.size(); i++)
    {
      ProgramRec &p = programs[i];
      if (p.refs > 0 && p.vs == vs && p.ps == ps && p.vdecl == vdecl)
      {
        p.refs++;
        programs_reused++;
        return int(i);
      }
    }
    if (!free_programs.empty())
    {
      index = free_programs.back();
      free_programs.pop_back();
    }
    else
    {
      if (programs.size() >= programs_capacity)
        programs_capacity = programs.size() + 1024;
      programs.emplace_back();
      index = int(programs.size() - 1);
    }
    ProgramRec &p = programs[size_t(index)];
    p = ProgramRec{};
    // The reset above leaves ctxVdecl at 0, which is a valid declaration id, so it must be set to
    // -1 by hand.
    for (int i = 0; i < MAX_CTX; i++)
    {
      p.ctxVdecl[i] = -1;
      p.pipeline[i] = 0;
      p.ctxVariant[i] = nullptr;
      p.ctxPs[i] = nullptr;
    }
    p.vs = vs;
    p.ps = ps;
    p.vdecl = vdecl;
    p.refs = 1;
  }
  // The vertex variant for the declaration and the pixel program are made now, not at the
  // first draw.
  vertex_variant_program(vs, vdecl);
  GL_CHECK("precreate_program");
  pixel_shader_program(ps);
  GL_CHECK("create_program");
  if (++programs_built % 20 == 0)
  {
    int in_use = 0;
    WinAutoLock l(program_lock);
    for (size_t i = 0; i < programs.size(); i++)
      in_use += programs[i].refs > 0;
    logdbg("GLSL: built %4d programs so far (%d in use, %d reused)", programs_built, in_use, programs_reused);
  }
  driver_frame_stats.programsBuilt++;
  note_program_timing_end(owner, t0);
  return index;
}

int create_program_cs(const uint32_t *) { return -1; }

void delete_program(int prog)
{
  WinAutoLock l(program_lock);
  if (!live_program(prog))
    return;
  if (--programs[size_t(prog)].refs == 0)
  {
    programs[size_t(prog)].refs = 1; // release_record expects a live record
    release_record(prog);
    GL_CHECK("delete_program(%d)", prog);
  }
}

// Only selects the program; the pipeline is built and bound by apply_program_on, when the
// declaration of the draw is known. An id that is not live unbinds the pipeline and counts as
// success.
bool set_program(int prog)
{
  if (!live_program(prog))
  {
    int ctx = thread_context_index();
    if (ctx >= 0 && ctx < MAX_CTX && bound_pipeline[ctx])
    {
      glBindProgramPipeline(0);
      bound_pipeline[ctx] = 0;
      GL_CHECK("set_program(%d) unbind", prog);
    }
    current_program = -1;
    current_rec = nullptr;
    return true;
  }
  current_program = prog;
  current_rec = &programs[size_t(prog)];
  set_vdecl(current_rec->vdecl);
  return true;
}

// first and count are in registers, so data must hold count * 16 bytes. For pixels, first 78 with
// count 2 is accepted and count 3 refused. An empty write succeeds even with null data.
bool set_const(int stage, int first, const void *data, int count)
{
  Reg *file;
  int total;
  uint64_t *version;
  if (stage == STAGE_PS)
    file = ps_regs, total = PS_REGS, version = &ps_version;
  else if (stage == STAGE_VS)
    file = vs_regs, total = VS_REGS, version = &vs_version;
  else
    return false;
  if (first < 0 || count < 0 || first + count > total || (!data && count))
    return false;
  size_t bytes = size_t(count) * sizeof(Reg);
  // Comparing first keeps the version unchanged for repeated values, which spares every program of
  // the stage a new upload.
  if (bytes && memcmp(&file[first], data, bytes))
  {
    memcpy(&file[first], data, bytes);
    ++*version;
  }
  return true;
}
} // namespace d3d
