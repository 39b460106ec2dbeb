// Render-target and view save and restore for texture and picture code that draws into
// textures.
#include <3d/vx_rtSaveRestore.h>

void save_render_target(RenderTargetState &out) { d3d::get_render_target_state(out); }

bool restore_render_target(const RenderTargetState &saved) { return d3d::set_render_target_state(saved); }

void save_view_projection(SavedViewProjection &out)
{
  d3d::get_transform(TM_VIEW, out.view);
  out.perspValid = d3d::get_persp(out.persp);
  d3d::get_transform(TM_PROJ, out.proj);
}

void restore_view_projection(const SavedViewProjection &saved)
{
  d3d::set_transform(TM_VIEW, saved.view);
  if (saved.perspValid)
    d3d::set_persp(saved.persp);
  else
    d3d::set_transform(TM_PROJ, saved.proj);
}
