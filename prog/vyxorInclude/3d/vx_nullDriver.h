#pragma once
// The null driver: the render driver with no window and no GL, for tests of the layers above
// the driver (textures, shaders, the GUI and what is built on it) that are about logic, not
// pixels. While a NullDriver lives, the driver's video start-up (d3d::init_video, and so
// vyxor_init_video and the application shell) runs on the null platform
// (<3d/vx_nullPlatform.h>): every d3d call does what it does on GL, down to the GL calls, and
// each GL call is recorded with its arguments (gl()) and answered with a fixed result: the
// recorder's defaults (fresh object names, complete framebuffers, successful compiles and
// links, no error; <3d/vx_glRecorder.h>) and, for the queries of the driver's start-up, the
// identity and limits of an OpenGL 4.5 core context with the extensions Mesa offers here.
// Mapped buffer ranges are zeroed blocks reused after their unmap. Nothing is drawn and read
// back pixels are not meaningful: tests about pixels use Mesa.
//
//   d3d_null::NullDriver null;              // before the video starts
//   ASSERT_TRUE(null.startVideo());         // or vyxor_init_video / the application shell
//   ... code under test ...
//   EXPECT_EQ(null.gl().count("glDrawElementsBaseVertex"), 1u);
//
// One at a time, on the main thread; it holds the process's GL recorder (recorders do not
// nest). The destructor releases a video it started, switches the null platform off and puts
// back the GL table.
#include <3d/vx_glRecorder.h>

namespace d3d_null
{
class NullDriver
{
public:
  NullDriver();
  ~NullDriver();
  NullDriver(const NullDriver &) = delete;
  NullDriver &operator=(const NullDriver &) = delete;

  // Every GL call since the driver was made (or the recorder was last cleared).
  vxgl::GlRecorder &gl() { return recorder; }

  // Starts the video on the null platform with the engine's current settings, windowed, and
  // holds the main context (as the tests' offscreen video does); false with the driver's error
  // in d3d::get_last_error().
  bool startVideo(const char *title = "null driver");

private:
  vxgl::GlRecorder recorder;
  bool videoStarted = false;
};
} // namespace d3d_null
