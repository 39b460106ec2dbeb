// Block nesting, file and memory streams, copy helpers.
#include "streamTestUtil.h"

#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_ioUtils.h>
#include <ioSys/vx_memIo.h>

namespace
{
// Takes size bytes and not capacity, so the unused room behind the data never enters a comparison.
Bytes mem_bytes(const DynamicMemGeneralSaveCB &cwr) { return Bytes(cwr.data, cwr.data + cwr.size); }

// Records the size of every write it gets.
class WriteLog : public IBaseSave
{
public:
  // One entry per write call, in call order: tests use it to see how a helper splits its data,
  // which the joined bytes alone would not show.
  std::vector<int> sizes;
  Bytes data;
  void write(const void *p, int n) override
  {
    sizes.push_back(n);
    data.insert(data.end(), (const unsigned char *)p, (const unsigned char *)p + n);
  }
  int tell() override { return int(data.size()); }
  // Seeks are ignored and write appends, so this log suits only code that writes strictly forward.
  // Nothing can be patched in afterwards.
  void seekTo(int) override {}
  void seekToEnd(int) override {}
  const char *getTargetName() override { return "log"; }
  void flush() override {}
};
} // namespace

// ---- blocks ----

struct BlockCase
{
  const char *name;
  Bytes content;
  unsigned flags;
  Bytes expected;
};

// A block is a 4-byte little-endian header followed by the content. The low 30 bits hold the
// length and the top two the flags, so length 5 with flags 1 gives 0x40000005, stored as 5, 0, 0,
// 0x40. Flags 6 lose their third bit and become 2, which is 0x80 in the last header byte.
TEST(StreamBlocks, KnownBytesAndReadBack)
{
  const BlockCase cases[] = {
    {"empty", {}, 0, {0, 0, 0, 0}},
    {"empty flags 3", {}, 3, {0, 0, 0, 0xC0}},
    {"five bytes flags 1", {1, 2, 3, 4, 5}, 1, {5, 0, 0, 0x40, 1, 2, 3, 4, 5}},
    {"flags above two bits keep only two", {9}, 6, {1, 0, 0, 0x80, 9}},
  };
  for (const BlockCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    DynamicMemGeneralSaveCB cwr(default_allocator, 0, 64);
    cwr.beginBlock();
    EXPECT_EQ(cwr.getBlockLevel(), 1);
    cwr.write(c.content.data(), int(c.content.size()));
    // The length is known only now, so closing the block fills in the header that beginBlock left
    // room for and then returns to the end of the data.
    cwr.endBlock(c.flags);
    EXPECT_EQ(cwr.getBlockLevel(), 0);
    EXPECT_EQ(mem_bytes(cwr), c.expected);
    EXPECT_EQ(cwr.tell(), int(c.expected.size())); // the writer ends where it was

    // Reads straight from the writer's buffer, so cwr must stay alive and unchanged while crd is
    // in use.
    InPlaceMemLoadCB crd(cwr.data, cwr.size);
    // 99 can't be the result of masking with 3, so a reader that leaves the flags untouched fails
    // the check below.
    unsigned flags = 99;
    EXPECT_EQ(crd.beginBlock(&flags), int(c.content.size()));
    EXPECT_EQ(flags, c.flags & 3);
    EXPECT_EQ(crd.getBlockLength(), int(c.content.size()));
    Bytes got(c.content.size());
    crd.read(got.data(), int(got.size()));
    EXPECT_EQ(got, c.content);
    EXPECT_EQ(crd.getBlockRest(), 0);
    crd.endBlock();
    EXPECT_EQ(crd.getBlockLevel(), 0);
  }
}

