#pragma once
// The option drop box ("dropright-select") beyond its registered instance: the sizing it
// borrows from the combo box, reached through a pointer so that the combo box's own operation
// can be put in place where it is built.
#include <vxGuiBehaviour.h>

namespace vxgui
{
struct Object;

// Sizes the box to its options: width and height the largest option's plus the element's
// paddings, each unless the element's size is fixed in that direction.
using OptionDropBoxFitFn = void (*)(IBehaviour *bhv, Object *box);
extern OptionDropBoxFitFn option_drop_box_fit_to_options;
// The sizing used until the combo box's operation is put in place.
void option_drop_box_local_fit(IBehaviour *bhv, Object *box);
} // namespace vxgui
