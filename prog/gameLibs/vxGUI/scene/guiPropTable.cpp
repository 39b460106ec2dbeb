// The property table and the parsers of the kinds of values it names.
#include <vxGUI/vxGuiPropTable.h>
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiScene.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

namespace vxgui
{
namespace
{
// Every property a part of the GUI reads: the scene model's own, the elements', the effects',
// the behaviours', the scripted layer's and the launcher's; sorted by name, case ignored.
const PropSpec prop_table[] = {
  {"_blink", PropKind::TEXT, nullptr, true},
  {"_last_transp", PropKind::TEXT, nullptr, true},
  {"_pos-timer", PropKind::TEXT, nullptr, true},
  {"_rot-timer", PropKind::TEXT, nullptr, true},
  {"_rotation_base", PropKind::TEXT, nullptr, true},
  {"_size-timer", PropKind::TEXT, nullptr, true},
  {"_transp-timer", PropKind::TEXT, nullptr, true},
  {"accesskey", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveDown", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveEnd", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveHome", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveLeft", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveRight", PropKind::TEXT, nullptr, false},
  {"accesskeyMoveUp", PropKind::TEXT, nullptr, false},
  {"accesskeyNext", PropKind::TEXT, nullptr, false},
  {"accesskeyPrev", PropKind::TEXT, nullptr, false},
  {"always-send-select", PropKind::TEXT, nullptr, false},
  {"application-window", PropKind::TEXT, nullptr, false},
  {"auto-scroll", PropKind::TEXT, nullptr, false},
  {"background-align", PropKind::TEXT, nullptr, false},
  {"background-color", PropKind::COLOR, nullptr, false},
  {"background-fps", PropKind::NUMBER, nullptr, false},
  {"background-frames", PropKind::TEXT, nullptr, false},
  {"background-image", PropKind::TEXT, nullptr, false},
  {"background-position", PropKind::TEXT, nullptr, false},
  {"background-position-bottom", PropKind::TEXT, nullptr, false},
  {"background-position-left", PropKind::TEXT, nullptr, false},
  {"background-position-right", PropKind::TEXT, nullptr, false},
  {"background-position-top", PropKind::TEXT, nullptr, false},
  {"background-repeat", PropKind::KEYWORD,
    "no-repeat|expand|repeat|repeat-x|repeat-y|aspect-ratio|part|expand-svg|repeat-svg|stretch", false},
  {"background-rotation", PropKind::TEXT, nullptr, false},
  {"background-svg-size", PropKind::COORDS, nullptr, false},
  {"behavior", PropKind::BEHAVIOURS, nullptr, false},
  {"behaviour", PropKind::BEHAVIOURS, nullptr, false},
  {"bgcolor", PropKind::COLOR, nullptr, false},
  {"blend-time", PropKind::TEXT, nullptr, false},
  {"border", PropKind::KEYWORD, "yes|no", false},
  {"border-color", PropKind::COLOR, nullptr, false},
  {"border-offset", PropKind::COORDS, nullptr, false},
  {"bottom", PropKind::COORDS, nullptr, false},
  {"bottom-base", PropKind::TEXT, nullptr, false},
  {"bottom-end", PropKind::TEXT, nullptr, false},
  {"buddy", PropKind::TEXT, nullptr, false},
  {"buttonbackground-image", PropKind::TEXT, nullptr, false},
  {"buttonForegroundTex", PropKind::TEXT, nullptr, false},
  {"cellpadding", PropKind::COORDS, nullptr, false},
  {"cellspacing", PropKind::COORDS, nullptr, false},
  {"center", PropKind::TEXT, nullptr, false},
  {"centre", PropKind::TEXT, nullptr, false},
  {"char-mask", PropKind::TEXT, nullptr, false},
  {"check-off-screen", PropKind::TEXT, nullptr, false},
  {"circular", PropKind::TEXT, nullptr, false},
  {"class", PropKind::TEXT, nullptr, false},
  {"clicks-by-points", PropKind::TEXT, nullptr, false},
  {"colN", PropKind::TEXT, nullptr, true},
  {"color", PropKind::COLOR, nullptr, false},
  {"color-factor", PropKind::NUMBER, nullptr, false},
  {"combo_box_elemnt_button", PropKind::TEXT, nullptr, true},
  {"combo_box_elemnt_first_recalc", PropKind::TEXT, nullptr, true},
  {"combo_box_elemnt_listbox", PropKind::TEXT, nullptr, true},
  {"combo_box_elemnt_prev_focused", PropKind::TEXT, nullptr, true},
  {"combo_box_elemnt_selected", PropKind::TEXT, nullptr, true},
  {"contex_menu_behaviour_popup_obj_index", PropKind::TEXT, nullptr, true},
  {"css", PropKind::TEXT, nullptr, false},
  {"css-hier-invalidate", PropKind::TEXT, nullptr, false},
  {"cssText", PropKind::TEXT, nullptr, false},
  {"cursor", PropKind::TEXT, nullptr, false},
  {"cursor-color", PropKind::COLOR, nullptr, false},
  {"default", PropKind::TEXT, nullptr, false},
  {"deviation", PropKind::TEXT, nullptr, false},
  {"disable_wheel", PropKind::TEXT, nullptr, false},
  {"disableFocusParent", PropKind::TEXT, nullptr, false},
  {"display", PropKind::KEYWORD, "hide|none|yes|show|visible", false},
  {"drag-clone", PropKind::TEXT, nullptr, false},
  {"draggable-effect-continue", PropKind::TEXT, nullptr, false},
  {"dragSupport", PropKind::TEXT, nullptr, false},
  {"dropdown_behaviour_popup_obj_index", PropKind::TEXT, nullptr, true},
  {"edit-hint", PropKind::TEXT, nullptr, false},
  {"edit-hint-back-color", PropKind::COLOR, nullptr, false},
  {"edit-hint-color", PropKind::COLOR, nullptr, false},
  {"editable", PropKind::TEXT, nullptr, false},
  {"editbox_id", PropKind::TEXT, nullptr, false},
  {"effect", PropKind::EFFECT, nullptr, false},
  {"effect-angle-1", PropKind::TEXT, nullptr, false},
  {"effect-angle-2", PropKind::TEXT, nullptr, false},
  {"effect-direction", PropKind::TEXT, nullptr, false},
  {"effect-move-x", PropKind::TEXT, nullptr, false},
  {"effect-move-y", PropKind::TEXT, nullptr, false},
  {"effect-size-x", PropKind::TEXT, nullptr, false},
  {"effect-size-y", PropKind::TEXT, nullptr, false},
  {"effect-start", PropKind::TEXT, nullptr, false},
  {"effect-time", PropKind::NUMBER, nullptr, false},
  {"effectActTime", PropKind::TEXT, nullptr, true},
  {"effectBlendStartVal1", PropKind::TEXT, nullptr, false},
  {"effectBlendStartVal2", PropKind::TEXT, nullptr, false},
  {"effectDelta", PropKind::TEXT, nullptr, true},
  {"effectFadeDirection", PropKind::TEXT, nullptr, false},
  {"effectFlashDirection", PropKind::TEXT, nullptr, false},
  {"effectFlashTransparentMax", PropKind::TEXT, nullptr, false},
  {"effectFullTime", PropKind::TEXT, nullptr, true},
  {"effectMovePosSaveX", PropKind::TEXT, nullptr, false},
  {"effectMovePosSaveY", PropKind::TEXT, nullptr, false},
  {"effectMoveSizeSaveX", PropKind::TEXT, nullptr, false},
  {"effectMoveSizeSaveY", PropKind::TEXT, nullptr, false},
  {"effectSectorStartAng1", PropKind::TEXT, nullptr, false},
  {"effectSectorStartAng2", PropKind::TEXT, nullptr, false},
  {"enable", PropKind::KEYWORD, "yes|no", false},
  {"fade-out-time", PropKind::TEXT, nullptr, false},
  {"fast-slide-time", PropKind::TEXT, nullptr, false},
  {"fgcolor", PropKind::COLOR, nullptr, false},
  {"fixedCols", PropKind::TEXT, nullptr, false},
  {"fixedRows", PropKind::TEXT, nullptr, false},
  {"flow", PropKind::KEYWORD, "vertical|horizontal|h-flow|v-flow|none", false},
  {"flow-align", PropKind::KEYWORD, "left|top|center|centre|right|bottom|reverse|start|end", false},
  {"flow_behaviour_break_set", PropKind::TEXT, nullptr, true},
  {"focus", PropKind::TEXT, nullptr, false},
  {"focus-color", PropKind::COLOR, nullptr, false},
  {"focus-on-hover", PropKind::TEXT, nullptr, false},
  {"focus-padding", PropKind::COORDS, nullptr, false},
  {"font", PropKind::TEXT, nullptr, false},
  {"font-angle", PropKind::TEXT, nullptr, false},
  {"font-bold", PropKind::TEXT, nullptr, false},
  {"font-ht", PropKind::COORDS, nullptr, false},
  {"font-ht-base", PropKind::TEXT, nullptr, false},
  {"font-ht-end", PropKind::TEXT, nullptr, false},
  {"font-kerning", PropKind::TEXT, nullptr, false},
  {"font-scale", PropKind::NUMBER, nullptr, false},
  {"font-tex", PropKind::TEXT, nullptr, false},
  {"font-tex-ofs-v", PropKind::TEXT, nullptr, false},
  {"font-tex-scale-u", PropKind::TEXT, nullptr, false},
  {"font-tex-scale-v", PropKind::TEXT, nullptr, false},
  {"foreground-align", PropKind::TEXT, nullptr, false},
  {"foreground-color", PropKind::COLOR, nullptr, false},
  {"foreground-image", PropKind::TEXT, nullptr, false},
  {"foreground-position", PropKind::TEXT, nullptr, false},
  {"foreground-position-bottom", PropKind::TEXT, nullptr, false},
  {"foreground-position-left", PropKind::TEXT, nullptr, false},
  {"foreground-position-right", PropKind::TEXT, nullptr, false},
  {"foreground-position-top", PropKind::TEXT, nullptr, false},
  {"foreground-repeat", PropKind::KEYWORD,
    "no-repeat|expand|repeat|repeat-x|repeat-y|aspect-ratio|part|expand-svg|repeat-svg|stretch", false},
  {"foreground-rotation", PropKind::TEXT, nullptr, false},
  {"foreground-svg-size", PropKind::COORDS, nullptr, false},
  {"fx-type", PropKind::EFFECT, nullptr, false},
  {"height", PropKind::COORDS, nullptr, false},
  {"height-base", PropKind::TEXT, nullptr, false},
  {"height-end", PropKind::TEXT, nullptr, false},
  {"hierLevel", PropKind::TEXT, nullptr, false},
  {"holder_id", PropKind::TEXT, nullptr, false},
  {"id", PropKind::TEXT, nullptr, false},
  {"ime-hint", PropKind::TEXT, nullptr, false},
  {"ime-noautocap", PropKind::TEXT, nullptr, false},
  {"ime-nocopy", PropKind::TEXT, nullptr, false},
  {"ime-title", PropKind::TEXT, nullptr, false},
  {"inc-factor", PropKind::TEXT, nullptr, false},
  {"inc-is-cyclic", PropKind::TEXT, nullptr, false},
  {"inc-max", PropKind::TEXT, nullptr, false},
  {"inc-min", PropKind::TEXT, nullptr, false},
  {"inc-target", PropKind::TEXT, nullptr, false},
  {"incsize", PropKind::COORDS, nullptr, false},
  {"infreq", PropKind::TEXT, nullptr, true},
  {"input-transparent", PropKind::KEYWORD, "yes|no", false},
  {"interval", PropKind::COORDS, nullptr, false},
  {"is_active", PropKind::TEXT, nullptr, false},
  {"itemInterval", PropKind::TEXT, nullptr, false},
  {"itemSel", PropKind::TEXT, nullptr, true},
  {"last_mx", PropKind::TEXT, nullptr, false},
  {"lastDynPropsPtr", PropKind::TEXT, nullptr, true},
  {"lastLineN", PropKind::TEXT, nullptr, true},
  {"lastStPropsPtr", PropKind::TEXT, nullptr, true},
  {"layerSensitivity", PropKind::TEXT, nullptr, false},
  {"left", PropKind::COORDS, nullptr, false},
  {"left-base", PropKind::TEXT, nullptr, false},
  {"left-end", PropKind::TEXT, nullptr, false},
  {"lineN", PropKind::TEXT, nullptr, true},
  {"link", PropKind::TEXT, nullptr, false},
  {"listboxAlign", PropKind::TEXT, nullptr, false},
  {"manualSwitch", PropKind::TEXT, nullptr, false},
  {"margin", PropKind::COORDS, nullptr, false},
  {"margin-bottom", PropKind::COORDS, nullptr, false},
  {"margin-left", PropKind::COORDS, nullptr, false},
  {"margin-right", PropKind::COORDS, nullptr, false},
  {"margin-top", PropKind::COORDS, nullptr, false},
  {"margin-x", PropKind::COORDS, nullptr, false},
  {"margin-y", PropKind::COORDS, nullptr, false},
  {"max", PropKind::TEXT, nullptr, false},
  {"max-height", PropKind::COORDS, nullptr, false},
  {"max-len", PropKind::NUMBER, nullptr, false},
  {"max-lines", PropKind::NUMBER, nullptr, false},
  {"max-width", PropKind::COORDS, nullptr, false},
  {"maxvalue", PropKind::TEXT, nullptr, false},
  {"menu~ptr", PropKind::TEXT, nullptr, true},
  {"min", PropKind::TEXT, nullptr, false},
  {"min-height", PropKind::COORDS, nullptr, false},
  {"min-slider-size", PropKind::TEXT, nullptr, false},
  {"min-width", PropKind::COORDS, nullptr, false},
  {"minvalue", PropKind::TEXT, nullptr, false},
  {"mouse-focusable", PropKind::KEYWORD, "yes|no", false},
  {"move-delay-time", PropKind::TEXT, nullptr, false},
  {"move-pixel-per-sec", PropKind::TEXT, nullptr, false},
  {"move-sleep-time", PropKind::TEXT, nullptr, false},
  {"multiline", PropKind::KEYWORD, "yes|no", false},
  {"multiple", PropKind::TEXT, nullptr, false},
  {"name", PropKind::TEXT, nullptr, false},
  {"navActivate", PropKind::TEXT, nullptr, false},
  {"navBack", PropKind::TEXT, nullptr, false},
  {"navDown", PropKind::TEXT, nullptr, false},
  {"navLeft", PropKind::TEXT, nullptr, false},
  {"navRight", PropKind::TEXT, nullptr, false},
  {"navUp", PropKind::TEXT, nullptr, false},
  {"needSizeX", PropKind::TEXT, nullptr, true},
  {"needSizeY", PropKind::TEXT, nullptr, true},
  {"no-more-scroll", PropKind::TEXT, nullptr, false},
  {"notify", PropKind::TEXT, nullptr, false},
  {"obj", PropKind::TEXT, nullptr, true},
  {"on_change", PropKind::TEXT, nullptr, false},
  {"on_click", PropKind::TEXT, nullptr, false},
  {"option_drop_box_elemnt_button", PropKind::TEXT, nullptr, true},
  {"option_drop_box_elemnt_first_recalc", PropKind::TEXT, nullptr, true},
  {"option_drop_box_elemnt_selected", PropKind::TEXT, nullptr, true},
  {"optionAlign", PropKind::TEXT, nullptr, false},
  {"order-popup", PropKind::KEYWORD, "yes|no", false},
  {"overflow", PropKind::KEYWORD, "auto|scroll|hidden|visible", false},
  {"overflow-x", PropKind::KEYWORD, "auto|scroll|hidden|visible", false},
  {"overflow-y", PropKind::KEYWORD, "auto|scroll|hidden|visible", false},
  {"padding", PropKind::COORDS, nullptr, false},
  {"padding-bottom", PropKind::COORDS, nullptr, false},
  {"padding-left", PropKind::COORDS, nullptr, false},
  {"padding-right", PropKind::COORDS, nullptr, false},
  {"padding-tabs", PropKind::TEXT, nullptr, false},
  {"padding-top", PropKind::COORDS, nullptr, false},
  {"padding-x", PropKind::COORDS, nullptr, false},
  {"padding-y", PropKind::COORDS, nullptr, false},
  {"panel", PropKind::TEXT, nullptr, false},
  {"paragraph-indent", PropKind::TEXT, nullptr, false},
  {"pare-text", PropKind::KEYWORD, "yes|no", false},
  {"paredText", PropKind::TEXT, nullptr, true},
  {"password-smb", PropKind::TEXT, nullptr, false},
  {"pos", PropKind::COORDS, nullptr, false},
  {"pos-backfunc", PropKind::TEXT, nullptr, false},
  {"pos-cycled", PropKind::TEXT, nullptr, false},
  {"pos-func", PropKind::TEXT, nullptr, false},
  {"pos-scale", PropKind::TEXT, nullptr, false},
  {"pos-time", PropKind::TEXT, nullptr, false},
  {"position", PropKind::KEYWORD, "absolute|relative|fixed|root|static", false},
  {"punctuation-exception", PropKind::TEXT, nullptr, false},
  {"quick-first-run", PropKind::TEXT, nullptr, false},
  {"re-type", PropKind::ELEMENT, nullptr, false},
  {"right", PropKind::COORDS, nullptr, false},
  {"right-base", PropKind::TEXT, nullptr, false},
  {"right-end", PropKind::TEXT, nullptr, false},
  {"root-modal", PropKind::TEXT, nullptr, false},
  {"rot-backfunc", PropKind::TEXT, nullptr, false},
  {"rot-base", PropKind::TEXT, nullptr, false},
  {"rot-cycled", PropKind::TEXT, nullptr, false},
  {"rot-end", PropKind::TEXT, nullptr, false},
  {"rot-func", PropKind::TEXT, nullptr, false},
  {"rot-time", PropKind::TEXT, nullptr, false},
  {"rotation", PropKind::NUMBER, nullptr, false},
  {"rotation-center", PropKind::TEXT, nullptr, false},
  {"rotation-centre", PropKind::TEXT, nullptr, false},
  {"rotation-cs", PropKind::TEXT, nullptr, false},
  {"rotation-sensitivity", PropKind::TEXT, nullptr, false},
  {"screen-offset", PropKind::COORDS, nullptr, false},
  {"scroll_box_elemnt_auto_scroll", PropKind::TEXT, nullptr, true},
  {"scroll_box_elemnt_bottom_vp", PropKind::TEXT, nullptr, true},
  {"scroll_box_elemnt_horizontal", PropKind::TEXT, nullptr, true},
  {"scroll_box_elemnt_last_excess", PropKind::TEXT, nullptr, true},
  {"scroll_box_elemnt_right_vp", PropKind::TEXT, nullptr, true},
  {"scroll_box_elemnt_vertical", PropKind::TEXT, nullptr, true},
  {"scrollBox-resendShortcut", PropKind::TEXT, nullptr, false},
  {"scrollSize", PropKind::TEXT, nullptr, false},
  {"sector-angle-1", PropKind::TEXT, nullptr, false},
  {"sector-angle-2", PropKind::TEXT, nullptr, false},
  {"selected", PropKind::TEXT, nullptr, false},
  {"selected-border", PropKind::KEYWORD, "yes|no", false},
  {"selection-color", PropKind::COLOR, nullptr, false},
  {"selfRemoveOnFinish", PropKind::TEXT, nullptr, false},
  {"shortcutActivate", PropKind::TEXT, nullptr, false},
  {"shortcutBack", PropKind::TEXT, nullptr, false},
  {"shortcutCancel", PropKind::TEXT, nullptr, false},
  {"shortcutClose", PropKind::TEXT, nullptr, false},
  {"shortcutCopyAll", PropKind::TEXT, nullptr, false},
  {"shortcutDelete", PropKind::TEXT, nullptr, false},
  {"shortcutDown", PropKind::TEXT, nullptr, false},
  {"shortcutEnd", PropKind::TEXT, nullptr, false},
  {"shortcutHome", PropKind::TEXT, nullptr, false},
  {"shortcutLeft", PropKind::TEXT, nullptr, false},
  {"shortcutMoveDown", PropKind::TEXT, nullptr, false},
  {"shortcutMoveEnd", PropKind::TEXT, nullptr, false},
  {"shortcutMoveHome", PropKind::TEXT, nullptr, false},
  {"shortcutMoveLeft", PropKind::TEXT, nullptr, false},
  {"shortcutMoveRight", PropKind::TEXT, nullptr, false},
  {"shortcutMoveUp", PropKind::TEXT, nullptr, false},
  {"shortcutOpen", PropKind::TEXT, nullptr, false},
  {"shortcutPaste", PropKind::TEXT, nullptr, false},
  {"shortcutReturn", PropKind::TEXT, nullptr, false},
  {"shortcutRight", PropKind::TEXT, nullptr, false},
  {"shortcutSet", PropKind::TEXT, nullptr, false},
  {"shortcutShowIME", PropKind::TEXT, nullptr, false},
  {"shortcutUnset", PropKind::TEXT, nullptr, false},
  {"shortcutUp", PropKind::TEXT, nullptr, false},
  {"shortcutWrapDown", PropKind::TEXT, nullptr, false},
  {"shortcutWrapLeft", PropKind::TEXT, nullptr, false},
  {"shortcutWrapRight", PropKind::TEXT, nullptr, false},
  {"shortcutWrapUp", PropKind::TEXT, nullptr, false},
  {"size", PropKind::COORDS, nullptr, false},
  {"size-backfunc", PropKind::TEXT, nullptr, false},
  {"size-cycled", PropKind::TEXT, nullptr, false},
  {"size-func", PropKind::TEXT, nullptr, false},
  {"size-scale", PropKind::TEXT, nullptr, false},
  {"size-time", PropKind::TEXT, nullptr, false},
  {"slide-delay-on-click", PropKind::TEXT, nullptr, false},
  {"slide-time", PropKind::TEXT, nullptr, false},
  {"slide_list_box_elemnt_button_down", PropKind::TEXT, nullptr, true},
  {"slide_list_box_elemnt_button_up", PropKind::TEXT, nullptr, true},
  {"slide_list_box_elemnt_list", PropKind::TEXT, nullptr, true},
  {"slider-height", PropKind::TEXT, nullptr, false},
  {"slider-width", PropKind::TEXT, nullptr, false},
  {"sliderButtonAlign", PropKind::TEXT, nullptr, false},
  {"slideTime", PropKind::TEXT, nullptr, false},
  {"smooth", PropKind::TEXT, nullptr, false},
  {"snap-to-values", PropKind::TEXT, nullptr, false},
  {"spinSize", PropKind::TEXT, nullptr, false},
  {"springHeight", PropKind::TEXT, nullptr, true},
  {"springWidth", PropKind::TEXT, nullptr, true},
  {"springX", PropKind::TEXT, nullptr, true},
  {"springY", PropKind::TEXT, nullptr, true},
  {"step", PropKind::TEXT, nullptr, false},
  {"style", PropKind::TEXT, nullptr, false},
  {"tab-type", PropKind::TEXT, nullptr, false},
  {"tabId", PropKind::TEXT, nullptr, true},
  {"tabId2", PropKind::TEXT, nullptr, true},
  {"table_grid_elemnt_selected_ind", PropKind::TEXT, nullptr, true},
  {"tabPos", PropKind::TEXT, nullptr, true},
  {"tabStop", PropKind::KEYWORD, "yes|no", false},
  {"tag", PropKind::TEXT, nullptr, false},
  {"td-incsize", PropKind::COORDS, nullptr, false},
  {"tdspacing", PropKind::COORDS, nullptr, false},
  {"text", PropKind::TEXT, nullptr, false},
  {"text-align", PropKind::KEYWORD, "left|center|right", false},
  {"text-mono-width", PropKind::TEXT, nullptr, false},
  {"text-shade", PropKind::TEXT, nullptr, false},
  {"text-shade-color", PropKind::COLOR, nullptr, false},
  {"text-shade-f", PropKind::NUMBER, nullptr, false},
  {"text-shade-x", PropKind::NUMBER, nullptr, false},
  {"text-shade-y", PropKind::NUMBER, nullptr, false},
  {"text3pointsize", PropKind::TEXT, nullptr, true},
  {"text_size_x", PropKind::TEXT, nullptr, true},
  {"text_size_y", PropKind::TEXT, nullptr, true},
  {"textChecked", PropKind::TEXT, nullptr, false},
  {"textUnchecked", PropKind::TEXT, nullptr, false},
  {"timeout", PropKind::TEXT, nullptr, false},
  {"timer-delta", PropKind::TEXT, nullptr, true},
  {"timer-delta2", PropKind::TEXT, nullptr, true},
  {"timer-full-time", PropKind::TEXT, nullptr, true},
  {"timer-maxVal", PropKind::TEXT, nullptr, true},
  {"timer-time", PropKind::TEXT, nullptr, true},
  {"timer-timenow", PropKind::TEXT, nullptr, true},
  {"timer-var", PropKind::TEXT, nullptr, true},
  {"title", PropKind::TEXT, nullptr, false},
  {"tooltip", PropKind::TEXT, nullptr, false},
  {"tooltip-float", PropKind::TEXT, nullptr, false},
  {"tooltip-screen-offset", PropKind::COORDS, nullptr, false},
  {"tooltip-timeout", PropKind::NUMBER, nullptr, false},
  {"top", PropKind::COORDS, nullptr, false},
  {"top-base", PropKind::TEXT, nullptr, false},
  {"top-end", PropKind::TEXT, nullptr, false},
  {"touch-area-id", PropKind::TEXT, nullptr, false},
  {"tr-incsize", PropKind::COORDS, nullptr, false},
  {"transition", PropKind::EFFECT, nullptr, false},
  {"transition-time", PropKind::NUMBER, nullptr, false},
  {"transp-backfunc", PropKind::TEXT, nullptr, false},
  {"transp-base", PropKind::TEXT, nullptr, false},
  {"transp-cycled", PropKind::TEXT, nullptr, false},
  {"transp-end", PropKind::TEXT, nullptr, false},
  {"transp-func", PropKind::TEXT, nullptr, false},
  {"transp-time", PropKind::TEXT, nullptr, false},
  {"transparent", PropKind::NUMBER, nullptr, false},
  {"transparentNow", PropKind::TEXT, nullptr, true},
  {"transparentNowRe2", PropKind::TEXT, nullptr, true},
  {"trspacing", PropKind::COORDS, nullptr, false},
  {"type", PropKind::TEXT, nullptr, false},
  {"value", PropKind::TEXT, nullptr, false},
  {"var", PropKind::TEXT, nullptr, true},
  {"vzLt", PropKind::TEXT, nullptr, true},
  {"vzSize", PropKind::TEXT, nullptr, true},
  {"width", PropKind::COORDS, nullptr, false},
  {"width-base", PropKind::TEXT, nullptr, false},
  {"width-end", PropKind::TEXT, nullptr, false},
  {"window-size-border-mask", PropKind::TEXT, nullptr, false},
  {"window-size-offset-area", PropKind::TEXT, nullptr, false},
  {"word-wrap", PropKind::TEXT, nullptr, false},
  {"wrap-indent", PropKind::TEXT, nullptr, false},
};
// Taken from the array itself, so a row added to the table needs no count changed here. NameIndex
// checks it against its size at compile time.
constexpr int PROP_COUNT = int(sizeof(prop_table) / sizeof(prop_table[0]));

// Only the 26 ASCII capitals change, whatever the locale. Other bytes, those of UTF-8 text
// included, pass as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Each byte is lowered before it is mixed in, so "Width" and "width" give the same number.
// NameIndex::find relies on that, as its final compare ignores case too. The product wraps in 32
// bits, which is defined for unsigned values.
uint32_t lower_hash(const char *s)
{
  uint32_t h = 2166136261u;
  for (; *s; s++)
    h = (h ^ uint8_t(ascii_lower(*s))) * 16777619u;
  return h;
}

// Every load checks every property it reads, so names are found by a hash of their lowercased
// form rather than by a binary search of case-blind compares.
struct NameIndex
{
  static constexpr uint32_t SLOTS = 1024; // a power of two well above the table
  // Each slot holds a row number of prop_table, or -1 when empty. Names whose hashes meet take the
  // next free slot, so a name lies somewhere in the unbroken run of full slots that starts at its
  // hash.
  int16_t slot[SLOTS];

  NameIndex()
  {
    // The probing loops here and in find stop only at an empty slot. With fewer than half the
    // slots taken there is always one, so the search for an absent name ends, and runs of full
    // slots stay short. The bound also keeps every row number within int16_t.
    static_assert(PROP_COUNT < int(SLOTS) / 2, "the index needs room to spare");
    // Zero cannot mean empty, because it is the number of the table's first row.
    for (int16_t &i : slot)
      i = -1;
    for (int i = 0; i < PROP_COUNT; i++)
    {
      // The mask works as a remainder because SLOTS is a power of two. With another size some
      // slots would never be reached.
      uint32_t h = lower_hash(prop_table[i].name) & (SLOTS - 1);
      // The step wraps at the end: after slot 1023 comes (1023 + 1) & 1023 = 0. The search in find
      // must step the same way, or it would miss names that were pushed along.
      while (slot[h] >= 0)
        h = (h + 1) & (SLOTS - 1);
      slot[h] = int16_t(i);
    }
  }

  // The name must not be null; find_prop_spec tests that before it comes here. The result points
  // into the static table, so it stays valid and must not be freed.
  const PropSpec *find(const char *name) const
  {
    // A full slot only says that some name landed there, so the text is compared before the row is
    // returned. The first empty slot proves the name absent, since the constructor would have put
    // it there at the latest.
    for (uint32_t h = lower_hash(name) & (SLOTS - 1); slot[h] >= 0; h = (h + 1) & (SLOTS - 1))
      if (strcasecmp(prop_table[slot[h]].name, name) == 0)
        return &prop_table[slot[h]];
    return nullptr;
  }
};

const NameIndex &name_index()
{
  // Built on the first call and kept. The language runs the initialiser of a local static once
  // even when several threads come here together, and the index is only read afterwards.
  static const NameIndex index;
  return index;
}

// A value with its blanks cut off, as a C string: the value itself when nothing trails it, else
// a copy (on the stack when short), so the usual value costs no allocation.
class TrimmedText
{
public:
  // The text must not be null: assign reads its first byte at once. Callers with nothing to hold
  // yet pass an empty string and assign later.
  explicit TrimmedText(const char *text) { assign(text); }
  // str may point into this object's own local or heap. A memberwise copy would keep pointing into
  // the source's buffer, so copying is ruled out.
  TrimmedText(const TrimmedText &) = delete;
  TrimmedText &operator=(const TrimmedText &) = delete;

  // May be called again on the same object, as judge does when it replaces a constant's name by
  // its value. Each call sets str and len anew, so a pointer taken from c_str() earlier should not
  // be used after it.
  void assign(const char *text)
  {
    // Blanks in front are passed by moving the pointer, which needs no copy. A text of spaces
    // alone ends up at its terminator, with length 0.
    while (*text == ' ' || *text == '\t')
      text++;
    size_t n = strlen(text);
    // Line ends are cut here as well, but not in front. For example " 50%pw \r\n" becomes "50%pw"
    // with size 5.
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
      n--;
    len = n;
    // The terminator already stands at the cut, so the caller's text is borrowed and must outlive
    // the use of c_str(). Otherwise the bytes after the cut belong to the caller and cannot be
    // overwritten, which is why a copy is made.
    if (!text[n])
      str = text;
    else if (n < sizeof(local))
    {
      // The strict compare above leaves a byte for the terminator: 127 characters still fit in
      // local, 128 go to the heap string.
      memcpy(local, text, n);
      local[n] = 0;
      str = local;
    }
    else
    {
      heap.assign(text, n);
      str = heap.c_str();
    }
  }
  const char *c_str() const { return str; }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }

private:
  // Points at the caller's text, at local or at heap's buffer, depending on what assign chose; it
  // owns nothing itself.
  const char *str = "";
  size_t len = 0;
  // Holds nothing meaningful until assign has copied a short value into it, so it is read only
  // through str.
  char local[128];
  std::string heap;
};

// Words for the message of a refused value. Keyword properties do not come here, since
// check_property prints their list instead, and judge refuses no value of the other unlisted
// kinds, so the default is only a fallback.
const char *kind_text(const PropSpec &spec)
{
  switch (spec.kind)
  {
    case PropKind::NUMBER: return "a number";
    case PropKind::COORDS: return "coordinates (such as \"pw-20, 50%ph\")";
    case PropKind::COLOR: return "a colour (#AARRGGBB)";
    default: return "text";
  }
}

// Looks for value as one whole word of a list parted by '|', case ignored. len is the value's
// length without its terminator. A value that itself holds a bar matches nothing, since no word of
// the list contains one.
bool is_keyword(const char *list, const char *value, size_t len)
{
  for (const char *p = list; *p;)
  {
    const char *bar = strchr(p, '|');
    size_t n = bar ? size_t(bar - p) : strlen(p);
    // The lengths are compared first, so "no" does not match the start of "no-repeat". With the
    // list "yes|no" and the value "NO", the word "yes" fails on 3 against 2, then "no" matches.
    if (n == len && strncasecmp(p, value, n) == 0)
      return true;
    // The word without a bar after it is the last one, and there is nothing to step to.
    if (!bar)
      break;
    p = bar + 1;
  }
  return false;
}

// The edit distance of two short names (case ignored), stopping early above limit.
int distance(const char *a, const char *b, int limit)
{
  size_t n = strlen(a), m = strlen(b);
  // Each edit changes the length by one at most, so the difference in length is already a lower
  // bound for the distance. The cap of 63 keeps index m inside row[64]. limit + 1 stands for
  // "further than limit", not for an exact distance.
  if ((n > m ? n - m : m - n) > size_t(limit) || n > 63 || m > 63)
    return limit + 1;
  // One row of the usual edit table is enough, because each new row needs only the one before it.
  // After pass i, row[j] is the cost of turning the first i characters of a into the first j of b.
  int row[64];
  // From an empty start, reaching j characters of b takes j insertions.
  for (size_t j = 0; j <= m; j++)
    row[j] = int(j);
  for (size_t i = 1; i <= n; i++)
  {
    // diag keeps the previous row's value one column to the left, which the loop is about to
    // overwrite. Raising row[0] to i counts the deletion of the first i characters of a.
    int diag = row[0], best = ++row[0];
    for (size_t j = 1; j <= m; j++)
    {
      // The old value must be saved before the write below: it is the diagonal for the next
      // column.
      int up = row[j];
      int cost = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]) ? 0 : 1;
      // In order: drop a character of a, insert one of b, or match or replace. Two swapped
      // neighbours therefore cost 2, as in "heigth" against "height".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
      best = std::min(best, row[j]);
    }
    // No later row can hold a value below the smallest of this one, so the final distance would
    // exceed limit as well.
    if (best > limit)
      return limit + 1;
  }
  return row[m];
}

