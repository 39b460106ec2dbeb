// Texts with "@loc:key@" markers: expansion, the keep-key mode, and the streams returned.
#include "locTestUtil.h"

#include <ioSys/vx_memIo.h>
#include <util/vx_locMarkers.h>

using namespace loctest;

namespace
{
// Holds a small table in which each text covers one case: a double quote, an apostrophe, an "@"
// inside the text and an empty text.
struct LocMarkers : LocFixture
{
  void SetUp() override
  {
    LocFixture::SetUp();
    const std::string csv = "id;<English>\n"
                            "title;Kalvorn\n"
                            "quoted;\"Say \"\"hi\"\"\"\n"
                            "apos;It's\n"
                            "multi;a@b\n"
                            "empty;\n";
    MemGeneralLoadCB cb(csv.data(), int(csv.size()));
    // If this fails, gtest skips the test body, so no test runs against an empty table.
    ASSERT_TRUE(load_localization_csv(cb, "English"));
  }
};

std::string expand(const std::string &text, bool keep_key = false)
{
  Tab<char> out;
  out.push_back('?'); // stale contents are replaced
  expand_loc_markers(text.c_str(), keep_key, out);
  // An empty Tab may have no buffer, and a std::string must not be built from a null pointer.
  return std::string(out.data() ? out.data() : "", size_t(out.size()));
}

std::string read_all(IGenLoad &cb)
{
  std::string out;
  // Seven bytes is shorter than the texts read, so the loop has to put them together from several
  // reads; a result of 0 ends it.
  char buf[7];
  for (int n; (n = cb.tryRead(buf, sizeof(buf))) > 0;)
    out.append(buf, size_t(n));
  return out;
}

// Hands out a long text in short chunks, the way decoding streams may.
class TrickleLoadCB final : public IBaseLoad
{
public:
  TrickleLoadCB(std::string t, int chunk) : text(std::move(t)), chunk(chunk) {}
  // read() demands the full count from a single tryRead, so a request longer than one chunk fails
  // the test. Code under test has to use tryRead and accept short results.
  void read(void *ptr, int n) override { ASSERT_EQ(tryRead(ptr, n), n); }
  int tryRead(void *ptr, int n) override
  {
    int64_t left = int64_t(text.size()) - pos;
    // The smallest of the request, the chunk and the rest: with chunks of 333, a text of 1000
    // bytes comes as 333, 333, 333 and 1, then 0 for the end.
    n = int(std::min<int64_t>({int64_t(n), int64_t(chunk), left}));
    if (n <= 0)
      return 0;
    memcpy(ptr, text.data() + pos, size_t(n));
    pos += n;
    return n;
  }
  int tell() override { return int(pos); }
  // Seeking does nothing, so the loader has to read strictly forward.
  void seekTo(int) override {}
  void seekRel(int) override {}
  const char *getTargetName() override { return "trickle"; }

private:
  std::string text;
  int chunk;
  int64_t pos = 0;
};

// A stream of n bytes of one character, generated as it is read.
class FillLoadCB final : public IBaseLoad
{
public:
  explicit FillLoadCB(int64_t n) : left(n) {}
  void read(void *ptr, int n) override { ASSERT_EQ(tryRead(ptr, n), n); }
  int tryRead(void *ptr, int n) override
  {
    // Becomes 0 once the stream is used up, which is how a reader learns of the end. Nothing but a
    // counter is kept, so a stream of many megabytes costs no memory of its own.
    n = int(std::min<int64_t>(n, left));
    memset(ptr, 'x', size_t(n > 0 ? n : 0));
    left -= n;
    return n > 0 ? n : 0;
  }
  int tell() override { return 0; }
  void seekTo(int) override {}
  void seekRel(int) override {}
  const char *getTargetName() override { return "fill"; }

private:
  int64_t left;
};
} // namespace

