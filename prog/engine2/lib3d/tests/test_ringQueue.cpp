// test labels: tsan
// The ring queue and the texture load requests: capacity, order, the empty entry, the wait of
// a full ring, producers and consumers on four threads, and the reference a queued request
// holds of its base texture.
#include <3d/vx_texLoadRequests.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fakeTexture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using textest::FakeFactory;

namespace
{
struct Item
{
  int value = -1;
  String text; // owned, so a slot freed while read shows up under the sanitizers
};

struct FullState
{
  RingQueue<Item> *q;
  int calls = 0;
  int popped = -1;
};
} // namespace

TEST(RingQueue, HoldsOneEntryLessThanItsSlotsAndWaitsWhenFull)
{
  RingQueue<Item> q;
  q.reset(64);
  for (int i = 0; i < 63; i++)
  {
    Item it;
    it.value = i;
    q.push(
      std::move(it), [](void *) { FAIL() << "not full yet"; }, nullptr);
  }
  EXPECT_EQ(q.size(), 63u);

  // The 64th push finds the ring full: its action makes room by popping the oldest entry.
  VxLogCapture log;
  FullState st{&q};
  Item last;
  last.value = 63;
  q.push(
    std::move(last),
    [](void *p) {
      FullState *s = static_cast<FullState *>(p);
      s->calls++;
      s->popped = s->q->pop().value;
    },
    &st);
  EXPECT_EQ(st.calls, 1);
  EXPECT_EQ(st.popped, 0);
  EXPECT_TRUE(log.hasExactly("queue is full!"));
  EXPECT_EQ(q.size(), 63u);
  for (int i = 1; i <= 63; i++)
    EXPECT_EQ(q.pop().value, i) << "in push order";
  EXPECT_EQ(q.pop().value, -1) << "empty";
}

TEST(RingQueue, AFullRingBlocksItsProducerUntilAPop)
{
  RingQueue<Item> q;
  q.reset(4);
  for (int i = 0; i < 3; i++)
  {
    Item it;
    it.value = i;
    q.push(std::move(it));
  }
  VxLogCapture log;
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    Item it;
    it.value = 3;
    q.push(std::move(it));
    pushed = true;
  });
  // The producer reports the full ring before it waits; only a pop lets it finish.
  ASSERT_TRUE(log.waitFor("queue is full!"));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.pop().value, 0);
  producer.join();
  EXPECT_TRUE(pushed);
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ(q.pop().value, i);
}

TEST(RingQueue, TheLoadRequestRingStartsWith64FreeSlots)
{
  init_tex_load_requests(64);
  EXPECT_EQ(texLoadRequests.slotCount(), 64u);
  TexLoadRequest e = texLoadRequests.pop();
  EXPECT_EQ(e.tex, nullptr);
  EXPECT_EQ(e.tid, -1);
  EXPECT_TRUE(e.fileName.empty());
  EXPECT_EQ(e.quality, -1);
  EXPECT_EQ(e.baseTid, -1);
}

TEST(RingQueue, FourThreadsPushAndPop100000RequestsAndLoseNone)
{
  RingQueue<TexLoadRequest> q;
  q.reset(64);
  constexpr int N = 100000, PRODUCERS = 2, CONSUMERS = 2;
  std::vector<std::atomic<int>> seen(N);
  std::atomic<int> taken{0}, badName{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < PRODUCERS; p++)
    threads.emplace_back([&, p] {
      for (int i = p; i < N; i += PRODUCERS)
      {
        TexLoadRequest rq;
        rq.tid = i;
        rq.quality = i & 3;
        rq.fileName.printf(0, "tex/%d.ddsx", i);
        q.push(std::move(rq));
      }
    });
  for (int c = 0; c < CONSUMERS; c++)
    threads.emplace_back([&] {
      char want[32];
      while (taken.load() < N)
      {
        TexLoadRequest rq = q.pop();
        if (rq.tid < 0)
        {
          std::this_thread::yield(); // empty for now
          continue;
        }
        snprintf(want, sizeof(want), "tex/%d.ddsx", rq.tid);
        if (rq.fileName != want || rq.quality != (rq.tid & 3))
          badName++;
        seen[size_t(rq.tid)]++;
        taken++;
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(badName, 0);
  int missing = 0, twice = 0;
  for (auto &s : seen)
    missing += s == 0, twice += s > 1;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(q.pop().tid, -1);
}

TEST(RingQueue, AQueuedRequestHoldsItsBaseTexture)
{
  init_managed_textures();
  static FakeFactory f;
  TextureId base = add_managed_texture("rq/base.ddsx", &f);
  TextureId tex = add_managed_texture("rq/tex.ddsx", &f);
  textest::FakeTexture *t = new textest::FakeTexture();
  queue_tex_load_request(t, "rq/TEX.ddsx", 2, base);
  EXPECT_EQ(get_managed_texture_refcount(base, 2), 1);
  queue_tex_load_request(t, "rq/other.ddsx", 1, BAD_TEXTUREID);

  TexLoadRequest a = texLoadRequests.pop();
  EXPECT_EQ(a.tex, t);
  EXPECT_EQ(a.tid, tex);
  EXPECT_STREQ(a.fileName.str(), "rq/TEX.ddsx");
  EXPECT_EQ(a.quality, 2);
  EXPECT_EQ(a.baseTid, base);
  TexLoadRequest b = texLoadRequests.pop();
  EXPECT_EQ(b.tid, -1) << "not a managed texture";
  EXPECT_EQ(b.baseTid, -1);
  // The loader releases the base once it used the request.
  release_managed_texture(a.baseTid);
  EXPECT_EQ(get_managed_texture_refcount(base, 2), 0);
  t->destroy();
  EXPECT_TRUE(unregister_managed_texture(base));
  EXPECT_TRUE(unregister_managed_texture(tex));
}
