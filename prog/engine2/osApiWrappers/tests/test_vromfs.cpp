// The image mount table, lookups through it, and df_ handles of files inside images.
#include <osApiWrappers/vx_vromfs.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_basePath.h>
#include <memory/vx_memBase.h>
#include "test_filesUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace filestest;

namespace
{
// prefix + number (built with snprintf: GCC 12 misreports string concatenation at -O2).
std::string numbered(const char *prefix, int n, const char *suffix = "")
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%s%d%s", prefix, n, suffix);
  return buf;
}

std::string contents_of(const VromfsFileData &d) { return std::string(d.ptr(), size_t(d.size)); }

std::string read_all(file_ptr_t h)
{
  std::string out;
  // Kept smaller than some of the files read, so that the position must carry over between calls:
  // "one\ntwo\nthree" takes 7 bytes, then 6, and the next read returns 0 and ends the loop.
  char buf[7];
  for (int n; (n = df_read(h, buf, sizeof(buf))) > 0;)
    out.append(buf, size_t(n));
  return out;
}
} // namespace

class Vromfs : public ::testing::Test
{
protected:
  void SetUp() override { reset_base_paths(); }
  void TearDown() override { reset_base_paths(); }
  ImageBuilder ib;
  // Members are destroyed in reverse order of declaration, so this one has to stay below ib for
  // that to hold.
  MountGuard mounts; // unmounts before the images are freed
  TempDir tmp;
};

