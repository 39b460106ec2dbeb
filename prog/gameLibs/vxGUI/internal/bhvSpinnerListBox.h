#pragma once
// The spinner list box ("spinnerListBox") beyond its registered instance: what tests and the
// benchmark read of its class-wide state.
#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
struct Object;
// The number of spinners whose slide runs now (the class holds the timer bit while above 0).
int spinner_list_box_running_slides();
// True while the spinner's own slide runs (the behaviour's own record of the spinner).
bool spinner_list_box_sliding(const Object *spinner);
} // namespace vxgui
