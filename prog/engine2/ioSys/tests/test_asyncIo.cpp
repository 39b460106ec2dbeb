// The sequential reader over asynchronous reads and the asynchronous writer, on real files.
#include <ioSys/vx_asyncWrite.h>
#include <ioSys/vx_fastSeqRead.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_files.h>

#include "streamTestUtil.h"

#include <gtest/gtest.h>
#include <vxLogCapture.h>

#include <errno.h>
#include <string.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Collects formatted log lines while in scope; they still reach the log.
struct LogLines : VxLogCapture
{
  LogLines() { passThrough = true; }
};

struct ReaderFile
{
  TempFolder tmp;
  std::string path;
  Bytes data;
  explicit ReaderFile(size_t size, uint32_t seed = 3) : path(tmp.file("seq.bin"))
  {
    data.resize(size);
    uint32_t x = seed;
    for (auto &b : data)
      x = x * 1103515245u + 12345u, b = uint8_t(x >> 16);
    write_bytes(path, data);
  }
  // The reader's bytes at its position equal the file's.
  void expectRead(FastSeqReader &r, int n, const char *what)
  {
    int pos = r.tell();
    Bytes got(size_t(n > 0 ? n : 0));
    r.read(got.data(), n);
    ASSERT_EQ(r.tell(), pos + n) << what;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin() + pos)) << what << " at " << pos;
  }
};
} // namespace

namespace
{
// Shows the ranges given to the buffers.
class ProbeReader : public FastSeqReader
{
public:
  std::vector<std::pair<int, int>> ranges() const
  {
    std::vector<std::pair<int, int>> out;
    for (const Buf &b : buf)
      if ((pendMask | doneMask) & b.mask)
        out.emplace_back(b.sa, b.ea);
    return out;
  }
};
} // namespace

TEST(FastSeqReader, SchedulesBuffersAheadAndInsideAreas)
{
  ReaderFile f(300000);
  int fd = file_handle_open_read(f.path.c_str(), DF_READ);
  ASSERT_NE(fd, 0);
  {
    ProbeReader r;
    r.assignFile(fd, "probe", 300000, 2048, 0);
    r.seekTo(0); // the first pass
    std::vector<std::pair<int, int>> got = r.ranges();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, 0);
    EXPECT_EQ(got[1].first, 98304);
    EXPECT_EQ(got[2].first, 196608);
    EXPECT_EQ(got[3].first, 294912);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(got[i].second, got[i].first + 98304);
    // The last read is asked up to 301,056 (a whole chunk); once finished it ends with the data.
    EXPECT_TRUE(got[3].second == 301056 || got[3].second == 300000) << got[3].second;
    f.expectRead(r, 300000, "whole file");
  }
  file_handle_close(fd);

  ReaderFile big(600000);
  const FastSeqReader::Range areas[] = {{10000, 20000}, {500000, 510000}};
  ProbeReader r;
  ASSERT_TRUE(r.open(big.path.c_str(), 0));
  r.setRangesOfInterest(areas, 2);
  r.seekTo(0);
  std::vector<std::pair<int, int>> got = r.ranges();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(0, 32768));
  EXPECT_EQ(got[1], std::make_pair(491520, 524288));
  r.seekTo(10000);
  big.expectRead(r, 10000, "first area");
  r.seekTo(500000);
  big.expectRead(r, 10000, "second area");
}

TEST(FastSeqReader, ReadsLargeFileInPieces)
{
  ReaderFile f(1300001);
  const int pieces[] = {1, 7, 4096, FastSeqReader::BUF_SZ, FastSeqReader::BUF_SZ + 1, 200000, 13, 65535};
  for (int backSeek : {0, 65536})
  {
    FastSeqReader r;
    ASSERT_TRUE(r.open(f.path.c_str(), backSeek));
    EXPECT_EQ(r.getSize(), int(f.data.size()));
    EXPECT_STREQ(r.getTargetName(), f.path.c_str());
    Bytes out;
    for (int k = 0;; k++)
    {
      Bytes piece(static_cast<size_t>(pieces[k % 8]));
      int got = r.tryRead(piece.data(), int(piece.size()));
      if (got <= 0)
        break;
      out.insert(out.end(), piece.begin(), piece.begin() + got);
      ASSERT_EQ(r.tell(), int(out.size()));
    }
    EXPECT_EQ(out, f.data) << "max back seek " << backSeek;
    r.close();
  }
}

