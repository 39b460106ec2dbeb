#pragma once
// The 32-byte header of a DDSx texture. One definition serves the driver, the texture loaders
// and the pack tools: it lives with the DDSx level-data rules in 3d/vx_ddsxTex.h.
#include <3d/vx_ddsxTex.h>
