#pragma once
// The sliding list box ("listbox+slide") beyond its registered instance: what tests and the
// benchmark read of its class-wide state.
#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
struct Object;
// The number of strips whose slide runs now (the class holds the timer bit while above 0).
int slide_list_box_running_slides();
// True while the strip's own slide runs (the behaviour's own record of the strip).
bool slide_list_box_sliding(const Object *strip);
} // namespace vxgui
