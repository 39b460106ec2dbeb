#pragma once
// The typed command a behaviour answers (IBehaviour::onCommand). Inside the GUI a command is
// named by BhvCmd and grouped into a family; the integer ids (BhvCommandId) exist only where a
// script or a test names a command by number, and BhvCommand::fromId turns them into the typed
// form there, once. The behaviour commands number their own space: ShowRect (18) is not the
// render element's ELEM_CMD_SET_FILL (18), which goes to IRenderElem::elemCommand.
#include <vxGUI/vxGuiIds.h>

#include <stdint.h>

namespace vxgui
{
struct Object;

enum class BhvCmd : int
{
  // Value family: the object's value, read, written, added to or re-applied.
  SetValue = CMD_SET_VALUE,
  GetValue = CMD_GET_VALUE,
  AddValue = CMD_ADD_VALUE,
  RefreshValue = CMD_REFRESH_VALUE,
  SetText = CMD_SET_TEXT,
  // Children family: the items a composite holds.
  GetChildCount = CMD_GET_CHILD_COUNT,
  GetChild = CMD_GET_CHILD,
  AlignPoint = CMD_ALIGN_POINT,
  GetObjectByIndex = CMD_GET_OBJECT_BY_INDEX,
  // Scroll family: offsets, ranges, content extents and bringing a child or a rectangle into view.
  SetScrollX = CMD_SET_SCROLL_X,
  SetScrollY = CMD_SET_SCROLL_Y,
  GetScrollX = CMD_GET_SCROLL_X,
  GetScrollY = CMD_GET_SCROLL_Y,
  GetScrollRangeX = CMD_GET_SCROLL_RANGE_X,
  GetScrollRangeY = CMD_GET_SCROLL_RANGE_Y,
  GetContentWidth = CMD_GET_CONTENT_WIDTH,
  GetContentHeight = CMD_GET_CONTENT_HEIGHT,
  GetOverflowExtent = CMD_GET_OVERFLOW_EXTENT,
  ScrollBar = CMD_SCROLL_BAR,
  ShowChildAligned = CMD_SHOW_CHILD_ALIGNED,
  ShowChild = CMD_SHOW_CHILD,
  ShowRect = CMD_SHOW_RECT,
  // Notices: the object's style is refreshed, its modal count changed.
  Refresh = CMD_REFRESH,
  ModalChanged = CMD_MODAL_CHANGED,
  // Queries the scene asks while it lays out and hit-tests.
  LayoutQuery = CMD_LAYOUT_QUERY,
  PointTest = CMD_POINT_TEST,
};

enum class BhvCmdFamily
{
  Value,
  Children,
  Scroll,
  Notice,
  Query,
  // An id a script sent that names no command.
  Unknown,
};

constexpr BhvCmdFamily bhv_cmd_family(BhvCmd c)
{
  switch (c)
  {
    case BhvCmd::SetValue:
    case BhvCmd::GetValue:
    case BhvCmd::AddValue:
    case BhvCmd::RefreshValue:
    case BhvCmd::SetText: return BhvCmdFamily::Value;
    case BhvCmd::GetChildCount:
    case BhvCmd::GetChild:
    case BhvCmd::AlignPoint:
    case BhvCmd::GetObjectByIndex: return BhvCmdFamily::Children;
    case BhvCmd::SetScrollX:
    case BhvCmd::SetScrollY:
    case BhvCmd::GetScrollX:
    case BhvCmd::GetScrollY:
    case BhvCmd::GetScrollRangeX:
    case BhvCmd::GetScrollRangeY:
    case BhvCmd::GetContentWidth:
    case BhvCmd::GetContentHeight:
    case BhvCmd::GetOverflowExtent:
    case BhvCmd::ScrollBar:
    case BhvCmd::ShowChildAligned:
    case BhvCmd::ShowChild:
    case BhvCmd::ShowRect: return BhvCmdFamily::Scroll;
    case BhvCmd::Refresh:
    case BhvCmd::ModalChanged: return BhvCmdFamily::Notice;
    case BhvCmd::LayoutQuery:
    case BhvCmd::PointTest: return BhvCmdFamily::Query;
  }
  return BhvCmdFamily::Unknown;
}

// A command with its argument: type says what data points at (VT_INT an int, VT_BOOL a byte,
// VT_TEXT a text in or a text pointer out); the structured arguments (a child, a ScrollRect, a
// LayoutQuery, a point) travel as VT_INT or VT_NONE and are read with arg<T>.
struct BhvCommand
{
  BhvCmd cmd = BhvCmd::GetValue;
  BhvValueType type = VT_NONE;
  void *data = nullptr;

  BhvCommand() = default;
  BhvCommand(BhvCmd c, BhvValueType t, void *d) : cmd(c), type(t), data(d) {}

  // The integer boundary: any id is kept, one that names no command is of family Unknown.
  static BhvCommand fromId(int cmd, int type, void *data) { return {BhvCmd(cmd), BhvValueType(type), data}; }
  int id() const { return int(cmd); }

  BhvCmdFamily family() const { return bhv_cmd_family(cmd); }
  bool in(BhvCmdFamily f) const { return family() == f; }
  bool is(BhvCmd c) const { return cmd == c; }
  bool is(BhvCmd c, BhvValueType t) const { return cmd == c && type == t; }

  // The argument as its type, null when the command carries another type or no data.
  int *intArg() const { return type == VT_INT ? static_cast<int *>(data) : nullptr; }
  uint8_t *boolArg() const { return type == VT_BOOL ? static_cast<uint8_t *>(data) : nullptr; }
  // A set's text (may be null itself); null for another type.
  const char *textIn() const { return type == VT_TEXT ? static_cast<const char *>(data) : nullptr; }
  // Where a get writes its text; null for another type or no data.
  const char **textOut() const { return type == VT_TEXT ? static_cast<const char **>(data) : nullptr; }
  // An on/off given as an int or a byte; false when neither is carried.
  bool flagArg(bool &on) const
  {
    if (!data || (type != VT_INT && type != VT_BOOL))
      return false;
    on = type == VT_INT ? *static_cast<const int *>(data) != 0 : *static_cast<const uint8_t *>(data) != 0;
    return true;
  }
  // The int a SetValue carries, where a GetValue writes its int; null for any other command.
  int *setsInt() const { return cmd == BhvCmd::SetValue ? intArg() : nullptr; }
  int *getsInt() const { return cmd == BhvCmd::GetValue ? intArg() : nullptr; }
  const char **getsText() const { return cmd == BhvCmd::GetValue ? textOut() : nullptr; }
  template <class T>
  T *arg() const
  {
    return static_cast<T *>(data);
  }
};
} // namespace vxgui