// The length of an outer block covers the whole inner block, header included. Here that is 4 for
// the int, 4 for the inner header, 3 for "abc" and 1 for "z", so 12, and 16 bytes in all with the
// outer header.
TEST(StreamBlocks, NestedBlocksCountInnerHeaders)
{
  DynamicMemGeneralSaveCB cwr(default_allocator, 0, 16);
  cwr.beginBlock();
  cwr.writeInt(0x11111111);
  cwr.beginBlock();
  cwr.write("abc", 3);
  cwr.endBlock(2);
  EXPECT_EQ(cwr.getBlockLevel(), 1);
  cwr.write("z", 1);
  cwr.endBlock();
  const Bytes expected = {4 + 4 + 3 + 1, 0, 0, 0, 0x11, 0x11, 0x11, 0x11, 3, 0, 0, 0x80, 'a', 'b', 'c', 'z'};
  EXPECT_EQ(mem_bytes(cwr), expected);

  MemGeneralLoadCB crd(cwr.data, cwr.size);
  EXPECT_EQ(crd.beginBlock(), 12);
  EXPECT_EQ(crd.readInt(), 0x11111111);
  unsigned f = 0;
  EXPECT_EQ(crd.beginBlock(&f), 3);
  EXPECT_EQ(f, 2u);
  EXPECT_EQ(crd.getBlockLevel(), 2);
  crd.endBlock(); // skips the unread inner content
  EXPECT_EQ(crd.getBlockLevel(), 1);
  char z = 0;
  // Getting 'z' here proves that closing the unread inner block moved the reader to its end, at
  // offset 4 + 4 + 4 + 3 = 15.
  crd.read(&z, 1);
  EXPECT_EQ(z, 'z');
  crd.endBlock();
  EXPECT_EQ(crd.tell(), 16);
}

TEST(StreamBlocks, ReaderSkipsUnreadAndReturnsFromOverread)
{
  // The block spans offsets 4 to 104. The two bytes behind it let a read run past the block
  // without reaching the end of the stream.
  Bytes data = concat({{100, 0, 0, 0}, Bytes(100, 7), {0xAA, 0xBB}});
  InPlaceMemLoadCB crd(data.data(), int(data.size()));
  EXPECT_EQ(crd.beginBlock(), 100);
  char buf[110];
  crd.read(buf, 10);
  EXPECT_EQ(crd.getBlockRest(), 90);
  crd.endBlock();
  EXPECT_EQ(crd.tell(), 104);

  crd.seekTo(0);
  crd.beginBlock();
  // Reading is not limited to the block: 102 bytes from offset 4 end at 106, two past its end, so
  // the rest is -2. endBlock then seeks back to 104, just as it seeks forward over unread data.
  crd.read(buf, 102); // past the block's end
  EXPECT_EQ(crd.getBlockRest(), -2);
  crd.endBlock();
  EXPECT_EQ(crd.tell(), 104);
}

// The expected strings contain the arguments as text, such as tell(), and the spacing before them
// differs from one message to the next, so they have to match to the character.
TEST(StreamBlocksDeath, MisuseIsFatal)
{
  DynamicMemGeneralSaveCB cwr(default_allocator);
  EXPECT_FATAL_TEXT(cwr.endBlock(), "exception: SaveException(\"block not begun\", tell())");
  MemGeneralLoadCB crd("abcd", 4);
  EXPECT_FATAL_TEXT(crd.endBlock(), "exception: LoadException(\"endBlock without beginBlock\", tell())");
  EXPECT_FATAL_TEXT(crd.getBlockLength(), "exception: LoadException(\"block not begun\", tell())");
  EXPECT_FATAL_TEXT(crd.getBlockRest(), "exception: LoadException(\"block not begun\", tell())");
  // Two bytes can't hold the 4-byte header, so beginBlock itself fails with a plain read error.
  MemGeneralLoadCB shortData("ab", 2);
  EXPECT_FATAL_TEXT(shortData.beginBlock(), "exception: LoadException(\"read error\",tell())");
}

TEST(StreamBlocks, UnclosedBlockKeepsZeroHeaderInFile)
{
  TempFolder tmp;
  std::string path = tmp.file("open.bin");
  {
    // The inner scope ends the writer, and with it the open file, before the bytes are read back.
    FullFileSaveCB cwr(path.c_str());
    ASSERT_TRUE(cwr.fileHandle);
    cwr.beginBlock();
    cwr.write("xyz", 3);
    cwr.beginBlock();
    cwr.write("q", 1);
    cwr.endBlock(1); // only the inner block is closed
  }
  // The outer header keeps the four zero bytes that beginBlock wrote, although the content
  // follows. A reader would take this for an empty block with flags 0, so a forgotten endBlock
  // raises no error while writing.
  const Bytes expected = {0, 0, 0, 0, 'x', 'y', 'z', 1, 0, 0, 0x40, 'q'};
  EXPECT_EQ(read_bytes(path), expected);
}

