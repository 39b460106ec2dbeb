// test labels: tsan
// The status server's request threads read the launcher's files while the main thread loads
// the skin from the same file manager: the index is locked, and other threads take private
// copies instead of the main thread's shared streams.
#include "guiKit.h"
#include "internal/guiSkin.h"

#include <native/fileManager.h>
#include <native/launcherState.h>

#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <thread>

using namespace vyxl_gui_test;

TEST_F(LauncherGuiTest, StatusThreadsReadFilesWhileTheMainThreadLoadsTheSkin)
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vyxl_gui_index_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "stage" / "rivova" / "pages");
  fs::copy_file(std::string(VYXL_GUI_FIXTURES) + "/skin/gui.blk", dir / "stage" / "rivova" / "gui.blk");
  fs::copy_file(std::string(VYXL_GUI_FIXTURES) + "/skin/css.css", dir / "stage" / "rivova" / "css.css");
  const int pages = 24;
  for (int i = 0; i < pages; i++)
    std::ofstream(dir / "stage" / "rivova" / "pages" / ("p" + std::to_string(i) + ".html")) << "page " << i;
  const std::string image = (dir / "launcher.vromfs.bin").string();
  const std::string cmd = std::string(VX_BINARY_ROOT) + "/tools/vromfsPacker/vromfsPacker " + (dir / "stage").string() +
                          " " + image + " >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

  int mounted_before = 0;
  get_mounted_vromfs_list(mounted_before);
  {
    FileManager files(image.c_str());
    ASSERT_TRUE(files.usesImage());
    set_launcher_file_manager(&files);
    app_exit_code = LAUNCHER_EXIT_OK;

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
      threads.emplace_back([&, t] {
        // Each thread first asks for files nobody asked for yet (entering them into the
        // index), then for the skin's own files, whose shared streams the main thread moves.
        for (int round = 0; !stop.load() || round < 2; round++)
        {
          const int i = (round * 4 + t) % pages;
          std::string text;
          const std::string name = "pages/p" + std::to_string(i) + ".html";
          if (!read_launcher_file_copy(name.c_str(), text) || text != "page " + std::to_string(i))
            wrong++;
          if (!read_launcher_file_copy(t % 2 ? "GUI.BLK" : "css.css", text) || text.empty())
            wrong++;
          reads++;
        }
      });
    for (int i = 0; i < 20; i++)
    {
      load_gui_skin(*viewer);
      ASSERT_NE(find_gui_element("mainWindow"), nullptr);
    }
    stop = true;
    for (std::thread &th : threads)
      th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
    set_launcher_file_manager(nullptr);
  }
  // What the file manager mounted stays mounted for the process's life; the test frees it.
  int count = 0;
  VromfsImage *const *list = get_mounted_vromfs_list(count);
  std::vector<VromfsImage *> images(list + mounted_before, list + count);
  for (VromfsImage *img : images)
    if (img && !img->isPack())
    {
      remove_vromfs(img);
      default_allocator->free(img);
    }
  fs::remove_all(dir);
}
