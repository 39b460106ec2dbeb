#pragma once
// Emulated state blocks: the recorded outcome of static state code (textures, constants and a
// cached render state), pooled so that equal states are kept once, applied with a few driver
// calls. Also the registries of live shader materials and elements that reload and driver
// reset walk, and the lock "shaderStBlockCritSec" that guards them.
#include <shaders/vx_renderStateCache.h>

#include <stdint.h>
#include <vector>

class BaseTexture;
class D3dResource;
class Sbuffer;

struct EmulatedStateBlock
{
  int32_t renderState; // CachedRenderStateId, -1 none
  uint16_t texState;
  uint16_t constState;
  uint16_t refCount;
};

void init_shader_state_block_lock();
void term_shader_state_block_lock();
void lock_shader_state_blocks();
void unlock_shader_state_blocks();

// Textures are driver resources (or null); counts at most 255 per stage.
int add_tex_state(D3dResource *const *ps, int ps_base, int ps_count, D3dResource *const *vs, int vs_base, int vs_count);
// Values are float4 each; bases 0xFF/0xFF with a pixel count of 0 mark a constant-buffer state.
int add_const_state(const float *ps, int ps_base, int ps_count, const float *vs, int vs_base, int vs_count);
void create_static_const_buffer(int const_state);
Sbuffer *get_static_const_buffer(int const_state);

int add_emulated_state_block(int32_t render_state, int tex_state, int const_state);
void release_emulated_state_block(int index);
void apply_emulated_state_block(int index);
void apply_const_state(int const_state);
const EmulatedStateBlock *get_emulated_state_block(int index);
int get_emulated_state_block_count();
int get_deleted_state_block_count();
void reserve_emulated_state_blocks(int count);
// Empties the pools, leaving one empty entry 0 in each (the global reset after a driver reset).
void clear_state_block_pools();

// What a texture state and a constant state hold (for tests and the lister).
struct TexStateView
{
  D3dResource *const *ps;
  int psBase, psCount;
  D3dResource *const *vs;
  int vsBase, vsCount;
};
bool get_tex_state(int index, TexStateView &out);
struct ConstStateView
{
  const float *ps;
  int psBase, psCount;
  const float *vs;
  int vsBase, vsCount;
};
bool get_const_state(int index, ConstStateView &out);

// The block an element applied last (-1 none); reset so that the next draw applies again.
int get_current_state_block();
void set_current_state_block(int index);
void reset_cached_state_block();

// Registries of live materials and elements (pointers only; the material layer owns them).
class ScriptedShaderMaterial;
class ScriptedShaderElement;
void register_shader_material(ScriptedShaderMaterial *m);
void unregister_shader_material(ScriptedShaderMaterial *m);
void register_shader_element(ScriptedShaderElement *e);
void unregister_mat_elem(ScriptedShaderElement *e);
std::vector<ScriptedShaderMaterial *> get_registered_shader_materials();
std::vector<ScriptedShaderElement *> get_registered_shader_elements();
void clear_shader_registries();