// ---- file streams ----

TEST(FileStreams, RoundTripWithBlocksAndNames)
{
  TempFolder tmp;
  std::string path = tmp.file("data.bin");
  // 70000 is 0x11170, so the length needs more than two bytes of the header.
  Bytes payload = sample_data(70000);
  {
    FullFileSaveCB cwr(path.c_str());
    ASSERT_TRUE(cwr.fileHandle);
    EXPECT_STREQ(cwr.getTargetName(), path.c_str());
    cwr.beginBlock();
    cwr.write(payload.data(), int(payload.size()));
    cwr.endBlock(3);
    EXPECT_EQ(cwr.tell(), int(payload.size()) + 4);
    // The offset counts from the end and is negative to go back: 70004 - 4 = 70000, which happens
    // to equal the payload size.
    cwr.seekToEnd(-4);
    EXPECT_EQ(cwr.tell(), int(payload.size()));
  }
  FullFileLoadCB crd(path.c_str());
  ASSERT_TRUE(crd.fileHandle);
  unsigned f = 0;
  EXPECT_EQ(crd.beginBlock(&f), int(payload.size()));
  EXPECT_EQ(f, 3u);
  Bytes got(payload.size());
  crd.read(got.data(), int(got.size()));
  EXPECT_EQ(got, payload);
  crd.endBlock();
  char c;
  // At the end of the file tryRead reports 0 bytes, where read would be fatal. The seeks that
  // follow still work.
  EXPECT_EQ(crd.tryRead(&c, 1), 0);
  crd.seekTo(4);
  crd.seekRel(10);
  EXPECT_EQ(crd.tell(), 14);
}

TEST(FileStreams, FullFileBlockAndReopen)
{
  TempFolder tmp;
  std::string a = tmp.file("a.bin"), b = tmp.file("b.bin");
  write_bytes(a, Bytes(1000, 1));
  write_bytes(b, Bytes(10, 2));
  FullFileLoadCB crd(a.c_str());
  // Treats the whole file as one block without reading a header: the length is the file size, and
  // after 30 bytes 970 remain.
  EXPECT_EQ(crd.beginFullFileBlock(), 1000);
  char buf[30];
  crd.read(buf, 30);
  EXPECT_EQ(crd.getBlockRest(), 970);
  crd.endBlock();
  EXPECT_EQ(crd.tell(), 1000);

  // An open stream can be given another file: name and position start afresh, so the tenth byte
  // read is from b and no longer the 1 left in buf by a.
  EXPECT_TRUE(crd.open(b.c_str(), DF_READ));
  EXPECT_STREQ(crd.getTargetName(), b.c_str());
  crd.read(buf, 10);
  EXPECT_EQ(buf[9], 2);
  // A failed reopen doesn't fall back to the former file. The handle is null afterwards.
  EXPECT_FALSE(crd.open(tmp.file("missing").c_str(), DF_READ | DF_IGNORE_MISSING));
  EXPECT_EQ(crd.fileHandle, nullptr);
}

TEST(FileStreams, MissingFileKeepsNameAndNullHandle)
{
  TempFolder tmp;
  std::string path = tmp.file("none.bin");
  FullFileLoadCB crd(path.c_str(), DF_READ | DF_IGNORE_MISSING);
  EXPECT_EQ(crd.fileHandle, nullptr);
  // The name is kept even though nothing was opened, so test fileHandle, not the name, to learn
  // whether the file is there.
  EXPECT_STREQ(crd.getTargetName(), path.c_str());
  char c;
  EXPECT_EQ(crd.tryRead(&c, 1), 0);
  // A null name is accepted and reads back as an empty string, never as null.
  FullFileLoadCB unnamed(nullptr);
  EXPECT_STREQ(unnamed.getTargetName(), "");
}

