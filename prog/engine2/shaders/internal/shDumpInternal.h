#pragma once
// What the shader layer's files share beside their public headers.
#include <shaders/vx_shaderBinDump.h>

class ScriptedShaderMaterial;
class ScriptedShaderElement;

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
// Installs the material layer's hooks into the shader start-up (called once; the material
// functions do it themselves on first use).
void init_shader_material_hooks();

// After a dump load: the blocks' null blocks and state word, the global interval tables.
void init_shader_dump_globals();
// The global interval tables alone (blocks have their own part).
void init_shader_var_intervals();
void init_shader_block_globals();
// Binary search of a sorted name table: first, last, then bisection; -1 when absent.
int find_sorted_name(const shbin::Ref<const char> *names, uint32_t count, const char *name);
// The image check alone, without relocating (the lister's validation).
bool shaders_bindump_check_image(void *image, int size, char *err, int err_size);
// The emulated state block recorded from a block's static part (-1 none), by block index.
int get_block_recorded_state(int block);
void set_block_recorded_state(int block, int state);
// The name of the block whose state code is code_index ("unknown block" when none).
const char *get_block_name_of_code(int block_index);
