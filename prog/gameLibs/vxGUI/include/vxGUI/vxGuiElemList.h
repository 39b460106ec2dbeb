#pragma once
// The list element ("select", "SlideListBox"): the foreground element, made with its content
// clipped.
#include <vxGUI/vxGuiElemFg.h>

namespace vxgui
{
class RendElemList : public RendElemBaseFg
{
public:
  RendElemList() { flags |= RE_CLIP_CONTENT; }
};
} // namespace vxgui
