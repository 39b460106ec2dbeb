/*
 * Walks the object tree of a GUI scene depth first and writes it either as indented log lines or
 * as nested data blocks. dump_gui_scene decodes the mode into an output, a flag set and an
 * optional mouse point, and the scene functions then start the recursion at the root. The log path
 * builds its lines in one static string and finds property names through a cache that a global
 * pointer exposes during a scene dump, so dumps must not overlap. The block path also swaps the
 * global renderer for a probe while an element draws, to learn which strings it shows and where.
 */
#include <gui/guiDump.h>
#include <gui/launcherGui.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int FLAG_OWN_PROPS = 0x01;
constexpr int FLAG_FINAL_PROPS = 0x02;
constexpr int FLAG_NUMERIC_PROPS = 0x04;
constexpr int FLAG_USER_BITS = 0x08;
constexpr int FLAG_STATE_BITS = 0x10;
constexpr int FLAG_BIT_LIST = 0x20;
constexpr int FLAG_BEHAVIOURS = 0x40;
// Lies above the low 16 bits, so the 0xFFFF of flags_of_mode does not switch it on; it narrows
// what the other flags select.
constexpr int FLAG_HANDLERS_ONLY = 0x10000;

// One log line (level 3), formatted here so that addresses and widths read as printf has them.
void line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void line(const char *format, ...)
{
  // vsnprintf cuts longer text at 1023 characters and still terminates it.
  char buf[1024];
  va_list a;
  va_start(a, format);
  vsnprintf(buf, sizeof(buf), format, a);
  va_end(a);
  // The finished text goes in as an argument, so a percent sign in it is not read as a format
  // again.
  logdbg("%s", buf);
}

// get_name_by_id searches the whole name table: a dump asks each id once.
struct NameCache
{
  std::vector<const char *> names;
  // Kept apart from names because null is a valid answer: an id without a name would otherwise be
  // searched for again each time.
  std::vector<uint8_t> known;
  const char *operator()(int id)
  {
    // A negative id would turn into a huge index in the size_t cast below.
    if (id < 0)
      return nullptr;
    if (size_t(id) >= names.size())
    {
      // Both vectors grow together to id + 1, so id 7 on an empty cache makes entries 0 to 7.
      names.resize(id + 1, nullptr);
      known.resize(id + 1, 0);
    }
    if (!known[id])
    {
      names[id] = vxgui::get_name_by_id(id);
      known[id] = 1;
    }
    return names[id];
  }
};
// Set only while dump_scene_to_log runs. dump_object_to_log called on its own finds null here and
// asks the name table directly.
NameCache *dump_names = nullptr;
const char *name_of(int id) { return dump_names ? (*dump_names)(id) : vxgui::get_name_by_id(id); }

// Lines are built by appending (the bulk of a dump is short property lines), then logged.
struct Line
{
  // One buffer for every line (the dump runs on the main thread): no allocation per line.
  explicit Line(int depth) : text(buffer()) { text.assign(size_t(depth > 0 ? depth : 0), ' '); }
  static std::string &buffer()
  {
    static std::string b;
    return b;
  }
  Line &operator<<(const char *s)
  {
    // A null string adds nothing, so a property without a name prints as "[]".
    text += s ? s : "";
    return *this;
  }
  Line &operator<<(const std::string &s)
  {
    text += s;
    return *this;
  }
  Line &operator<<(int v)
  {
    // The longest int, "-2147483648", takes 11 characters, so the conversion cannot run out of
    // room.
    char b[16];
    text.append(b, std::to_chars(b, b + sizeof(b), v).ptr);
    return *this;
  }
  // Digits as printf's "%X" with a zero-padded width of 8, or "%p" (lower case, "0x", no padding).
  Line &hex8(uint32_t v)
  {
    char b[8];
    // Fills from the last digit backwards, taking four bits a step: 0x1F becomes "0000001F".
    for (int i = 7; i >= 0; i--, v >>= 4)
      b[i] = "0123456789ABCDEF"[v & 15];
    text.append(b, sizeof(b));
    return *this;
  }
  Line &pointer(const void *p)
  {
    if (!p)
      return *this << "(nil)";
    // Room for "0x" and two digits per byte, 18 characters with 64-bit pointers.
    char b[2 + 2 * sizeof(uintptr_t)];
    char *e = std::to_chars(b + 2, b + sizeof(b), uintptr_t(p), 16).ptr;
    b[0] = '0', b[1] = 'x';
    text.append(b, e);
    return *this;
  }
  void log() { logdbg("%s", text.c_str()); }
  // The lines once formatted with printf into a buffer of 1024 bytes keep its limit.
  void logClipped()
  {
    if (text.size() > 1023)
      text.resize(1023);
    log();
  }
  // Refers to the shared buffer, and constructing a Line resets it. Log one Line before making the
  // next; an older one still in scope must not be used after that.
  std::string &text;
};

