#pragma once
// The numbers the GUI layers share: property ids, the keyword offsets of every scene's string
// pool, object event ids, behaviour commands and value types, behaviour event-mask bits and
// result bits, the object's state words, the scene's flags and the render element's flags.
// The scene core, the render elements, the effects, the behaviours and the script bindings
// all speak these; none of them writes the bare number.
#include <stdint.h>

namespace vxgui
{
// Built-in property ids (the name table registers their names; aliases share an id). Ids 0 to
// 147 are set as text, 148 to 185 are numeric run-time values, 186 to 191 either kind. The
// first name added after the built-ins gets FIRST_DYNAMIC_PROP_ID.
enum PropId : int
{
  PROP_TAG = 0,
  PROP_ID = 1,
  PROP_NAME = 2,
  PROP_CLASS = 3,
  PROP_BEHAVIOUR = 4,
  PROP_RE_TYPE = 5,
  PROP_TYPE = 6,
  PROP_POSITION = 7,
  PROP_POS = 8,
  PROP_CENTER = 9,
  PROP_LEFT = 10,
  PROP_RIGHT = 11,
  PROP_TOP = 12,
  PROP_BOTTOM = 13,
  PROP_SIZE = 14,
  PROP_WIDTH = 15,
  PROP_MAX_WIDTH = 16,
  PROP_MIN_WIDTH = 17,
  PROP_HEIGHT = 18,
  PROP_MAX_HEIGHT = 19,
  PROP_MIN_HEIGHT = 20,
  PROP_DISPLAY = 21,
  PROP_TAB_STOP = 22,
  PROP_SELECTED = 23,
  PROP_ENABLE = 24,
  PROP_NOTIFY = 25,
  PROP_VALUE = 26,
  PROP_MIN = 27,
  PROP_MAX = 28,
  PROP_STEP = 29,
  PROP_ROTATION = 30,
  PROP_ROTATION_CS = 31,
  PROP_ROTATION_CENTRE = 32,
  PROP_TEXT = 33,
  PROP_EDIT_HINT = 34,
  PROP_FONT = 35,
  PROP_FONT_SCALE = 36,
  PROP_FONT_HT = 37,
  PROP_FONT_ANGLE = 38,
  PROP_FONT_TEX = 39,
  PROP_FONT_TEX_SCALE_U = 40,
  PROP_FONT_TEX_SCALE_V = 41,
  PROP_FONT_TEX_OFS_V = 42,
  PROP_COLOR = 43,
  PROP_COLOR_FACTOR = 44,
  PROP_TEXT_SHADE = 45,
  PROP_TEXT_SHADE_F = 46,
  PROP_TEXT_SHADE_X = 47,
  PROP_TEXT_SHADE_Y = 48,
  PROP_TEXT_SHADE_COLOR = 49,
  PROP_FONT_KERNING = 50,
  PROP_TEXT_ALIGN = 51,
  PROP_TEXT_MONO_WIDTH = 52,
  PROP_PARE_TEXT = 53,
  PROP_BORDER = 54,
  PROP_FOREGROUND_IMAGE = 55,
  PROP_FOREGROUND_ALIGN = 56,
  PROP_FOREGROUND_SVG_SIZE = 57,
  PROP_FOREGROUND_POSITION = 58,
  PROP_FOREGROUND_POSITION_LEFT = 59,
  PROP_FOREGROUND_POSITION_TOP = 60,
  PROP_FOREGROUND_POSITION_RIGHT = 61,
  PROP_FOREGROUND_POSITION_BOTTOM = 62,
  PROP_FOREGROUND_REPEAT = 63,
  PROP_FOREGROUND_COLOR = 64,
  PROP_FOREGROUND_ROTATION = 65,
  PROP_BACKGROUND_IMAGE = 66,
  PROP_BACKGROUND_ALIGN = 67,
  PROP_BACKGROUND_SVG_SIZE = 68,
  PROP_BACKGROUND_POSITION = 69,
  PROP_BACKGROUND_POSITION_LEFT = 70,
  PROP_BACKGROUND_POSITION_TOP = 71,
  PROP_BACKGROUND_POSITION_RIGHT = 72,
  PROP_BACKGROUND_POSITION_BOTTOM = 73,
  PROP_BACKGROUND_REPEAT = 74,
  PROP_BACKGROUND_COLOR = 75,
  PROP_BACKGROUND_ROTATION = 76,
  PROP_BACKGROUND_FRAMES = 77,
  PROP_BACKGROUND_FPS = 78,
  PROP_PADDING = 79,
  PROP_PADDING_LEFT = 80,
  PROP_PADDING_TOP = 81,
  PROP_PADDING_RIGHT = 82,
  PROP_PADDING_BOTTOM = 83,
  PROP_PADDING_X = 84,
  PROP_PADDING_Y = 85,
  PROP_INTERVAL = 86,
  PROP_SELECTED_BORDER = 87,
  PROP_ACCESSKEY = 88,
  PROP_TRANSPARENT = 89,
  PROP_INCSIZE = 90,
  PROP_TDSPACING = 91,
  PROP_TRSPACING = 92,
  PROP_CELLSPACING = 93,
  PROP_CELLPADDING = 94,
  PROP_FIXED_ROWS = 95,
  PROP_FIXED_COLS = 96,
  PROP_TOOLTIP = 97,
  PROP_TOOLTIP_FLOAT = 98,
  PROP_TOOLTIP_SCREEN_OFFSET = 99,
  PROP_TIMEOUT = 100,
  PROP_TOOLTIP_TIMEOUT = 101,
  PROP_CURSOR = 102,
  PROP_MARGIN = 103,
  PROP_MARGIN_LEFT = 104,
  PROP_MARGIN_TOP = 105,
  PROP_MARGIN_RIGHT = 106,
  PROP_MARGIN_BOTTOM = 107,
  PROP_MARGIN_X = 108,
  PROP_MARGIN_Y = 109,
  PROP_FOCUS = 110,
  PROP_FOCUS_COLOR = 111,
  PROP_FOCUS_PADDING = 112,
  PROP_BORDER_COLOR = 113,
  PROP_OPTION_ALIGN = 114,
  PROP_OVERFLOW = 115,
  PROP_OVERFLOW_X = 116,
  PROP_OVERFLOW_Y = 117,
  PROP_AUTO_SCROLL = 118,
  PROP_CURSOR_COLOR = 119,
  PROP_DRAG_SUPPORT = 120,
  PROP_DRAG_CLONE = 121,
  PROP_STYLE = 122,
  PROP_FLOW = 123,
  PROP_FLOW_ALIGN = 124,
  PROP_PASSWORD_SMB = 125,
  PROP_APPLICATION_WINDOW = 126,
  PROP_INPUT_TRANSPARENT = 127,
  PROP_CSS_HIER_INVALIDATE = 128,
  PROP_EFFECT_START = 129,
  PROP_EFFECT = 130,
  PROP_DRAGGABLE_EFFECT_CONTINUE = 131,
  PROP_TRANSITION = 132,
  PROP_EFFECT_TIME = 133,
  PROP_EFFECT_DIRECTION = 134,
  PROP_EFFECT_MOVE_X = 135,
  PROP_EFFECT_MOVE_Y = 136,
  PROP_EFFECT_SIZE_X = 137,
  PROP_EFFECT_SIZE_Y = 138,
  PROP_SECTOR_ANGLE_1 = 139,
  PROP_SECTOR_ANGLE_2 = 140,
  PROP_EFFECT_ANGLE_1 = 141,
  PROP_EFFECT_ANGLE_2 = 142,
  PROP_EDITABLE = 143,
  PROP_CSS_TEXT = 144,
  PROP_MULTIPLE = 145,
  PROP_MOUSE_FOCUSABLE = 146,
  PROP_ORDER_POPUP = 147,
  PROP_EFFECT_ACT_TIME = 148,
  PROP_EFFECT_FULL_TIME = 149,
  PROP_EFFECT_DELTA = 150,
  PROP_LAST_LINE_N = 151,
  PROP_VZ_LT = 152,
  PROP_VZ_SIZE = 153,
  PROP_TRANSPARENT_NOW = 154,
  PROP_TRANSPARENT_NOW_RE2 = 155,
  PROP_TIMER_TIMENOW = 156,
  PROP_TIMER_FULL_TIME = 157,
  PROP_TIMER_DELTA = 158,
  PROP_TIMER_DELTA2 = 159,
  PROP_TIMER_TIME = 160,
  PROP_TIMER_MAX_VAL = 161,
  PROP_TIMER_VAR = 162,
  PROP_TAB_POS = 163,
  PROP_VAR = 164,
  PROP_TAB_ID = 165,
  PROP_TAB_ID2 = 166,
  PROP_OBJ = 167,
  PROP_ITEM_SEL = 168,
  PROP_INFREQ = 169,
  PROP_LAST_DYN_PROPS_PTR = 170, // the saved own string list of the property stack
  PROP_LAST_ST_PROPS_PTR = 171,  // the saved numeric list (it chains the older levels)
  PROP_LINE_N = 172,
  PROP_COL_N = 173,
  PROP_NEED_SIZE_X = 174,
  PROP_NEED_SIZE_Y = 175,
  PROP_PARED_TEXT = 176,
  PROP_TEXT3POINTSIZE = 177,
  PROP_LAST_WIDTH = 178,
  PROP_LAST_MAX_WIDTH = 179,
  PROP_SPRING_X = 180,
  PROP_SPRING_Y = 181,
  PROP_SPRING_HEIGHT = 182,
  PROP_SPRING_WIDTH = 183,
  PROP_TEXT_SIZE_X = 184,
  PROP_TEXT_SIZE_Y = 185,
  PROP_DISABLE_WHEEL = 186,
  PROP_SNAP_TO_VALUES = 187,
  PROP_CHECK_OFF_SCREEN = 188,
  PROP_IS_ACTIVE = 189,
  PROP_SCREEN_OFFSET = 190,
  PROP_BORDER_OFFSET = 191,
  BUILTIN_PROP_ID_END = 192,
  FIRST_DYNAMIC_PROP_ID = 205,
};

// Offsets of the keyword values in every scene's string pool (the same in every scene and
// after every regather).
enum KeywordOfs : int
{
  KW_EMPTY = 0,
  KW_ANY = 1, // "*"
  KW_TILDE = 3,
  KW_0 = 5,
  KW_1 = 7,
  KW_HASH = 9,
  KW_NOT_HASH = 11, // "!#"
  KW_NO = 14,
  KW_YES = 17,
  KW_ALL = 21,
  KW_NONE = 25,
  KW_HIDE = 30,
  KW_AUTO = 35,
  KW_SCROLL = 40,
  KW_HIDDEN = 47,
  KW_V_FLOW = 54,
  KW_H_FLOW = 61,
  KW_VERTICAL = 68,
  KW_HORIZONTAL = 77,
  KW_STATIC = 88,
  KW_TABLE = 95,
  KW_ABSOLUTE = 101,
  KW_RELATIVE = 110,
  KW_FIXED = 119,
  KW_ROOT = 125,
  KW_STRETCH = 130,
  KW_EXPAND = 138,
  KW_REPEAT = 145,
  KW_NO_REPEAT = 152,
  KW_PW_MINUS_W = 162,
  KW_PH_MINUS_H = 167,
  KW_SW_MINUS_W = 172,
  KW_SH_MINUS_H = 177,
  KW_SCREEN_CENTER = 182, // "(sw-w)/2,(sh-h)/2"
  KW_PARENT_CENTER = 200, // "(pw-w)/2,(ph-h)/2"
  KW_HALF_SIZE = 218,     // "w/2,h/2"
  KW_TR = 226,
  KW_TD = 229,
  KW_REVERSE = 232,
  KW_CENTER = 240,
  KW_TOP = 247,
  KW_LEFT = 251,
  KW_BOTTOM = 256,
  KW_RIGHT = 263,
  KW_REPEAT_X = 269,
  KW_REPEAT_Y = 278,
  KW_ASPECT_RATIO = 287,
  KW_INSIDE = 300,
  KW_PART = 307,
  KW_EXPAND_SVG = 312,
  KW_REPEAT_SVG = 323,
  KW_END = 334, // the first free offset after the keywords
};

// Object event ids. 0 to 24 are the built-in names; the navigator behaviour registers
// "navEvent" as 25. The ids from 25 on are also sent by the scene and behaviours without a
// name: 25 with data 2 tells a subtree it is about to be removed or disabled, 26 that new
// content was loaded into an object.
enum EventId : int
{
  EV_CLICK = 0,
  EV_CLICK_REPEAT = 1,
  EV_PUSHED = 2,
  EV_SELECT = 3,
  EV_ACTIVATE = 4,
  EV_DEACTIVATE = 5,
  EV_CHANGE_VALUE = 6,
  EV_LINK_CLICK = 7,
  EV_LINK_RCLICK = 8,
  EV_END_EDIT = 9,
  EV_CANCEL_EDIT = 10,
  EV_DRAG_START = 11,
  EV_DRAG_DROP = 12,
  EV_DRAG_DROP_CANCEL = 13,
  EV_R_CLICK = 14,
  EV_DBL_CLICK = 15,
  EV_HOVER = 16,
  EV_UNHOVER = 17,
  EV_SET_FOCUS = 18,
  EV_TOOLTIP_OPEN = 19,
  EV_TOOLTIP_CLOSE = 20,
  EV_WRAP_UP = 21,
  EV_WRAP_DOWN = 22,
  EV_WRAP_LEFT = 23,
  EV_WRAP_RIGHT = 24,
  EV_NAV = 25,
  EV_RELOADED = 26,
  EV_VALUE_REQUEST = 28,
  EV_DROP_TARGET_QUERY = 29,
  EV_CLOSE_POPUP = 30,
  EV_SELECT_FIRST = 31,
  EV_SELECT_LAST = 32,
  EV_BUTTON_KEY = 33,
  EV_PROGRESS_CHILD = 34,
  BUILTIN_EVENT_COUNT = 25,
};
// The data of event EV_NAV when it announces a removal or a disable.
inline constexpr int EV_NAV_DATA_REMOVAL = 2;

// The integer ids of the behaviour commands, as scripts and tests name them; inside the GUI a
// command is a typed BhvCommand (vxGuiBhvCommand.h). The value types say what a command's data is.
enum BhvCommandId : int
{
  CMD_SET_VALUE = 0,
  CMD_GET_VALUE = 1,
  CMD_ADD_VALUE = 2,
  CMD_GET_CHILD_COUNT = 3,
  CMD_GET_CHILD = 4,
  CMD_REFRESH_VALUE = 5,
  CMD_SET_SCROLL_X = 6,
  CMD_SET_SCROLL_Y = 7,
  CMD_GET_SCROLL_X = 8,
  CMD_GET_SCROLL_Y = 9,
  CMD_GET_SCROLL_RANGE_X = 10,
  CMD_GET_SCROLL_RANGE_Y = 11,
  CMD_GET_CONTENT_WIDTH = 12,
  CMD_GET_CONTENT_HEIGHT = 13,
  CMD_GET_OVERFLOW_EXTENT = 14,
  CMD_SCROLL_BAR = 15,
  CMD_SHOW_CHILD_ALIGNED = 16,
  CMD_SHOW_CHILD = 17,
  CMD_SHOW_RECT = 18,
  CMD_REFRESH = 19,
  CMD_MODAL_CHANGED = 20,
  CMD_ALIGN_POINT = 21,
  CMD_SET_TEXT = 22,
  CMD_GET_OBJECT_BY_INDEX = 23,
  CMD_LAYOUT_QUERY = 0x40000,
  CMD_POINT_TEST = 0x40000000,
};
enum BhvValueType : int
{
  VT_NONE = 0,
  VT_INT = 1,
  VT_TEXT = 2,
  VT_BOOL = 3,
};
// Object::sendBhvCommand's behaviour selector: nobody, or every listening behaviour.
inline constexpr int BHV_NONE = -1;
inline constexpr int BHV_ALL = -2;

// Behaviour event-mask bits: a behaviour is called only for the kinds its mask names, and an
// object's eventMask is the OR of its behaviours' masks.
enum BhvMask : uint32_t
{
  BM_MOUSE_LEFT = 0x1,
  BM_MOUSE_BUTTON = 0x2,
  BM_MOUSE_MOVE = 0x4,
  BM_MOUSE_WHEEL = 0x8,
  BM_CAPTURE_INSIDE = 0x10,
  BM_CAPTURE_OUTSIDE = 0x20,
  BM_MOUSE_HOVER = 0x40,
  BM_DOUBLE_CLICK = 0x80,
  BM_JOYSTICK = 0x100,
  BM_KEY_UP = 0x1000,
  BM_KEY_DOWN = 0x2000,
  BM_ACTIVATE = 0x4000,
  BM_TIMER = 0x8000,
  BM_LAYOUT_AFTER = 0x10000,
  BM_ACCESS_KEY = 0x20000,
  BM_LAYOUT_FILTER = 0x40000,
  BM_CHILDREN = 0x80000,
  BM_COMMAND = 0x100000,
  BM_LAYOUT_MOVED = 0x200000,
  BM_RENDER = 0x800000,
  BM_LAYOUT_BEFORE = 0x1000000,
  BM_FOCUS_LOST = 0x8000000,
  BM_FOCUS_GOT = 0x10000000,
  BM_SHORTCUT = 0x20000000,
  BM_POINT_TEST = 0x40000000,
  BM_STYLE_APPLIED = 0x80000000u,
};

// Results of behaviour operations.
enum BhvResult : int
{
  BR_NONE = 0,
  BR_TAKEN = 0x02,       // processed
  BR_TAKEN_GO_ON = 0x04, // processed, the object's other behaviours still get it
  BR_STOP = 0x08,
  BR_HANDLED = 10, // notifications and focus notices stop only on exactly this
  BR_SHORTCUT_STOP = 0x10A,
  // attach: both bits of a pair must be set
  BR_ATTACH_ABORT = 0x82,
  BR_ATTACH_RETRY = 0x22,
  BR_ATTACH_KEEP = 0x0A,
};

// Mouse flags word bits handed to the behaviours (the low bits are the button mask).
enum MouseFlags : uint32_t
{
  MF_CAPTURE_INSIDE = 0x20000000,
  MF_CAPTURE_OUTSIDE = 0x40000000,
  MF_MOVE_OUTSIDE = 0x60000000,
  MF_DOUBLE_CLICK = 0x80000000u,
};

// The object's first state word (DynProps::stateFlags).
enum ObjState : uint32_t
{
  OS_ORDER_POPUP = 0x1,
  OS_TABLE = 0x2,
  OS_HIDE = 0x4,
  OS_NONE = 0x8,
  OS_SELECTED = 0x10,
  OS_TAB_STOP = 0x20,
  OS_SELECTED_BORDER = 0x40,
  OS_DISABLED = 0x80,
  OS_TRANSITION_PAUSED = 0x100,
  OS_TRANSITION_REGISTERED = 0x200,
  OS_APPLY_NEEDED = 0x400,
  OS_TRANSITION_BEGIN = 0x800,
  OS_TRANSITION_REVERSE = 0x1000,
  OS_TRANSITION_RUNNING = 0x2000,
  OS_FROZEN = 0x4000,
  OS_INPUT_TRANSPARENT = 0x8000,
  OS_RECREATE_ELEM = 0x10000,
  OS_SEPARATE_DRAW = 0x20000,
  OS_BY_TRANSITION = 0x40000,
  OS_NO_TIMER = 0x80000,
  OS_PENDING_SELECT = 0x100000,
  OS_NOT_DRAWN_LISTED = 0x200000,
  OS_DISABLED_BY_ANCESTOR = 0x400000,
  OS_CARET_SHOWN = 0x800000,
  OS_DERIVED_BITS_NEEDED = 0x1000000,
  OS_FORGOTTEN = 0x2000000,
  OS_WIDTH_SPRING = 0x4000000,
  OS_HEIGHT_SPRING = 0x8000000,
  OS_REGISTERED = 0x10000000,
  OS_APPLICATION_WINDOW = 0x20000000,
  OS_BHV_CHILD = 0x40000000,
  // Refused as a child for the depth of the tree (ObjScene::admitChild).
  OS_TOO_DEEP = 0x80000000u,
  OS_ANY_DISABLED = OS_DISABLED | OS_DISABLED_BY_ANCESTOR,
};

// The object's third state word (DynProps::cssState): state modifiers and scene marks.
enum CssStateBit : uint32_t
{
  CS_HOVER_CHAIN = 0x20000,
  CS_UNDER_MOUSE = 0x40000,
  CS_FOCUS_CHAIN = 0x80000,
  CS_FOCUS_ON_HOVER = 0x10000,
  CS_EXPANDABLE = 0x100000,
  CS_EXPANDED = 0x200000,
  CS_EDITABLE_COMBO = 0x2000000,
  CS_COMBO = 0x4000000,
  CS_CANCEL_BEGIN = 0x4000000,
  CS_CHECKED = 0x10000000,
  CS_DRAG = 0x20000000,
  CS_PUSHED = 0x40000000,
  CS_HOVER = 0x80000000u,
  // what a forgotten or disabled object loses
  CS_FORGET_MASK = 0x10000 | 0x40000 | 0x20000000 | 0x40000000 | 0x80000000u,
};

// The scene's flags.
enum SceneFlag : uint8_t
{
  SF_CHANGED = 0x01,
  SF_IMMEDIATE_RECALC = 0x02,
  SF_STICK_AS_PAD = 0x04,
  SF_HOVER_REFRESH = 0x08,
  SF_ACTIVE = 0x10,
  SF_IN_ACT = 0x20,
};

// A render element's flags word (its second byte's 0x20 and 0x40 are the scroll bits).
enum RendElemFlag : uint32_t
{
  RE_HEIGHT_FIXED = 0x4,
  RE_WIDTH_FIXED = 0x8,
  RE_HEIGHT_AUTO = 0x10,
  RE_WIDTH_AUTO = 0x20,
  RE_BORDER = 0x40,
  RE_BACKGROUND_OFF = 0x100,
  RE_PARE_TEXT = 0x200,
  RE_CLIP_CONTENT = 0x400,
  RE_FROZEN = 0x800,
  RE_FOCUS_FRAME = 0x1000,
  RE_SCROLL_X = 0x2000, // also: the content width is wanted
  RE_SCROLL_Y = 0x4000, // also: the content height is wanted
};

// Flow kinds (numeric PROP_FLOW), flow alignment (numeric PROP_FLOW_ALIGN), position modes
// (numeric PROP_POSITION) and overflow modes (numeric PROP_OVERFLOW_X and _Y).
enum FlowKind : int
{
  FLOW_NONE = 1,
  FLOW_HORIZONTAL = 4,
  FLOW_VERTICAL = 8,
  FLOW_H_FLOW = 16,
  FLOW_V_FLOW = 32,
};
enum FlowAlign : int
{
  FLOW_ALIGN_START = 0,
  FLOW_ALIGN_CENTER = 1,
  FLOW_ALIGN_END = 2,
};
enum PositionMode : int
{
  POS_STATIC = 0,
  POS_RELATIVE = 1,
  POS_ABSOLUTE = 2,
  POS_ROOT = 3,
  POS_FIXED = 4,
  POS_FIXED_COLUMN = 5,
  POS_FIXED_ROW = 6,
};
enum OverflowMode : int
{
  OVERFLOW_OTHER = 0,
  OVERFLOW_AUTO = 1,
  OVERFLOW_SCROLL = 2,
};

// Kinds of the scene's error handler.
enum ReportKind : int
{
  REPORT_NOTE = 0,
  REPORT_WARNING = 1,
  REPORT_ERROR = 2,
  REPORT_FATAL = 3,
};

// Effect start and end codes.
enum EffectStart : int
{
  EFFECT_RUNNING = 0,
  EFFECT_CALL_AGAIN = 1,
  EFFECT_CANNOT_RUN = 2,
};
enum EffectEnd : int
{
  EFFECT_END_RESTORE = 1,
  EFFECT_END_ABANDON = 2,
  EFFECT_END_FINISH = 3,
};

// The element commands (IRenderElem::elemCommand) of a table's element. The set commands take a
// TableSpanList; the queries take the int index of a column or row and write an int: the
// boundary after it (its accumulated end plus half its spacing; the end for the last), half the
// spacing before it (0 for the first), the spacing after it (0 for the last).
enum TableElemCommand : int
{
  TABLE_SET_COLUMNS = 0,
  TABLE_SET_ROWS = 1,
  TABLE_COLUMN_BOUNDARY = 2,
  TABLE_COLUMN_HALF_SPACING_BEFORE = 3,
  TABLE_COLUMN_SPACING_AFTER = 4,
  TABLE_ROW_BOUNDARY = 5,
  TABLE_ROW_HALF_SPACING_BEFORE = 6,
  TABLE_ROW_SPACING_AFTER = 7,
};

// Layout stages handed to IBehaviour::onLayout.
inline constexpr uint32_t LAYOUT_BEFORE_CHILDREN = BM_LAYOUT_BEFORE;
inline constexpr uint32_t LAYOUT_AFTER_CHILDREN = BM_LAYOUT_AFTER;
inline constexpr uint32_t LAYOUT_MOVED = BM_LAYOUT_MOVED;

// What ObjScene::cloneObject copies.
enum CloneFlag : int
{
  CLONE_PROPS = 0x01,      // own and final properties
  CLONE_DYN_PROPS = 0x02,  // numeric properties and the state words
  CLONE_TRANSITION = 0x04, // a running transition registers the copy too
  CLONE_CHILDREN = 0x08,   // the subtree, with the same flags
  CLONE_NOTIFY = 0x10,     // the user-event handler hears of the copy
};

// Element commands (IRenderElem::elemCommand) of the edit elements and the progress element.
// Set cursor: in an int, the byte index. Character at point: the one-line edit takes the x in
// the out int and writes the byte index there; the multi-line edit takes two ints (x, y) and
// writes the index into the first. Line up and down: the index in the first of two out ints.
// Set fill: in an int (above 0 forward), out two floats (the fractions x and y).
// Ink box: out four ints (x0, y0, x1, y1; ends excluded) that bound all the element draws, from
// the elements that can tell (a text over no background); an empty box: it draws nothing.
// Fill box: out five ints, the box of a progress fill (x0, y0, x1, y1) and a count that grows
// with every other change of the element's look; answered only where the rest of what the
// element draws never depends on the fill, so two fills differ only between their ends.
enum ElemCommand : int
{
  ELEM_CMD_SET_CURSOR = 14,
  ELEM_CMD_CHAR_AT_POINT = 15,
  ELEM_CMD_LINE_UP = 16,
  ELEM_CMD_LINE_DOWN = 17,
  ELEM_CMD_SET_FILL = 18,
  ELEM_CMD_INK_BOX = 19,
  ELEM_CMD_FILL_BOX = 20,
};
} // namespace vxgui