TEST(FastSeqReader, SeeksForwardAndBack)
{
  ReaderFile f(1500000);
  const int back = 100000;
  FastSeqReader r;
  ASSERT_TRUE(r.open(f.path.c_str(), back));
  struct Step
  {
    int seek; // absolute position to seek to first
    int len;
  };
  const Step steps[] = {
    {0, 5000}, {3000, 1000}, // short back seek into the current buffer
    {200000, 150000},        // forward past the first buffers
    {250000, 1},             // back by exactly the limit
    {900000, 98304},         // far forward: the plan jumps ahead
    {899000, 50000},         // back into kept data
    {1499990, 10},           // up to the end
  };
  for (const Step &s : steps)
  {
    if (s.seek >= 0)
      r.seekTo(s.seek);
    f.expectRead(r, s.len, "step");
  }
  // Relative seeks and the exact back-seek limit.
  r.seekTo(1400000);
  f.expectRead(r, 1000, "before relative");
  r.seekRel(-back);
  f.expectRead(r, 4096, "after seekRel back by the limit");
  r.seekRel(50000);
  f.expectRead(r, 2048, "after seekRel forward");
}

TEST(FastSeqReader, ReadsAtTheEndAndFailsPastIt)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // the system's aio threads are running
  ReaderFile f(300000);
  FastSeqReader r;
  ASSERT_TRUE(r.open(f.path.c_str(), 64));
  r.seekTo(int(f.data.size()) - 10);
  char buf[100];
  EXPECT_EQ(r.tryRead(buf, 100), 10);
  EXPECT_EQ(0, memcmp(buf, f.data.data() + f.data.size() - 10, 10));
  EXPECT_EQ(r.tryRead(buf, 100), 0);
  r.seekTo(int(f.data.size()) - 10);
  EXPECT_FATAL_TEXT(r.read(buf, 100), "exception: LoadException(\"read error\", file.pos)");
  EXPECT_FATAL_TEXT(r.seekTo(int(f.data.size()) + 1), "exception: LoadException(\"seek out of range\", file.pos)");
  EXPECT_FATAL_TEXT(r.seekTo(-1), "exception: LoadException(\"seek out of range\", file.pos)");
}

TEST(FastSeqReader, BackSeekLimit)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ReaderFile f(300000);
  FastSeqReader r;
  ASSERT_TRUE(r.open(f.path.c_str(), 32));
  r.seekTo(100000);
  f.expectRead(r, 100, "first");
  r.seekTo(r.tell() - 32);
  f.expectRead(r, 32, "back by 32");
  int pos = r.tell();
  // (The death test runs in a fresh process with its own temporary folder: the name differs.)
  EXPECT_FATAL_PREFIX(r.seekTo(pos - 33),
    "too long back seek: pos=" + std::to_string(pos) + ", relseek=-33, maxBackSeek=32, src=/");

  FastSeqReader none;
  ASSERT_TRUE(none.open(f.path.c_str(), 0));
  f.expectRead(none, 10, "no back seek");
  EXPECT_FATAL_PREFIX(none.seekTo(9), "too long back seek: pos=10, relseek=-1, maxBackSeek=0");
}

TEST(FastSeqReader, ReadsOnlyInsideAreas)
{
  ReaderFile f(600000);
  const FastSeqReader::Range areas[] = {{10000, 20000}, {500000, 510000}};
  FastSeqReader r;
  ASSERT_TRUE(r.open(f.path.c_str(), 0));
  r.setRangesOfInterest(areas, 2);
  r.seekTo(10000);
  Bytes buf(20000);
  // A read never crosses the end of an area.
  EXPECT_EQ(r.tryRead(buf.data(), 20000), 10000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10000, f.data.begin() + 10000));
  r.seekTo(500000);
  f.expectRead(r, 4000, "second area");
  f.expectRead(r, 6000, "rest of the second area");
  // Outside every area the reader gives nothing rather than waiting for ever.
  r.seekTo(550000);
  EXPECT_EQ(r.tryRead(buf.data(), 100), 0);
}

TEST(FastSeqReader, KeepsWorkingWhenEveryBufferIsHeldForBackSeeks)
{
  // A back-seek reach larger than all buffers together: buffers can never be released by
  // distance, yet reading must go on.
  ReaderFile f(2000000);
  FastSeqReader r;
  ASSERT_TRUE(r.open(f.path.c_str(), 1000000));
  for (int pos = 0; pos < int(f.data.size()); pos += 50000)
    f.expectRead(r, 50000 > int(f.data.size()) - pos ? int(f.data.size()) - pos : 50000, "sequential");
  r.seekTo(1200000);
  f.expectRead(r, 30000, "back into released data");
}

