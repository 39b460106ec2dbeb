#pragma once
// Shader variant selection: the static variant (a code of the class) from a material's own
// values, the dynamic variant (a pass of the code) per draw from the element's copies and the
// global intervals. Values are quantised against interval bounds, combined into a key with
// per-component multipliers and mapped through a variant table.
#include <shaders/vx_shaderBinDump.h>

#include <stdint.h>

class ScriptedShaderMaterial;
class ScriptedShaderElement;

inline constexpr uint16_t SHVARIANT_NONE = 0xFFFE;      // the values select nothing to draw
inline constexpr uint16_t SHVARIANT_NOT_FOUND = 0xFFFF; // the key is not in the table

// The index of the first bound the value is below (the count when at or above every bound);
// NaN quantises to 0.
int quantise_interval_value(const shbin::Interval &iv, float v);
// Mode 0: the key; 1: direct index; 2: exact search; other: range search.
uint16_t find_variant_by_mode(const uint16_t *table, uint32_t count, int mode, uint32_t key);
// The material's static variant; null for none. A key the table lacks is fatal.
const shbin::Code *find_variant(const ScriptedShaderMaterial &m);
// The element's pass for this draw, -1 for none; key receives the key used.
int select_dynamic_variant(const ScriptedShaderElement &e, uint32_t &key);
