#pragma once
// What the driver's textures share with the texture-memory manager above it: the accounting
// hooks it calls, the frame stamp of texture use, the load-request list it fills, the stub
// textures that stand in for unloaded ones, and the process-wide texture settings. The driver
// owns the storage; the texture manager installs its hooks and values.
#include <stdint.h>

class BaseTexture;

struct TexMemHooks
{
  void (*texReady)(BaseTexture *t);    // a texture's storage is ready
  void (*texReleased)(BaseTexture *t); // its GL texture is about to be deleted
  void (*bufferChanged)(int kb);       // a vertex or index buffer was made (+) or freed (-)
  void (*gpuMemAdded)(int kb);         // KB of GPU memory taken by a texture
  void (*sysMemAdded)(int kb);         // KB of system memory taken by a texture's copy
};
// Every hook starts as an empty routine (never null).
extern TexMemHooks tex_mem_accounting_hooks;

// The texture-memory manager's frame number, the stamp of getLastUsedFrame.
extern uint32_t tex_mem_frame_counter;

// Ids of streamed textures used while nothing of them is loaded; after each present the list
// goes to the handler (on the main thread) and is emptied. No handler: nothing is collected.
typedef void (*tex_load_request_handler_t)(const int *ids, int count);
extern tex_load_request_handler_t load_request_handler;
// Hands the collected ids to the handler (d3d::present calls it).
void flush_tex_mem_delayed_actions();

// Stub textures: 0 to 3 the defaults for 2D, cube, volume and array textures, further ones
// by index; set at driver start-up, released at its end.
extern BaseTexture **stub_textures;
extern int stub_texture_count;

// The texture settings the video start-up reads from "graphics" and the texture manager, its
// loaders and the metadata's anisotropy rules read: the texture quality ("texquality": 0 high,
// 1 medium, 2 low, 3 ultralow; 0 at start) and the anisotropy base ("anisotropy"; 1 at start).
extern int tex_quality;
extern int anisotropy_base;
