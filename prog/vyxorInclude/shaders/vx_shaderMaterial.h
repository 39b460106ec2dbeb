#pragma once
// Shader materials and their elements.
//
// A material binds one shader class of the loaded dump to parameter values (four colours and a
// power, 16 managed textures, one value per class variable read from a material script). From
// its values it picks the class's static variant and makes the element that draws with it.
// An element owns a storage block in the variant's layout (its textures, colours and copies of
// the material variables the variant reads), the per-pass programs and recorded state blocks,
// the vertex declaration and the references to the textures in its storage.
//
// Reference contract (one rule for every caller):
// - A creator holds one reference to what it created. try_new_shader_material_by_name,
//   new_shader_material and clone return a material holding one reference, which the caller
//   owns and drops with delRef. A material holds one reference to its current element.
// - make_elem returns the element with one reference that the caller owns: every non-null
//   result is released once with delRef, whether or not it is the element the material already
//   had. The material's own reference keeps the element alive while the material uses it.
// - SharedMaterials holds one reference of each material it stores and hands them out without
//   one (the caller adds its own when it keeps a material beyond the cache's life).
//
// Drawing (the GUI renderer's path):
//   ScriptedShaderMaterial *m = try_new_shader_material_by_name("gui_default", nullptr);
//   m->set_color4_param(get_shader_variable_id("viewportRect"), rect);
//   ShaderElement *e = m->make_elem();          // one reference for us
//   e->set_states();                              // program, state block, per-draw constants
//   d3d::set_vertex_stream(0, vb, 0, stride); d3d::draw(PRIM_TRILIST, 0, 2);
//   ...
//   e->delRef(); m->delRef();
//
// Threads: materials and elements are made, changed and drawn on the render thread; their
// reference counts are atomic.
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderChannels.h>

#include <3d/vx_texMgr.h>
#include <math/vx_color.h>
#include <memory/vx_dobject.h>
#include <osApiWrappers/vx_spinLock.h>
#include <util/vx_string.h>

#include <atomic>
#include <stdint.h>
#include <vector>

class BaseTexture;

inline constexpr int MAXMATTEXNUM = 16;

// The colour block (68 bytes, copied whole).
struct MaterialColors
{
  Color4 diff, amb, spec, emis;
  float power = 0.f;
};
static_assert(sizeof(MaterialColors) == 68, "the colour block is 68 bytes");

// One 16-byte value of a class variable: int, real (first 4 bytes), color4 (16 bytes) or a
// texture id (first 4 bytes, -1 none).
struct ShaderVarValue
{
  alignas(8) uint8_t b[16];
  int32_t &i() { return *reinterpret_cast<int32_t *>(b); }
  int32_t i() const { return *reinterpret_cast<const int32_t *>(b); }
  float &r() { return *reinterpret_cast<float *>(b); }
  float r() const { return *reinterpret_cast<const float *>(b); }
  const float *c4() const { return reinterpret_cast<const float *>(b); }
};
static_assert(sizeof(ShaderVarValue) == 16, "a value slot is 16 bytes");

// A caller-side material description.
class MaterialData : public DObject
{
public:
  MaterialData();
  ~MaterialData() override;
  MaterialData(const MaterialData &) = delete;
  MaterialData &operator=(const MaterialData &) = delete;
  // Copies the text (null stays null).
  void setMatName(const char *s);
  void setClassName(const char *s);
  void setMatScript(const char *s);

  char *matName = nullptr;
  char *className = nullptr;
  char *matScript = nullptr;
  int32_t flags = 0; // 0x20: two-sided
  TextureId mtex[MAXMATTEXNUM];
  MaterialColors mat;
};
inline constexpr int MATF_2SIDED = 0x20;

// The properties of a material. stvar points at slots owned elsewhere (the material's own, or
// a block of the caller while properties are built).
struct MaterialProperties
{
  MaterialColors mat;
  const shbin::Class *sclass = nullptr;
  TextureId textureId[MAXMATTEXNUM];
  ShaderVarValue *stvar = nullptr;
  int stvarCount = 0;
  uint16_t flags = 0; // 4 two-sided, 8 real two-sided
  uint16_t passCount = 1;

  // Byte-for-byte equality of every field but the slots' address (class, colours, textures,
  // values, flags): what the shared-material cache compares.
  bool isEqual(const MaterialProperties &o) const;
};
inline constexpr uint16_t SHMAT_2SIDED = 4;
inline constexpr uint16_t SHMAT_REAL_2SIDED = 8;

// What build_mat_data hands out: a copy of the material's values, never its own slots.
struct MaterialPropData
{
  MaterialColors mat;
  const char *className = nullptr; // the dump's text
  TextureId textureId[MAXMATTEXNUM];
  std::vector<ShaderVarValue> stvar; // texture-typed values are -1
  uint16_t flags = 0;
};