TEST_F(Vromfs, NamesAreLowerCasedAndSimplified)
{
  EXPECT_FALSE(vromfs_find_mounted_file("gui/main.blk")); // nothing mounted
  VromfsImage *img = ib.add("gui/main.blk", "main").add("a.txt", "A").add("z/last.txt", "Z").dump();
  add_vromfs(img);

  // Each spelling comes down to gui/main.blk: upper case, a leading ./ with a doubled slash, a
  // folder cancelled by .., and blanks at both ends.
  const char *names[] = {"gui/main.blk", "GUI/Main.BLK", "./gui//main.blk", "gui\\x\\..\\main.blk", " gui/main.blk "};
  for (const char *n : names)
  {
    VromfsImage *out = reinterpret_cast<VromfsImage *>(1);
    VromfsFileData d = vromfs_find_mounted_file(n, &out);
    ASSERT_TRUE(d) << n;
    EXPECT_EQ(out, img);
    EXPECT_EQ(contents_of(d), "main");
  }
  // First, last and missing names around the binary search.
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("a.txt")), "A");
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("z/last.txt")), "Z");
  // Starts as img, so the null below can come only from the lookup, which clears it before
  // searching.
  VromfsImage *out = img;
  // Of the sorted names a.txt, gui/main.blk and z/last.txt, this one falls between the second and
  // third, so it passes the checks of both ends and is given up in the halving. 0.txt and zz are
  // turned away by the end checks.
  EXPECT_FALSE(vromfs_find_mounted_file("gui/main.blkx", &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(vromfs_find_mounted_file("0.txt"));
  EXPECT_FALSE(vromfs_find_mounted_file("zz"));
  EXPECT_FALSE(vromfs_find_mounted_file(nullptr));
}

TEST_F(Vromfs, BinarySearchFindsEveryName)
{
  std::vector<std::string> names;
  // As 7 and 37 share no factor, i * 7 % 37 yields each number from 0 to 36 once but out of order:
  // 0, 7, 14, 21, 28, 35, 5. The lookup needs sorted names, so this also checks that the image's
  // directory comes out sorted.
  for (int i = 0; i < 37; i++)
    names.push_back(numbered("f", i * 7 % 37, ".bin"));
  for (const std::string &n : names)
    ib.add(n, "#" + n);
  add_vromfs(ib.dump());
  for (const std::string &n : names)
    EXPECT_EQ(contents_of(vromfs_find_mounted_file(n.c_str())), "#" + n) << n;
  // Sorted as text, the names run from f0.bin to f9.bin. f.bin and e lie before the first, g after
  // the last, while f10.bi and f36.bin0 lie next to real names and have to be ruled out by the
  // halving.
  for (const char *missing : {"f.bin", "f10.bi", "f36.bin0", "e", "g"})
    EXPECT_FALSE(vromfs_find_mounted_file(missing)) << missing;
}

TEST_F(Vromfs, MountPaths)
{
  VromfsImage *slash = ib.add("ui/a.blk", "slash").dump();
  ImageBuilder ib2;
  // A mount path is a bare prefix: taking "res" off resources/a.blk leaves ources/a.blk, which is
  // how this image names its file.
  VromfsImage *noSlash = ib2.add("ources/a.blk", "noslash").dump();
  // These are writable arrays because mounting rewrites the path in the caller's buffer and the
  // table keeps the pointer, so the buffer has to live as long as the mount.
  char p1[] = "Res\\.\\";
  char p2[] = "res";
  add_vromfs(slash, false, p1);
  EXPECT_STREQ(p1, "res/"); // normalised in place
  add_vromfs(noSlash, false, p2);

  EXPECT_EQ(contents_of(vromfs_find_mounted_file("res/ui/a.blk")), "slash");
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("RES/UI/A.blk")), "slash");
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("resources/a.blk")), "noslash"); // no separator needed
  EXPECT_FALSE(vromfs_find_mounted_file("ui/a.blk"));

  EXPECT_EQ(get_vromfs_mount_path(slash), p1);
  char p3[] = "Other/";
  EXPECT_EQ(set_vromfs_mount_path(slash, p3), p1);
  EXPECT_STREQ(p3, "other/");
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("other/ui/a.blk")), "slash");
  EXPECT_FALSE(vromfs_find_mounted_file("res/ui/a.blk"));

  ImageBuilder ib3;
  VromfsImage *unmounted = ib3.add("x", "x").dump();
  char p4[] = "p/";
  EXPECT_EQ(set_vromfs_mount_path(unmounted, p4), nullptr);
  EXPECT_EQ(get_vromfs_mount_path(unmounted), nullptr);
  EXPECT_EQ(remove_vromfs(unmounted), nullptr);
  EXPECT_EQ(remove_vromfs(nullptr), nullptr);
  EXPECT_EQ(remove_vromfs(slash), p3); // the caller gets its path back
  EXPECT_FALSE(vromfs_find_mounted_file("other/ui/a.blk"));
}

TEST_F(Vromfs, SlotOrderInFrontAndReplace)
{
  VromfsImage *first = ib.add("same.txt", "first").add("only1.txt", "1").dump();
  ImageBuilder ib2, ib3;
  VromfsImage *second = ib2.add("same.txt", "second").dump();
  VromfsImage *front = ib3.add("same.txt", "front").dump();
  add_vromfs(first);
  add_vromfs(second);
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("same.txt")), "first");
  add_vromfs(front, true);
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("same.txt")), "front");
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("only1.txt")), "1");

  int n = 0;
  VromfsImage *const *list = get_mounted_vromfs_list(n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[0], front);
  EXPECT_EQ(list[1], first);
  EXPECT_EQ(list[2], second);

  // Afterwards second sits in slots 0 and 2: the table accepts the same image twice, and front is
  // no longer in it.
  EXPECT_EQ(vromfs_replace_slot(0, second), front);
  EXPECT_EQ(contents_of(vromfs_find_mounted_file("same.txt")), "second");
  EXPECT_EQ(vromfs_replace_slot(3, front), nullptr); // empty slot
  // Indices outside the 48 slots and a null image are refused as well, so a replacement cannot
  // change the number of mounts.
  EXPECT_EQ(vromfs_replace_slot(48, front), nullptr);
  EXPECT_EQ(vromfs_replace_slot(-1, front), nullptr);
  EXPECT_EQ(vromfs_replace_slot(1, nullptr), nullptr);
  get_mounted_vromfs_list(n);
  EXPECT_EQ(n, 3);
}

