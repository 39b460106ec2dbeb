// The scene's cursor set, the scene's cursor operations and input blocking.
#include "internal/guiCursors.h"
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiScene.h>

#include <3d/vx_picMgr.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_ipoint.h>

#include <stdio.h>
#include <string.h>

namespace vxgui
{
static_assert(sizeof(SceneCursors::Record) == 156, "a cursor record is 156 bytes");

namespace
{
bool is_vector_path(const char *path) { return strlen(path) >= 5 && strstr(path, ".svg"); }

// The loader's name of a vector picture rendered at w x h.
void vector_name(char *buf, size_t size, const char *path, int w, int h) { snprintf(buf, size, "%s:%d:%d:K", path, w, h); }

GuiPicture picture_of(const SceneCursors::Record &r)
{
  GuiPicture p;
  p.texId = r.texId;
  p.picId = r.picId;
  p.size[0] = float(r.width);
  p.size[1] = float(r.height);
  return p;
}

SceneCursors *cursors_of(ObjScene &scene)
{
  if (!scene.cursors)
    scene.cursors = new SceneCursors;
  return scene.cursors;
}
} // namespace

SceneCursors::~SceneCursors()
{
  for (int64_t i = records.size() - 1; i >= 0; i--)
    if (!records[i].failed)
    {
      GuiPicture p = picture_of(records[i]);
      release_gui_picture(p);
    }
}

void destroy_scene_cursors(SceneCursors *cursors) { delete cursors; }

int SceneCursors::factor() const
{
  int s = int(scale);
  return s < 1 ? 1 : s;
}

int SceneCursors::load(const DataBlock *blk)
{
  if (blk)
    for (int i = 0; i < blk->blockCount(); i++)
    {
      const DataBlock *b = blk->getBlock(i);
      const char *path = b->getStr("path", nullptr);
      if (!path)
        continue;
      const char *name = b->getBlockName();
      if (names.getNameId(name) >= 0)
        continue;
      names.addNameId(name);
      IPoint2 size = b->getIPoint2("size", IPoint2(0, 0));
      IPoint2 hot = b->getIPoint2("nullPos", IPoint2(0, 0));
      add(path, size.x, size.y, hot.x, hot.y);
    }
  updateDefault();
  return names.nameCount();
}

void SceneCursors::updateDefault()
{
  int normal = names.getNameId("normal");
  defaultIndex = normal >= 0 ? normal : names.nameCount() > 0 ? 0 : -1;
}

void SceneCursors::add(const char *path, int w, int h, int hot_x, int hot_y)
{
  Record r;
  r.vector = is_vector_path(path) ? 1 : 0;
  bool sized = w != 0 && h != 0;
  char vname[160];
  const char *pic_name = path;
  if (r.vector)
  {
    // A vector cursor without a size is rendered at the size it is drawn at.
    vector_name(vname, sizeof(vname), path, sized ? w : 32, sized ? h : 32);
    pic_name = vname;
  }
  GuiPicture pic;
  int draw_mode = 1, extra = 0;
  if (load_gui_picture(pic_name, pic, draw_mode, extra))
  {
    r.texId = pic.texId;
    r.picId = pic.picId;
    r.drawMode2 = draw_mode == 2 ? 1 : 0;
  }
  else
    r.failed = 1;
  if (sized)
  {
    r.width = w;
    r.height = h;
  }
  else if (r.vector)
    r.width = r.height = 32;
  else if (!r.failed)
  {
    r.width = int(pic.size[0]);
    r.height = int(pic.size[1]);
  }
  r.hotX = hot_x;
  r.hotY = hot_y;
  strncpy(r.path, path, sizeof(r.path) - 1);
  if (records.size() == records.capacity())
    records.reserve(records.size() + records.size() / 2 + 1);
  records.push_back(r);
}

void SceneCursors::takeCurrent()
{
  const Record &r = records[current];
  int s = factor();
  curTexId = r.texId;
  curPicId = r.picId;
  curW = r.width * s;
  curH = r.height * s;
  curHotX = r.hotX * s;
  curHotY = r.hotY * s;
  drawMode2 = r.drawMode2;
}

bool SceneCursors::select(int index, bool lock)
{
  if (index < 0 || index >= records.size() || records[index].failed || (locked && !lock))
    return false;
  current = index;
  locked = index != defaultIndex && lock;
  takeCurrent();
  return true;
}

bool SceneCursors::selectByName(const char *name, bool lock)
{
  return select(names.getNameId(name ? name : "normal"), lock);
}

void SceneCursors::setScale(float s)
{
  scale = s;
  int f = factor();
  for (int64_t i = records.size() - 1; i >= 0; i--)
  {
    Record &r = records[i];
    if (!r.vector || r.failed)
      continue;
    char vname[160];
    vector_name(vname, sizeof(vname), r.path, r.width * f, r.height * f);
    GuiPicture pic;
    int draw_mode = 1, extra = 0;
    if (!load_gui_picture(vname, pic, draw_mode, extra))
      continue;
    GuiPicture old = picture_of(r);
    release_gui_picture(old);
    r.texId = pic.texId;
    r.picId = pic.picId;
  }
  if (current >= 0 && current < records.size())
  {
    locked = locked && current != defaultIndex;
    takeCurrent();
  }
}

void SceneCursors::draw(int x, int y)
{
  if (hidden || curW == 0 || curH == 0)
    return;
  bool opened = !StdGuiRender::is_render_started();
  if (opened)
    StdGuiRender::start_render();
  Point2 uv0(0, 0), uv1(1, 1);
  if (curPicId != -1)
    PictureManager::get_picture_tex_and_uv(curPicId, uv0, uv1);
  StdGuiRender::set_color(E3DCOLOR(0xFFFFFFFFu));
  StdGuiRender::set_texture(curTexId);
  StdGuiRender::set_blend_mode(drawMode2 ? 2 : 1);
  float x0 = float(x - curHotX), y0 = float(y - curHotY);
  StdGuiRender::draw_textured_rect(uv0, uv1, x0, y0, x0 + float(curW), y0 + float(curH));
  if (opened)
    StdGuiRender::end_render();
}

// ---- the scene's operations

int ObjScene::initCursors(const DataBlock *blk) { return cursors_of(*this)->load(blk); }

void ObjScene::setCursorScale(float scale) { cursors_of(*this)->setScale(scale); }

bool ObjScene::setCursor(const char *name, bool lock) { return cursors && cursors->selectByName(name, lock); }

bool ObjScene::setCursorByIndex(int index, bool lock) { return cursors && cursors->select(index, lock); }

void ObjScene::showCursor(bool show)
{
  if (cursors)
    cursors->hidden = show ? 0 : 1;
}

bool ObjScene::isCursorShown() const { return cursors && !cursors->hidden; }

void ObjScene::blockInput(const char *cursor_name)
{
  inputLock++;
  if (cursor_name && cursors)
    setCursor(cursor_name, false);
}

void ObjScene::unblockInput()
{
  int before = inputLock--;
  if (before <= 1)
    setCursor(nullptr, false);
}

void ObjScene::setPatternScale(float scale) { relem_pattern_scale = scale; }
} // namespace vxgui
