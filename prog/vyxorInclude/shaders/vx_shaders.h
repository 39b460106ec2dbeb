#pragma once
// Start-up of the shader layer: the restart procedure "shaders" loads the dump
// "<prefix>GL.<model>.shdump.bin" (from the mounted images first, then from disk), falling
// back to lower shader models when the file is missing, and registers "ShadersReset", which
// forgets the driver objects after a driver reset.
//
// Threads: the main thread.
#include <shaders/vx_shaderBinDump.h>

// model_index 255 chooses from the driver's shader models. A null or empty prefix loads none.
void startup_shaders(const char *prefix, int model_index = 255);
// "<prefix>GL.<tag>.shdump.bin" from the mounted images, else from disk. False when there is
// none (err: LOAD_ERR_NOT_FOUND, or LOAD_ERR_DAMAGED for a damaged copy in the images) or when a
// loaded dump stays because the file is damaged; a damaged file with no dump loaded is fatal.
bool load_shaders_dump(const char *prefix, int model_index, LoadError *err = nullptr);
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

// Throws every recorded emulated state block away (driver reset).
void reset_all_state_blocks();
