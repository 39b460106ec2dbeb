// The GUI base start-up procedure and the light cursor.
#include <gui/vx_fonts.h>
#include <gui/vx_guiBaseStartup.h>
#include <gui/vx_stdGuiRender.h>

#include <ioSys/vx_dataBlock.h>
#include <startup/vx_restart.h>
#include <util/vx_globNameMap.h>

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
// Ties GUI fonts and rendering to the engine's restart procedures, and provides a cursor drawn as
// one textured rectangle. startup_gui_base() stores the fonts path in a single shared proc and
// registers it; its start-up and shutdown hooks then do the work. The cursor keeps a list of
// records keyed by name id, and select() picks the one that render() draws. Ids are compared and
// reference-counted through the shared name map.
GlobalNameMap *gui_cursor_name_map = nullptr;

class GuiBaseRestartProc : public SRestartProc
{
public:
  GuiBaseRestartProc() : SRestartProc(0x321, 100) {}
  ~GuiBaseRestartProc() override { free(path); }
  const char *getName() override { return "GUIbase"; }
  void onStartUp() override
  {
    // The path is optional: without one the fonts step is skipped and the renderer still starts.
    if (path && *path)
    {
      DataBlock blk(path);
      StdGuiRender::init_fonts(blk);
    }
    StdGuiRender::init_render();
  }
  void onShutDown() override
  {
    StdGuiRender::term_render();
    StdGuiRender::term_fonts();
  }
  void setPath(const char *p)
  {
    free(path);
    // Null and "" are both stored as null; other paths are copied, so the caller may free its
    // string.
    path = p && *p ? strdup(p) : nullptr;
  }
  char *path = nullptr;
};

GuiBaseRestartProc *proc = nullptr;

struct ProcHolder
{
  ~ProcHolder()
  {
    // Unregister before deleting, or the restart list would keep a pointer to a freed proc.
    if (proc && is_restart_proc_registered(proc))
      remove_restart_proc(proc);
    delete proc;
    proc = nullptr;
  }
} proc_holder;

// Two different ids match when the map gives both the same non-empty name. Without a map, or with
// a negative id, equal ids are the sole match.
bool same_name(int a, int b)
{
  if (a == b)
    return true;
  if (a < 0 || b < 0 || !gui_cursor_name_map)
    return false;
  const char *na = gui_cursor_name_map->getName(a), *nb = gui_cursor_name_map->getName(b);
  return na && nb && *na && *nb && strcmp(na, nb) == 0;
}
void add_ref(int id)
{
  if (id >= 0 && gui_cursor_name_map)
    gui_cursor_name_map->addRefById(id);
}
void del_ref(int id)
{
  if (id >= 0 && gui_cursor_name_map)
    gui_cursor_name_map->delRef(id);
}

class GuiCursorLite : public IGenGuiCursor
{
public:
  struct Rec
  {
    int nameId = -1;
    TextureId tex = BAD_TEXTUREID;
    float w = 0, h = 0, hx = 0, hy = 0;
  };
  std::vector<Rec> recs;
  int cur = -1;
  int visible = 1;
  int curName = -1;

  ~GuiCursorLite() override
  {
    del_ref(curName);
    for (Rec &r : recs)
    {
      if (r.tex != BAD_TEXTUREID)
        release_managed_texture(r.tex);
      del_ref(r.nameId);
    }
  }
  void render(const Point2 &pos) override
  {
    // A record may exist without a texture, for instance when added with a null name; it can be
    // selected but draws nothing.
    if (cur < 0 || recs[size_t(cur)].tex == BAD_TEXTUREID)
      return;
    const Rec &r = recs[size_t(cur)];
    // The hot spot lands on pos: with pos (100, 50) and hx, hy of (4, 2) the rectangle starts at
    // (96, 48).
    Point2 lt(pos.x - r.hx, pos.y - r.hy);
    StdGuiRender::DrawContext &ctx = *StdGuiRender::get_draw_context();
    ctx.set_blend_mode(1);
    ctx.set_color(E3DCOLOR(0xFFFFFFFFu));
    ctx.set_texture(int(r.tex), -1);
    ctx.draw_textured_rect(Point2(0, 0), Point2(1, 1), lt.x, lt.y, lt.x + r.w, lt.y + r.h);
  }
  void update() override {}
  int select(int id) override
  {
    if (same_name(curName, id))
      return cur;
    // The new reference is taken before the old one is dropped, so a name shared by both never
    // loses its last reference in between.
    add_ref(id);
    del_ref(curName);
    curName = id;
    cur = -1;
    for (size_t i = 0; i < recs.size(); i++)
      if (same_name(recs[i].nameId, id))
      {
        cur = int(i);
        break;
      }
    return cur;
  }
  void setVisible(int v) override { visible = v; }
  // Selecting a name with no record leaves cur at -1, which hides the cursor whatever the flag
  // says.
  bool isVisible() override { return visible && cur != -1; }
  // Finds the record for id or appends one holding its own name reference. The result points into
  // recs, so another append may invalidate it.
  Rec &recFor(int id)
  {
    for (Rec &r : recs)
      if (same_name(r.nameId, id))
        return r;
    recs.push_back(Rec());
    add_ref(id);
    recs.back().nameId = id;
    return recs.back();
  }
  bool addCursor(int id, const char *tex_name, float w, float h, float hx, float hy) override
  {
    TextureId t = tex_name ? add_managed_texture(tex_name) : BAD_TEXTUREID;
    if (t != BAD_TEXTUREID)
      acquire_managed_texture(t);
    return setRec(id, t, w, h, hx, hy);
  }
  bool addCursorTex(int id, TextureId t, float w, float h, float hx, float hy) override
  {
    if (t != BAD_TEXTUREID)
      acquire_managed_texture(t);
    return setRec(id, t, w, h, hx, hy);
  }
  bool setRec(int id, TextureId t, float w, float h, float hx, float hy)
  {
    Rec &r = recFor(id);
    r.w = w, r.h = h, r.hx = hx, r.hy = hy;
    // Callers have already acquired t, so setting the same texture again does not release its last
    // reference here.
    if (r.tex != BAD_TEXTUREID)
      release_managed_texture(r.tex);
    r.tex = t;
    return true;
  }
};
} // namespace

void startup_gui_base(const char *fonts_blk_path)
{
  if (!proc)
    proc = new GuiBaseRestartProc;
  proc->setPath(fonts_blk_path);
  add_restart_proc(proc);
}

void restart_gui_base()
{
  if (!proc)
    return;
  // Runs the hooks directly, without going through the restart list; the fonts are read again from
  // the stored path.
  proc->onShutDown();
  proc->onStartUp();
}

// The string belongs to the proc and is freed when startup_gui_base() sets another path.
const char *gui_base_fonts_path() { return proc ? proc->path : nullptr; }

void set_gui_cursor_name_map(GlobalNameMap *map) { gui_cursor_name_map = map; }
GlobalNameMap *get_gui_cursor_name_map() { return gui_cursor_name_map; }

IGenGuiCursor *create_gui_cursor_lite() { return new GuiCursorLite; }
