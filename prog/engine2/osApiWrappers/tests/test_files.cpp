// Base paths, the df_ layer on real files, raw descriptors and asynchronous reads.
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_direct.h>
#include <util/vx_safeArg.h>
#include "test_filesUtil.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string>
#include <vector>

using namespace filestest;

namespace
{
// Walks the list through the index that get_next_base_path advances, and copies each entry so that
// a result can be compared after the list has changed.
std::vector<std::string> listed()
{
  std::vector<std::string> out;
  int idx = 0;
  while (const char *p = get_next_base_path(&idx))
    out.push_back(p);
  return out;
}
} // namespace

TEST(BasePathList, AddRemoveAndOrder)
{
  // An empty BasePaths clears the process-wide list now and again at the end of the test, even
  // when an ASSERT returns early.
  BasePaths bp{};
  EXPECT_FALSE(add_base_path(nullptr));
  EXPECT_TRUE(add_base_path("data/"));
  EXPECT_FALSE(add_base_path("Data/")); // compared case-insensitively
  EXPECT_TRUE(add_base_path(""));
  EXPECT_TRUE(add_base_path("first/", true));
  EXPECT_EQ(listed(), (std::vector<std::string>{"first/", "data/", ""}));

  // The index is the position to read next: 1 gives the second entry and moves on to 2. Once
  // nothing is left it is set to 48, the list's capacity, whether it started just past the end (3)
  // or beyond the capacity (60).
  int idx = 1;
  EXPECT_STREQ(get_next_base_path(&idx), "data/");
  EXPECT_EQ(idx, 2);
  idx = 3;
  EXPECT_EQ(get_next_base_path(&idx), nullptr);
  EXPECT_EQ(idx, 48);
  idx = 60;
  EXPECT_EQ(get_next_base_path(&idx), nullptr);
  EXPECT_EQ(idx, 48);

  // The entry is found without regard to case, and the text returned is the stored one, "data/",
  // not the argument.
  const char *removed = remove_base_path("DATA/");
  ASSERT_NE(removed, nullptr);
  EXPECT_STREQ(removed, "data/");
  EXPECT_EQ(remove_base_path("data/"), nullptr);
  EXPECT_EQ(listed(), (std::vector<std::string>{"first/", ""}));

  reset_base_paths();
  EXPECT_TRUE(listed().empty());
}

TEST(BasePathList, FortyEightEntriesAndThePool)
{
  BasePaths bp{};
  for (int i = 0; i < 48; i++)
  {
    char name[16];
    snprintf(name, sizeof(name), "p%d/", i);
    ASSERT_TRUE(add_base_path(name)) << i;
  }
  // With 48 entries both ends refuse. The add at the front must not push out the last entry to
  // make room.
  EXPECT_FALSE(add_base_path("p48/"));
  EXPECT_FALSE(add_base_path("front/", true));
  EXPECT_EQ(listed().size(), 48u);

  // A full pool refuses; removals are reclaimed by compaction.
  reset_base_paths();
  // Each entry takes 1000 letters, one distinguishing letter and a terminator. Four need 4008
  // bytes and fit; a fifth would need 5010 and is refused although the list has many free
  // positions.
  std::string big(1000, 'x');
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(add_base_path((big + char('a' + i)).c_str())) << i; // 4 * 1002 bytes
  EXPECT_FALSE(add_base_path((big + "e").c_str()));
  EXPECT_EQ(listed().size(), 4u);
  ASSERT_NE(remove_base_path((big + "b").c_str()), nullptr);
  EXPECT_TRUE(add_base_path((big + "e").c_str(), true));
  // Besides the order, this checks that the entries which stayed still read correctly after the
  // pool was compacted around the removed one.
  EXPECT_EQ(listed(), (std::vector<std::string>{big + "e", big + "a", big + "c", big + "d"}));
}

