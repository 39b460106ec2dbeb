#pragma once
// Shader blocks: named groups of per-frame, per-scene and per-object state in three layers
// ("!frame", "!scene", "!obj"); at most one block is set per layer and the blocks set are
// summarised in the 16-bit state word.
//
// Threads: the render thread.
#include <stdint.h>

enum
{
  SHADER_BLOCK_LAYER_FRAME = 0,
  SHADER_BLOCK_LAYER_SCENE = 1,
  SHADER_BLOCK_LAYER_OBJECT = 2,
};

int find_shader_block(const char *name, int layer = -1);
void set_shader_block(int block, int layer, bool invalidate);
void apply_shader_block(int block, int layer);
int get_shader_block_of_layer(int layer);
uint32_t get_shader_state_word();
bool is_shader_block_compatible(int block, int layer);
int find_shader_block_for_state_word(uint32_t word, int layer);
void restore_shader_blocks_for_state_word(uint32_t word);
void release_block_state_blocks(bool free_table);
bool set_shader_blocks_flag(bool value);
const char *get_shader_block_name(int block);