// Digits are not part of a name, so a run stops before one. The dot is, so that "p.pos.x" reaches
// is_coord_name in one piece.
bool is_name_char(char c) { return isalpha((unsigned char)c) || c == '.' || c == '_'; }

bool is_side(const std::string &s)
{
  // x and y are taken beside the four edges. The compare is exact, so capitals are refused.
  return s == "left" || s == "top" || s == "right" || s == "bottom" || s == "x" || s == "y";
}

// A name of the calculator's language: a quantity, or an ancestor chain.
bool is_coord_name(std::string s)
{
  // These stand alone only: none of the two-letter ones is accepted after "p." or "parent.", while
  // w and h are taken in both places.
  static const char *const plain[] = {"px", "sw", "sh", "pw", "ph", "fw", "fh", "w", "h"};
  for (const char *p : plain)
    if (s == p)
      return true;
  // The object's own margin or padding, as in "margin.left". The whole rest must be a side, so
  // "margin.left.x" is refused.
  for (const char *own : {"margin.", "padding."})
    if (s.compare(0, strlen(own), own) == 0)
      return is_side(s.substr(strlen(own)));
  // Remembers that at least one ancestor step was cut off, because the longer names below are
  // valid only behind one.
  bool chained = false;
  for (;;)
  {
    // Each turn removes one step, and both spellings may be mixed: "p.parent.width" becomes
    // "parent.width", then "width". The short form cannot eat into the long one, since "parent."
    // has an 'a' where "p." has its dot.
    if (s.compare(0, 2, "p.") == 0)
      s.erase(0, 2);
    else if (s.compare(0, 7, "parent.") == 0)
      s.erase(0, 7);
    else
      break;
    chained = true;
  }
  // Without a step in front, "width" or "pos.x" is no name here, although "w" was accepted above.
  if (!chained)
    return false;
  if (s == "w" || s == "width" || s == "h" || s == "height" || s == "pos.x" || s == "pos.y")
    return true;
  for (const char *anc : {"margin.", "padding."})
    if (s.compare(0, strlen(anc), anc) == 0)
      return is_side(s.substr(strlen(anc)));
  return false;
}

