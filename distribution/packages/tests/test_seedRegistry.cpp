// The HTTP seed registry: tiers, picks, release, demotion, and whole-URL matching.

#include <KyLogCapture.h>

#include <packages/KydSeedRegistry.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
int32_t tierOf(KydSeedRegistry &r, const std::string &url)
{
  int32_t t = 1000;
  return r.findTier(url, t) ? t : 1000;
}

TEST(KydSeedRegistry, NormalisesUrlsWithoutScheme)
{
  struct Case
  {
    const char *given, *stored;
  } cases[] = {
    {"cdn.example/files", "http://cdn.example/files"},
    {"://cdn.example/files", "http://cdn.example/files"},
    {"https://cdn.example/files", "https://cdn.example/files"},
    {"ftp://cdn.example", "ftp://cdn.example"},
    // a host with a port and no scheme: the host is taken for the scheme
    {"cdn.example:8080/files", "cdn.example:8080/files"},
  };
  for (const Case &c : cases)
  {
    KydSeedRegistry r;
    r.addSeed(c.given, 1);
    EXPECT_EQ(r.size(), 1u) << c.given;
    EXPECT_EQ(tierOf(r, c.stored), 1) << c.given;
  }
}

TEST(KydSeedRegistry, TiersOfAddedSeeds)
{
  KydSeedRegistry r;
  r.add("", 3); // ignored
  EXPECT_EQ(r.size(), 0u);
  r.addSeed("http://a", 0);
  r.addSeed("http://b", -5);
  r.addSeed("http://c", 4);
  r.addHighbandSeed("http://h");
  r.add("http://p", -1);
  EXPECT_EQ(tierOf(r, "http://a"), 1);
  EXPECT_EQ(tierOf(r, "http://b"), 1);
  EXPECT_EQ(tierOf(r, "http://c"), 4);
  EXPECT_EQ(tierOf(r, "http://h"), 0);
  EXPECT_EQ(tierOf(r, "http://p"), -1);
  EXPECT_EQ(r.getMaxTier(), 4);
  // the same URL again only moves it; the highest tier ever given stays
  r.addSeed("http://c", 2);
  r.addSeed("http://c", 1);
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(tierOf(r, "http://c"), 1);
  EXPECT_EQ(r.getMaxTier(), 4);
}

TEST(KydSeedRegistry, PickTakesLowestTierFirstAndMarksInUse)
{
  KydSeedRegistry r;
  r.addSeed("http://two", 2);
  r.addSeed("http://one", 1);
  r.add("http://preferred", -1);
  r.addHighbandSeed("http://fast");
  EXPECT_EQ(r.pick("game", "1.0"), "http://preferred/game/1.0");
  EXPECT_EQ(r.pick("game", "1.0"), "http://one/game/1.0");
  EXPECT_EQ(r.pick("game", "1.0"), "http://two/game/1.0");
  // never a highband seed, even with no casual seed free
  EXPECT_EQ(r.pick("game", "1.0"), "");
  EXPECT_EQ(r.pickHighband("game", "1.0"), "http://fast/game/1.0");
  EXPECT_EQ(r.pickHighband("game", "1.0"), "");
  // released by the URL handed out, the seed is picked again
  EXPECT_EQ(r.release("http://one/game/1.0"), 1);
  EXPECT_EQ(r.pick("game", "1.0"), "http://one/game/1.0");
  EXPECT_EQ(r.release("http://unknown/game/1.0"), -1);
}

TEST(KydSeedRegistry, AppendPathJoinsWithOneSlash)
{
  KydSeedRegistry r;
  r.addSeed("http://cdn/root/", 1);
  EXPECT_EQ(r.pick("game", "2.5"), "http://cdn/root/game/2.5");
}

TEST(KydSeedRegistry, RandomFreePicksAmongFreeSeedsOnly)
{
  KydSeedRegistry r;
  EXPECT_EQ(r.randomFree(1), -1);
  for (int i = 0; i < 5; i++)
    r.addSeed("http://s" + std::to_string(i), 1);
  std::set<std::string> picked;
  for (int i = 0; i < 5; i++)
    picked.insert(r.pick("p", "v"));
  EXPECT_EQ(picked.size(), 5u);
  EXPECT_EQ(r.randomFree(1), -1);
  EXPECT_EQ(r.pick("p", "v"), "");
}

