#pragma once
// GUI shaders: a GuiShader binds a shader material and turns a command's render state into the
// material's variables when the render cache replays it. StdGuiShader is the standard one; its
// global instance, with the material "gui_default", is the default shader of the global draw
// context's buffer slot 0.
//
// The shader set is reached through one narrow seam, GuiShaderSystem: create a material by
// class name, look up variable ids, set global variables and shader blocks. The material does
// the rest (its variable setters, its channel check and its element, which applies the states
// and the shader to the driver before the cache's indexed draw).
//
// Threads: the render thread.
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_guiVertex.h>

#include <stdint.h>

namespace StdGuiRender
{
// A shader element: applies its material's states and shader to the driver.
class GuiElement
{
public:
  virtual void addRef() = 0;
  virtual void delRef() = 0;
  virtual void setStates() = 0;

protected:
  virtual ~GuiElement() = default;
};

// What the GUI shader uses of a shader material. Setters ignore a variable id of -1 and return
// false for it.
class GuiMaterial
{
public:
  virtual void addRef() = 0;
  virtual void delRef() = 0;
  virtual bool set_int(int var, int v) = 0;
  virtual bool set_real(int var, float v) = 0;
  virtual bool set_color4(int var, float r, float g, float b, float a) = 0;
  virtual bool set_texture(int var, int tex_id) = 0;
  // An element with one reference that the caller owns.
  virtual GuiElement *make_elem() = 0;
  virtual bool check_channels(const GuiChannel *ch, int n) = 0;
  virtual const char *class_name() const = 0;

protected:
  virtual ~GuiMaterial() = default;
};

// The shader set as the GUI sees it. Unset entries do nothing and report failure (-1, null).
struct GuiShaderSystem
{
  // A new material holding one reference, null when the class does not exist.
  GuiMaterial *(*new_material)(const char *class_name) = nullptr;
  int (*get_variable_id)(const char *name, bool optional) = nullptr;
  int (*get_global_int)(int var) = nullptr;
  bool (*set_global_int)(int var, int v) = nullptr;
  bool (*set_global_color4)(int var, float r, float g, float b, float a) = nullptr;
  bool (*set_global_texture)(int var, int tex_id) = nullptr;
  int (*get_block_of_layer)(int layer) = nullptr;
  void (*set_block)(int block, int layer, bool invalidate) = nullptr;
  // The size of a managed texture (for the font effect offsets); false when unknown.
  bool (*get_texture_size)(int tex_id, int &w, int &h) = nullptr;
};
void set_gui_shader_system(const GuiShaderSystem &sys);
const GuiShaderSystem &get_gui_shader_system();
// The shader set's materials and variables (the loaded shader dump): the system in use unless
// another is set.
GuiShaderSystem shader_set_gui_system();

class GuiShader
{
public:
  GuiMaterial *material = nullptr;
  GuiElement *element = nullptr;
  bool inited = false;

  GuiShader() = default;
  virtual ~GuiShader();
  GuiShader(const GuiShader &) = delete;
  GuiShader &operator=(const GuiShader &) = delete;

  virtual void channels(const GuiChannel *&list, int &count) = 0;
  virtual void link() = 0;
  virtual void cleanup() = 0;
  virtual void setStates(const float viewport[4], const GuiRenderState &rs, const GuiExtState &es, bool viewport_changed,
    bool state_changed, bool ext_changed, GuiMaterial *mat_override, GuiElement *elem_override, int target_w,
    int target_h) = 0;

  bool init(const char *material_name, bool fatal_if_missing);
  void close();
};

class StdGuiShader : public GuiShader
{
public:
  void channels(const GuiChannel *&list, int &count) override;
  void link() override;
  void cleanup() override;
  void setStates(const float viewport[4], const GuiRenderState &rs, const GuiExtState &es, bool viewport_changed,
    bool state_changed, bool ext_changed, GuiMaterial *mat_override, GuiElement *elem_override, int target_w,
    int target_h) override;

  // Variable ids found by link (process-wide); for the two user-constant entries the value of
  // the global variable (a register number), -1 when missing.
  struct VarIds
  {
    int maskTex = -1, maskMatrixLine0 = -1, maskMatrixLine1 = -1, viewportRect = -1, tex = -1, transparent = -1,
        hasTexture = -1, fontFxType = -1, fontFxOfs = -1, fontFxColor = -1, fontFxScale = -1, fontTex2 = -1,
        fontTex2ofs = -1, fontTex2rotCCSmS = -1, userConstPsNo = -1, userConstVsNo = -1, textDepth = -1, writeToZ = -1,
        testDepth = -1;
  };
  static VarIds vars;
};

// viewportRect for a viewport entry (left, top, width, height) and the target kind.
void calc_viewport_rect(const float viewport[4], bool into_texture, float out[4]);
} // namespace StdGuiRender