// One item between separators.
bool is_coord_item(const char *b, const char *e)
{
  // An item with '#' anywhere in it is judged only by its characters: hex digits, '#', '-', spaces
  // and tabs. It has to be split off first, as the scan below refuses '#'. A name such as "pw"
  // cannot stand in such an item.
  if (memchr(b, '#', size_t(e - b)))
  {
    for (const char *p = b; p < e; p++)
      if (!isxdigit((unsigned char)*p) && *p != '#' && *p != '-' && *p != ' ' && *p != '\t')
        return false;
    return true;
  }
  // Counts the brackets open at this point of the item. A bracket cannot span a separator, because
  // each item is checked on its own.
  int depth = 0;
  // The scan checks which words occur and whether brackets pair up, not how operators and operands
  // follow each other. In "50%pw" it passes the number, then '%', then the run "pw", which
  // is_coord_name accepts. An empty item runs no turn and is accepted.
  for (const char *p = b; p < e;)
  {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '+' || c == '-' || c == '*' || c == '/' || c == '\\' || c == '%')
      p++;
    else if (c == '(')
      depth++, p++;
    else if (c == ')')
    {
      // Refused at once, since in ")(" the count would come back to zero by the end.
      if (--depth < 0)
        return false;
      p++;
    }
    else if (isdigit((unsigned char)c) || c == '.')
      while (p < e && (isdigit((unsigned char)*p) || *p == '.'))
        p++;
    else if (c == '$')
    {
      // The space after the word is part of the match, hence 5 characters. The length is tested
      // first so that the compare stays inside the item.
      if (e - p >= 5 && (strncmp(p, "$max ", 5) == 0 || strncmp(p, "$min ", 5) == 0))
        p += 5;
      else
        return false;
    }
    else if (c == '@')
    {
      // Takes the longest run of letters, digits and underscores after '@' as the constant's name.
      // A '-' ends it, so "@a-10" is read as a constant, a minus and a number. The constant is not
      // looked up here, as this check has no scene.
      const char *q = p + 1;
      while (q < e && (isalnum((unsigned char)*q) || *q == '_'))
        q++;
      // A bare '@' names nothing and is refused.
      if (q == p + 1)
        return false;
      p = q;
    }
    else if (is_name_char(c))
    {
      // The whole run of name characters is judged together. At least one character is in it,
      // since c was one, so the scan always moves on.
      const char *q = p;
      while (q < e && is_name_char(*q))
        q++;
      if (!is_coord_name(std::string(p, q)))
        return false;
      p = q;
    }
    else
      return false;
  }
  // A bracket still open at the end of the item makes it invalid.
  return depth == 0;
}
} // namespace

