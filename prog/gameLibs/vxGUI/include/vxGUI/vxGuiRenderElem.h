#pragma once
// Render elements: the drawable of an object that also holds its screen rectangle, margins and
// paddings. The base IRenderElem draws nothing (the scene's root has one); the element classes
// derive from it. Elements are reference counted (DObject): whoever drops the last reference
// destroys the element. Factories create elements by type id; the type-name map gives the ids.
#include <math/vx_color.h>
#include <memory/vx_dobject.h>
#include <vxGUI/vxGuiIds.h>

#include <stdint.h>

namespace vxgui
{
struct Object;
class Calculator;

struct IPoint2i
{
  int x = 0, y = 0;
  bool operator==(const IPoint2i &o) const { return x == o.x && y == o.y; }
};

// A table's columns or rows as its layout hands them to the table element (TABLE_SET_COLUMNS,
// TABLE_SET_ROWS): each span's size and the spacing after it.
struct TableSpan
{
  int32_t size;
  int32_t spacing;
};
struct TableSpanList
{
  const TableSpan *spans;
  int32_t count;
};

class IRenderElem : public DObject
{
public:
  IRenderElem() = default;

  int32_t x = 0, y = 0;
  int32_t w = 0, h = 0;
  int32_t typeId = -1;
  uint32_t flags = RE_WIDTH_AUTO | RE_HEIGHT_AUTO;
  int16_t margin[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int16_t padding[4] = {0, 0, 0, 0}; // left, top, right, bottom

  // Drawing: visibility of a rectangle (offset drawing) and of the element itself.
  virtual bool isRectVisible(int /*x0*/, int /*y0*/, int /*x1*/, int /*y1*/) { return true; }
  virtual bool isSelfVisible() { return true; }
  // State snapshots of a blend.
  virtual void *saveState() { return nullptr; }
  virtual void blendStates(Object *, const void * /*from*/, const void * /*to*/, float /*t*/) {}
  virtual void freeState(void *) {}
  // The three layers and the content clip around the children.
  virtual void drawBackground(int /*opacity*/) {}
  virtual void drawContent(int /*opacity*/) {}
  virtual void drawForeground(int /*opacity*/) {}
  virtual void updatePictureScale() {}
  virtual void beginContentClip() {}
  virtual void endContentClip() {}
  virtual IPoint2i getClipMin() { return {0, 0}; }
  virtual IPoint2i getClipMax() { return {9999, 9999}; }
  // Places the element at origin plus the object's position offset plus the margins (-1: the
  // element's own margin, another negative value: 0); true when it moved.
  virtual bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y);
  // Takes the size settings from the object's properties; true when the content changed.
  virtual bool calcSize(Object *) { return false; }
  virtual void updateProps(Object *obj) { readProps(obj); }
  virtual void attach(Object *obj) { readProps(obj); }
  virtual void sizeChanged(Object *) {}
  virtual bool elemCommand(int /*id*/, void * /*in*/, void * /*out*/) { return false; }
  // Whether the element draws its text and nothing else of its own, so that a change of the
  // text damages only the ink (ELEM_CMD_INK_BOX): an element that draws more answers no.
  virtual bool drawsOnlyText() const { return false; }
  // (w, h) less the paddings; plus the non-negative margins.
  virtual IPoint2i getInnerSize() const
  {
    return {w - int(int16_t(padding[0] + padding[2])), h - int(int16_t(padding[1] + padding[3]))};
  }
  virtual IPoint2i getOuterSize() const
  {
    return {w + (margin[0] > 0 ? margin[0] : 0) + (margin[2] > 0 ? margin[2] : 0),
      h + (margin[1] > 0 ? margin[1] : 0) + (margin[3] > 0 ? margin[3] : 0)};
  }
  virtual bool isPointInside(int px, int py) { return px >= x && px < x + w && py >= y && py < y + h; }
  virtual bool isPointNear(int px, int py, int tolerance)
  {
    return px >= x - tolerance && px < x + w + tolerance && py >= y - tolerance && py < y + h + tolerance;
  }
  // The overflow flags from the object's final properties.
  virtual void readProps(Object *obj);

  void release() { delRef(); }