// printf's "%*s" of "": a negative width pads the same, on the other side.
int pad_of(int depth) { return depth >= 0 ? std::min(depth, 1023) : depth < -1023 ? 1023 : -depth; }

// A null name fails the test, so nameless properties drop out of a handlers-only dump.
bool handler_or_id(const char *name) { return name && (strncmp(name, "_on", 3) == 0 || strcmp(name, "id") == 0); }

// Without a point every object matches; with one, an object that has no render element never does.
// Both edges count as inside: x 10 and w 5 accept 10 to 15.
bool in_point(vxgui::Object *obj, const vxgui::IPoint2i *point)
{
  if (!point)
    return true;
  const vxgui::IRenderElem *re = obj->re;
  return re && re->x <= point->x && point->x <= re->x + re->w && re->y <= point->y && point->y <= re->y + re->h;
}

void dump_props_to_log(const vxgui::StProps &list, int flags, int depth)
{
  // Either bit admits the strings of whichever list the caller passes. That is why flags 0x41,
  // which lack FLAG_FINAL_PROPS, still print the final strings: FLAG_BEHAVIOURS opens that section
  // and FLAG_OWN_PROPS passes here.
  if (flags & (FLAG_OWN_PROPS | FLAG_FINAL_PROPS))
    for (const vxgui::StProps::Prop &p : list.props)
    {
      const char *name = name_of(p.id);
      if ((flags & FLAG_HANDLERS_ONLY) && !handler_or_id(name))
        continue;
      (Line(depth) << "| [" << name << "] = '" << p.str << "'").log();
    }
  if ((flags & FLAG_BEHAVIOURS) && !(flags & FLAG_HANDLERS_ONLY))
    for (int32_t id : list.bhvIds)
    {
      const char *name = vxgui::get_behaviour_name_by_id(id);
      (Line(depth) << "| [bhv#" << int(id) << "]:'" << name << "'").log();
    }
}

// With FLAG_BIT_LIST the set bit numbers follow the hex value: a word of 5 ends in '0x00000005'
// [0, 2].
void dump_word(const char *label, uint32_t word, int flags, int depth)
{
  Line l(pad_of(depth));
  l << "| " << label << " = '0x";
  l.hex8(word) << "'";
  if (flags & FLAG_BIT_LIST)
  {
    l << " [";
    bool first = true;
    for (int b = 0; b < 32; b++)
      if (word & (1u << b))
      {
        l << (first ? "" : ", ") << b;
        first = false;
      }
    l << "]";
  }
  l.logClipped();
}

// Stands in for the renderer while an element draws its content: nothing reaches the screen;
// every string is kept with its pen (the baseline's start) and the clip it is drawn in, which
// is where the text lies that a user sees. Metrics are the real renderer's.
class TextProbe final : public GuiMetricsOf
{
public:
  // The first clip is a very large rectangle that stays on the stack, so clips.back() is valid
  // even before an element sets a viewport.
  explicit TextProbe(vxgui::IGuiRenderer &r) : GuiMetricsOf(r) { clips.push_back({-1e6f, -1e6f, 1e6f, 1e6f}); }
  struct Drawn
  {
    float x, y;
    std::string text;
    float clip[4];
  };
  std::vector<Drawn> drawn;