TEST(FileStreams, CallerHandleStaysOpen)
{
  TempFolder tmp;
  std::string path = tmp.file("h.bin");
  file_ptr_t h = df_open(path.c_str(), DF_WRITE | DF_CREATE);
  ASSERT_TRUE(h);
  {
    // A stream built on a handle only borrows it: it has no name, and the caller closes the
    // handle.
    LFileGeneralSaveCB cwr(h);
    cwr.write("hello", 5);
    EXPECT_STREQ(cwr.getTargetName(), "");
  }
  EXPECT_EQ(df_write(h, "!", 1), 1); // still usable after the stream is gone
  df_close(h);
  h = df_open(path.c_str(), DF_READ);
  {
    LFileGeneralLoadCB crd(h);
    char buf[6] = {};
    crd.read(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "hello!");
  }
  // The stream moves the handle's own position and leaves it where reading stopped, so the caller
  // can go on from there.
  EXPECT_EQ(df_tell(h), 6);
  df_close(h);
}

TEST(FileStreamsDeath, ErrorsAreFatal)
{
  TempFolder tmp;
  std::string path = tmp.file("short.bin");
  write_bytes(path, Bytes(5, 0));
  // Without a handle the writer's calls are fatal, tell included, except tryWrite, which returns
  // -1.
  LFileGeneralSaveCB noSave;
  EXPECT_FATAL_TEXT(noSave.write("a", 1), "exception: SaveException(\"file not open\", 0)");
  EXPECT_FATAL_TEXT(noSave.tell(), "exception: SaveException(\"file not open\", 0)");
  EXPECT_FATAL_TEXT(noSave.seekToEnd(0), "exception: SaveException(\"file not open\", 0)");
  EXPECT_EQ(noSave.tryWrite("a", 1), -1);
  LFileGeneralLoadCB noLoad;
  EXPECT_FATAL_TEXT(noLoad.seekRel(1), "exception: LoadException(\"file not open\",0)");
  char buf[8];
  EXPECT_FATAL_TEXT(noLoad.read(buf, 1), "exception: LoadException(\"file not open\",0)");
  FullFileLoadCB crd(path.c_str());
  EXPECT_FATAL_TEXT(crd.read(buf, 8), "exception: LoadException(\"read error\", tell())");
  EXPECT_FATAL_TEXT(crd.seekTo(-5), "exception: LoadException(\"seek error\", tell())");
  EXPECT_FATAL_TEXT(crd.seekRel(-50), "exception: LoadException(\"seek error\",tell())");
  // A file that can't be created raises nothing in the constructor. The first write does, so
  // callers check fileHandle first.
  FullFileSaveCB failed(tmp.file("no/such/dir/x.bin").c_str());
  EXPECT_EQ(failed.fileHandle, nullptr);
  EXPECT_FATAL_TEXT(failed.write("a", 1), "exception: SaveException(\"file not open\", 0)");
}

// ---- memory streams ----

TEST(MemStreams, DynamicGrowthIsLinearInQuanta)
{
  // The third argument is the growth step. With a start size of 0 nothing is allocated until the
  // first write.
  DynamicMemGeneralSaveCB cwr(default_allocator, 0, 4096);
  EXPECT_EQ(cwr.data, nullptr);
  EXPECT_EQ(cwr.capacity, 0);
  Bytes a = sample_data(4100);
  cwr.write(a.data(), 10);
  EXPECT_EQ(cwr.capacity, 4096);
  EXPECT_EQ(cwr.size, 10);
  // 10 + 4090 = 4100 bytes no longer fit into 4096, so the capacity goes up to the next multiple
  // of the step, 8192.
  cwr.write(a.data() + 10, 4090);
  EXPECT_EQ(cwr.capacity, 8192);
  EXPECT_EQ(cwr.size, 4100);
  EXPECT_EQ(mem_bytes(cwr), a);

  // A start size is rounded up as well, 100 to 2 * 64 = 128, and allocated at once. It is only
  // room: size stays 0.
  DynamicMemGeneralSaveCB q(default_allocator, 100, 64);
  EXPECT_EQ(q.capacity, 128);
  EXPECT_NE(q.data, nullptr);
  EXPECT_EQ(q.size, 0);
}

