/*
 * Exercises a ring buffer that carries packets from a writer to a reader. startWrite hands out a
 * saver, the outermost blocks written through it become packets, and endWrite publishes them.
 * startRead hands out a loader with the number of waiting packets, or null with a count of 0, and
 * endRead gives their space back. Two small helpers write and read whole packets; one test runs
 * both ends on separate threads, and the last expects misuse to end the process.
 */
#include <ioSys/vx_msgIo.h>
#include "fatalToStderr.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::vector<uint8_t> read_packet(SimpleBlockLoad *r)
{
  int len = r->beginBlock();
  std::vector<uint8_t> v((size_t)len);
  // An empty packet gives a vector whose data() may be null, so no read is made for length 0.
  if (len)
    r->read(v.data(), len);
  r->endBlock();
  return v;
}

void write_packet(SimpleBlockSave *w, const std::vector<uint8_t> &bytes)
{
  w->beginBlock();
  w->write(bytes.data(), (int)bytes.size());
  w->endBlock();
}
} // namespace

TEST(MsgIo, PacketLayoutAndCounts)
{
  ThreadSafeMsgIo q(16384);
  SimpleBlockSave *w = q.startWrite();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(q.startWrite(), nullptr); // one writer at a time
  // Eight bytes of the ring are not on offer to the writer: 16384 - 8 = 16376.
  EXPECT_EQ(q.getFreeSpace(), 16376);
  EXPECT_STREQ(w->getTargetName(), "(msg)");
  write_packet(w, {1, 2, 3, 4});
  // Two bytes of length and four of payload.
  EXPECT_EQ(w->tell(), 6);
  write_packet(w, {9});
  q.endWrite();

  int count = -1;
  SimpleBlockLoad *r = q.startRead(&count);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(count, 2);
  uint8_t raw[6];
  r->read(raw, 6);
  // The length field is 16 bits, low byte first, and counts the payload without itself.
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), (std::vector<uint8_t>{4, 0, 1, 2, 3, 4}));
  r->seekTo(0);
  unsigned flags = 7;
  EXPECT_EQ(r->beginBlock(&flags), 4);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(r->getBlockRest(), 4);
  r->endBlock();
  EXPECT_EQ(read_packet(r), std::vector<uint8_t>{9});
  q.endRead();
  EXPECT_EQ(q.startRead(&count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(MsgIo, UnclosedAndUnblockedWrites)
{
  ThreadSafeMsgIo q(256);
  SimpleBlockSave *w = q.startWrite();
  const uint8_t loose[3] = {7, 7, 7};
  w->write(loose, 3); // outside any block: dropped
  q.endWrite();
  int count = -1;
  EXPECT_EQ(q.startRead(&count), nullptr);
  EXPECT_EQ(count, 0);

  w = q.startWrite();
  w->beginBlock();
  w->beginBlock(); // nested, both left open
  w->write(loose, 3);
  q.endWrite();
  SimpleBlockLoad *r = q.startRead(&count);
  ASSERT_EQ(count, 1);
  // The outer block holds the inner length field and the payload, 2 + 3 = 5. endWrite closed both
  // blocks and filled in their lengths.
  EXPECT_EQ(r->beginBlock(), 5);
  EXPECT_EQ(r->beginBlock(), 3);
  q.endRead(); // closes the reader's open blocks too
}

TEST(MsgIo, EndReadConsumesAllHandedOut)
{
  ThreadSafeMsgIo q(512);
  SimpleBlockSave *w = q.startWrite();
  for (uint8_t i = 0; i < 3; i++)
    write_packet(w, {i, i});
  q.endWrite();
  int count = 0;
  SimpleBlockLoad *r = q.startRead(&count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(read_packet(r), (std::vector<uint8_t>{0, 0}));
  // A packet published during the read stays for the next one.
  w = q.startWrite();
  write_packet(w, {42});
  q.endWrite();
  // Three packets were handed out and one was read; the two unread ones are dropped here as well.
  q.endRead();
  r = q.startRead(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(read_packet(r), std::vector<uint8_t>{42});
  q.endRead();
}

TEST(MsgIo, PacketsCrossTheRingEndIntact)
{
  ThreadSafeMsgIo q(64);
  int count = 0;
  for (int round = 0; round < 40; round++)
  {
    // Sizes run from 5 to 17 and from 3 to 9, so a round takes 12 to 30 bytes and the write
    // position passes the end of the 64-byte ring at changing offsets.
    std::vector<uint8_t> a((size_t)(5 + round % 13)), b((size_t)(3 + round % 7));
    for (size_t i = 0; i < a.size(); i++)
      a[i] = uint8_t(round * 31 + i);
    for (size_t i = 0; i < b.size(); i++)
      b[i] = uint8_t(round * 17 + i);
    SimpleBlockSave *w = q.startWrite();
    // The 4 stands for the two length fields of 2 bytes.
    ASSERT_GE(q.getFreeSpace(), int(a.size() + b.size() + 4));
    write_packet(w, a);
    write_packet(w, b);
    q.endWrite();
    SimpleBlockLoad *r = q.startRead(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(read_packet(r), a) << round;
    EXPECT_EQ(read_packet(r), b) << round;
    q.endRead();
  }
}

TEST(MsgIo, ProducerAndConsumerThreads)
{
  ThreadSafeMsgIo q(1024);
  constexpr int N = 2000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < N;)
    {
      // A packet takes 2 + 4 = 6 bytes. Only this thread uses up space, so what is free here is
      // still free at the write below.
      if (q.getFreeSpace() < 8)
      {
        std::this_thread::yield();
        continue;
      }
      SimpleBlockSave *w = q.startWrite();
      w->beginBlock();
      w->write(&i, 4);
      w->endBlock();
      q.endWrite();
      i++;
    }
    done = true;
  });
  int expect = 0;
  while (expect < N)
  {
    int count = 0;
    SimpleBlockLoad *r = q.startRead(&count);
    if (!r)
    {
      std::this_thread::yield();
      continue;
    }
    for (int k = 0; k < count; k++)
    {
      int v = -1;
      ASSERT_EQ(r->beginBlock(), 4);
      r->read(&v, 4);
      r->endBlock();
      // The values must arrive in the order sent, with no gap or repeat.
      ASSERT_EQ(v, expect++);
    }
    q.endRead();
  }
  producer.join();
  EXPECT_TRUE(done);
}

TEST(MsgIoDeathTest, FatalMisuse)
{
  struct Case
  {
    const char *name;
    void (*run)();
    // A regular expression matched against the stderr of the child process, hence the escaped
    // bracket in the last case.
    const char *message;
  } cases[] = {
    {"33rd nested write block",
      [] {
        ThreadSafeMsgIo q(4096);
        SimpleBlockSave *w = q.startWrite();
        // 32 levels are allowed, so the last pass is the one that fails.
        for (int i = 0; i < 33; i++)
          w->beginBlock();
      },
      "too much nested blocks"},
    {"seek to end",
      [] {
        ThreadSafeMsgIo q(64);
        q.startWrite()->seekToEnd(0);
      },
      "seek to end not supported"},
    {"packet bigger than the ring",
      [] {
        ThreadSafeMsgIo q(64);
        uint8_t big[64] = {};
        // One byte more than a ring of 64 can take: 64 - 8 = 56.
        q.startWrite()->write(big, 57);
      },
      "cant write full packet"},
    {"block too long for its length field",
      [] {
        // The ring has room for the whole block, so the length limit is what stops it: 65536 does
        // not fit 16 bits.
        ThreadSafeMsgIo q(70000 * 2);
        SimpleBlockSave *w = q.startWrite();
        static uint8_t big[65536];
        w->beginBlock();
        w->write(big, 65536);
        w->endBlock();
      },
      "block too long"},
    {"33rd nested read block",
      [] {
        ThreadSafeMsgIo q(4096);
        SimpleBlockSave *w = q.startWrite();
        // The writer stays just within its own limit; the reader then goes one level deeper.
        for (int i = 0; i < 32; i++)
          w->beginBlock();
        w->write("x", 1);
        q.endWrite();
        int n;
        SimpleBlockLoad *r = q.startRead(&n);
        for (int i = 0; i < 33; i++)
          r->beginBlock();
      },
      "too much nested blocks"},
    {"read past the range",
      [] {
        ThreadSafeMsgIo q(64);
        SimpleBlockSave *w = q.startWrite();
        // An empty packet is only its 2-byte length field, so a read of 8 runs past it.
        w->beginBlock();
        w->endBlock();
        q.endWrite();
        int n;
        uint8_t b[8];
        q.startRead(&n)->read(b, 8);
      },
      "LoadException\\(\"read error\""},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(
      {
        fatal_handler = fatal_to_stderr;
        c.run();
      },
      ::testing::ExitedWithCode(1), c.message)
      << c.name;
}