  void set_color(E3DCOLOR) override {}
  void set_blend_mode(int) override {}
  int get_blend_mode() override { return 1; }
  void set_texture(int) override {}
  void draw_textured_rect(const Point2 &, const Point2 &, float, float, float, float) override {}
  void fill_rect(float, float, float, float) override {}
  void draw_rect_frame(float, float, float, float, float) override {}
  void draw_line(float, float, float, float, float) override {}
  void draw_quad(const Point2[4], const Point2[4]) override {}
  // Nested viewports only shrink: 50, 50, 200, 80 inside a clip of 0, 0, 100, 100 gives 50, 50,
  // 100, 80. Swapped corners are put in order first. A viewport wholly outside the clip leaves an
  // inverted rectangle, such as left 150 and right 100.
  void set_viewport(float l, float t, float r, float b) override
  {
    const Clip &c = clips.back();
    clips.push_back({std::max(c.v[0], std::min(l, r)), std::max(c.v[1], std::min(t, b)), std::min(c.v[2], std::max(l, r)),
      std::min(c.v[3], std::max(t, b))});
  }
  void restore_viewport() override
  {
    // The bottom clip is never popped, so a surplus restore is ignored.
    if (clips.size() > 1)
      clips.pop_back();
  }
  void get_viewport(float out[4]) override { memcpy(out, clips.back().v, sizeof(float) * 4); }
  void get_transform(float m[6]) override { inner.get_transform(m); }
  // Transforms and rotation are dropped, so the recorded pens and clips are in the coordinates the
  // element passed.
  void set_transform(const float[6]) override {}
  void set_rotation(bool, float, float, float, float) override {}
  void set_font(int) override {}
  void set_spacing(int) override {}
  void set_mono_width(int) override {}
  void set_font_fx(int, int, int, E3DCOLOR, int) override {}
  void set_font_tex2(int, int, int, int) override {}
  void set_text_pos(float x, float y) override { pen = Point2(x, y); }
  Point2 get_text_pos() override { return pen; }
  // A negative len means up to the terminator. Text and clip are copied because they are read
  // after the element has finished drawing.
  void draw_str(const char *text, int len, float) override
  {
    Drawn d{pen.x, pen.y, std::string(text, len < 0 ? strlen(text) : size_t(len)), {}};
    memcpy(d.clip, clips.back().v, sizeof(d.clip));
    drawn.push_back(d);
  }

private:
  struct Clip
  {
    float v[4];
  };
  std::vector<Clip> clips;
  Point2 pen = Point2(0, 0);
};

// The strings the object's element draws, each a "drawn" block: the pen, the text and the clip
// (left, top, right, bottom) it is drawn in. A hidden object draws nothing.
void dump_drawn_text(vxgui::Object *obj, DataBlock &blk)
{
  // A hidden ancestor hides the object too, so the whole parent chain is checked.
  for (const vxgui::Object *o = obj; o; o = o->parent)
    if (o->isHidden())
      return;
  if (!obj->re)
    return;
  TextProbe probe(vxgui::gui_renderer());
  // The probe lives on this stack frame, so the previous renderer must be back in place before the
  // function returns.
  vxgui::IGuiRenderer *was = vxgui::set_gui_renderer(&probe);
  obj->re->drawContent(100);
  vxgui::set_gui_renderer(was);
  for (const TextProbe::Drawn &d : probe.drawn)
  {
    if (d.text.empty())
      continue;
    DataBlock *b = blk.addNewBlock("drawn");
    b->addPoint2("pen", Point2(d.x, d.y));
    b->addStr("text", d.text.c_str());
    b->addPoint4("clip", Point4(d.clip[0], d.clip[1], d.clip[2], d.clip[3]));
  }
}

// Returns whether this object or any descendant wrote something. An object outside the point
// therefore still appears as a bare enclosing block when a descendant matches. The root has no
// enclosing block: its entries go straight into blk.
bool dump_object_to_blk(vxgui::Object *obj, DataBlock &blk, const vxgui::IPoint2i *point)
{
  bool wrote = false;
  if (in_point(obj, point))
  {
    for (int32_t id : obj->finalProps().bhvIds)
    {
      const char *name = vxgui::get_behaviour_name_by_id(id);
      blk.addStr("bhv", name ? name : "");
    }
    blk.addInt("modalCounter", obj->modalCounter);
    if (obj->re)
    {
      blk.addIPoint2("re_pos", IPoint2(obj->re->x, obj->re->y));
      blk.addIPoint2("re_size", IPoint2(obj->re->w, obj->re->h));
      dump_drawn_text(obj, blk);
    }
    // The tag is left out because the caller names a child's block by it.
    for (const vxgui::StProps::Prop &p : obj->finalProps().props)
      if (p.id != vxgui::PROP_TAG)
      {
        const char *name = vxgui::get_name_by_id(p.id);
        if (name)
          blk.addStr(name, p.str ? p.str : "");
      }
    wrote = true;
  }
  for (vxgui::Object *child : obj->children)
  {
    // The line and column markers go in ahead of the child's own block, so their order in the file
    // follows the layout.
    if (in_point(child, point))
    {
      if (child->lineN > 0)
        blk.addNewBlock("_newline")->addStr("size", std::to_string(child->lineN).c_str());
      if (child->colN > 0)
        blk.addNewBlock("_newcolumn")->addStr("size", std::to_string(child->colN).c_str());
    }
    // Filled separately, so a child with nothing to show leaves no empty block behind.
    DataBlock sub;
    if (dump_object_to_blk(child, sub, point))
    {
      const char *tag = child->ownProps().getStr(vxgui::PROP_TAG);
      blk.addNewBlockFrom(&sub, tag && *tag ? tag : "object");
      wrote = true;
    }
  }
  return wrote;
}