TEST_F(Vromfs, FortyEightSlotsAndRemoval)
{
  std::vector<ImageBuilder> builders(49);
  std::vector<VromfsImage *> imgs;
  for (int i = 0; i < 49; i++)
    imgs.push_back(builders[i].add(numbered("i", i), "x").dump());
  for (int i = 0; i < 48; i++)
    add_vromfs(imgs[i]);
  add_vromfs(imgs[48]); // the 49th is ignored
  // The table is checked for room before anything shifts, so a refused mount in front leaves
  // imgs[0] in slot 0 and pushes nothing out at the end.
  add_vromfs(imgs[48], true);
  int n = 0;
  VromfsImage *const *list = get_mounted_vromfs_list(n);
  EXPECT_EQ(n, 48);
  EXPECT_EQ(list[0], imgs[0]);
  EXPECT_FALSE(vromfs_find_mounted_file("i48"));

  remove_vromfs(imgs[20]);
  list = get_mounted_vromfs_list(n);
  EXPECT_EQ(n, 47);
  EXPECT_EQ(list[47], nullptr);
  EXPECT_EQ(list[20], imgs[21]);
  EXPECT_EQ(list[46], imgs[47]);
  EXPECT_FALSE(vromfs_find_mounted_file("i20"));
  EXPECT_TRUE(vromfs_find_mounted_file("i47"));
}

TEST_F(Vromfs, BasePathFlagsAndLookupAlongBasePaths)
{
  VromfsImage *game = ib.add("a.blk", "game").dump();
  ImageBuilder ib2;
  VromfsImage *root = ib2.add("a.blk", "root").add("game/b.blk", "rootb").dump();
  char mp[] = "game/";
  add_vromfs(game, false, mp);
  add_vromfs(root);

  add_base_path("Game/"); // covers "game/" once both are normalised
  add_base_path("data/");
  // A base path covers a mount when the mount path starts with it, so "gam" counts for "game/"
  // though it ends mid-name.
  add_base_path("gam");
  EXPECT_TRUE(vromfs_base_path_covers_mount(0));
  EXPECT_FALSE(vromfs_base_path_covers_mount(1));
  EXPECT_TRUE(vromfs_base_path_covers_mount(2));
  EXPECT_FALSE(vromfs_base_path_covers_mount(3)); // unused
  EXPECT_FALSE(vromfs_base_path_covers_mount(48));

  // game/ + a.blk is tried first; then the bare name.
  EXPECT_EQ(contents_of(vromfs_get_file_data("a.blk")), "game");
  // The flagged base paths give game/game/b.blk and gamgame/b.blk, which nothing holds. The bare
  // name then misses in the game image, as b.blk, and is found in the root image.
  EXPECT_EQ(contents_of(vromfs_get_file_data("game/b.blk")), "rootb");

  reset_base_paths();
  add_base_path("data/");
  // data/ covers no mount, so data/a.blk is not even tried. The bare name lacks the game/ prefix
  // and passes over the first image.
  EXPECT_EQ(contents_of(vromfs_get_file_data("a.blk")), "root"); // only the bare name

  // The empty base path is flagged and replaces the bare-name step.
  reset_base_paths();
  // Its place in the list matters: coming first, it looks up plain a.blk and finds the root image
  // before game/a.blk gets a turn.
  add_base_path("");
  add_base_path("game/");
  EXPECT_TRUE(vromfs_base_path_covers_mount(0));
  EXPECT_EQ(contents_of(vromfs_get_file_data("a.blk")), "root");

  // Unmounting clears the flag of a path that no longer covers a mount.
  reset_base_paths();
  add_base_path("game/");
  EXPECT_TRUE(vromfs_base_path_covers_mount(0));
  remove_vromfs(game);
  EXPECT_FALSE(vromfs_base_path_covers_mount(0));
}

