// The scene's cursor set (made on first use by the cursor operations).
#include "internal/guiCursors.h"

namespace vxgui
{
void destroy_scene_cursors(SceneCursors *cursors) { delete cursors; }
} // namespace vxgui