struct ShaderVprArray
{
  const float *data; // float4 each
  int count;
};

// The drawable form of a material for one static variant.
class ShaderElement : public DObject
{
public:
  const char *getClassName() override { return "ShaderElement"; }

  // Makes program, state block and per-draw constants current; false when nothing is to be
  // drawn.
  virtual bool set_states() = 0;
  // set_states, then a draw: first_index -1 draws non-indexed from first_vertex.
  virtual void render(int first_vertex, int vertex_count, int first_index, int prim_count, int base_vertex = 0,
    int prim_type = 4) = 0;
  // The set stays ascending and without duplicates.
  virtual void gather_elem_tex(std::vector<TextureId> &set) const = 0;
  virtual bool replace_elem_tex(TextureId old_id, TextureId new_id) = 0;
  virtual bool has_tex(TextureId id) const = 0;
  virtual void acquire_tex_refs() = 0;
  virtual void release_tex_refs() = 0;
  virtual int get_elem_word() const { return 0; }
  virtual const char *get_shader_name() const = 0;
  virtual int get_code_word() const = 0;
  virtual const shbin::ChannelRec *get_channels(int &count) const = 0;
  virtual void set_vdecl(int id) = 0;
  virtual int get_vdecl() = 0;
};

class ScriptedShaderElement;

class ShaderMaterial : public DObject
{
public:
  const char *getClassName() override { return "ShaderMaterial"; }
};

class ScriptedShaderMaterial final : public ShaderMaterial
{
public:
  // Constructs from properties (its own copy of the values) and registers the material, with
  // reference count 0: the creating code takes its one reference at once.
  static ScriptedShaderMaterial *create(const MaterialProperties &p);
  ~ScriptedShaderMaterial() override;
  static void operator delete(void *p) { free_counted(p); }
  ScriptedShaderMaterial(const ScriptedShaderMaterial &) = delete;
  ScriptedShaderMaterial &operator=(const ScriptedShaderMaterial &) = delete;

  // A new material from this one's properties, with one reference for the caller, no element.
  ScriptedShaderMaterial *clone() const;
  int get_flags() const { return int16_t(props.flags); }
  void set_flags(int value, int mask) { props.flags = uint16_t((value & mask) | (props.flags & ~mask)); }

  // Typed setters: false for an unknown id (-1 included), a variable of another type, or NaN.
  bool set_int_param(int var_id, int v);
  bool set_real_param(int var_id, float v);
  bool set_color4_param(int var_id, const Color4 &v);
  bool set_texture_param(int var_id, TextureId v);
  bool has_param(int var_id) const;
  // Getters do not check the type.
  bool get_color4_param(int var_id, Color4 &out) const;
  bool get_real_param(int var_id, float &out) const;
  bool get_int_param(int var_id, int &out) const;
  bool get_texture_param(int var_id, TextureId &out) const;

  // Channel callback: the record's six fields.
  typedef void (*ChannelCallback)(void *ctx, const int32_t fields[6]);
  bool enum_channels(ChannelCallback cb, void *ctx, int &out_flags) const;
  // The element for the current static variant, with one reference the caller owns (see the
  // contract above); null when the values select no variant (the old element stays).
  ShaderElement *make_elem(bool acquire_tex_refs = true, const char *info = nullptr);
  bool check_channels(const ShaderChannelId *ch, int count) const;

  int get_num_textures() const { return MAXMATTEXNUM; }
  TextureId get_texture(int i) const { return unsigned(i) < MAXMATTEXNUM ? props.textureId[i] : BAD_TEXTUREID; }
  // Stores the id only; an existing element keeps what it copied.
  void set_texture(int i, TextureId id)
  {
    if (unsigned(i) < MAXMATTEXNUM)
      props.textureId[i] = id;
  }
  void gather_used_tex(std::vector<TextureId> &set) const;
  bool replace_tex(TextureId old_id, TextureId new_id);
  // Fills out with a copy of the properties; the material is not changed.
  void build_mat_data(MaterialPropData &out) const;
  void set_vpr_array(const ShaderVprArray *a);
  int get_vpr_array_count() const { return vprArray ? vprArray->count : 0; }
  int get_class_word() const { return props.sclass ? props.sclass->classWord : -1; }
  const char *get_shader_class_name() const { return props.sclass ? props.sclass->name : "<sclass==null>"; }
  void describe(String &out) const;