TEST(MemStreams, DynamicOverwriteSeekResizeCopy)
{
  DynamicMemGeneralSaveCB cwr(default_allocator, 0, 32);
  cwr.write("0123456789", 10);
  cwr.seekTo(4);
  cwr.write("ab", 2);
  EXPECT_EQ(cwr.size, 10); // inside the data: size unchanged
  // This write straddles the end: two bytes overwrite "89" and the third extends the data to 11.
  cwr.seekTo(8);
  cwr.write("XYZ", 3);
  EXPECT_EQ(cwr.size, 11);
  EXPECT_EQ(std::string((char *)cwr.data, cwr.size), "0123ab67XYZ");
  cwr.seekToEnd(0);
  EXPECT_EQ(cwr.tell(), 11);
  cwr.seekToEnd(-11);
  EXPECT_EQ(cwr.tell(), 0);
  // A null source or a zero length is skipped, whatever the other argument says, and the position
  // stays put.
  cwr.write(nullptr, 5);
  cwr.write("q", 0);
  EXPECT_EQ(cwr.tell(), 0);

  // copy returns a new block that belongs to the caller, who has to free it.
  void *c = cwr.copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(memcmp(c, "0123ab67XYZ", 11), 0);
  default_allocator->free(c);

  DynamicMemGeneralSaveCB big(default_allocator, 0, 64);
  write_zeros(big, 100);
  big.seekTo(50);
  // Cutting the data to 10 also pulls the position back from 50, as it may never lie behind the
  // end.
  big.resize(10);
  EXPECT_EQ(big.size, 10);
  EXPECT_EQ(big.tell(), 10);
  big.resize(200);
  EXPECT_EQ(big.capacity, 256);
  // Lowering the capacity below the size cuts the data too: 200 becomes 64. Capacity 0 drops the
  // buffer and resets size and position.
  big.setCapacity(64);
  EXPECT_EQ(big.size, 64);
  big.setCapacity(0);
  EXPECT_EQ(big.data, nullptr);
  EXPECT_EQ(big.size + big.capacity + big.position, 0);
  EXPECT_EQ(big.copy(), nullptr);
}

TEST(MemStreamsDeath, DynamicRangeErrors)
{
  DynamicMemGeneralSaveCB cwr(default_allocator, 0, 16);
  cwr.write("abc", 3);
  // Valid positions run from 0 to size, here 3, whatever the capacity of 16 would allow. So 3 + 1
  // and 3 - 4 are both refused, and no gap can arise.
  EXPECT_FATAL_TEXT(cwr.seekToEnd(1), "exception: SaveException(\"seek pos out of range\", tell())");
  EXPECT_FATAL_TEXT(cwr.seekToEnd(-4), "exception: SaveException(\"seek pos out of range\", tell())");
  EXPECT_FATAL_TEXT(cwr.seekTo(4), "exception: SaveException(\"seek pos out of range\", tell())");
  EXPECT_FATAL_TEXT(cwr.resize(-1), "exception: SaveException(\"size out of range\", sz)");
}

TEST(MemStreams, LoadCopiesAndInPlaceBorrows)
{
  char src[] = "abcdef";
  MemGeneralLoadCB copy(src, 6);
  src[0] = 'X';
  char buf[8] = {};
  copy.read(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "abc"); // a private copy
  EXPECT_NE((const void *)copy.getData(), (const void *)src);
  EXPECT_EQ(copy.tryRead(buf, 8), 3);
  EXPECT_EQ(copy.tryRead(buf, 8), 0);
  copy.read(nullptr, 5); // null or empty reads do nothing, even at the end
  copy.read(buf, 0);
  EXPECT_EQ(copy.tell(), 6);
  copy.seekRel(-2);
  // The position is 4 after stepping back from 6, which still lies inside the new size of 5, so
  // resize leaves it alone.
  copy.resize(5);
  EXPECT_EQ(copy.getSize(), 5);
  EXPECT_EQ(copy.tell(), 4);

  {
    InPlaceMemLoadCB inPlace(src, 6);
    EXPECT_EQ((const void *)inPlace.getData(), (const void *)src);
    inPlace.read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "Xb");
    InPlaceMemLoadCB grown(src, 6);
    grown.resize(8); // continues on a copy; the caller's memory is not reallocated
    EXPECT_NE((const void *)grown.getData(), (const void *)src);
    // clear on a borrowed buffer must only let go of it. The check on src below would show any
    // damage.
    InPlaceMemLoadCB cleared(src, 6);
    cleared.clear();
  }
  EXPECT_STREQ(src, "Xbcdef"); // intact after the in-place streams are gone

  MemGeneralLoadCB empty(nullptr, 0);
  EXPECT_EQ(empty.tell(), 0);
  empty.seekTo(0);
  EXPECT_EQ(empty.tryRead(buf, 1), 0);
  EXPECT_EQ(empty.copy(), nullptr);
}