// Finds a row by name, case ignored, or gives null for a null or unlisted name. The open families
// of names are not looked at here: check_prop_name tests those first.
const PropSpec *find_prop_spec(const char *name)
{
  if (!name)
    return nullptr;
  return name_index().find(name);
}

// Hands out the whole table, rows marked internal included; a caller that shows names to people
// has to leave those out, as check_property does. The array is static and not to be freed.
const PropSpec *prop_specs(int &count)
{
  count = PROP_COUNT;
  return prop_table;
}

// Names with these starts are accepted with any value and need no row in the table. The compare is
// exact in case, unlike the lookup in the table: "ON_x" is not open.
bool is_open_prop_name(const char *name)
{
  return name &&
         (strncmp(name, "on_", 3) == 0 || strncmp(name, "_on_", 4) == 0 || strncmp(name, "snd_", 4) == 0 || name[0] == ':');
}

// Reads a '#' followed by one to eight hex digits, with spaces or tabs allowed on either side. out
// is written only on success, so a caller may keep a default in it.
bool parse_gui_color(const char *text, E3DCOLOR &out)
{
  if (!text)
    return false;
  while (*text == ' ' || *text == '\t')
    text++;
  if (text[0] != '#')
    return false;
  int digits = 0;
  // The digits are counted up to the first other character, and the terminator is one, so the loop
  // cannot run past the text.
  while (isxdigit((unsigned char)text[1 + digits]))
    digits++;
  const char *rest = text + 1 + digits;
  while (*rest == ' ' || *rest == '\t')
    rest++;
  // Anything left after the blanks spoils the value: "#FF00zz" stops after 4 digits with "zz"
  // remaining. More than 8 digits are refused too, and so is a lone '#'. A line end also counts as
  // a remainder, but judge has trimmed it before calling.
  if (digits == 0 || digits > 8 || *rest)
    return false;
  // The digits are known to be good by now. The parser gets the text behind the '#', with any
  // trailing blanks still on it.
  out = E3DCOLOR(parse_hex_color(text + 1));
  return true;
}

