#pragma once
// Global shader variables: process-wide named values of the loaded dump that state code reads
// and the host sets, the variable id scheme, the global intervals and the shader time.
//
// Variable id: name index in bits 0-15, global index in bits 16-31; -1 for an unknown name;
// 0x40000000 | name index for a name that no global has (a material-local variable). Setters
// take ids up to 0x3FFFFFFF and refuse a variable of another type (logged).
//
// Threads: the main (render) thread.
#include <math/vx_color.h>

#include <stdint.h>

inline constexpr int SHADER_VAR_LOCAL_BIT = 0x40000000;

int get_shader_variable_id(const char *name, bool optional = false);
const char *get_shader_variable_name(int id);
int get_shader_variable_count();
int get_global_shader_variable_count();
const char *get_global_shader_variable_name(int gv_map_index);
const char *get_shader_var_type_name(int type);

bool set_global_shader_int(int id, int v);
bool set_global_shader_real(int id, float v);
bool set_global_shader_color4(int id, float r, float g, float b, float a);
bool set_global_shader_color4_vec(int id, const float *p);
bool set_global_shader_texture(int id, int tex_id);
bool set_global_shader_buffer(int id, int buf_id);

int get_global_shader_int(int id);
float get_global_shader_real(int id);
Color4 get_global_shader_color4(int id);
int get_global_shader_texture(int id);
int get_global_shader_buffer(int id);
int get_global_shader_var_type(int id);
bool get_global_shader_color4_by_name(const char *name, Color4 &out);
// The resource pointer a texture or buffer global holds (state code reads it).
void *get_global_shader_res_ptr(int global_index);

// The current value of interval i (variant selection reads it); 0 outside.
uint8_t get_shader_interval_value(int interval_index);
int get_shader_interval_of_global(int global_index);

void clear_global_shader_texture_refs(int tex_id);
void refresh_global_shader_textures(bool only_removed);
// Releases the references every texture and buffer global of the dump holds (reload).
void release_global_shader_resources();

void set_shader_global_time(int t);
void add_shader_global_time(int dt);
int get_shader_global_time();
float get_shader_global_time_real();
float get_shader_time_phase(float period, float offset);

void set_shaders_host_ptr(void *p);
void *get_shaders_host_ptr();

// Index of the first 16-byte variable record (shbin::VariableRec) with this name index, -1
// when none.
int find_shader_var_in_list(const void *recs, uint32_t count, int name_index);
