#pragma once
// The driver core's steps that video start-up, release, presentation and the worker-context
// commands run, in the order the start-up fixes. The core, texture and state layers of the
// driver fill these in; the bodies here are what this much of the driver needs.
namespace drv3d_gl
{
// With the main context current: reads the GL information record (3d/vx_glInfo.h). False when
// the context gives no vendor, renderer or version.
bool core_init_info();
void core_init_driver_caps();
bool core_create_immediate_buffers();
void core_init_genmip_reserve();
void core_create_builtin_programs();
// The default states of a new context: depth function, depth test and write, culling, the
// viewport over the back buffer, the default render target, no blending, the state cache and
// the shared depth buffer.
void core_set_startup_states(int w, int h, const int zbuf_max[2]);
// release_driver's steps after the texture-memory notification.
void core_release();
// A worker thread got (reset) or gives back (release) its shared context.
void core_reset_thread_state();
void core_release_thread_state();
// After each present: used-texture marks, the texture layer's per-frame hook and the
// texture-memory manager's delayed work.
void core_after_present();
// Table counts for the resource reports.
struct CoreTableCounts
{
  int vs, ps, vdecl, vb, ib;
  int vdeclCap, vbCap, ibCap;
};
CoreTableCounts core_table_counts();
void core_reserve_tables(int vdecl, int vb, int ib);
// Forgets the texture count of d3d::reserve_resource_entries (driver release).
void reset_reserved_texture_count();
} // namespace drv3d_gl
