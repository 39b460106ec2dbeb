#pragma once
// A scene drawn offscreen into an RGBA image (rows from the top, 4 bytes a pixel), for tools
// that show a skin as a picture and for pixel tests. The caller has started the video and the
// 2D renderer (and loaded the fonts the scene's texts use); the scene is recalculated first
// when it has changes. It is drawn twice, so glyphs rasterised on first use are in the image.
#include <generic/vx_tab.h>
#include <math/vx_color.h>

#include <stdint.h>

namespace vxgui
{
struct ObjScene;

// False with the reason in *error (a static text) when the target cannot be made or read.
bool draw_scene_rgba(ObjScene &scene, int w, int h, E3DCOLOR clear, Tab<uint8_t> &rgba, const char **error);
} // namespace vxgui
