// The launcher's files from an image made by the project's own packer, from a folder of loose
// files, and extra packs mounted under a mount point.
#include <native/fileManager.h>

#include <vyxlTestSupport.h>

#include <ioSys/vx_memIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_vromfs.h>

#include <memory>
#include <stdlib.h>
#include <unistd.h>

using namespace vyxltest;

namespace
{
std::string stream_text(MemGeneralLoadCB *s)
{
  return s ? std::string(reinterpret_cast<const char *>(s->getData()), size_t(s->getSize())) : "<null>";
}

struct FileManagerTest : ::testing::Test
{
  TempDir dir;
  std::filesystem::path oldCwd = std::filesystem::current_path();
  void SetUp() override { start_log_capture(); }
  void TearDown() override
  {
    std::filesystem::current_path(oldCwd);
    int count = 0;
    VromfsImage *const *list = get_mounted_vromfs_list(count);
    std::vector<VromfsImage *> mounted(list, list + count);
    // What the file managers mounted stays mounted for the process's life; tests free it.
    for (VromfsImage *img : mounted)
      if (img && !img->isPack())
      {
        remove_vromfs(img);
        default_allocator->free(img);
      }
    set_log_filter_hook(nullptr);
  }
  // Packs the folder with the project's packer.
  std::string pack(const std::string &folder, const std::string &name, const char *form = "-zstd")
  {
    const std::string out = dir / name;
    const std::string cmd =
      std::string(VX_BINARY_ROOT) + "/tools/vromfsPacker/vromfsPacker " + form + " " + folder + " " + out + " >/dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return out;
  }
};

TEST_F(FileManagerTest, AnImageServesItsFilesBelowRivova)
{
  dir.write("stage/rivova/gui.blk", "root{}");
  dir.write("stage/rivova/pages/webui.html", "<html></html>");
  dir.write("stage/gui.blk", "outside rivova");
  FileManager files(pack(dir / "stage", "launcher.vromfs.bin").c_str());
  EXPECT_TRUE(files.usesImage());
  EXPECT_EQ(files.indexSize(), 0u) << "files are copied out on first request";

  MemGeneralLoadCB *gui = files.loadFile("gui.blk");
  EXPECT_EQ(stream_text(gui), "root{}");
  char c;
  gui->read(&c, 1);
  EXPECT_EQ(files.loadFile("gui.blk"), gui);
  EXPECT_EQ(gui->tell(), 0) << "rewound for the next reader";
  EXPECT_EQ(files.loadFile("GUI.BLK"), gui);
  EXPECT_EQ(stream_text(files.loadFile("pages\\webui.html")), "<html></html>");
  EXPECT_EQ(files.loadFile("missing.css"), nullptr);
  EXPECT_EQ(files.loadFile(""), nullptr);
  EXPECT_EQ(files.loadFile(nullptr), nullptr);
  EXPECT_EQ(files.indexSize(), 2u);
  files.clear();
  EXPECT_EQ(files.indexSize(), 0u);
  EXPECT_EQ(stream_text(files.loadFile("gui.blk")), "root{}");
}

TEST_F(FileManagerTest, AFolderOfLooseFilesTakesTheImagePlace)
{
  dir.write("work/launcher.vromfs.bin/app_properties.blk", "appId:t=\"x\"");
  dir.write("work/launcher.vromfs.bin/pages/deep/Status.HTML", "deep");
  // A mounted image holding a name the folder lacks: the folder manager never looks there.
  dir.write("other/rivova/only_in_image.txt", "image");
  FileManager image(pack(dir / "other", "other.vromfs.bin").c_str());
  ASSERT_EQ(stream_text(image.loadFile("only_in_image.txt")), "image");

  std::filesystem::current_path(dir / "work");
  FileManager files("launcher.vromfs.bin");
  EXPECT_FALSE(files.usesImage());
  EXPECT_TRUE(logged_exactly("failed to load vromfs: launcher.vromfs.bin"));
  EXPECT_EQ(count_logged("Using assets directory: "), 1);
  EXPECT_EQ(files.indexSize(), 2u);
  EXPECT_EQ(stream_text(files.loadFile("pages/deep/status.html")), "deep");
  EXPECT_EQ(stream_text(files.loadFile("PAGES\\DEEP\\STATUS.HTML")), "deep");
  EXPECT_EQ(stream_text(files.loadFile("app_properties.blk")), "appId:t=\"x\"");
  EXPECT_EQ(files.loadFile("only_in_image.txt"), nullptr);

  FileManager none((dir / "nowhere").c_str());
  EXPECT_TRUE(logged_exactly("failed to open directory: " + (dir / "nowhere")));
  EXPECT_EQ(none.indexSize(), 0u);
  EXPECT_EQ(none.loadFile("app_properties.blk"), nullptr);
}

// The image read ahead on a thread of its own is the one the mount of its path takes: once the
// thread has read it, the file may go and the mount still serves it. A mount of another path
// reads its own, and a prefetch of a folder's name leaves the mount to index the folder.
TEST_F(FileManagerTest, AnImageReadAheadIsTheOneItsMountTakes)
{
  // Each image its own name: every image mounted stays mounted until the test's end.
  dir.write("a/rivova/a.txt", "from a");
  dir.write("b/rivova/b.txt", "from b");
  const std::string a = pack(dir / "a", "a.vromfs.bin"), b = pack(dir / "b", "b.vromfs.bin");
  auto wait_read = [](const std::string &path) {
    for (int i = 0; i < 2000 && count_logged("loaded vromfs dump <" + path + ">") == 0; i++)
      usleep(1000);
    return count_logged("loaded vromfs dump <" + path + ">") == 1;
  };

  prefetch_launcher_assets(a.c_str());
  ASSERT_TRUE(wait_read(a));
  std::filesystem::rename(a, dir / "a.moved");
  {
    std::unique_ptr<FileManager> files(mount_launcher_assets(a.c_str()));
    EXPECT_TRUE(files->usesImage());
    EXPECT_EQ(stream_text(files->loadFile("a.txt")), "from a");
  }
  std::filesystem::rename(dir / "a.moved", a);

  // Read ahead twice: the second path is the one kept; a mount of the first reads it anew.
  start_log_capture();
  prefetch_launcher_assets(b.c_str());
  prefetch_launcher_assets(a.c_str());
  {
    std::unique_ptr<FileManager> files(mount_launcher_assets(b.c_str()));
    EXPECT_EQ(stream_text(files->loadFile("b.txt")), "from b");
  }
  EXPECT_EQ(count_logged("load_vromfs_dump <" + b + ">"), 2);

  dir.write("loose/version.txt", "loose");
  start_log_capture();
  prefetch_launcher_assets((dir / "loose").c_str());
  {
    std::unique_ptr<FileManager> files(mount_launcher_assets((dir / "loose").c_str()));
    EXPECT_FALSE(files->usesImage());
    EXPECT_EQ(stream_text(files->loadFile("version.txt")), "loose");
  }
  EXPECT_TRUE(logged_exactly("failed to load vromfs: " + (dir / "loose")));
}

TEST_F(FileManagerTest, TheProcessFileManager)
{
  set_launcher_file_manager(nullptr);
  EXPECT_EQ(load_launcher_file("version.txt"), nullptr);
  dir.write("assets/version.txt", "1.2.3.4\n");
  FileManager *m = mount_launcher_assets((dir / "assets").c_str());
  set_launcher_file_manager(m);
  EXPECT_EQ(stream_text(load_launcher_file("version.txt")), "1.2.3.4\n");
  set_launcher_file_manager(nullptr);
  delete m;
}

TEST_F(FileManagerTest, PacksUnderAMountPoint)
{
  dir.write("packstage/textures/a.txt", "texture");
  const std::string p = pack(dir / "packstage", "extra.vromfs.bin", "-pack");
  EXPECT_FALSE(mount_vromfs_pack((dir / "missing.bin").c_str(), "mnt"));
  EXPECT_TRUE(logged_exactly("Vfsrom file not found: " + (dir / "missing.bin")));

  ASSERT_TRUE(mount_vromfs_pack(p.c_str(), "mnt"));
  EXPECT_TRUE(logged_exactly("mounted " + p + " to mnt"));
  EXPECT_TRUE(file_exists("mnt/textures/a.txt"));
  ASSERT_TRUE(mount_vromfs_pack(p.c_str(), "mnt2/"));
  EXPECT_EQ(mounted_vromfs_pack_count(), 1);
  EXPECT_TRUE(file_exists("mnt2/textures/a.txt"));
  EXPECT_FALSE(file_exists("mnt/textures/a.txt"));

  unmount_vromfs_pack((dir / "never-mounted.bin").c_str());
  EXPECT_EQ(mounted_vromfs_pack_count(), 1);
  unmount_vromfs_pack(p.c_str());
  EXPECT_EQ(mounted_vromfs_pack_count(), 0);
  EXPECT_FALSE(file_exists("mnt2/textures/a.txt"));

  dir.write("notapack.bin", "just text, no image");
  EXPECT_FALSE(mount_vromfs_pack((dir / "notapack.bin").c_str(), nullptr));
  EXPECT_EQ(count_logged("Could not open vfsrom pack " + (dir / "notapack.bin")), 1);
  EXPECT_EQ(mounted_vromfs_pack_count(), 0);
}
} // namespace
