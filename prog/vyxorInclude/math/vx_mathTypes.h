#pragma once
// All of the engine's math value types.
#include <math/vx_bounds.h>
#include <math/vx_color.h>
#include <math/vx_ipoint.h>
#include <math/vx_mathBase.h>
#include <math/vx_matrix.h>
#include <math/vx_plane.h>
#include <math/vx_point.h>
