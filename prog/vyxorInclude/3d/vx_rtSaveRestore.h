#pragma once
// Save and restore around drawing into textures: the render-target state, and the view and
// projection pair (the projection kept as perspective parameters when it was set from them).
#include <3d/vx_renderTarget.h>
#include <3d/vx_transforms.h>

struct SavedViewProjection
{
  TMatrix4 view;
  TMatrix4 proj;
  PerspParams persp;
  bool perspValid = false;
};

void save_render_target(RenderTargetState &out);
bool restore_render_target(const RenderTargetState &saved);
void save_view_projection(SavedViewProjection &out);
void restore_view_projection(const SavedViewProjection &saved);
