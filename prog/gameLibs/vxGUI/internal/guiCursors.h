#pragma once
// The scene's named cursors: pictures loaded through the GUI picture loader (vector pictures at
// the cursor's size, again when the scale changes), one of them current and drawn at the
// pointer. The scene owns one, made on first use; the mouse dispatch picks cursors with
// selectByName and selectDefault.
#include <generic/vx_tab.h>
#include <util/vx_nameMap.h>

#include <stdint.h>

class DataBlock;

namespace vxgui
{
struct SceneCursors
{
  struct Record
  {
    int32_t texId = -1;
    int32_t picId = -1;
    int32_t width = 0, height = 0; // before scaling
    int32_t hotX = 0, hotY = 0;    // before scaling
    uint8_t drawMode2 = 0;         // the loader asked for blend mode 2
    uint8_t vector = 0;            // an ".svg" picture, rendered at the cursor's size
    // The picture did not load. The record stays, so that every name's id remains its record's
    // index; it selects nothing.
    uint8_t failed = 0;
    char path[128] = {};
  };

  SceneCursors() = default;
  ~SceneCursors();
  SceneCursors(const SceneCursors &) = delete;
  SceneCursors &operator=(const SceneCursors &) = delete;

  // The block's cursors, then the default index; the number of names.
  int load(const DataBlock *blk);
  void updateDefault();
  void setScale(float s);
  // False for an index outside the records, a failed record, or while locked and lock is false.
  bool select(int index, bool lock);
  // name null: "normal".
  bool selectByName(const char *name, bool lock);
  bool selectDefault() { return select(defaultIndex, false); }
  // Draws the current cursor with its hot spot at (x, y), in a render pass of its own when none
  // is open.
  void draw(int x, int y);

  SortedNameMap names;
  int32_t curTexId = -1;
  int32_t curPicId = -1;
  int32_t curW = 0, curH = 0;       // scaled
  int32_t curHotX = 0, curHotY = 0; // scaled
  uint8_t hidden = 0;
  int32_t current = -1;
  int32_t defaultIndex = -1;
  uint8_t locked = 0;
  uint8_t drawMode2 = 0;
  float scale = 1.0f;
  Tab<Record> records;

private:
  void add(const char *path, int w, int h, int hot_x, int hot_y);
  void takeCurrent();
  // The whole-number factor sizes are multiplied with; scales below 1 count as 1.
  int factor() const;
};

void destroy_scene_cursors(SceneCursors *cursors);
} // namespace vxgui