// A marker ends at the next "@", whatever comes between. In the nested row the key is therefore
// "out " with its space; it is not in the table and shows as itself, and what follows is plain
// text. With keepKey, a text that contains a quote is replaced by its key, while "title" has none
// and still expands to "Kalvorn".
TEST_F(LocMarkers, Expansion)
{
  struct Case
  {
    const char *what, *text;
    bool keepKey;
    const char *expected;
  } cases[] = {
    {"no marker: byte for byte", "plain text\n@ loc:x@ @LOC:title@", false, "plain text\n@ loc:x@ @LOC:title@"},
    {"one marker", "name:t=\"@loc:title@\"", false, "name:t=\"Kalvorn\""},
    {"markers at both ends", "@loc:title@-@loc:title@", false, "Kalvorn-Kalvorn"},
    {"empty key is removed", "a@loc:@b", false, "ab"},
    {"empty text", "[@loc:empty@]", false, "[]"},
    {"missing key shows as itself", "<@loc:markers/missing@>", false, "<markers/missing>"},
    {"no closing @: the rest stays", "x @loc:title@ y @loc:title and more", false, "x Kalvorn y @loc:title and more"},
    {"key may hold a line break", "@loc:ti\ntle@", false, "ti\ntle"},
    {"text holding @ is not expanded again", "@loc:multi@loc:title@", false, "a@bloc:title@"},
    {"a nested marker ends the outer key at its @", "[@loc:out @loc:title@ x@]", false, "[out loc:title@ x@]"},
    {"markers back to back", "@loc:title@@loc:title@", false, "KalvornKalvorn"},
    {"text with a double quote", "@loc:quoted@", false, "Say \"hi\""},
    {"keep key: double quote", "v:t=\"@loc:quoted@\"", true, "v:t=\"quoted\""},
    {"keep key: single quote", "@loc:apos@ @loc:title@", true, "apos Kalvorn"},
    {"empty text", "", false, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(expand(c.text, c.keepKey), c.expected) << c.what;
  // An unknown key is logged as well as shown in the text.
  EXPECT_EQ(count_logged("no key 'markers/missing'"), 1);
  Tab<char> out;
  out.push_back('x');
  // Null text is treated as empty text: the earlier contents of out are removed.
  expand_loc_markers(nullptr, false, out);
  EXPECT_EQ(out.size(), 0);
}

TEST_F(LocMarkers, ReturnedStreamsOwnTheirText)
{
  const std::string first = "a=@loc:title@", second = "b=@loc:quoted@";
  MemGeneralLoadCB in1(first.data(), int(first.size())), in2(second.data(), int(second.size()));
  // Both streams are made before either is read, so a buffer shared between calls would show as
  // wrong text in the first one.
  MemGeneralLoadCB *out1 = load_text_with_loc_markers(in1, false);
  MemGeneralLoadCB *out2 = load_text_with_loc_markers(in2, true);
  ASSERT_TRUE(out1 && out2);
  EXPECT_EQ(read_all(*out1), "a=Kalvorn"); // not changed by the second expansion
  EXPECT_EQ(read_all(*out2), "b=quoted");
  EXPECT_STREQ(out1->getTargetName(), "(mem)");
  EXPECT_EQ(std::string((const char *)in1.getData(), size_t(in1.getSize())), first); // input untouched
  // The caller owns the returned streams and has to delete them.
  delete out1;
  delete out2;

  // the text ends at its first zero byte; empty inputs give empty streams
  const char withZero[] = "@loc:title@\0tail";
  // The size covers all 17 bytes, with "tail" and the final zero, yet only the part before the
  // first zero is expanded.
  MemGeneralLoadCB z(withZero, int(sizeof(withZero)));
  MemGeneralLoadCB empty;
  for (auto [in, expected] : {std::pair<MemGeneralLoadCB *, std::string>{&z, "Kalvorn"}, {&empty, ""}})
  {
    MemGeneralLoadCB *out = load_text_with_loc_markers(*in, false);
    EXPECT_EQ(out->getSize(), int(expected.size()));
    EXPECT_EQ(read_all(*out), expected);
    delete out;
  }
}

TEST_F(LocMarkers, StreamIsReadToItsEnd)
{
  std::string text;
  for (int i = 0; i < 3000; i++)
    text += "line " + std::to_string(i) + " @loc:title@\n";
  ASSERT_GT(text.size(), 40000u); // several doublings of the first buffer
  // A loader that took a short read for the end of the stream would stop after 333 bytes.
  TrickleLoadCB in(text, 333);    // short reads before the end
  String copy;
  MemGeneralLoadCB *out = load_stream_with_loc_markers(in, &copy);
  ASSERT_NE(out, nullptr);
  std::string expected = expand(text);
  EXPECT_EQ(read_all(*out), expected);
  // The optional copy gets the expanded text, the same as the stream, and not the raw input.
  EXPECT_EQ(std::string(copy.str()), expected);
  delete out;

  TrickleLoadCB none("", 10);
  copy = "stale";
  out = load_stream_with_loc_markers(none, &copy);
  // An empty input is not an error: the result is a stream of size 0, and null is kept for
  // failure. The stale copy must be cleared too.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getSize(), 0);
  EXPECT_TRUE(copy.empty());
  delete out;
}

TEST_F(LocMarkers, InputLongerThanTheLimitIsAnError)
{
  // Input of exactly the limit is still accepted, and nothing is logged for it.
  FillLoadCB exact(LOC_MARKERS_MAX_INPUT);
  MemGeneralLoadCB *out = load_stream_with_loc_markers(exact);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getSize(), LOC_MARKERS_MAX_INPUT);
  delete out;
  EXPECT_EQ(count_logged("holds more than"), 0);

  FillLoadCB longer(int64_t(LOC_MARKERS_MAX_INPUT) + 1);
  String copy("stale");
  // One byte more is refused as a whole rather than cut: the result is null and the copy is
  // emptied, so no part of the text can be taken for the full one.
  EXPECT_EQ(load_stream_with_loc_markers(longer, &copy), nullptr);
  EXPECT_TRUE(copy.empty());
  // The "fill" in the message is the stream's getTargetName(), and 20971520 is 20 * 1024 * 1024.
  EXPECT_EQ(count_logged("load_stream_with_loc_markers: fill holds more than 20971520 bytes"), 1);
}