// Splits the text at ',', ':' and ';' and has each piece checked by is_coord_item. "pw-20, 50%ph"
// gives "pw-20" and " 50%ph". The number of items is not limited or compared with what a property
// needs. Null is refused, an empty text is one empty item and passes.
bool is_coord_text(const char *text)
{
  if (!text)
    return false;
  const char *b = text;
  // The loop has no end condition, because the terminator counts as a separator: the last item
  // must be checked before the loop may return.
  for (const char *p = text;; p++)
    if (!*p || *p == ',' || *p == ':' || *p == ';')
    {
      // The range is half open, so the separator at p is not part of the item.
      if (!is_coord_item(b, p))
        return false;
      if (!*p)
        return true;
      b = p + 1;
    }
}

// Accepts what strtod reads as one number, so "1e3" passes as well as "0.5", while "12px" fails
// because reading stops after "12".
bool is_number_text(const char *text)
{
  if (!text)
    return false;
  while (*text == ' ' || *text == '\t')
    text++;
  const char *e = text + strlen(text);
  while (e > text && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
    e--;
  // Needed before the compare below: when strtod reads nothing it sets end to text, which for a
  // blank value would equal e and pass as a number.
  if (e == text)
    return false;
  // The number may not take the blanks after it, so it ends where they begin or not at all.
  char *end = nullptr;
  strtod(text, &end);
  return end == e;
}

namespace
{
// UNKNOWN is about the name and BAD_VALUE about the value; check_property picks its message by
// this.
enum class Verdict : uint8_t
{
  SOUND,
  UNKNOWN,
  BAD_VALUE,
};

// The check itself; spec and v hold what the text of a bad value names.
Verdict judge(const PropNameCheck &name, const char *value, const ObjScene *scene, TrimmedText &v)
{
  // Must come before the test of spec, which is null for open names too and would make them
  // unknown.
  if (name.open)
    return Verdict::SOUND;
  const PropSpec *spec = name.spec;
  if (!spec)
    return Verdict::UNKNOWN;
  // A known name without a value passes, and these four kinds are not checked here, whatever their
  // value is.
  if (!value || spec->kind == PropKind::TEXT || spec->kind == PropKind::ELEMENT || spec->kind == PropKind::BEHAVIOURS ||
      spec->kind == PropKind::EFFECT)
    return Verdict::SOUND;
  // Trimmed into the caller's object, not a local one, so that check_property can still quote it
  // after this returns.
  v.assign(value);
  // A blank value passes for every kind. This has to be decided here, since is_number_text alone
  // would refuse it.
  if (v.empty())
    return Verdict::SOUND;
  // A constant: its value when known (the sheets may define it later).
  if (v.c_str()[0] == '@' && spec->kind != PropKind::COORDS)
  {
    // The name is looked up without its '@'. With no scene, or none defined yet, there is nothing
    // to judge and the value passes. COORDS is kept out of this branch because constants may stand
    // inside an expression there, and is_coord_item accepts them in place.
    const char *c = scene ? scene->getConstantValue(v.c_str() + 1) : nullptr;
    if (!c)
      return Verdict::SOUND;
    // From here v holds the constant's value, so a message quotes that value and not the name
    // written in the property.
    v.assign(c);
    // Only one step is followed. A constant that is empty or leads to another constant is accepted
    // without looking further.
    if (v.empty() || v.c_str()[0] == '@')
      return Verdict::SOUND;
  }
  bool ok = true;
  switch (spec->kind)
  {
    case PropKind::NUMBER: ok = is_number_text(v.c_str()); break;
    case PropKind::COORDS: ok = is_coord_text(v.c_str()); break;
    case PropKind::COLOR:
    {
      // The colour itself is dropped; only whether it could be read matters here.
      E3DCOLOR c;
      ok = parse_gui_color(v.c_str(), c);
      break;
    }
    // Every KEYWORD row of the table must carry a list, as the pointer is used without a test.
    case PropKind::KEYWORD: ok = is_keyword(spec->keywords, v.c_str(), v.size()); break;
    // The remaining kinds have already returned above.
    default: break;
  }
  return ok ? Verdict::SOUND : Verdict::BAD_VALUE;
}
} // namespace

// Does the part of the check that depends on the name alone, so a caller with many values for one
// property can look it up once and pass the result to property_is_sound.
PropNameCheck check_prop_name(const char *name)
{
  PropNameCheck c;
  // A null or empty name counts as open and so never gives a complaint. This also means that an
  // UNKNOWN verdict always comes with a real name, which check_property joins into its text.
  c.open = !name || !*name || is_open_prop_name(name);
  // A null spec has two meanings, open or not in the table, so open has to be read before it.
  c.spec = c.open ? nullptr : find_prop_spec(name);
  return c;
}

bool property_is_sound(const PropNameCheck &name, const char *value, const ObjScene *scene)
{
  // Only a working buffer for judge. This form builds no message, which makes it the cheaper one
  // when just yes or no is wanted.
  TrimmedText v("");
  return judge(name, value, scene, v) == Verdict::SOUND;
}

bool property_is_sound(const char *name, const char *value, const ObjScene *scene)
{
  // Looks the name up on every call; the overload above takes a finished lookup.
  return property_is_sound(check_prop_name(name), value, scene);
}

// An empty result means there is nothing to complain of; otherwise it is a message for people. It
// uses the same judge as property_is_sound, so the two cannot disagree on the same input.
std::string check_property(const char *name, const char *value, const ObjScene *scene)
{
  const PropNameCheck checked = check_prop_name(name);
  const PropSpec *spec = checked.spec;
  TrimmedText v("");
  Verdict verdict = judge(checked, value, scene, v);
  if (verdict == Verdict::SOUND)
    return std::string();
  if (verdict == Verdict::UNKNOWN)
  {
    std::string text = std::string("unknown property '") + name + "'";
    const char *best = nullptr;
    // One above the largest distance worth a hint, so only names at most 2 edits away are
    // suggested.
    int best_d = 3;
    for (const PropSpec &s : prop_table)
    {
      // Internal names are known to the lookup but are not offered as a suggestion.
      if (s.internal)
        continue;
      // The limit shrinks with each better match, so most names are dropped early. Once "colour"
      // has found "color" at distance 1, the limit is 0, and only an equal name could still win.
      // Of names equally far, the first in the table stays.
      int d = distance(name, s.name, best_d - 1);
      if (d < best_d)
        best_d = d, best = s.name;
    }
    if (best)
      text += std::string(" (did you mean '") + best + "'?)";
    return text;
  }
  // spec is not null here: judge gives BAD_VALUE only after it has found a row.
  std::string text = std::string("'") + spec->name + "' takes ";
  if (spec->kind == PropKind::KEYWORD)
  {
    // The list is copied because the table's text is constant, then its bars become commas. The
    // value "maybe" for "border" gives: 'border' takes one of yes,no, not 'maybe'.
    std::string list = spec->keywords;
    std::replace(list.begin(), list.end(), '|', ',');
    text += "one of " + list;
  }
  else
    text += kind_text(*spec);
  return text + ", not '" + v.c_str() + "'";
}
} // namespace vxgui
