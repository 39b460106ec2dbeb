#pragma once
// The renderer's globals shared by its files.
#include <gui/vx_guiDrawContext.h>

class CriticalSection;

namespace StdGuiRender
{
class GuiShader;
extern CriticalSection gui_render_lock;
GuiShader *default_shader_ptr();
float get_default_pixel_aspect();

// Size of a managed texture's top level (both shader systems' get_texture_size).
bool managed_texture_size(int id, int &w, int &h);
} // namespace StdGuiRender
