// Shader blocks, their layers and the state word.
#include "internal/shDumpInternal.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_drvShaders.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <vector>

using namespace shbin;

namespace
{
const char *const layer_names[3] = {"!frame", "!scene", "!obj"};
// Pointers into the dump's block table, looked up by init_shader_block_globals, which must run
// again whenever the dump changes. An entry is null when the dump has no such block, and
// reset_layers_from then leaves that layer's bits alone.
const Block *null_block[3] = {};
// Packed choice of blocks: a layer's bits are those in its null block's mask, and applying a block
// first replaces the bits under its own mask.
uint32_t state_word = 0;
int current_block[3] = {-1, -1, -1};
// State block index per shader block, -1 for none. Allocated on first use, with one entry per
// block of the dump.
std::vector<int> recorded;
bool blocks_flag = false;

uint32_t block_count() { return shBinDump().blocks.ptr ? shBinDump().blockNames.count : 0; }
const Block *block_at(int b) { return b >= 0 && uint32_t(b) < block_count() ? &shBinDump().blocks.ptr[b] : nullptr; }
void ensure_recorded_table()
{
  if (recorded.empty() && block_count())
    recorded.assign(block_count(), -1);
}
const char *name_or_null(int b) { return b >= 0 ? get_shader_block_name(b) : "NULL"; }
// A zero mask means the block puts no condition on the state word. Otherwise the masked word has
// to match an entry of a list ended by 0xFFFF: with supportedMask 0x000F and state word 0x0123,
// the list must hold 0x0003.
bool supported(const Block &b)
{
  if (!b.supportedMask)
    return true;
  if (!b.supported.ptr)
    return false;
  for (const uint16_t *s = b.supported.ptr; *s != 0xFFFF; s++)
    if (*s == (state_word & b.supportedMask))
      return true;
  return false;
}
// Deeper layers go back to null together with the given one. For one layer with mask 0x00F0 and
// null value 0x0010, state word 0x0123 becomes 0x0113: bits outside the mask stay.
void reset_layers_from(int layer)
{
  for (int k = layer; k <= 2; k++)
  {
    current_block[k] = -1;
    if (null_block[k])
      state_word = (state_word & ~uint32_t(null_block[k]->mask)) | null_block[k]->value;
  }
}
} // namespace

void init_shader_block_globals()
{
  state_word = 0;
  const ShaderBinDump &d = shBinDump();
  for (int k = 0; k < 3; k++)
  {
    const int i = d.blocks.ptr ? find_sorted_name(d.blockNames.data, d.blockNames.count, layer_names[k]) : -1;
    null_block[k] = i >= 0 ? &d.blocks.ptr[i] : nullptr;
    if (null_block[k])
      state_word |= null_block[k]->value;
  }
  // The table is indexed by block, so one whose size no longer fits the dump is dropped, and
  // ensure_recorded_table makes it anew.
  if (!recorded.empty() && recorded.size() != block_count())
    recorded.clear();
}

void init_shader_dump_globals()
{
  init_shader_block_globals();
  init_shader_var_intervals();
}

int get_block_recorded_state(int b) { return b >= 0 && size_t(b) < recorded.size() ? recorded[size_t(b)] : -1; }
void set_block_recorded_state(int b, int state)
{
  ensure_recorded_table();
  if (b >= 0 && size_t(b) < recorded.size())
    recorded[size_t(b)] = state;
}
const char *get_block_name_of_code(int b)
{
  const char *n = get_shader_block_name(b);
  return n ? n : "unknown block";
}
const char *get_shader_block_name(int b)
{
  return b >= 0 && uint32_t(b) < block_count() ? shBinDump().blockNames[uint32_t(b)].ptr : nullptr;
}

int find_shader_block(const char *name, int layer)
{
  const ShaderBinDump &d = shBinDump();
  if (!block_count())
    return -1;
  const int b = find_sorted_name(d.blockNames.data, d.blockNames.count, name);
  ensure_recorded_table();
  // A layer outside 0 to 2 skips the membership test. Without a null block the required mask is 0.
  if (b >= 0 && layer >= 0 && layer <= 2)
  {
    const uint16_t mask = d.blocks.ptr[b].mask, req = null_block[layer] ? null_block[layer]->mask : 0;
    if (mask != req)
      VX_FATAL("block <%s> doesn't belong to layer #%d, block mask=%04X, required=%04X", name, layer, mask, req);
  }
  return b;
}

void set_shader_block(int block, int layer, bool invalidate)
{
  if (!block_count())
    return;
  if (invalidate)
  {
    d3d::set_program(-1);
    reset_cached_state_block();
  }
  apply_shader_block(block, layer);
}

