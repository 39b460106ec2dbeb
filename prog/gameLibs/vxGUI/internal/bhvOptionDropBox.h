#pragma once
// The option drop box ("dropright-select") beyond its registered instance: the sizing it
// borrows from the combo box, reached through a pointer so that tests can watch it.
#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
struct Object;

// Sizes the box to its options (the combo box's sizing, with the drop box's first-pass key).
using OptionDropBoxFitFn = void (*)(IBehaviour *bhv, Object *box);
extern OptionDropBoxFitFn option_drop_box_fit_to_options;
void option_drop_box_combo_fit(IBehaviour *bhv, Object *box);
// True while the box's option list is open (the behaviour's own record of the box).
bool option_drop_box_open(const Object *box);
} // namespace vxgui
