#pragma once
// A diagnostic of the launcher's GUI: the current scene's tree written to the log or to the
// BLK file "vxgui-dump.blk", optionally only the objects under the GUI mouse position. It
// reads the scene and changes nothing.
//
// mode's units digit: 0 or 2 everything, 1 own and final string properties and behaviour
// names, 3 the BLK file, 4 to 9 the object lines only; tens digit not 0: only objects under
// the mouse; mode 100 or more: properties only "_on..." and "id", no state words or behaviours.
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiRenderer.h>

namespace vxgui
{
struct Object;
struct ObjScene;
} // namespace vxgui

inline constexpr const char *GUI_DUMP_FILE = "vxgui-dump.blk";

// The base of a renderer that stands in for another while elements draw (the dump's text
// probe, a recording one): the text metrics and spacing are the other's, so the layout stays
// what the real renderer makes of it.
class GuiMetricsOf : public vxgui::IGuiRenderer
{
public:
  explicit GuiMetricsOf(vxgui::IGuiRenderer &r) : inner(r) {}
  int get_spacing() override { return inner.get_spacing(); }
  int get_font_id(const char *name) override { return inner.get_font_id(name); }
  int get_font_line_height(int font_id) override { return inner.get_font_line_height(font_id); }
  float get_font_nominal_height(int font_id) override { return inner.get_font_nominal_height(font_id); }
  int get_font_spacing() override { return inner.get_font_spacing(); }
  void get_str_bbox(const char *text, int len, int font_id, int spacing, int mono_width, bool visible, float out[4]) override
  {
    inner.get_str_bbox(text, len, font_id, spacing, mono_width, visible, out);
  }
  float get_char_advance(uint32_t code, int font_id) override { return inner.get_char_advance(code, font_id); }
  bool is_utf8_mode() override { return inner.is_utf8_mode(); }

protected:
  vxgui::IGuiRenderer &inner;
};

void dump_gui_scene(int mode);

// The parts, on any scene and point (null: every object).
void dump_scene_to_log(vxgui::ObjScene *scene, int flags, const vxgui::IPoint2i *point);
bool dump_scene_to_blk(vxgui::ObjScene *scene, const vxgui::IPoint2i *point, const char *path);
void dump_object_to_log(vxgui::Object *obj, int flags, int depth, int index, const vxgui::IPoint2i *point);