TEST_F(Vromfs, PacksWithoutOutImageStopTheSearch)
{
  write_file(tmp.path("pack.bin"), "....packed");
  VromfsImage *pack = ib.add("p.blk", "packed").pack(tmp.path("pack.bin"), {4});
  ImageBuilder ib2;
  VromfsImage *dump = ib2.add("p.blk", "dumped").dump();
  add_vromfs(pack);
  add_vromfs(dump);
  EXPECT_TRUE(pack->isPack());
  EXPECT_FALSE(dump->isPack());

  // For a pack, data is an offset in the pack file, not an address. A caller that does not ask for
  // the image could not tell, so it gets nothing, and the search does not go on to the dump in
  // slot 1.
  VromfsFileData d = vromfs_find_mounted_file("p.blk");
  EXPECT_EQ(d.data, 0);
  EXPECT_EQ(d.size, 0);
  EXPECT_FALSE(vromfs_get_file_data("p.blk"));
  VromfsImage *out = nullptr;
  d = vromfs_find_mounted_file("p.blk", &out);
  EXPECT_EQ(out, pack);
  EXPECT_EQ(d.data, 4);
  EXPECT_EQ(d.size, 6);
  EXPECT_TRUE(file_exists("p.blk")); // asks with an out image
}

TEST_F(Vromfs, EmptyFilesAndImagesWithoutNames)
{
  ImageBuilder none;
  add_vromfs(none.dump());
  VromfsImage *img = ib.add("empty.txt", "").dump();
  add_vromfs(img);
  VromfsFileData d = vromfs_find_mounted_file("empty.txt");
  // A found file needs a non-zero data value, so an empty one carries 1, which tells it apart from
  // the {0, 0} of a miss.
  EXPECT_EQ(d.data, 1);
  EXPECT_EQ(d.size, 0);
  file_ptr_t h = df_open("empty.txt", DF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(df_is_vromfs_handle(h));
  char buf[4];
  EXPECT_EQ(df_read(h, buf, 4), 0);
  EXPECT_EQ(df_gets(buf, 4, h), nullptr);
  EXPECT_EQ(df_length(h), 0);
  df_close(h);
  EXPECT_FALSE(vromfs_find_mounted_file(""));
}

TEST_F(Vromfs, ImageFilesShadowRealFiles)
{
  write_file(tmp.path("cfg.blk"), "disk");
  write_file(tmp.path("disk_only.blk"), "disk only");
  add_base_path(tmp.root.c_str());
  VromfsImage *img = ib.add("cfg.blk", "image").dump();
  add_vromfs(img);

  file_ptr_t h = df_open("cfg.blk", DF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(df_is_vromfs_handle(h));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) & 1, 1u);
  EXPECT_EQ(read_all(h), "image");
  df_close(h);

  h = df_open("cfg.blk", DF_WRITE | DF_APPEND); // never looks into images
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(df_is_vromfs_handle(h));
  df_write(h, "+", 1);
  df_close(h);
  EXPECT_EQ(read_file(tmp.path("cfg.blk")), "disk+");
  h = df_open("cfg.blk", DF_READ | DF_APPEND); // reading and appending: the real file
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(df_is_vromfs_handle(h));
  df_close(h);

  EXPECT_EQ(df_open("disk_only.blk", DF_READ | DF_VROMFS_ONLY), nullptr);
  h = df_open("disk_only.blk", DF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(df_is_vromfs_handle(h));
  df_close(h);
  h = df_open("cfg.blk", DF_READ | DF_VROMFS_ONLY | DF_IGNORE_MISSING);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(df_is_vromfs_handle(h));
  df_close(h);

  DfStat st;
  EXPECT_EQ(df_stat("cfg.blk", &st), 0);
  EXPECT_EQ(st.size, 5);
  // Five bytes fits the disk file as well, which now holds "disk+", so it is the time that shows
  // the image was asked.
  EXPECT_EQ(st.mtime, 1234); // the image's time
  EXPECT_EQ(st.atime, -1);
  EXPECT_EQ(st.ctime, -1);

  // An image that does not prefer itself is only the fall-back.
  img->preferImage = 0;
  ImageBuilder ib2;
  VromfsImage *fallback = ib2.add("cfg.blk", "x").add("only_here.blk", "fallback").dump();
  // Taken out first, or its own cfg.blk would be found ahead of the fall-back's.
  remove_vromfs(img);
  fallback->preferImage = 0;
  add_vromfs(fallback);
  h = df_open("cfg.blk", DF_READ);
  EXPECT_FALSE(df_is_vromfs_handle(h));
  EXPECT_EQ(read_all(h), "disk+");
  df_close(h);
  h = df_open("only_here.blk", DF_READ);
  ASSERT_TRUE(df_is_vromfs_handle(h));
  EXPECT_EQ(read_all(h), "fallback");
  df_close(h);
  h = df_open("cfg.blk", DF_READ | DF_VROMFS_ONLY);
  EXPECT_TRUE(df_is_vromfs_handle(h));
  df_close(h);
}

TEST_F(Vromfs, ReadSeekAndLinesInMemory)
{
  std::string hundred;
  for (int i = 0; i < 100; i++)
    hundred.push_back(char('0' + i % 10));
  add_vromfs(ib.add("h.bin", hundred).add("lines.txt", "abcdef\n\nxy").dump());

  file_ptr_t h = df_open("h.bin", DF_READ);
  ASSERT_TRUE(df_is_vromfs_handle(h));
  EXPECT_EQ(df_length(h), 100);
  struct Seek
  {
    int kind; // 0 to, 1 rel, 2 end
    int offset;
    int result;
    int pos;
  };
  // The steps run in sequence on one handle, so each starts where the last one ended. Positions 0
  // to 100 are allowed, the end included, and a refused seek leaves the position alone: from 50, a
  // step of -51 would give -1, so the call fails and the handle stays at 50.
  const Seek seeks[] = {
    {0, 100, 0, 100},
    {0, 101, -1, 100},
    {0, -1, -1, 100},
    {0, 0, 0, 0},
    {1, 50, 0, 50},
    {1, -51, -1, 50},
    {1, 50, 0, 100},
    {1, 1, -1, 100},
    {2, 1, -1, 100},
    {2, 0, 0, 100},
    {2, -100, 0, 0},
    {2, -101, -1, 0},
  };
  for (const Seek &s : seeks)
  {
    int r = s.kind == 0 ? df_seek_to(h, s.offset) : s.kind == 1 ? df_seek_rel(h, s.offset) : df_seek_end(h, s.offset);
    EXPECT_EQ(r, s.result) << s.kind << " " << s.offset;
    EXPECT_EQ(df_tell(h), s.pos) << s.kind << " " << s.offset;
  }
  char buf[16];
  ASSERT_EQ(df_seek_to(h, 95), 0);
  EXPECT_EQ(df_read(h, buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "56789");
  EXPECT_EQ(df_read(h, buf, 10), 0);
  EXPECT_EQ(df_read(h, buf, -1), 0);
  EXPECT_EQ(df_write(h, "x", 1), 0);
  EXPECT_EQ(df_printf(h, "x"), 0);
  DfStat st;
  EXPECT_EQ(df_fstat(h, &st), 0);
  EXPECT_EQ(st.size, 100);
  EXPECT_EQ(st.mtime, -1);
  EXPECT_EQ(df_close(h), 0);

  h = df_open("lines.txt", DF_READ);
  ASSERT_TRUE(df_is_vromfs_handle(h));
  // A buffer of 4 holds three characters and the zero, so abcdef comes in two pieces. The newline
  // right after def goes with that piece, and the second newline gives the one empty line.
  const char *expected[] = {"abc", "def", "", "xy"};
  for (const char *e : expected)
  {
    ASSERT_EQ(df_gets(buf, 4, h), buf);
    EXPECT_STREQ(buf, e); // no newline, unlike stdio lines
  }
  EXPECT_EQ(df_gets(buf, 4, h), nullptr);
  df_close(h);
}

TEST_F(Vromfs, FilesOfPacksReadFromThePackFile)
{
  std::string packFile = "HEADER--one\ntwo\nthree-TAIL\nmore";
  write_file(tmp.path("data.pack"), packFile);
  // "body" covers "one\ntwo\nthree" (offset 8, 13 bytes): lines must stop at its end.
  VromfsImage *pack = ib.add("body.txt", "one\ntwo\nthree").add("tail.txt", "TAIL").pack(tmp.path("data.pack"), {8, 22});
  add_vromfs(pack);

  file_ptr_t h = df_open("body.txt", DF_READ);
  ASSERT_TRUE(df_is_vromfs_handle(h));
  EXPECT_EQ(df_length(h), 13);
  EXPECT_EQ(read_all(h), "one\ntwo\nthree");
  EXPECT_EQ(df_seek_to(h, 4), 0);
  char buf[32];
  ASSERT_EQ(df_gets(buf, sizeof(buf), h), buf);
  // Lines from a pack keep their newline, unlike those from an image in memory.
  EXPECT_STREQ(buf, "two\n");
  EXPECT_EQ(df_tell(h), 8);
  ASSERT_EQ(df_gets(buf, sizeof(buf), h), buf);
  // The pack goes on with "-TAIL", so a line read that ran on to the next newline would return
  // "three-TAIL".
  EXPECT_STREQ(buf, "three"); // cut at the file's end
  EXPECT_EQ(df_tell(h), 13);
  EXPECT_EQ(df_gets(buf, sizeof(buf), h), nullptr);
  // Measured from the end of the body, not of the pack: 13 - 5 = 8, the start of "three".
  EXPECT_EQ(df_seek_end(h, -5), 0);
  EXPECT_EQ(df_read(h, buf, 100), 5);
  EXPECT_EQ(std::string(buf, 5), "three");
  df_close(h);

  h = df_open("tail.txt", DF_READ);
  EXPECT_EQ(read_all(h), "TAIL");
  df_close(h);

  pack->dir.tag = 1; // not a usable pack
  EXPECT_EQ(df_open("tail.txt", DF_READ), nullptr);
  pack->dir.tag = 0;
  ASSERT_EQ(::remove(tmp.path("data.pack").c_str()), 0);
  EXPECT_EQ(df_open("tail.txt", DF_READ), nullptr); // the pack file is gone
}

TEST_F(Vromfs, OneHundredTwentyEightOpenImageFiles)
{
  add_vromfs(ib.add("f", "data").dump());
  std::vector<file_ptr_t> open;
  for (int i = 0; i < 128; i++)
  {
    open.push_back(df_open("f", DF_READ));
    ASSERT_TRUE(df_is_vromfs_handle(open.back())) << i;
  }
  // The file exists, but the 128 records for open image files are in use, so the 129th open fails.
  EXPECT_EQ(df_open("f", DF_READ), nullptr);
  df_close(open[7]);
  file_ptr_t again = df_open("f", DF_READ);
  EXPECT_EQ(again, open[7]); // the freed record is reused
  open[7] = again;
  for (file_ptr_t h : open)
    EXPECT_EQ(df_close(h), 0);
}

TEST_F(Vromfs, SingleFileImages)
{
  const char text[] = "memory contents";
  VromfsImage *copied = vromfs_single_file_from_mem(default_allocator, text, 6, "GUI\\.\\X.Blk", true);
  // Leaves out the terminating zero. Without a copy the image points at text, which has to outlive
  // it.
  VromfsImage *referenced = vromfs_single_file_from_mem(default_allocator, text, int(sizeof(text) - 1), "ref.txt", false);
  VromfsImage *empty = vromfs_single_file_from_mem(default_allocator, nullptr, 0, "empty.txt", false);
  write_file(tmp.path("real.bin"), "0123456789region");
  VromfsImage *region = vromfs_single_file_from_file(default_allocator, tmp.path("real.bin").c_str(), 10, 6, "Region.bin");
  VromfsImage *whole = vromfs_single_file_from_file(default_allocator, tmp.path("real.bin").c_str(), 0, 4, "start.bin");

  for (VromfsImage *img : {copied, referenced, empty, region, whole})
  {
    EXPECT_EQ(img->mtime, -1);
    EXPECT_EQ(img->preferImage, 1);
    EXPECT_EQ(img->dir.namesCount, 1u);
    EXPECT_EQ(img->dir.tag, 0);
    EXPECT_TRUE(img->hasRootExtension());
    add_vromfs(img);
  }
  EXPECT_STREQ(copied->dir.names[0], "gui/x.blk");
  EXPECT_FALSE(copied->isPack());
  EXPECT_TRUE(region->isPack());
  EXPECT_STREQ(region->packFilePath(), tmp.path("real.bin").c_str());
  EXPECT_EQ(whole->dir.data[0].data, -1); // offset 0 kept as -1 so it counts as found

  EXPECT_NE(vromfs_find_mounted_file("gui/x.blk").ptr(), text); // a copy
  EXPECT_EQ(vromfs_find_mounted_file("ref.txt").ptr(), text);
  EXPECT_EQ(vromfs_find_mounted_file("empty.txt").data, 1);
  struct Case
  {
    const char *name, *contents;
  };
  const Case cases[] = {{"gui/x.blk", "memory"}, {"ref.txt", text}, {"empty.txt", ""}, {"region.bin", "region"},
    {"start.bin", "0123"}};
  for (const Case &c : cases)
  {
    file_ptr_t h = df_open(c.name, DF_READ);
    ASSERT_TRUE(df_is_vromfs_handle(h)) << c.name;
    EXPECT_EQ(read_all(h), c.contents) << c.name;
    df_close(h);
  }
  for (VromfsImage *img : {copied, referenced, empty, region, whole})
  {
    // Unmount first: freeing a mounted image would leave the table pointing at released memory.
    // These images belong to the test, not to a builder.
    remove_vromfs(img);
    free_vromfs_single_file(img);
  }
  free_vromfs_single_file(nullptr);
}

TEST_F(Vromfs, LookupsWhileMounting)
{
  VromfsImage *base = ib.add("stable.txt", "s").dump();
  add_vromfs(base);
  std::vector<ImageBuilder> extra(8);
  std::vector<VromfsImage *> imgs;
  for (int i = 0; i < 8; i++)
    imgs.push_back(extra[i].add(numbered("extra", i), "e").dump());

  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; t++)
    readers.emplace_back([&] {
      while (!stop.load())
        if (!vromfs_find_mounted_file("stable.txt"))
          misses++;
    });
  for (int round = 0; round < 200; round++)
    for (int i = 0; i < 8; i++)
    {
      add_vromfs(imgs[i], i % 2 == 0);
      // Only odd rounds remove, so copies pile up: 9 slots are used after round 0, 41 after round
      // 8, and round 10 fills all 48. A full table refuses new mounts and drops none, so
      // stable.txt stays.
      if (round % 2)
        remove_vromfs(imgs[i]);
    }
  // One call takes out one copy, so it is repeated until null says that none is left.
  for (int i = 0; i < 8; i++)
    while (remove_vromfs(imgs[i]))
      ;
  // The threads use stop and misses by reference, so they must be joined before those go out of
  // scope.
  stop = true;
  for (auto &t : readers)
    t.join();
  EXPECT_EQ(misses.load(), 0);
}
