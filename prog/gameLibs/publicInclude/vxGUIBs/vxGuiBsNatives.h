#pragma once
// Typed natives that hand GUI objects to scripts: the binding library's thunks with a
// vxgui::Object * result, pushed as a VxGuiObject instance (null for null; the class must be
// registered). Include this instead of the thunk header where a native returns an object.
#include <brinsel/bindBrinsel/bsNativeThunks.h>
#include <vxGUIBs/vxGuiBsObject.h>

namespace bsnative
{
template <>
struct NativeResult<vxgui::Object *>
{
  static void push(HBRINSELVM v, vxgui::Object *r) { push_gui_object(v, r); }
};
} // namespace bsnative