TEST(KydSeedRegistry, UrlsAreComparedWhole)
{
  // a seed whose URL begins with another seed's URL is a seed of its own
  KydSeedRegistry r;
  r.addSeed("http://cdn/a", 1);
  r.addSeed("http://cdn/ab", 2);
  const std::string first = r.pick("g", "1");
  const std::string second = r.pick("g", "1");
  EXPECT_EQ(first, "http://cdn/a/g/1");
  EXPECT_EQ(second, "http://cdn/ab/g/1");
  EXPECT_EQ(r.release(second), 1);
  EXPECT_TRUE(r.isInUse(first));
  EXPECT_FALSE(r.isInUse(second));
  EXPECT_EQ(r.release("http://cdn/a/g/1/extra"), -1);
  r.addHighbandSeed("http://fast");
  EXPECT_TRUE(r.isHighband("http://fast"));
  EXPECT_FALSE(r.isHighband("http://fastest"));
  EXPECT_TRUE(r.isHighband(r.pickHighband("g", "1")));
}

TEST(KydSeedRegistry, InUseMarkMovesWithItsSeed)
{
  KydSeedRegistry r;
  r.addSeed("http://a", 1);
  const std::string url = r.pick("g", "1");
  ASSERT_FALSE(url.empty());
  // the configuration moves the seed while a torrent uses it: it is still not free
  r.addSeed("http://a", 3);
  EXPECT_EQ(tierOf(r, "http://a"), 3);
  EXPECT_TRUE(r.isInUse(url));
  EXPECT_EQ(r.pick("g", "1"), "");
  EXPECT_EQ(r.release(url), 0);
  EXPECT_EQ(r.pick("g", "1"), url);
}

TEST(KydSeedRegistry, DemoteMovesBehindEveryTier)
{
  KyLogCapture log;
  KydSeedRegistry r;
  r.addSeed("http://one", 1);
  r.addSeed("http://two", 2);
  r.addSeed("http://three", 3);
  const std::string one = r.pick("g", "1");
  r.demote(one);
  EXPECT_EQ(tierOf(r, "http://one"), 4);
  EXPECT_FALSE(r.isInUse(one));
  r.demote("http://one");
  EXPECT_EQ(tierOf(r, "http://one"), 7);
  r.demote("http://two");
  EXPECT_EQ(tierOf(r, "http://two"), 5);
  // the next picks take the tiers still in front first
  EXPECT_EQ(r.pick("g", "1"), "http://three/g/1");
  r.demote("http://nowhere");
  EXPECT_TRUE(log.has("Unknown HTTP seed http://nowhere"));
}

TEST(KydSeedRegistry, DemoteNeverTouchesTheHighbandTier)
{
  KyLogCapture log;
  {
    KydSeedRegistry r;
    r.addHighbandSeed("http://fast");
    const std::string url = r.pickHighband("g", "1");
    r.demote(url);
    EXPECT_TRUE(log.has("Error: try to reall highband seed " + url));
    EXPECT_EQ(tierOf(r, "http://fast"), 0);
    EXPECT_FALSE(r.isInUse(url)); // released all the same
  }
  {
    // a preferred seed with highest tier 1 would land in tier 0: it goes behind the tiers
    KydSeedRegistry r;
    r.add("http://preferred", -1);
    r.addSeed("http://one", 1);
    r.demote("http://preferred");
    EXPECT_EQ(tierOf(r, "http://preferred"), 2);
    EXPECT_FALSE(r.isHighband("http://preferred"));
    EXPECT_EQ(r.pickHighband("g", "1"), "");
  }
  {
    // with no positive tier a preferred seed stays where it is
    KydSeedRegistry r;
    r.add("http://preferred", -1);
    r.demote("http://preferred");
    EXPECT_EQ(tierOf(r, "http://preferred"), -1);
  }
}

TEST(KydSeedRegistry, MoveToTierKeepsMaxTier)
{
  KydSeedRegistry r;
  r.addSeed("http://a", 2);
  r.moveToTier(0, 9);
  EXPECT_EQ(tierOf(r, "http://a"), 9);
  EXPECT_EQ(r.getMaxTier(), 2);
  r.moveToTier(0, 9);
  EXPECT_EQ(tierOf(r, "http://a"), 9);
}
} // namespace
