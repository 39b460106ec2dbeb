#pragma once
// The scene's named cursors. The cursor layer defines what a cursor set holds; the scene only
// owns one and frees it.
namespace vxgui
{
struct SceneCursors
{};
void destroy_scene_cursors(SceneCursors *cursors);
} // namespace vxgui
