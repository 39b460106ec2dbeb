#pragma once
// Start-up of the shader layer: the restart procedure "shaders" loads the dump
// "<prefix>GL.<model>.shdump.bin" (from the mounted images first, then from disk), falling
// back to lower shader models when the file is missing, and registers "ShadersReset", which
// forgets the driver objects after a driver reset.
//
// Threads: the main thread.
#include <shaders/vx_shaderBinDump.h>

class ScriptedShaderMaterial;
class ScriptedShaderElement;

// model_index 255 chooses from the driver's shader models. A null or empty prefix loads none.
void startup_shaders(const char *prefix, int model_index = 255);
bool load_shaders_dump(const char *prefix, int model_index);
void unload_shaders_dump();

int get_shader_model_index();
void set_shader_model_index(int index);
// "ffp", "1.1" ... "5.0"; null above 10.
const char *get_shader_model_name(int index);
// "ps11" ... "ps50"; null above 10.
const char *get_shader_model_tag(int index);

// The ids of "num_material_passes" and "material_pass_no" (-1 while no dump is loaded).
int get_num_material_passes_var_id();
int get_material_pass_no_var_id();

// Deletes every vertex and pixel shader (or program) the dump created; ids become -1.
void release_shader_programs();
void reset_shaders_on_driver_reset();

// What the material and element layer does during a driver reset and at shut-down; null hooks
// are skipped (nothing of theirs exists yet).
struct ShaderMaterialHooks
{
  void (*forgetElemPrograms)(ScriptedShaderElement *e) = nullptr;
  void (*releaseElemStateBlocks)(ScriptedShaderElement *e) = nullptr;
  // Every recorded state block of a material's element, released (the global reset).
  void (*releaseMaterialStateBlocks)(ScriptedShaderMaterial *m) = nullptr;
  // Shared materials (created and emptied with the shader layer).
  void (*initSharedMaterials)() = nullptr;
  void (*termSharedMaterials)() = nullptr;
  void (*closeVdecl)() = nullptr;
};
extern ShaderMaterialHooks shader_material_hooks;

// Throws every recorded emulated state block away (driver reset).
void reset_all_state_blocks();