  const MaterialProperties &get_props() const { return props; }
  // The element the material holds (no reference for the caller); null before make_elem.
  ScriptedShaderElement *get_elem() const { return shElem; }
  // The global reset and reload use these.
  void drop_elem();

private:
  explicit ScriptedShaderMaterial(const MaterialProperties &p);
  int find_var(int var_id) const;

  MaterialProperties props;
  ScriptedShaderElement *shElem = nullptr;
  const ShaderVprArray *vprArray = nullptr;
  // The value slots follow the object in the same allocation.
};

// The material of a class by name with one reference for the caller; null when the dump has
// no such class (no message).
ScriptedShaderMaterial *try_new_shader_material_by_name(const char *class_name, const char *mat_script = nullptr);
// From a description; null when its class is missing (logged).
ScriptedShaderMaterial *new_shader_material(const MaterialData &m);
// Properties from a class and a description into slots of the class's variable count.
void build_material_props(const shbin::Class &sclass, const MaterialData &m, MaterialProperties &p, ShaderVarValue *slots);

// The element of one static variant.
class ScriptedShaderElement final : public ShaderElement
{
public:
  // A storage texture slot: the id, whether the element holds a reference to it, the texture.
  struct TexSlot
  {
    int32_t id;
    int32_t held; // 1 while the element holds a reference (the pointer may still be null)
    BaseTexture *tex;
  };
  struct PassState
  {
    std::atomic<int> stateBlock; // -1 no pass, -2 to be recorded, else a state block index
    int program;                 // -1 none, -2 to be made, else a driver program
  };
  struct DynSource
  {
    const void *value;     // into vars; null for a global interval
    uint16_t intervalType; // interval index (bits 0-13), type (14-15)
    uint16_t mul;
  };

  // With reference count 0 (the material takes the first one).
  static ScriptedShaderElement *create(const shbin::Code &code, ScriptedShaderMaterial &m, const char *info);
  ~ScriptedShaderElement() override;
  static void operator delete(void *p) { free_counted(p); }
  ScriptedShaderElement(const ScriptedShaderElement &) = delete;
  ScriptedShaderElement &operator=(const ScriptedShaderElement &) = delete;

  bool set_states() override;
  void render(int first_vertex, int vertex_count, int first_index, int prim_count, int base_vertex = 0,
    int prim_type = 4) override;
  void gather_elem_tex(std::vector<TextureId> &set) const override;
  bool replace_elem_tex(TextureId old_id, TextureId new_id) override;
  bool has_tex(TextureId id) const override;
  void acquire_tex_refs() override;
  void release_tex_refs() override;
  const char *get_shader_name() const override { return shClass.name; }
  int get_code_word() const override { return code.codeWord; }
  const shbin::ChannelRec *get_channels(int &count) const override
  {
    count = int(code.channels.count);
    return code.channels.data;
  }
  void set_vdecl(int id) override;
  int get_vdecl() override;

  // A material value changed (variable index into the class's variables).
  void update_material_var(const ScriptedShaderMaterial &m, int var_index);
  // Every recorded state block of the passes goes back to "to be recorded".
  void release_elem_state_blocks();
  // The driver programs are gone: made again on next use.
  void forget_elem_programs();

  const shbin::Code &code;
  const shbin::Class &shClass;
  const ShaderVprArray *vprArray = nullptr;

  // Internals shared by the element's files.
  TexSlot &tex_slot(int ofs) { return *reinterpret_cast<TexSlot *>(vars + ofs); }
  const TexSlot &tex_slot(int ofs) const { return *reinterpret_cast<const TexSlot *>(vars + ofs); }
  // The slot's texture, acquired on first use.
  BaseTexture *get_tex(int ofs);
  const std::vector<DynSource> &dyn_sources() const { return dynSources; }
  int pass_count() const { return passCount; }
  PassState &pass(int i) { return passes[i]; }
  uint8_t *storage() { return vars; }

private:
  ScriptedShaderElement(const shbin::Code &code, ScriptedShaderMaterial &m, uint8_t *vars, const char *info);
  void release_slot(TexSlot &s);

  SpinLock passLock;
  int vdecl = -1;
  PassState *passes = nullptr;
  int passCount = 0;
  std::vector<uint16_t> texSlots;
  std::vector<DynSource> dynSources;
  uint8_t *vars;
};

// Records the static part of a pass against the element's storage: a state block index
// holding one reference for the pass (the empty block 0, with a reference, after an illegal
// instruction). Called under the state-block lock.
int record_emulated_state_block(ScriptedShaderElement &e, const shbin::PassIds &ids);
// Runs per-draw state code against the element's storage.
void exec_stcode(ScriptedShaderElement &e, const uint32_t *words, int count);

// How many times set_states applied a state block (a running counter, for profiling and tests).
uint32_t get_state_block_apply_count();
