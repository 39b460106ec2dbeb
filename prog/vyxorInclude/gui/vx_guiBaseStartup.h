#pragma once
// The GUI base start-up procedure ("GUIbase": loads the fonts BLK into the font set, then
// starts the renderer) and the light software cursor.
#include <3d/vx_texMgr.h>
#include <math/vx_point.h>

class GlobalNameMap;

// Registers the procedure (flags 0x321, priority 100) with the fonts BLK path; "" or null
// loads no fonts. A second call only replaces the path and registers again.
void startup_gui_base(const char *fonts_blk_path);
// Shut-down then start-up of the procedure, without the registry.
void restart_gui_base();
// The stored path (null when none).
const char *gui_base_fonts_path();

// The cursor names' map (the host creates it and sets it before cursors get names; cursors hold
// references on their names). Null: none.
void set_gui_cursor_name_map(GlobalNameMap *map);
GlobalNameMap *get_gui_cursor_name_map();

class IGenGuiCursor
{
public:
  virtual ~IGenGuiCursor() = default;
  virtual void render(const Point2 &pos) = 0;
  virtual void update() = 0;
  virtual int select(int name_id) = 0;
  virtual void setVisible(int v) = 0;
  virtual bool isVisible() = 0;
  virtual bool addCursor(int name_id, const char *tex_name, float w, float h, float hx, float hy) = 0;
  virtual bool addCursorTex(int name_id, TextureId tex, float w, float h, float hx, float hy) = 0;
};

IGenGuiCursor *create_gui_cursor_lite();
