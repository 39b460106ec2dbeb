#pragma once
// A cache of shader materials grouped under keys the caller chooses: asking for a material of
// a key gives a stored one with equal properties, or creates, stores and gives a new one. The
// cache holds one reference of each material it stores and hands materials out without one
// (see the reference contract in shaders/vx_shaderMaterial.h).
//
// Threads: every operation holds the lock "SharedMaterials".
#include <shaders/vx_shaderMaterial.h>

class SharedMaterials
{
public:
  // Null for data without a class name (logged) or a class the dump lacks.
  static ScriptedShaderMaterial *get_mat(const MaterialData &data, int key);
  static ScriptedShaderMaterial *get_mat_from_props(const MaterialProperties &props, int key);
  // Drops the key's materials that only the cache holds; with drop_empty an emptied key goes.
  static void release_unused(int key, bool drop_empty);
  static void remove(int key);
  static void clear();
  static void init();
  static void term();
  // Materials stored under the key (0 when absent).
  static int count(int key);
};