TEST(FastSeqReader, AssignedDescriptorAndOtherThread)
{
  ReaderFile f(400000);
  int fd = file_handle_open_read(f.path.c_str(), DF_READ);
  ASSERT_NE(fd, 0);
  LogLines log;
  {
    FastSeqReader r;
    r.assignFile(fd, "assigned", int(f.data.size()), 2048, 0);
    EXPECT_STREQ(r.getTargetName(), "assigned");
    f.expectRead(r, 1000, "owner thread");
    std::thread t([&] { f.expectRead(r, 200000, "second thread"); });
    t.join();
    EXPECT_GE(log.count("checkThreadSanity failed ("), 1);
    EXPECT_GE(log.count("for assigned, file.pos=1000"), 1);
    r.reset();
    EXPECT_EQ(r.tell(), 0);
    f.expectRead(r, 5000, "after reset");
  }
  // The destructor leaves an assigned descriptor open.
  char c;
  EXPECT_EQ(pread(fd, &c, 1, 0), 1);
  file_handle_close(fd);
}

TEST(FastSeqReader, MissingOrEmptyFileDoesNotOpen)
{
  TempFolder tmp;
  write_bytes(tmp.file("empty.bin"), {});
  FastSeqReader r;
  EXPECT_FALSE(r.open(tmp.file("none.bin").c_str()));
  EXPECT_FALSE(r.open(tmp.file("empty.bin").c_str()));
}

// ---- writer ----

TEST(AsyncWriter, WritesExactlyWhatWasGiven)
{
  TempFolder tmp;
  std::string path = tmp.file("out.bin");
  AsyncWriterCB *w = create_async_writer(path.c_str(), 131072);
  ASSERT_NE(w, nullptr);
  Bytes expected;
  const int sizes[] = {1, 100, 4096, 131072, 200000, 7, 0, 65536, 3};
  uint32_t x = 9;
  for (int k = 0; expected.size() < 5 * 1000 * 1000; k++)
  {
    Bytes piece(static_cast<size_t>(sizes[k % 9]));
    for (auto &b : piece)
      x = x * 1664525u + 1013904223u, b = uint8_t(x >> 24);
    EXPECT_EQ(w->tryWrite(piece.data(), int(piece.size())), int(piece.size()));
    expected.insert(expected.end(), piece.begin(), piece.end());
    ASSERT_EQ(w->tell(), int(expected.size()));
    if (k == 40)
    {
      w->flush();
      EXPECT_EQ(w->confirmedBytes(), int64_t(expected.size()));
      EXPECT_EQ(read_bytes(path), expected);
    }
  }
  EXPECT_STREQ(w->getTargetName(), "");
  EXPECT_EQ(w->getBlockLevel(), 0);
  delete w; // flushes
  EXPECT_EQ(read_bytes(path), expected);
}

TEST(AsyncWriter, CollectsSmallWritesWhileOneIsInFlight)
{
  TempFolder tmp;
  std::string path = tmp.file("small.bin");
  AsyncWriterCB w(131072);
  ASSERT_TRUE(w.open(path.c_str()));
  Bytes expected;
  char line[100];
  for (int i = 0; i < 1000; i++)
  {
    memset(line, 'a' + i % 26, sizeof(line));
    w.write(line, sizeof(line));
    expected.insert(expected.end(), line, line + sizeof(line));
  }
  // tell counts bytes taken; the confirmed count lags behind until the flush.
  EXPECT_EQ(w.tell(), 100000);
  EXPECT_LE(w.confirmedBytes(), 100000);
  w.flush();
  EXPECT_EQ(w.confirmedBytes(), 100000);
  w.close();
  EXPECT_FALSE(w.isOpen());
  EXPECT_EQ(read_bytes(path), expected);
}

TEST(AsyncWriter, FailureIsBoundedAndReported)
{
  // Every write to /dev/full fails with ENOSPC: the writer retries a bounded number of times,
  // then refuses further data instead of pretending to take it.
  AsyncWriterCB *w = create_async_writer("/dev/full", 1024);
  ASSERT_NE(w, nullptr);
  char buf[4096] = {};
  w->write(buf, sizeof(buf));
  w->flush();
  EXPECT_TRUE(w->hasFailed());
  int told = w->tell();
  errno = EEXIST;
  EXPECT_EQ(w->tryWrite(buf, 100), 0);
  EXPECT_EQ(errno, ENOSPC) << "the refusal names the write's own error";
  EXPECT_EQ(w->lastError(), ENOSPC);
  EXPECT_EQ(w->tell(), told);
  EXPECT_EQ(w->confirmedBytes(), 0);
  delete w;
}

