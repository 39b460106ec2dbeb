// The process default context and the per-thread current one.
#include <vxGUI/vxGuiContext.h>

namespace vxgui
{
namespace
{
thread_local GuiContext *current_context = nullptr;
} // namespace

GuiContext::GuiContext() = default;
GuiContext::~GuiContext() = default;

GuiContext &default_gui_context()
{
  static GuiContext ctx;
  return ctx;
}

GuiContext &gui_context() { return current_context ? *current_context : default_gui_context(); }

GuiContextScope::GuiContextScope(GuiContext &ctx) : saved(current_context) { current_context = &ctx; }
GuiContextScope::~GuiContextScope() { current_context = saved; }
} // namespace vxgui
