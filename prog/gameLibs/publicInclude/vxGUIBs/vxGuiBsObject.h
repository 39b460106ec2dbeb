#pragma once
// GUI objects as script values: instances of the script class VxGuiObject. An instance holds
// the object's handle (vxGuiHandle.h) as its value, so an instance that outlives its object
// sees a deleted object, never freed memory or a later object at the same address. Also the
// script data an object may hold, the VXGUI_PROPID_ constants and the table vxgui_propid.
#include <brinselObject.h>
#include <vxGUI/vxGuiObject.h>

#include <stdint.h>

// What every script instance of one GUI object holds.
using GuiObjectHandle = vxgui::ObjHandle;

// The script value an object holds as its user data (the object's custom data). The scene's
// user-event receiver deletes it when the object dies or gets other user data.
class GuiUserData
{
public:
  explicit GuiUserData(const BrinselObject &v) : value(v) {}
  virtual ~GuiUserData() = default;
  GuiUserData(const GuiUserData &) = delete;
  GuiUserData &operator=(const GuiUserData &) = delete;

  BrinselObject value;
};

// Creates the class VxGuiObject with its methods, the property-id constants in the VM's
// constant table and the root table's vxgui_propid; once per VM, after the VM exists.
void register_gui_object_bindings();

// Pushes obj as a new VxGuiObject instance (null as null). An instance that cannot be made is
// fatal (the class is not registered).
void push_gui_object(HBRINSELVM v, vxgui::Object *obj);
// Whether the value at idx is a VxGuiObject instance.
bool is_gui_object_instance(HBRINSELVM v, BSInteger idx);
// The live object of the VxGuiObject instance at idx; null for a deleted object and for any
// other value.
vxgui::Object *get_gui_object(HBRINSELVM v, BSInteger idx);
// The handle the instance at idx holds; an empty handle for other values.
GuiObjectHandle get_gui_object_handle(HBRINSELVM v, BSInteger idx);

// One property-id constant: "VXGUI_PROPID_" + suffix = value.
struct GuiPropIdConstant
{
  const char *suffix;
  int32_t value;
};
// The constants in registration order.
const GuiPropIdConstant *gui_propid_constants(int &count);
