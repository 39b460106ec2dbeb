#pragma once
// What the driver core's files (gl/) offer the rest of the driver: contexts and
// the GPU owner, start-up and release steps, the programs, declarations and buffers as the
// draws and the texture and state layers use them.
#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>

#include <stdint.h>
#include <string>
#include <vector>

class Sbuffer;

namespace drv3d_gl
{
// Index of the calling thread's GL context: 0 the main context (main thread), 1-15 the
// worker's shared context, -1 when the thread has none.
int thread_context_index();
// The GPU owner (the thread that draws): the main thread while multithreaded access is off.
intptr_t gpu_owner_thread();
// Logs "mainRenderThreadID = %X != currentThreadID = %X" when the caller is not the owner;
// returns the caller's context index, -1 when it has no GL context at all (nothing may be
// issued then).
int check_render_thread();

// GL code outside the driver bound objects on the calling context: the driver's caches of the
// bound pipeline, vertex array and buffers are dropped, so its next draw binds its own.
void forget_context_bindings();
void forget_program_bindings();
void forget_buffer_bindings();

// Version and vendor parse of init_info, on its own for tests.
struct GlVersionInfo
{
  int major = 0, minor = 0;
  uint32_t word = 0; // (major << 16) | minor
  bool hasDriverText = false;
  std::string driverText; // from the last version-like token to the end
  int driverVersion[4] = {};
};
GlVersionInfo parse_gl_version(const char *version);
int vendor_code(const char *vendor, const char *renderer);

// Start-up (in d3d::init_video's order) and release.
bool init_info();
void init_driver_desc();
void apply_video_settings_limits(int max_threads, bool srgb_rw);
bool create_immediate_buffers();
void init_builtin_programs();
void release_builtin_programs();
void release_shader_tables();
void release_all_buffers();
void release_core_objects(); // programs, shaders, buffers, declarations, capture buffer
// A worker context ends: VAOs queued for it, then its bind caches and VAOs.
void release_thread_vertex_arrays();
void release_thread_buffers();

// Programs (glShadersGLSL).
bool apply_current_program(int vdecl);
// The same for a context index the caller already knows (the draws).
bool apply_program_on(int vdecl, int ctx);
int get_current_program();
int get_program_sampler_unit(int stage, int vdecl, int slot);
void release_programs_with_vdecl(int vdecl);
// The strings handed to GL for a shader text: prefix, gl_PerVertex block, text, suffix.
void compose_glsl(bool vertex, const char *text, const char *parts[4]);
std::string composed_glsl(bool vertex, const char *text);
// The GL program of a vertex shader's variant for a declaration (made on first use; 0 when
// the shader is unknown), and of a pixel shader.
GLuint vertex_variant_program(int vs, int vdecl);
GLuint pixel_shader_program(int ps);
GLuint program_pipeline(int prog, int ctx);
// Validates a pipeline; on failure "program link error:\n%s" with GL's log, and the sources.
bool validate_program_pipeline(GLuint pipeline, int vs, int ps);
// The uniforms a shader reflected (vertex shaders: of the variant for the declaration, which
// is made when missing), for tests and diagnostics.
struct UniformInfo
{
  int location, reg, arraySize, type, comps;
};
std::vector<UniformInfo> shader_uniforms(bool vertex, int id, int vdecl);
// The built-in program's texts.
const char *builtin_shader_text(bool vertex);

// Declarations (glVdecl).
inline constexpr int MAX_VERTEX_ATTRIBS = 16;
inline constexpr int MAX_VDECL_STREAMS = 4;
struct VdeclStream
{
  uint8_t locs[MAX_VERTEX_ATTRIBS];
  uint8_t count;
  uint32_t mask;
};
struct VdeclRecord
{
  uint16_t desc[MAX_VERTEX_ATTRIBS]; // bits 0-1 stream, 2-3 components-1, 4 normalized, 5-7 type, 8-13 offset/4
  VdeclStream streams[MAX_VDECL_STREAMS];
  uint32_t mask;
  uint16_t streamCount;
  int refs;
  int generation;
  uint8_t locMap[MAX_VERTEX_ATTRIBS];
  uint8_t attrCount;
};
extern int vdecl_max_attribs;
int get_current_vdecl();
// The live record of an id (null for -1, free or unknown ids). Records stay where they are
// while the driver runs only between changes of the table: copy what you keep.
const VdeclRecord *get_vdecl(int vdecl);
bool vdecl_covers(const VdeclRecord &cached, const VdeclRecord &requested);
void map_program_attr(GLuint program, int vdecl);
void init_vdecls();
void release_vdecls();
void reset_vdecl_if_current(int vdecl);
int vdecl_count();
int vdecl_capacity();
void reserve_vdecls(int count);
// GL type of a descriptor's type code (0 for none).
GLenum vdecl_gl_type(int code);

// Buffers (glVb).
// The texture a texture buffer is viewed through (0 for other buffers).
GLuint buffer_texture(Sbuffer *b);
GLuint buffer_gl_name(Sbuffer *b);
// Binds through the calling context's bind cache (index buffers: always).
void bind_buffer(GLenum target, GLuint buf);
// Frees the bind-cache entries of a buffer name on every context.
void forget_buffer_binding(GLuint buf);
void release_vertex_arrays_of_buffer(GLuint buf);
// Resource accounting: called with a buffer's size in KB (rounded up to 4 KB) when it is made
// and when it is freed. Null: nothing is called.
typedef void (*buffer_size_hook_t)(int kb);
void set_buffer_accounting_hooks(buffer_size_hook_t created, buffer_size_hook_t released);
// The byte sizes of all vertex, structured and index buffers added up.
int get_buffers_memory();
// The lowest and highest stream slot holding a buffer (-1 when none).
void stream_range(int &lowest, int &highest);
// Immediate buffer sizes (0 when none was made).
int immediate_vb_size();
int immediate_ib_size();
} // namespace drv3d_gl
