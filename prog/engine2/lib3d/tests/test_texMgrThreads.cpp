// test labels: tsan
// The texture table from several threads: acquires and releases of shared textures while
// another thread registers and removes names (growing the table past its first pages),
// lookups beside registrations, and the quality caps read while they change.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMgr.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fakeTexture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using textest::FakeFactory;
using textest::FakeTexture;

// Four threads make 4000 rounds over eight shared textures, and a round takes two references and
// gives two back. The reference counts and the number of live textures must therefore end where
// they began, whatever the interleaving with the registrar thread.
TEST(TexMgrThreads, AcquiresAndReleasesBesideRegistrations)
{
  init_managed_textures();
  // Static storage keeps the address handed to the registrations valid after the test body has
  // ended.
  static FakeFactory f;
  // A baseline, so textures that were alive before this test don't count as leaks.
  int alive0 = FakeTexture::alive();
  constexpr int SHARED = 8, THREADS = 4, ROUNDS = 4000;
  std::vector<TextureId> shared;
  for (int i = 0; i < SHARED; i++)
    shared.push_back(add_managed_texture(("mt/shared" + std::to_string(i) + ".dds").c_str(), &f));

  std::atomic<int> wrongTexture{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < THREADS; t++)
    users.emplace_back([&, t] {
      for (int r = 0; r < ROUNDS; r++)
      {
        // Thread 0 reaches shared[2] in even rounds and thread 1 reaches it in odd ones, so
        // different threads hold the same texture through the id with its low bit clear and with
        // it set.
        TextureId id = shared[size_t((r + t) % SHARED)] ^ (r & 1); // both qualities
        BaseTexture *a = acquire_managed_texture(id);
        // The first reference is still held here, so no release elsewhere can destroy the texture
        // between the two calls, and both must return the same pointer.
        BaseTexture *b = acquire_managed_texture(id);
        if (!a || a != b)
          wrongTexture++;
        release_managed_texture(id);
        release_managed_texture(id);
      }
    });
  // Meanwhile: 3000 names added (more than two pages of records), half removed again.
  std::thread registrar([&] {
    std::vector<TextureId> mine;
    for (int i = 0; i < 3000; i++)
    {
      mine.push_back(add_managed_texture(("mt/reg" + std::to_string(i) + ".dds").c_str(), &f));
      // Odd names leave the table right after they enter it, while the 1500 even ones stay until
      // the loop below. Additions and removals are thus mixed, and the table still grows.
      if (i % 2)
      {
        unregister_managed_texture(mine.back());
        mine.pop_back();
      }
    }
    for (TextureId id : mine)
      unregister_managed_texture(id);
    stop = true;
  });
  for (auto &u : users)
    u.join();
  registrar.join();

  EXPECT_EQ(wrongTexture, 0) << "two acquires in a row see one texture";
  for (TextureId id : shared)
  {
    EXPECT_EQ(get_managed_texture_refcount(id, 2), 0);
    EXPECT_EQ(get_managed_texture_refcount(id, 0), 0);
    EXPECT_EQ(get_managed_texture_refcount(id, 1), 0);
  }
  // Checked before the shared names are unregistered, so the textures must have gone back through
  // their last release and not through the unregistering.
  EXPECT_EQ(FakeTexture::alive(), alive0) << "every texture made went back; none leaked by a lost race";
  EXPECT_EQ(f.created.load(), f.released.load());
  for (TextureId id : shared)
    EXPECT_TRUE(unregister_managed_texture(id));
}

// Three readers look up 200 fixed names while two threads register 2000 new ones, so a lookup that
// caught the table in the middle of a change would show up as a miss.
TEST(TexMgrThreads, LookupsFindTheirNamesWhileOthersAreAdded)
{
  init_managed_textures();
  static FakeFactory f;
  std::vector<TextureId> known;
  for (int i = 0; i < 200; i++)
    known.push_back(add_managed_texture(("lk/known" + std::to_string(i) + ".dds").c_str(), &f));

  std::atomic<int> misses{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++)
    readers.emplace_back([&, t] {
      int i = t;
      while (!done.load())
      {
        int k = i++ % 200;
        // The names were registered in lower case and are asked for in upper case, so the lookup
        // must also ignore case.
        if (get_managed_texture_id(("LK/KNOWN" + std::to_string(k) + ".DDS").c_str()) != known[size_t(k)])
          misses++;
        if (get_managed_texture_name(known[size_t(k)]) == nullptr)
          misses++;
      }
    });
  // Two registering threads: registration is serialised, so each name gets one record.
  std::vector<TextureId> ids[2];
  std::thread adders[2];
  for (int a = 0; a < 2; a++)
    adders[a] = std::thread([&, a] {
      // Both threads register the same 2000 names but write to their own vector, so ids needs no
      // lock.
      for (int i = 0; i < 2000; i++)
        ids[a].push_back(add_managed_texture(("lk/new" + std::to_string(i) + ".dds").c_str(), &f));
    });
  for (auto &a : adders)
    a.join();
  done = true;
  for (auto &r : readers)
    r.join();

  EXPECT_EQ(misses, 0);
  for (int i = 0; i < 2000; i++)
    EXPECT_EQ(ids[0][size_t(i)], ids[1][size_t(i)]) << "one record per name";
  // ids[1] holds the same ids as ids[0], so one pass removes them.
  for (TextureId id : ids[0])
    EXPECT_TRUE(unregister_managed_texture(id));
  for (TextureId id : known)
    EXPECT_TRUE(unregister_managed_texture(id));
}

TEST(TexMgrThreads, QualityCapsAreReadWhileTheyChange)
{
  int prev = tex_quality;
  tex_quality = 0;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load())
    {
      // The id asked about, 7, is among those the loop below caps (i = 3 gives 2 * 3 + 1), so the
      // answer can change between calls. Whatever the moment, it must lie in 0 to 2.
      int q = ddsx::get_capped_tex_quality(7);
      if (q < 0 || q > 2)
        bad++;
    }
  });
  for (int round = 0; round < 50; round++)
  {
    for (int i = 0; i < 40; i++)
      ddsx::add_medium_quality_tex_id(2 * i + 1);
    ddsx::add_low_quality_tex_id(6);
    ddsx::clear_medium_quality_tex_ids();
    ddsx::clear_low_quality_tex_ids();
  }
  done = true;
  reader.join();
  // Restored after the reader has ended, so later tests find the global as it was.
  tex_quality = prev;
  EXPECT_EQ(bad, 0);
}
