// The engine's frame number lives with the driver that presents the frames, so the layers that
// read it need not link the frame loop.
#include <3d/vx_frameCounter.h>

int frame_counter = 0;