// The order matters: support is judged against the word before the change, and the block's stcode
// runs with the new word already in place.
void apply_shader_block(int b, int layer)
{
  if (b == -1)
  {
    if (layer >= 0 && layer <= 2)
      reset_layers_from(layer);
    return;
  }
  const Block *blk = block_at(b);
  if (!blk)
    return;
  // A mismatch is logged but doesn't stop the block from being applied.
  if (!supported(*blk))
    logerr("block <%s> cannot be set when stateWord=%04X\n\ncurrent blocks=(%s:%s:%s)\n", get_shader_block_name(b),
      state_word, name_or_null(find_shader_block_for_state_word(state_word, 0)),
      name_or_null(find_shader_block_for_state_word(state_word, 1)),
      name_or_null(find_shader_block_for_state_word(state_word, 2)));
  state_word = (state_word & ~uint32_t(blk->mask)) | blk->value;
  if (blk->stcodeId >= 0)
  {
    const shbin::Table<uint32_t> &code = shBinDump().stcode[uint32_t(blk->stcodeId)];
    exec_block_stcode(code.data, int(code.count), b);
  }
  if (layer >= 0 && layer <= 2)
    current_block[layer] = b;
  // Layers with a numerically larger null mask get their bits filled with ones.
  // restore_shader_blocks_for_state_word then sees them differ from the wanted word, unless that
  // holds all ones there too, and sets them again.
  for (const Block *n : null_block)
    if (n && n->mask > blk->mask)
      state_word |= n->mask;
  // Layer -1 applies a block without recording it in current_block and without the layer checks
  // below.
  if (layer == -1)
    return;
  if (layer > 2 || layer < -1)
    logerr("shader block layer is invalid = %d", layer);
  else if (!null_block[layer])
    logerr("shader block no nullblock in layer = %d", layer);
  else if (null_block[layer]->mask != blk->mask)
    logerr("block <%s> doesn't belong to layer #%d, block mask=%04X, required=%04X", get_shader_block_name(b), layer,
      blk->mask, null_block[layer]->mask);
}

int get_shader_block_of_layer(int layer)
{
  if (!block_count() || layer < 0 || layer > 2)
    return -1;
  return current_block[layer];
}

uint32_t get_shader_state_word() { return state_word; }

bool is_shader_block_compatible(int b, int layer)
{
  if (b == -1)
    return true;
  const Block *blk = block_at(b);
  if (!blk)
    return false;
  if (layer != -1 && (layer < 0 || layer > 2 || !null_block[layer] || blk->mask != null_block[layer]->mask))
    return false;
  return supported(*blk);
}

// Gives a block index, or -1 when the layer's bits equal its null block, -2 when the layer is out
// of range or has no null block, and -3 when no block matches. name_or_null prints all three codes
// as NULL.
int find_shader_block_for_state_word(uint32_t word, int layer)
{
  if (layer < 0 || layer > 2 || !null_block[layer])
    return -2;
  const Block *n = null_block[layer];
  if ((word & n->mask) == n->value)
    return -1;
  for (uint32_t i = 0; i < block_count(); i++)
  {
    const Block &b = shBinDump().blocks.ptr[i];
    if (b.mask == n->mask && b.value == (word & b.mask))
      return int(i);
  }
  return -3;
}

void restore_shader_blocks_for_state_word(uint32_t w)
{
  if (!null_block[0])
    return;
  for (int k = 0; k < 3 && null_block[k]; k++)
  {
    const uint16_t mask = null_block[k]->mask;
    if ((state_word & mask) == (w & mask))
      continue;
    // A null layer ends the walk, since the reset also puts the deeper layers back to null.
    if ((w & mask) == null_block[k]->value)
    {
      reset_layers_from(k);
      return;
    }
    if (!block_count())
      continue;
    const int b = find_shader_block_for_state_word(w, k);
    if (b >= 0)
      apply_shader_block(b, k);
  }
}

// With free_table false the table keeps its size and holds -1 throughout, ready for new recordings
// against the same dump.
void release_block_state_blocks(bool free_table)
{
  lock_shader_state_blocks();
  for (int &s : recorded)
  {
    if (s >= 0)
      release_emulated_state_block(s);
    s = -1;
  }
  if (free_table)
    recorded.clear();
  unlock_shader_state_blocks();
}

bool set_shader_blocks_flag(bool value)
{
  const bool was = blocks_flag;
  blocks_flag = value;
  return was;
}