// Mode 101 gives 0x41 with FLAG_HANDLERS_ONLY, and mode 4 gives 0, which leaves just the object
// lines. The tens digit is handled by dump_gui_scene.
int flags_of_mode(int mode)
{
  const int units = mode % 10;
  int flags = units == 0 || units == 2 ? 0xFFFF : units == 1 ? 0x41 : 0;
  if (mode >= 100)
    flags |= FLAG_HANDLERS_ONLY;
  return flags;
}
} // namespace

// The index is the position among the parent's children and is not renumbered when the point
// filters out siblings.
void dump_object_to_log(vxgui::Object *obj, int flags, int depth, int index, const vxgui::IPoint2i *point)
{
  if (in_point(obj, point))
  {
    const char *tag = obj->ownProps().getStr(vxgui::PROP_TAG);
    Line l(pad_of(depth));
    l << (flags ? "+[" : "[");
    l.pointer(obj) << "][#" << index << "][" << int(obj->children.size()) << "]: '" << tag << "'";
    l.logClipped();
    const int d = depth + 1;
    if (flags & (FLAG_OWN_PROPS | FLAG_BEHAVIOURS))
    {
      (Line(d) << "|->----- props ---------").log();
      dump_props_to_log(obj->ownProps(), flags, d);
    }
    if (flags & (FLAG_FINAL_PROPS | FLAG_BEHAVIOURS))
    {
      (Line(d) << "|->-- Final Props ------").log();
      dump_props_to_log(obj->finalProps(), flags, d);
    }
    if (flags & (FLAG_NUMERIC_PROPS | FLAG_USER_BITS | FLAG_STATE_BITS))
    {
      (Line(d) << "|->-- Static Props -----").log();
      // The handlers-only filter works on property names, which the two state words lack, so they
      // are skipped whole.
      if ((flags & FLAG_STATE_BITS) && !(flags & FLAG_HANDLERS_ONLY))
        dump_word("[bits]     ", obj->dynProps.stateFlags, flags, d);
      if ((flags & FLAG_USER_BITS) && !(flags & FLAG_HANDLERS_ONLY))
        dump_word("[user_bits]", obj->dynProps.bhvFlags, flags, d);
      if (flags & FLAG_NUMERIC_PROPS)
        for (const vxgui::DynProps::Prop &p : obj->dynProps.props)
        {
          const char *name = name_of(p.id);
          if ((flags & FLAG_HANDLERS_ONLY) && !handler_or_id(name))
            continue;
          (Line(d) << "| [" << name << "] = '" << int(p.value) << "'").log();
        }
    }
  }
  // Children are visited even if this object missed the point, since a child may lie outside its
  // parent's rectangle.
  for (int i = 0; i < int(obj->children.size()); i++)
    dump_object_to_log(obj->children[i], flags, depth + 1, i, point);
}

void dump_scene_to_log(vxgui::ObjScene *scene, int flags, const vxgui::IPoint2i *point)
{
  NameCache names;
  dump_names = &names;
  line("\n~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  line("dump scene [%p]", static_cast<void *>(scene));
  line("~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  if (!scene || !scene->root)
    line(" root object does not exist");
  else
    dump_object_to_log(scene->root, flags, 0, 0, point);
  line("~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
  // names dies with this call, so the pointer must not outlive it.
  dump_names = nullptr;
}

// Without a scene or root an empty block is still saved; the result tells only whether the save
// succeeded.
bool dump_scene_to_blk(vxgui::ObjScene *scene, const vxgui::IPoint2i *point, const char *path)
{
  DataBlock blk;
  if (scene && scene->root)
    dump_object_to_blk(scene->root, blk, point);
  return blk.saveToTextFile(path);
}

void dump_gui_scene(int mode)
{
  if (mode < 0)
    return;
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  vxgui::IPoint2i mouse;
  // Mode 13 writes the file for objects under the mouse; mode 100 has a tens digit of 0 and so
  // covers the whole scene.
  const bool at_mouse = (mode / 10) % 10 != 0;
  if (at_mouse)
    mouse = vxgui::get_mouse_cursor_pos();
  const vxgui::IPoint2i *point = at_mouse ? &mouse : nullptr;
  if (mode % 10 == 3)
  {
    // In the working folder, named whole: the file layer places relative names elsewhere.
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(GUI_DUMP_FILE, ec);
    if (ec || !dump_scene_to_blk(scene, point, path.c_str()))
      logerr("GUI dump: cannot write %s", GUI_DUMP_FILE);
  }
  else
    dump_scene_to_log(scene, flags_of_mode(mode), point);
}
