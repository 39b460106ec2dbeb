#pragma once
// What the driver offers the engine: its capability record, GPU fences (event queries), screen
// capture, the sRGB switches, the GPU lock and the running frame counters.
#include <stdint.h>

// Capability flags 0 (DriverDesc::caps) and 1 (DriverDesc::caps2) bits that callers test.
enum : uint32_t
{
  DDCAPS_ANISOTROPY = 0x8u,            // caps: anisotropic filtering
  DDCAPS2_DEPTH_BOUNDS = 0x10000u,     // caps2: depth-bounds test
  DDCAPS2_TEXTURE_GATHER = 0x10000000u // caps2: texture gather
};

// Shader-model bits of DriverDesc::shaderModels: 1.1, 1.3, 1.4, 2.0, 2.a, 2.b, 3.0, 4.0, 4.1, 5.0.
enum : uint32_t
{
  DDSM_1_1 = 0x1,
  DDSM_1_3 = 0x2,
  DDSM_1_4 = 0x4,
  DDSM_2_0 = 0x8,
  DDSM_2_A = 0x10,
  DDSM_2_B = 0x20,
  DDSM_3_0 = 0x40,
  DDSM_4_0 = 0x80,
  DDSM_4_1 = 0x100,
  DDSM_5_0 = 0x200,
};

// Filled once at video start-up from the GL information record (3d/vx_glInfo.h).
struct DriverDesc
{
  uint32_t caps;  // 0x68000741, with DDCAPS_ANISOTROPY when the context filters anisotropically
  uint32_t caps2; // 0x429EBD1B plus DDCAPS2_DEPTH_BOUNDS / DDCAPS2_TEXTURE_GATHER
  int reserved0[4];
  int minTexW, minTexH, maxTexW, maxTexH;
  int minCubeSize, maxCubeSize;
  int minVolSize, maxVolSize;
  int maxTexAspect;           // 0: no limit
  int maxTexCoords;           // 1
  int maxSimTex;              // textures a draw may use at once: 16
  int maxLights;              // 16
  int maxClipPlanes;          // 0
  int maxStreams;             // 16
  int maxStreamStride;        // 256
  int maxVsConsts;            // vertex constant registers of the context
  uint32_t vsVersion;         // 0xFFFE0300
  int maxPrims, maxVertIndex; // 0xFFFF each
  int reserved1[2];
  uint32_t shaderModels; // DDSM_* bits: 0x1CF
  int reserved2;
  int maxSimRT; // GL_MAX_COLOR_ATTACHMENTS
  int reserved3;
  int maxInstances; // -1
  int reserved4[4];
};

// Running counters of the driver (never reset by the driver; readers keep their own previous
// copy to get per-frame figures).
struct DriverFrameStats
{
  uint32_t frames;     // presents
  uint32_t drawCalls;  // draw, drawind and the immediate draws
  uint32_t instances;  // instances drawn by instanced draws
  uint32_t bufferMaps; // buffer locks and mapped updates
  uint32_t framebufferBinds;
  uint32_t programBinds; // pipelines bound
  uint32_t vaoBinds;
  uint32_t bufferBinds;
  uint32_t uniformUploads;
  uint32_t programsBuilt;
  uint32_t reserved;
  uint64_t primitives;
};
extern DriverFrameStats driver_frame_stats;

class D3dEventQuery;

namespace d3d
{
const DriverDesc &get_driver_desc();
// The driver version text read from GL_VERSION ("" before the context).
const char *get_driver_version_text();
bool is_depth_bounds_supported();

// The back buffer, top row first, 32-bit pixels in B, G, R, A byte order; format 0. The
// buffer is the driver's (valid until the next capture or release_capture_buffer); null with
// "Not enough memory" when it cannot be had.
void *capture_screen(int &w, int &h, int &stride_bytes, int &format);
void release_capture_buffer();

// GPU fences: issue after the commands so far; status true once the GPU passed it (a query
// never issued counts as passed). flush: wait up to one second, flushing first.
D3dEventQuery *create_event_query();
void release_event_query(D3dEventQuery *q);
bool issue_event_query(D3dEventQuery *q);
bool get_event_query_status(D3dEventQuery *q, bool flush);

bool get_srgb_rw_enabled();
bool set_srgb_rw_enabled(bool on);       // previous value
bool set_srgb_backbuffer_write(bool on); // previous value

// Leaves every level of the GPU lock the calling thread holds (after taking it once more);
// returns how many it held. gpu_reacquire takes it that many times again.
int gpu_release_all();
void gpu_reacquire(int levels);
bool use_retina_resolution();
} // namespace d3d

// The GPU lock for driver code that must exclude other threads while multithreaded access
// (driver command 9) is on. Nothing happens while it is off.
void gpu_lock_enter();
void gpu_lock_leave();
