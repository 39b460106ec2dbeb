#pragma once
// A driver-level "gui_default" material: the GUI shader's material made straight from a GLSL
// program of the GUI vertex format (through the driver's shader calls), with the class's
// variables viewportRect, tex, hasTexture and transparent, alpha blending and no depth. It
// stands in for the shader set's materials where no shader dump is loaded: the renderer's
// logic tests install it before StdGuiRender::init_render, and tools/guiSnapshot draws with it
// on request (--driver-material) to compare the two paths.
//
// Threads: the render thread, with the video started.
namespace StdGuiRender
{
// Makes the program (false with the driver's error logged when it cannot) and installs the
// shader system whose new_material knows "gui_default"; the release puts the shader set's back.
bool install_gui_driver_materials();
void release_gui_driver_materials();
} // namespace StdGuiRender