TEST(BasePathList, Dump)
{
  BasePaths bp{"data/", ""};
  // The capture starts after the list is filled, so it holds only what the dump writes.
  VxLogCapture log;
  dump_base_paths();
  std::vector<std::string> texts;
  for (auto &l : log.lines())
  {
    EXPECT_EQ(l.value, uint32_t(LOGLEVEL_DEBUG));
    texts.push_back(l.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Base path list:", "0: 'data/'", "1: ''", "End of base path list"}));
}

// Each test gets its own fixture object and so its own empty folder. Objects local to a test body,
// such as InFolder, are destroyed before it, so the process has left the folder by then.
class DfFiles : public ::testing::Test
{
protected:
  TempDir tmp;
};

TEST_F(DfFiles, OpenAlongBasePathsInOrderSkippingFolders)
{
  make_dir(tmp.path("data"));
  make_dir(tmp.path("data/cfg.blk")); // a folder in the first base path
  write_file(tmp.path("cfg.blk"), "root");
  write_file(tmp.path("data/other.blk"), "data");
  write_file(tmp.path("other.blk"), "root");
  // The empty base path means the current folder, so the files in the root are reachable only
  // while the process runs there.
  InFolder in(tmp.root);
  BasePaths bp{"data/", ""};

  struct Case
  {
    const char *name;
    const char *contents; // null: the open fails
  };
  const Case cases[] = {
    {"cfg.blk", "root"},   // data/cfg.blk is a folder: skipped
    {"other.blk", "data"}, // the first base path wins
    {"./x/../other.blk", "data"},
    {"missing.blk", nullptr},
    {"", nullptr},
  };
  for (const Case &c : cases)
  {
    file_ptr_t h = df_open(c.name, DF_READ);
    if (!c.contents)
    {
      EXPECT_EQ(h, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_FALSE(df_is_vromfs_handle(h));
    // The zero fill ends the text: df_read asks for 16 bytes, gets the 4 that exist and adds no
    // terminator of its own that the check could rely on.
    char buf[16] = {};
    EXPECT_EQ(df_read(h, buf, sizeof(buf)), int(strlen(c.contents)));
    EXPECT_STREQ(buf, c.contents) << c.name;
    EXPECT_EQ(df_close(h), 0);
  }
  EXPECT_EQ(df_open(nullptr, DF_READ), nullptr);

  std::string abs = tmp.path("data/./other.blk");
  file_ptr_t h = df_open(abs.c_str(), DF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(df_length(h), 4);
  df_close(h);
}

TEST_F(DfFiles, ModesAndInvalidFlags)
{
  make_dir(tmp.path("w"));
  BasePaths bp{tmp.path("w/")};

  file_ptr_t h = df_open("new.txt", DF_WRITE); // created in the first base path that accepts it
  ASSERT_NE(h, nullptr);
  // The return values count characters: 5 for "hello", 3 for " 42" and 2 for "-x", together the
  // ten characters read back below.
  EXPECT_EQ(df_write(h, "hello", 5), 5);
  EXPECT_EQ(df_printf(h, " %d", 42), 3);
  const SafeFmtArg args[] = {SafeFmtArg("x")};
  EXPECT_EQ(df_printf_safe(h, "-%s", args, 1), 2);
  df_flush(h);
  EXPECT_EQ(df_close(h), 0);
  EXPECT_EQ(read_file(tmp.path("w/new.txt")), "hello 42-x");

  h = df_open("new.txt", DF_APPEND);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(df_write(h, "!", 1), 1);
  df_close(h);
  EXPECT_EQ(read_file(tmp.path("w/new.txt")), "hello 42-x!");

  // DF_RDWR alone keeps the contents. Position 6 is the "4" of "hello 42-x!", so two bytes replace
  // "42" and the rest stays.
  h = df_open("new.txt", DF_RDWR);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(df_seek_to(h, 6), 0);
  EXPECT_EQ(df_write(h, "XY", 2), 2);
  df_close(h);
  EXPECT_EQ(read_file(tmp.path("w/new.txt")), "hello XY-x!");

  // Adding DF_CREATE empties a file that exists, hence length 0. Without it a missing file is not
  // created, as the last open shows.
  h = df_open("new.txt", DF_RDWR | DF_CREATE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(df_length(h), 0);
  df_close(h);
  EXPECT_EQ(df_open("absent.txt", DF_RDWR), nullptr);

  // DF_CREATE names no access mode, so the open fails before any file is chosen and logs exactly
  // one line at error level.
  VxLogCapture log;
  EXPECT_EQ(df_open("new.txt", DF_CREATE), nullptr);
  EXPECT_TRUE(log.hasExactly("cannot open 'new.txt', expected DF_READ or DF_WRITE or DF_RDWR or DF_APPEND in flags"));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].value, uint32_t(LOGLEVEL_ERR));
}

TEST_F(DfFiles, ReadSeekTellSizeAndLines)
{
  write_file(tmp.path("f.txt"), "line one\nline two\nlast");
  BasePaths bp{tmp.root};
  file_ptr_t h = df_open("f.txt", DF_READ);
  ASSERT_NE(h, nullptr);
  // 9 characters for each of the first two lines with their newlines and 4 for "last" make 22.
  EXPECT_EQ(df_length(h), 22);
  EXPECT_EQ(df_tell(h), 0);
  char buf[32];
  EXPECT_EQ(df_gets(buf, sizeof(buf), h), buf);
  EXPECT_STREQ(buf, "line one\n"); // stdio lines keep their newline
  EXPECT_EQ(df_tell(h), 9);
  EXPECT_EQ(df_length(h), 22);
  EXPECT_EQ(df_tell(h), 9); // df_length puts the position back
  // From position 9 five steps lead to 14, just behind "line ", so the next three bytes are "two".
  EXPECT_EQ(df_seek_rel(h, 5), 0);
  EXPECT_EQ(df_read(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "two");
  // Four bytes before the end is position 18. Asking for 10 there yields the 4 that remain, and a
  // further read gives 0, since the end of the file is not an error.
  EXPECT_EQ(df_seek_end(h, -4), 0);
  EXPECT_EQ(df_read(h, buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), "last");
  EXPECT_EQ(df_read(h, buf, 10), 0);
  EXPECT_EQ(df_read(h, buf, 0), 0);
  EXPECT_EQ(df_gets(buf, sizeof(buf), h), nullptr);
  EXPECT_EQ(df_seek_to(h, -1), -1);
  // A refused write on a valid handle reports 0 bytes, unlike the -1 that a null handle gets.
  EXPECT_EQ(df_write(h, "x", 1), 0); // opened for reading

  DfStat st;
  EXPECT_EQ(df_fstat(h, &st), 0);
  EXPECT_EQ(st.size, 22);
  EXPECT_GT(st.mtime, 0);
  EXPECT_EQ(df_fstat(h, nullptr), -1);
  df_close(h);

  // df_stat looks names up along the base paths as df_open does, so "f.txt" is found in the
  // temporary folder.
  EXPECT_EQ(df_stat("f.txt", &st), 0);
  EXPECT_EQ(st.size, 22);
  EXPECT_EQ(df_stat(tmp.path("./f.txt").c_str(), &st), 0);
  EXPECT_EQ(df_stat("none.txt", &st), -1);
  EXPECT_EQ(df_stat(nullptr, &st), -1);
  EXPECT_EQ(df_stat("f.txt", nullptr), -1);
}

TEST(DfNullHandles, EveryOperationReportsFailure)
{
  char buf[4];
  DfStat st;
  EXPECT_EQ(df_close(nullptr), -1);
  EXPECT_EQ(df_read(nullptr, buf, 4), -1);
  EXPECT_EQ(df_write(nullptr, buf, 4), -1);
  EXPECT_EQ(df_printf(nullptr, "x"), -1);
  EXPECT_EQ(df_printf_safe(nullptr, "x", nullptr, 0), -1);
  EXPECT_EQ(df_gets(buf, 4, nullptr), nullptr);
  // df_flush returns nothing, so the check is only that a null handle does not crash it.
  df_flush(nullptr);
  EXPECT_EQ(df_seek_to(nullptr, 0), -1);
  EXPECT_EQ(df_seek_rel(nullptr, 0), -1);
  EXPECT_EQ(df_seek_end(nullptr, 0), -1);
  EXPECT_EQ(df_tell(nullptr), -1);
  EXPECT_EQ(df_length(nullptr), -1);
  EXPECT_EQ(df_fstat(nullptr, &st), -1);
  EXPECT_FALSE(df_is_vromfs_handle(nullptr));
  // Address 1 cannot be read, so the answer has to come from the pointer value without looking
  // behind it.
  EXPECT_FALSE(df_is_vromfs_handle(reinterpret_cast<file_ptr_t>(1)));
}

TEST_F(DfFiles, Mkstemp)
{
  std::string t = tmp.path("tmpXXXXXX");
  // The name is written back into the template, so it needs a writable buffer with its own
  // terminator rather than c_str().
  std::vector<char> templ(t.begin(), t.end());
  templ.push_back(0);
  file_ptr_t h = df_mkstemp(templ.data());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(templ.data()).find("XXXXXX"), std::string::npos);
  EXPECT_EQ(df_write(h, "abc", 3), 3);
  // Writing left the position at 3; without going back to the start the read would return nothing.
  EXPECT_EQ(df_seek_to(h, 0), 0);
  char buf[4] = {};
  EXPECT_EQ(df_read(h, buf, 3), 3); // opened "w+b"
  EXPECT_STREQ(buf, "abc");
  df_close(h);
  EXPECT_EQ(df_mkstemp(nullptr), nullptr);
  char bad[] = "/nonexistent-folder/xXXXXXX";
  EXPECT_EQ(df_mkstemp(bad), nullptr);
}

TEST_F(DfFiles, RawDescriptors)
{
  write_file(tmp.path("raw.bin"), std::string(5000, 'r'));
  int fd = file_handle_open_read(tmp.path("raw.bin").c_str(), 0);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(file_handle_size(fd), 5000);
  // The sector size is 2048 for any name, even null, so it does not depend on a file being there.
  EXPECT_EQ(file_handle_sector_size("anything"), 2048);
  EXPECT_EQ(file_handle_sector_size(nullptr), 2048);
  file_handle_close(fd);
  EXPECT_EQ(file_handle_open_read(tmp.path("none").c_str(), 0), 0);
  EXPECT_EQ(file_handle_size(0), 0);
  file_handle_close(0);

  // Descriptor 0 is never handed out, since 0 means failure.
  int saved = dup(0);
  // POSIX gives out the lowest free descriptor, so with 0 closed the next plain open would get 0.
  // The function must return another one, or its success would look like failure.
  close(0);
  fd = file_handle_open_read(tmp.path("raw.bin").c_str(), 0);
  EXPECT_GT(fd, 0);
  EXPECT_EQ(file_handle_size(fd), 5000);
  file_handle_close(fd);
  // Standard input goes back to its place, since the tests that follow run in the same process.
  dup2(saved, 0);
  close(saved);
}

// Slots come from one pool shared by the whole process. The fixture remembers each slot a test
// takes and frees them in TearDown, also after a failed ASSERT; a slot left behind would upset the
// exact numbers the pool test expects.
class AsyncReads : public ::testing::Test
{
protected:
  void TearDown() override
  {
    for (int s : slots)
      async_read_free_handle(s);
  }
  int take()
  {
    int s = async_read_alloc_handle();
    // A refused request (-1) is not recorded, so TearDown never passes it to the free call.
    if (s >= 0)
      slots.push_back(s);
    return s;
  }
  TempDir tmp;
  std::vector<int> slots;
};

TEST_F(AsyncReads, ReadsComplete)
{
  std::string data;
  // The alphabet repeats every 26 bytes, which does not divide 2048, so a read from the wrong
  // multiple of the sector size shows up: offset 2048 starts with "u", offset 0 with "a".
  for (int i = 0; i < 100000; i++)
    data.push_back(char('a' + i % 26));
  write_file(tmp.path("big.bin"), data);
  int fd = file_handle_open_read(tmp.path("big.bin").c_str(), 0);
  ASSERT_GT(fd, 0);

  struct Req
  {
    int offset, size, expected;
  };
  // The third request runs past the end of the 100000 bytes and gets the 1696 that remain. The
  // last one starts beyond the end and completes with 0 bytes, not with an error.
  const Req reqs[] = {{0, 4096, 4096}, {2048, 2048, 2048}, {98304, 4096, 100000 - 98304}, {200000, 100, 0}};
  std::vector<std::vector<char>> bufs;
  std::vector<int> ids;
  for (const Req &r : reqs)
  {
    // The buffer must stay in place until its read is done. When bufs grows, the inner vectors are
    // moved but keep their heap blocks, so pointers already handed to running reads stay valid.
    bufs.emplace_back(size_t(r.size));
    int id = take();
    ASSERT_GE(id, 0);
    ids.push_back(id);
    ASSERT_TRUE(async_read_start(fd, id, r.offset, bufs.back().data(), r.size));
  }
  for (size_t i = 0; i < ids.size(); i++)
  {
    ASSERT_TRUE(async_read_wait(ids[i], 10000));
    // -2 is neither a byte count nor the -1 of a failed read, so a poll that leaves count
    // untouched is noticed.
    int count = -2;
    ASSERT_TRUE(async_read_poll(ids[i], &count));
    EXPECT_EQ(count, reqs[i].expected) << i;
    if (count > 0)
    {
      EXPECT_EQ(std::string(bufs[i].data(), size_t(count)), data.substr(size_t(reqs[i].offset), size_t(count)));
    }
    count = -2;
    EXPECT_TRUE(async_read_poll(ids[i], &count)); // done stays done
    EXPECT_EQ(count, reqs[i].expected);
  }
  // Every read has been waited for by now; closing earlier would take the descriptor away from
  // reads still running.
  file_handle_close(fd);
}

TEST_F(AsyncReads, FailedReadReportsError)
{
  int id = take();
  ASSERT_GE(id, 0);
  char buf[16];
  int fd = open(tmp.root.c_str(), O_RDONLY | O_DIRECTORY); // reading a folder fails
  ASSERT_GE(fd, 0);
  // Reading a folder may already be refused at the start, which is accepted too; only a read that
  // did start has to report its failure through the poll.
  if (async_read_start(fd, id, 0, buf, sizeof(buf)))
  {
    ASSERT_TRUE(async_read_wait(id, 10000));
    int count = 0;
    // errno is cleared so that EISDIR can only come from the poll that follows.
    errno = 0;
    EXPECT_TRUE(async_read_poll(id, &count));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(errno, EISDIR);
  }
  close(fd);
  // Slots run from 0 to 63, so 64 is the first number outside the pool.
  EXPECT_FALSE(async_read_start(fd, 64, 0, buf, 1)); // no such slot
}

TEST_F(AsyncReads, PoolOfSixtyFour)
{
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(take(), i); // lowest free slot first
  VxLogCapture log;
  EXPECT_EQ(async_read_alloc_handle(), -1);
  EXPECT_TRUE(log.hasExactly("no more free handles"));

  async_read_free_handle(3);
  // The second free of the same slot only logs a line; it must not put the slot into the pool
  // twice.
  async_read_free_handle(3);
  EXPECT_TRUE(log.hasExactly("already freed handle: 3"));
  async_read_free_handle(64);
  EXPECT_TRUE(log.hasExactly("incorrect handle: 64"));
  for (auto &l : log.lines())
    EXPECT_EQ(l.value, uint32_t(LOGLEVEL_DEBUG)) << l.text;
  // Slot 3 is the only free one. It is taken directly rather than through take(), because slots
  // already holds a 3 from the loop and TearDown would otherwise free it twice.
  EXPECT_EQ(async_read_alloc_handle(), 3);
}