TEST(MemStreamsDeath, LoadRangeErrors)
{
  MemGeneralLoadCB empty(nullptr, 0);
  EXPECT_FATAL_TEXT(empty.seekTo(1), "exception: LoadException(\"seek ofs out of range\",this->tell())");
  MemGeneralLoadCB crd("abc", 3);
  char buf[4];
  EXPECT_FATAL_TEXT(crd.read(buf, 4), "exception: LoadException(\"read error\",tell())");
  EXPECT_FATAL_TEXT(crd.seekRel(-1), "exception: LoadException(\"seek ofs out of range\",this->tell())");
}

// ---- copy helpers ----

TEST(CopyHelpers, WriteZerosInChunks)
{
  WriteLog log;
  write_zeros(log, 70000);
  // Zeros go out in chunks of at most 32768: 70000 = 2 * 32768 + 4464. For length 0 there is no
  // write at all, not an empty one.
  EXPECT_EQ(log.sizes, (std::vector<int>{32768, 32768, 4464}));
  EXPECT_EQ(log.data, Bytes(70000, 0));
  WriteLog none;
  write_zeros(none, 0);
  EXPECT_TRUE(none.sizes.empty());
}

TEST(CopyHelpers, StreamAndFileCopies)
{
  TempFolder tmp;
  Bytes payload = sample_data(100000, 7);
  std::string path = tmp.file("src.bin");
  write_bytes(path, payload);

  MemGeneralLoadCB crd(payload.data(), int(payload.size()));
  WriteLog a;
  // The length asked for decides where the copy stops, not the end of the source, which holds
  // 30000 bytes more.
  copy_stream_to_stream(crd, a, 70000);
  EXPECT_EQ(a.sizes, (std::vector<int>{32768, 32768, 4464}));
  EXPECT_EQ(a.data, Bytes(payload.begin(), payload.begin() + 70000));

  WriteLog b;
  copy_named_file_to_stream(path.c_str(), b);
  EXPECT_EQ(b.data, payload);

  file_ptr_t h = df_open(path.c_str(), DF_READ);
  WriteLog c;
  // Copies from the handle's current position and leaves the handle open for the caller to close.
  copy_file_to_stream(h, c, 1000);
  EXPECT_EQ(c.data, Bytes(payload.begin(), payload.begin() + 1000));
  df_close(h);
}

TEST(CopyHelpersDeath, MissingAndShortFiles)
{
  TempFolder tmp;
  WriteLog out;
  EXPECT_FATAL_TEXT(copy_named_file_to_stream(tmp.file("nope").c_str(), out),
    "exception: IGenSave::SaveException(\"file not found\", 0)");

  // A file shorter than asked: only what was read reaches the target, then a read error.
  std::string src = tmp.file("short.bin");
  // 40000 is more than one chunk of 32768, so the shortage shows only in the second one, after
  // 7232 further bytes.
  write_bytes(src, sample_data(40000, 3));
  // The statement runs in a child process, so replacing fatal_handler doesn't affect other tests.
  // The sink is static because the handler lambda captures nothing yet must report how much
  // arrived.
  EXPECT_EXIT(
    {
      static WriteLog sink;
      file_ptr_t h = df_open(src.c_str(), DF_READ);
      fatal_handler = [](const char *m, const char *, const char *, int) {
        fprintf(stderr, "FATAL<%s> written=%d\n", m, int(sink.data.size()));
        return false;
      };
      copy_file_to_stream(h, sink, 100000);
    },
    testing::ExitedWithCode(1), quote_re("FATAL<exception: LoadException(\"read error\", tell())> written=40000"));
}