TEST(AsyncWriter, AFullDiskUnderTheLogNamesItsOwnError)
{
  install_async_log_writer();
  testing::internal::CaptureStderr();
  start_log_files("/dev/full", false, false, 0, true); // append: the device is never truncated
  const std::string filler(600, 'x');
  for (int i = 0; i < 400; i++)
  {
    errno = EEXIST; // what an earlier, unrelated call may have left behind
    logdbg("line %d %s", i, filler.c_str());
  }
  close_log_files();
  set_log_async_writer_factory(nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string want = "log: cannot write log file '/dev/full': " + std::string(strerror(ENOSPC)) + "\n";
  EXPECT_NE(err.find(want), std::string::npos) << err;
  EXPECT_EQ(err.find(strerror(EEXIST)), std::string::npos) << err;
}

// The body of the short-write test, in a process of its own (the file size limit is the
// whole process's): "" when the writer did what it should.
std::string short_write_case(const std::string &path, const Bytes &data, bool roomAgain)
{
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{100000, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
    return "setrlimit failed";
  AsyncWriterCB w(1 << 20);
  if (!w.open(path.c_str()))
    return "open failed";
  w.write(data.data(), int(data.size()));
  // wait (bounded) until the first write has landed, cut at the limit
  struct stat st;
  for (int i = 0; i < 5000 && !(stat(path.c_str(), &st) == 0 && st.st_size == 100000); i++)
    usleep(1000);
  if (roomAgain)
  {
    lim.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  w.flush();
  std::string out;
  if (w.hasFailed() == roomAgain)
    out += roomAgain ? "failed; " : "did not fail; ";
  const int64_t expected = roomAgain ? int64_t(data.size()) : 100000;
  if (w.confirmedBytes() != expected)
    out += "confirmed " + std::to_string(w.confirmedBytes()) + "; ";
  w.close();
  if (read_bytes(path) != Bytes(data.begin(), data.begin() + expected))
    out += "file differs; ";
  return out;
}

TEST(AsyncWriter, AShortWriteIsSubmittedAgainForItsRest)
{
  // Under a file size limit the system writes only up to the limit: the write comes back
  // short. Once there is room again, the rest is written on the next submission; without
  // room the writer fails after its bounded attempts, with exactly the written bytes counted.
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no aio threads of other tests
  TempFolder tmp;
  Bytes data(300000);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = uint8_t(i * 131 + (i >> 9));
  for (bool roomAgain : {true, false})
  {
    const std::string path = tmp.file(roomAgain ? "room.bin" : "noroom.bin");
    EXPECT_EXIT(
      {
        const std::string r = short_write_case(path, data, roomAgain);
        fprintf(stderr, "%s\n", r.c_str());
        _exit(r.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "")
      << (roomAgain ? "room again" : "no room");
  }
}

TEST(AsyncWriter, FactoriesAndAppend)
{
  TempFolder tmp;
  EXPECT_EQ(create_async_writer(tmp.file("no/such/folder/x.bin").c_str(), 1024), nullptr);

  std::string templ = tmp.file("tmpXXXXXX");
  AsyncWriterCB *t = create_async_writer_temp(templ.data(), 1024);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(templ.find("XXXXXX"), std::string::npos);
  t->write("temp", 4);
  delete t;
  EXPECT_EQ(read_bytes(templ), text_bytes("temp"));

  std::string path = tmp.file("append.txt");
  write_bytes(path, text_bytes("old "));
  AsyncWriterCB *a = create_async_writer(path.c_str(), 1024, true);
  ASSERT_NE(a, nullptr);
  a->write("new", 3);
  EXPECT_EQ(a->tell(), 3);
  delete a;
  EXPECT_EQ(read_bytes(path), text_bytes("old new"));

  AsyncWriterCB *trunc = create_async_writer(path.c_str(), 1024);
  ASSERT_NE(trunc, nullptr);
  trunc->write("x", 1);
  delete trunc;
  EXPECT_EQ(read_bytes(path), text_bytes("x"));
}

TEST(AsyncWriter, IsTheLogSink)
{
  TempFolder tmp;
  std::string path = tmp.file("log.txt");
  install_async_log_writer();
  start_log_files(path.c_str(), false, false, 0, false);
  const int lines = 5000;
  for (int i = 0; i < lines; i++)
    logdbg("vrom log line %d of the asynchronous sink", i);
  close_log_files();

  Bytes b = read_bytes(path);
  std::string text(b.begin(), b.end());
  size_t at = 0;
  for (int i = 0; i < lines; i++)
  {
    std::string want = "vrom log line " + std::to_string(i) + " of the asynchronous sink\n";
    size_t p = text.find(want, at);
    ASSERT_NE(p, std::string::npos) << "line " << i;
    at = p + want.size();
  }

  // Appending keeps what is there.
  start_log_files(path.c_str(), false, false, 0, true);
  logdbg("vrom appended line");
  close_log_files();
  b = read_bytes(path);
  text.assign(b.begin(), b.end());
  EXPECT_NE(text.find("vrom log line 0 of"), std::string::npos);
  EXPECT_NE(text.find("vrom appended line\n"), std::string::npos);
  set_log_async_writer_factory(nullptr);
}
