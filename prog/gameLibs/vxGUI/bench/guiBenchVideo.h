#pragma once
// The video the drawing GUI benchmarks run on (1280 x 720, no vsync) with the 2D renderer, and
// the launcher's fonts from its image, as the launcher loads them.
#include <vxTestVideo.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <string>

namespace guibench
{
// title: the window's. err says what did not start.
inline bool start_video(const char *title, std::string &err)
{
  if (!vxtest::start_test_video("video{resolution:t=\"1280 x 720\"; vsync:b=no}", title))
    return err = std::string("video: ") + d3d::get_last_error(), false;
  init_managed_textures();
  if (!StdGuiRender::install_gui_driver_materials())
    return err = "the GUI material", false;
  StdGuiRender::init_render();
  return true;
}

// The launcher's image (a vromfs file) mounted and its fonts loaded for a 1920 x 1080 screen,
// in UTF-8 mode.
inline bool load_launcher_fonts(const char *image_path, std::string &err)
{
  VromfsImage *image = load_vromfs_dump(image_path, default_allocator);
  if (!image)
    return err = std::string("no launcher image ") + image_path, false;
  add_vromfs(image);
  DataBlock fonts("rivova/fonts.blk");
  StdGuiRender::set_font_screen_size_hook([](int &w, int &h) { w = 1920, h = 1080; });
  StdGuiRender::init_fonts(fonts);
  StdGuiRender::set_utf8_mode(true);
  return true;
}
} // namespace guibench
