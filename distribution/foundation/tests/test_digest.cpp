#include <foundation/KyDigest.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string hex(const uint8_t *d, size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i)
  {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

struct KnownAnswer
{
  std::string input;
  const char *sha1;
  const char *md5;
};

const KnownAnswer answers[] = {
  {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
  {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
  {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
    "8215ef0796a20bcaaae116d3876c664a"},
  {"message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3", "f96b697d7cb7938d525a2f31aaf161d0"},
  {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "7707d6ae4e027c70eea2a935c2296f21"},
};
} // namespace

TEST(KyDigest, OneShotKnownAnswers)
{
  for (const KnownAnswer &a : answers)
  {
    SCOPED_TRACE(a.input.substr(0, 20));
    uint8_t s[KyDigest::sha1Size], m[KyDigest::md5Size];
    ASSERT_TRUE(KyDigest::sha1(a.input.data(), a.input.size(), s));
    ASSERT_TRUE(KyDigest::md5(a.input.data(), a.input.size(), m));
    EXPECT_EQ(hex(s, sizeof(s)), a.sha1);
    EXPECT_EQ(hex(m, sizeof(m)), a.md5);
    EXPECT_EQ(KyDigest::sha1Hex(a.input.data(), a.input.size()), a.sha1);
    EXPECT_EQ(KyDigest::md5Hex(a.input.data(), a.input.size()), a.md5);
  }
}

TEST(KyDigest, IncrementalInPiecesAndReuse)
{
  for (KyDigest::Algo algo : {KyDigest::Algo::Sha1, KyDigest::Algo::Md5})
  {
    KyDigest d(algo);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.size(), algo == KyDigest::Algo::Sha1 ? 20u : 16u);
    // The same object twice in a row: finishing starts a fresh digest.
    for (int round = 0; round < 2; ++round)
      for (const KnownAnswer &a : answers)
      {
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)})
        {
          for (size_t off = 0; off < a.input.size(); off += piece)
            ASSERT_TRUE(d.update(a.input.data() + off, std::min(piece, a.input.size() - off)));
          uint8_t out[20] = {};
          ASSERT_TRUE(d.finish(out));
          EXPECT_EQ(hex(out, d.size()), algo == KyDigest::Algo::Sha1 ? a.sha1 : a.md5);
          if (a.input.size() > 100000)
            break; // one piece size is enough for the long input
        }
      }
    // reset() drops what was fed so far.
    ASSERT_TRUE(d.update("junk", 4));
    ASSERT_TRUE(d.reset());
    ASSERT_TRUE(d.update("abc", 3));
    uint8_t out[20];
    ASSERT_TRUE(d.finish(out));
    EXPECT_EQ(hex(out, d.size()), algo == KyDigest::Algo::Sha1 ? answers[1].sha1 : answers[1].md5);
  }
}
