#pragma once
// The state the menu behaviour keeps for each menu object (its record in the object's
// behaviour slot, so a copy of the object never shares it): the item
// tree it took out of the object tree, the level shown, the level folded behind it, the level
// folding away after "back", and the positions they animate.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiObject.h>

#include <stdint.h>

namespace vxgui
{
struct MenuNode
{
  Object *obj = nullptr;
  MenuNode *parent = nullptr;
  MenuNode *children = nullptr;
  int32_t childCount = 0;
};

// A parent level's state while one of its items' levels is shown.
struct MenuLevel
{
  int32_t bar;
  float barF;
  int32_t selected;
  int32_t offset;
  int32_t expand; // 16.16
};

inline constexpr int32_t MENU_FULL = 0x10000;

struct MenuState : BhvData
{
  MenuNode root;
  MenuNode *current = nullptr;
  MenuNode *previous = nullptr;
  MenuNode *hiding = nullptr;
  Object *markBar = nullptr;
  int32_t itemHeight = 20, selectionTopOfs = 40;
  float slideRate = 50, menuSlideRate = 200, expandRate = 1.5f, hideRate = 4;
  // The column's scroll position, whole pixels and exact.
  int32_t bar = 0;
  float barF = 0;
  int32_t selected = 0;
  int32_t offset = 0;
  int32_t expand = MENU_FULL;
  int32_t hideBar = 0;
  float hideBarF = 0;
  int32_t hideSelected = 0, hideOffset = 0;
  int32_t hide = 0;
  Tab<MenuLevel> levels;
};

// The menu's state; null when the object is no attached menu.
MenuState *menu_state(const Object *obj);
} // namespace vxgui