  // The object's property as a coordinate in pixels: the final text through the scene's
  // calculator (0 when it does not compile), else the numeric value when above 0; -1 when
  // absent (or the numeric value is 0 or less).
  static int calcPropCoord(Object *obj, int prop_id);
  // The size, margins and paddings the object's properties give ("size" or "width" and
  // "height", the stretch size, numeric sizes, the limits), with the fixed and automatic
  // flags: what the element classes' calcSize starts from. The scene's own root element
  // keeps the rectangle the scene gives it instead.
  bool calcSizeFromProps(Object *obj);
};

// A factory of element types: registerTypes adds its names to the type-name map and keeps their
// ids; createElem returns a new element with one reference for one of its ids, else null.
class IRenderElemFactory
{
public:
  virtual void registerTypes() = 0;
  virtual IRenderElem *createElem(int type_id) = 0;

protected:
  ~IRenderElemFactory() = default;
};

// Registers a factory once (registerTypes first).
void add_create_gui_factory(IRenderElemFactory *factory);
// The id of a type name (case ignored), added with the next id when absent.
int add_rend_elem_type_name(const char *name);
// -1 when absent.
int find_rend_elem_type_name(const char *name);
// The id of "root" for null; -1 with the log line "not exist element: '%s'" for an unknown name.
int find_rend_elem_type(const char *name);
// A new element with one reference from the last registered factory that knows the id; null
// (with a log line) for -1 or an id no factory creates. Without any factory: the fatal path.
IRenderElem *create_rend_elem(int type_id);
// The registered factories' count (0 before any registration).
int rend_elem_factory_count();

// Process-wide values of the elements: the no-transform flag the draw pass sets, and the
// pattern scale text and pattern elements multiply sizes with.
extern int relem_no_transform;
extern float relem_pattern_scale;

// The GUI line scale (the pattern scale above): frame thickness, text effect strength and
// shade offsets, nine-slice borders and tile sizes are multiplied by it.
void set_gui_line_scale(float scale);
float get_gui_line_scale();

// Culling of the background and foreground layers (on while the scene draws without a
// transform): is_relem_culled is true when elem grown by margin on every side lies wholly
// outside the current viewport.
void set_relem_culling(bool on);
bool is_relem_culled(const IRenderElem *elem, int margin);

// Four-side properties ("padding" with "padding-left" ... "padding-x", "padding-y"; "margin"
// alike): 1 to 4 values of main (left, top, right, bottom; two values: left and right, top
// and bottom; three: left, top, right and the second again for bottom), then x and y (one
// value for both sides, or two), then each side of its own; rounded into out.
void read_sides_prop(Object *obj, int main, int left, int top, int right, int bottom, int x, int y, int16_t out[4]);
// The same without the x and y properties; true when a side changed.
bool read_sides_prop4(Object *obj, int main, int left, int top, int right, int bottom, int16_t out[4]);
// Sizes, positions and offsets read from properties lie within +-COORD_RANGE pixels: far beyond
// any screen, and small enough that the sums a layout makes of them stay within int. A value
// outside is reported and clamped.
inline constexpr int COORD_RANGE = 1 << 20;
// Up to four coordinates of an interned property text evaluated for obj. Returns how many
// items the text has up to its last valid one; an invalid item before it gives
// COORD_INVALID.
inline constexpr float COORD_INVALID = -1000.f;
int parse_coord_list(Calculator *calc, Object *obj, const char *text, float out[4]);
// A colour property: the numeric value as it is; else the defaults, replaced by the digits of
// a "#" text; each channel times factor / 255 (factor 0: no colour).
E3DCOLOR read_color_prop(Object *obj, int prop_id, int r, int g, int b, int a, int factor);
// The picture mode of a keyword offset ("no-repeat" 0, "expand" 1, "repeat" 3 ... 2 for any
// other value or -1).
int picture_mode_by_keyword(int keyword_ofs);
// pos (left, top, right, bottom) divided by size; all 0 when a dimension of size is 0.
void scale_by_picture_size(const float size[2], const int16_t pos[4], float out_lt[2], float out_rb[2]);

// Pictures (the cursors and the elements load them). The picture layer installs the loader;
// without one every load fails.
struct GuiPicture
{
  int texId = -1;
  int picId = -1;
  float size[2] = {0, 0};
};
class IGuiPictureLoader
{
public:
  // draw_mode in/out: 1 in; the loader sets 2 for pictures drawn with blend mode 2.
  virtual bool loadPicture(const char *name, GuiPicture &out, int &draw_mode, int &extra) = 0;
  virtual void releasePicture(GuiPicture &pic) = 0;

protected:
  ~IGuiPictureLoader() = default;
};
IGuiPictureLoader *set_gui_picture_loader(IGuiPictureLoader *loader);
bool load_gui_picture(const char *name, GuiPicture &out, int &draw_mode, int &extra);
void release_gui_picture(GuiPicture &pic);
} // namespace vxgui
