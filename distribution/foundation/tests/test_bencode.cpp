/*
 * Checks the bencode reader and writer from fixed texts up to real torrent files. Tables pair an
 * input with the expected verdict and a textual description of the tree, or with the exact bytes
 * written. Further tests cover the digest of the top-level info value, handles that share
 * containers, threads reading one tree, and the nesting limit. The last test builds torrents with
 * mktorrent and compares the digest with the hash transmission-show prints, so it fails where
 * either program cannot be run.
 */
#include <foundation/KyBencode.h>
#include <foundation/KyDigest.h>

#include <KyValDescribe.h>
#include <KyValTestUtil.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <random>
#include <thread>

using namespace kyval_test;
using Bytes = KyParserVal::Bytes;

namespace
{
// The tree is described even when parsing failed, which lets a table demand "null" for refused
// input and so catch a half-built result.
std::string read(const std::string &input, bool *ok)
{
  KyBencode b;
  *ok = b.parseText(input);
  return describe(b.result);
}

std::string sha1Hex(const std::string &s) { return KyDigest::sha1Hex(s.data(), s.size()); }

// The 20-byte digest as hex, or its wrong size.
std::string hexOf(const Bytes &b)
{
  // A wrong size comes back as text, so a failed comparison shows it: an untouched "keep" would
  // read "size 4".
  if (b.size() != 20)
    return "size " + std::to_string(b.size());
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b)
    s += std::string{d[c >> 4], d[c & 15]};
  return s;
}

std::string readFileBytes(const std::string &path)
{
  // A file that cannot be opened gives an empty string, so the caller has to check for that.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
} // namespace

TEST(KyBencode, ReadsValuesAndRefusesMalformedOnes)
{
  // In the descriptions i: marks an integer and s: a string, and keys appear sorted whatever their
  // order in the input. Several numbers sit just past a type's range: 4294967296 is 2^32, so a
  // length kept in 32 bits would wrap to 0 and pass as an empty string, and 18446744073709551616
  // is 2^64, which would wrap to the integer 0.
  const struct
  {
    const char *name;
    std::string input;
    bool ok;
    const char *tree;
  } cases[] = {
    {"dictionary", "d3:bar4:spam3:fooi42ee", true, R"({bar=s:"spam",foo=i:42})"},
    {"unsorted keys", "d2:zzi1e2:aai2ee", true, "{aa=i:2,zz=i:1}"},
    {"repeated key keeps the later", "d1:ai1e1:ai2ee", true, "{a=i:2}"},
    {"integers", "li42ei-42ei007ei-0eiei-ee", true, "[i:42,i:-42,i:7,i:0,i:0,i:0]"},
    {"integer limits", "li9223372036854775807ei-9223372036854775808ee", true,
      "[i:9223372036854775807,i:-9223372036854775808]"},
    {"integer over the maximum", "i9223372036854775808e", false, "null"},
    {"integer under the minimum", "i-9223372036854775809e", false, "null"},
    {"integer wrapping to zero", "i18446744073709551616e", false, "null"},
    {"integer with many digits", "i" + std::string(40, '9') + "e", false, "null"},
    {"integer with plus", "i+1e", false, "null"},
    {"integer with a letter", "i1x2e", false, "null"},
    {"integer without end", "i12", false, "null"},
    {"bare i", "i", false, "null"},
    {"bare i-", "i-", false, "null"},
    {"strings",
      "l0:00003:abc1:\xff"
      "e",
      true, R"([s:"",s:"abc",s:"\xff"])"},
    {"string longer than the data", "3:ab", false, "null"},
    {"string length 2^32-1", "4294967295:abc", false, "null"},
    {"string length wrapping to zero", "4294967296:", false, "null"},
    {"string length far too long", "99999999999:x", false, "null"},
    {"string without length", ":abc", false, "null"},
    {"string without colon", "3", false, "null"},
    {"string length with a letter", "3x:abc", false, "null"},
    {"zero bytes", std::string("d3:a\0bi1e3:x\0y3:\0\0\0e", 20), true, R"({a\x00b=i:1,x\x00y=s:"\x00\x00\x00"})"},
    {"empty list", "le", true, "[]"},
    {"list", "li1e4:spamli2eee", true, R"([i:1,s:"spam",[i:2]])"},
    {"list without end", "li1e", false, "null"},
    {"bare l", "l", false, "null"},
    {"empty dictionary", "de", true, "{}"},
    {"integer key", "di1ei2ee", false, "null"},
    {"list key", "dle1:ae", false, "null"},
    {"key without value", "d1:a", false, "null"},
    {"key without value, closed", "d1:ae", false, "null"},
    {"dictionary without end", "d1:ai1e", false, "null"},
    {"bare d", "d", false, "null"},
    {"unknown byte", "x", false, "null"},
    {"end byte alone", "e", false, "null"},
    {"bytes after the value", "i1egarbage", true, "i:1"},
    {"truncated inside a nested dictionary", "d1:ad1:bi1ee", false, "null"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    bool ok = false;
    // The call to read sets ok, so it has to come before the check of ok.
    EXPECT_EQ(read(c.input, &ok), c.tree);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(KyBencode, RoundTripsWithSortedKeys)
{
  // Keys are written in order of their unsigned bytes: B (0x42), a, b, then the key starting with
  // 0xc3, which a signed comparison would put first. Integers lose leading zeros, so such a text
  // does not come back unchanged.
  const struct
  {
    std::string input, written;
  } cases[] = {
    {"d3:bar4:spam3:fooi42ee", "d3:bar4:spam3:fooi42ee"},
    {"d2:zzi1e2:aai2ee", "d2:aai2e2:zzi1ee"},
    {"d1:b0:1:Bi0e2:\xc3\xa9le1:ade2:abi1ee", "d1:Bi0e1:ade2:abi1e1:b0:2:\xc3\xa9lee"},
    {std::string("d3:a\0bi1e3:x\0y3:\0\0\0e", 20), std::string("d3:a\0bi1e3:x\0y3:\0\0\0e", 20)},
    {"li-9223372036854775808e0:llleeee", "li-9223372036854775808e0:llleeee"},
    {"i007e", "i7e"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(escapeBytes(c.input));
    KyBencoder b;
    ASSERT_TRUE(b.parseText(c.input));
    std::string out;
    ASSERT_TRUE(b.write(out));
    EXPECT_EQ(out, c.written);
  }
}

TEST(KyBencode, WriterRefusesValuesBencodeCannotHold)
{
  const struct
  {
    const char *name;
    std::function<void(KyParserVal &)> build;
    bool ok;
    // What out holds afterwards, also on refusal. The writer appends as it walks and takes nothing
    // back: a list of 1 and a float leaves "li1e", without the closing e.
    std::string text;
    const char *log;
  } cases[] = {
    {"booleans as integers",
      [](KyParserVal &v) {
        v["t"].setBool(true);
        v["f"].setBool(false);
      },
      true, "d1:fi0e1:ti1ee", nullptr},
    {"float", [](KyParserVal &v) { v.setFloat(1.5f); }, false, "", "Value type incompatible with bencode"},
    {"float inside a list",
      [](KyParserVal &v) {
        v.setArray(KyParserVal::Array(2));
        v.getArray()[0].setInt(1);
        v.getArray()[1].setFloat(2.f);
      },
      false, "li1e", "Value type incompatible with bencode"},
    {"null entry",
      [](KyParserVal &v) {
        v["a"].setString("x");
        // Indexing alone adds the key with a null value, so the key is already written when the
        // value is refused.
        v["b"];
      },
      false, "d1:a1:x1:b", "Value type incompatible with bencode"},
    {"null handle", [](KyParserVal &) {}, false, "", "Value type incompatible with bencode"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new capture for each case empties the collected lines, so a message from an earlier case
    // cannot satisfy this one.
    LogCapture log;
    KyParserVal v;
    c.build(v);
    std::string out;
    EXPECT_EQ(KyBencoder::writeValue(out, v), c.ok);
    EXPECT_EQ(out, c.text);
    if (c.log)
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
    else
      EXPECT_TRUE(log.lines().empty());
  }
  KyParserVal loop;
  // The dictionary now contains itself, so the walk has no natural end and only the depth limit
  // stops it.
  loop["self"] = loop;
  LogCapture log;
  std::string out;
  EXPECT_FALSE(KyBencoder::writeValue(out, loop));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Value nesting too deep for bencode"});
  // Takes the dictionary out of itself, so the cycle of handles does not outlive the test.
  loop.removeKey("self");
}

// The digest covers the exact input bytes of the value, without its key, and the value may be of
// any kind: for an info list holding 1 it is the SHA-1 of "li1ee". The caller's vector changes
// only when the whole document was read and had a top-level info key, so an error after a complete
// info value still leaves it alone.
TEST(KyBencode, InfoDigestOfTheTopLevelDictionary)
{
  const std::string keep = "keep";
  const struct
  {
    const char *name;
    std::string input;
    bool ok;
    std::string digest; // expected hex, or "keep" when the vector must stay as it was
  } cases[] = {
    {"info dictionary", "d4:infod4:name1:xee", true, sha1Hex("d4:name1:xe")},
    {"info among other keys", "d8:announce3:url4:infoli1ee1:zi0ee", true, sha1Hex("li1ee")},
    {"repeated info: the last wins", "d4:infoi1e4:infoi2ee", true, sha1Hex("i2e")},
    {"no info key", "d4:infx0:e", true, keep},
    {"info only nested", "d1:ad4:infoi1eee", true, keep},
    {"top level list", "ld4:infoi1eee", true, keep},
    {"failure after info", "d4:infoi1e1:x", false, keep},
    {"failure inside info", "d4:infod1:ae", false, keep},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    KyBencode b;
    Bytes digest = bytes(keep);
    EXPECT_EQ(b.parse(bytes(c.input), &digest), c.ok);
    EXPECT_EQ(c.digest == keep ? text(digest) : hexOf(digest), c.digest);
    // The plain entry point never computes it.
    KyBencode plain;
    EXPECT_EQ(plain.parse(bytes(c.input)), c.ok);
    EXPECT_EQ(describe(plain.result), describe(b.result));
  }
  KyBencode b;
  EXPECT_FALSE(b.parse(Bytes(), nullptr));
  EXPECT_TRUE(b.parse(bytes("d4:infoi1ee"), nullptr));
}

// The reader keeps its own copy of the document and fills containers on first access; a
// handle must not be able to tell.
TEST(KyBencode, ParsedTreeBehavesLikeOneBuiltByHand)
{
  const std::string doc = "d4:listli1e1:xd1:ki2eee3:str5:hello4:dictd1:a1:b1:ci-3eee";
  const std::string tree = R"({dict={a=s:"b",c=i:-3},list=[i:1,s:"x",{k=i:2}],str=s:"hello"})";
  Bytes input = bytes(doc);
  KyBencode b;
  ASSERT_TRUE(b.parse(input, nullptr));
  // The input may go away or change at once.
  std::fill(input.begin(), input.end(), uint8_t('x'));
  // The overwrite above has to come before this, while the range still has its elements. A tree
  // that pointed into the input would then show x bytes even if the freed memory stayed readable.
  input.clear();
  input.shrink_to_fit();
  EXPECT_EQ(describe(b.result), tree);

  // Copies share containers and string bytes whether or not they were read before.
  KyBencode fresh;
  ASSERT_TRUE(fresh.parse(bytes(doc), nullptr));
  KyParserVal dict = fresh.result["dict"];
  dict["new"].setInt(7);
  EXPECT_TRUE(fresh.result["dict"].hasKey("new"));
  KyParserVal list = fresh.result["list"];
  // The list was read with three elements; the push through this copy has to show as four through
  // the parsed tree.
  list.getArray().push_back(KyParserVal());
  EXPECT_EQ(fresh.result["list"].getArray().size(), 4u);
  KyParserVal str = fresh.result["str"];
  str.setString(std::string("world"));
  EXPECT_EQ(fresh.result["str"].toString(), "world");
  // Setting a std::string changed the bytes both handles share, but setting a shared pointer gives
  // this handle storage of its own, so the parsed tree keeps "world".
  str.setString(std::make_shared<Bytes>(bytes("own")));
  EXPECT_EQ(fresh.result["str"].toString(), "world");
  EXPECT_EQ(str.toString(), "own");
  // setDict with a map gives a map of its own; the parsed one is untouched.
  KyParserVal inner = fresh.result["dict"];
  inner.setDict(KyParserVal::Dict());
  EXPECT_TRUE(fresh.result["dict"].hasKey("a"));
  // Numbers in string form read without making the string's storage first.
  KyBencode nums;
  // Reading a number stops at the first character that does not fit, so "12a" gives 12, and an
  // empty string gives 0. The text itself stays as it was.
  ASSERT_TRUE(nums.parse(bytes("l3:12a4:-2.50:e"), nullptr));
  const KyParserVal::Array &a = nums.result.getArray();
  EXPECT_EQ(a[0].getInt(), 12);
  EXPECT_EQ(a[1].getFloat(), -2.5f);
  EXPECT_EQ(a[2].getInt(), 0);
  EXPECT_EQ(a[1].getString(), bytes("-2.5"));
  // Replacing a parsed value with one of another kind or with a copy of another value.
  KyParserVal v = nums.result.getArray()[0];
  // Assignment points v at another value and leaves the array element it came from alone, which is
  // why "12a" can still be copied below.
  v = fresh.result["list"];
  EXPECT_TRUE(v.isArray());
  nums.result.getArray()[1] = nums.result.getArray()[0];
  EXPECT_EQ(nums.result.getArray()[1].toString(), "12a");
}

TEST(KyBencode, ThreadsMayReadOneParsedTreeTogether)
{
  std::string doc = "d5:filesl";
  for (int i = 0; i < 300; ++i)
  {
    const std::string name = "f" + std::to_string(i);
    // For i = 0 this adds "d6:lengthi0e4:pathl4:data2:f0ee"; the length prefix follows the name,
    // from 2 for f0 to 4 for f299.
    doc += "d6:lengthi" + std::to_string(i) + "e4:pathl4:data" + std::to_string(name.size()) + ":" + name + "ee";
  }
  doc += "ee";
  KyBencode expected;
  ASSERT_TRUE(expected.parse(bytes(doc), nullptr));
  const std::string want = describe(expected.result);
  for (int round = 0; round < 5; ++round)
  {
    // Parsed anew in each round and not read before the threads start: containers are built on
    // first access, so a tree already described would leave nothing for the threads to build at
    // the same time.
    KyBencode b;
    ASSERT_TRUE(b.parse(bytes(doc), nullptr));
    // Read through a const reference with findChild, since plain indexing can add a missing key
    // and would then write to the shared map.
    const KyParserVal &root = b.result;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> seen(6);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < seen.size(); ++t)
      readers.emplace_back([&, t] {
        // Each thread reaches the same containers in its own order first.
        const KyParserVal::Array &files = root.findChild("files").getArray();
        for (size_t i = 0; i < files.size(); ++i)
        {
          // 7 and 300 have no common factor, so each thread visits all 300 files once; t * 31
          // moves the start, to file 0 for the first thread and file 31 for the second.
          const KyParserVal &f = files[(i * 7 + t * 31) % files.size()];
          f.findChild("path").getArray().front().getString();
        }
        seen[t] = describe(root);
      });
    for (auto &r : readers)
      r.join();
    for (const std::string &s : seen)
      EXPECT_EQ(s, want);
  }
}

TEST(KyBencode, NestingDepthIsBounded)
{
  const int maxDepth = KyParser::maxDepth;
  // Gives n containers around one integer: nest(2, "l") is "lli1eee". The integer adds no level,
  // so n equal to the limit must pass and one more must fail.
  auto nest = [](int n, const std::string &open) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += open;
    s += "i1e";
    for (int i = 0; i < n; ++i)
      s += "e";
    return s;
  };
  for (const char *open : {"l", "d1:k"})
  {
    SCOPED_TRACE(open);
    bool ok = false;
    read(nest(maxDepth, open), &ok);
    EXPECT_TRUE(ok);
    read(nest(maxDepth + 1, open), &ok);
    EXPECT_FALSE(ok);
    std::string deep;
    // Nothing closes these containers, so the text is malformed anyway; what counts is that the
    // reader returns false without using up the stack.
    for (int i = 0; i < 200000; ++i)
      deep += open;
    read(deep, &ok);
    EXPECT_FALSE(ok);
  }
}

namespace
{
// A package folder with a few files of known pseudo-random content.
void makePackage(const TempDir &tmp)
{
  std::filesystem::create_directories(tmp.path("pkg/data/sub"));
  // The fixed seed gives the same file contents in each run.
  std::mt19937 rng(11);
  const struct
  {
    const char *name;
    size_t size;
  } files[] = {{"pkg/readme.txt", 37}, {"pkg/data/a.bin", 70000}, {"pkg/data/sub/b.bin", 131072}, {"pkg/empty", 0}};
  for (const auto &f : files)
  {
    std::ofstream o(tmp.path(f.name), std::ios::binary);
    for (size_t i = 0; i < f.size; ++i)
      o.put(static_cast<char>(rng()));
  }
}
} // namespace

TEST(KyBencode, InfoDigestMatchesTransmission)
{
  TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  makePackage(tmp);
  const struct
  {
    const char *name;
    std::string options;
  } torrents[] = {
    {"plain", "-a http://127.0.0.1:1/announce -l 15"},
    {"private with web seed", "-p -a http://127.0.0.1:1/announce -w http://127.0.0.1:2/pkg -l 16 -c comment"},
    {"source tag", "-a http://127.0.0.1:1/announce -s kalvorn -l 15 -d"},
  };
  int n = 0;
  for (const auto &t : torrents)
  {
    SCOPED_TRACE(t.name);
    std::string file = tmp.path("t" + std::to_string(n++) + ".torrent");
    ASSERT_EQ(run("mktorrent -t 1 " + t.options + " -o " + quote(file) + " " + quote(tmp.path("pkg")) + " >/dev/null 2>&1"),
      0);
    std::string shown;
    ASSERT_EQ(run("transmission-show " + quote(file), &shown), 0);
    // The digest follows the six characters of the label as 40 hex digits, two for each of its 20
    // bytes. The check for npos has to come first, because npos + 6 wraps to 5 and would pick
    // unrelated text.
    size_t at = shown.find("Hash: ");
    ASSERT_NE(at, std::string::npos) << shown;
    std::string expected = shown.substr(at + 6, 40);

    std::string raw = readFileBytes(file);
    ASSERT_FALSE(raw.empty());
    KyBencoder b;
    Bytes digest;
    ASSERT_TRUE(b.parse(bytes(raw), &digest));
    EXPECT_EQ(hexOf(digest), expected);
    EXPECT_EQ(b.result["info"]["name"].toString(), "pkg");
    EXPECT_EQ(b.result["info"]["files"].getArray().size(), 4u);
    // One 20-byte SHA-1 for each piece: the files hold 201109 bytes together, so pieces of 2^15
    // bytes give 7 hashes, or 140 bytes.
    EXPECT_EQ(b.result["info"]["pieces"].getString().size() % 20, 0u);
    // mktorrent writes canonical bencode: the writer gives back the very same bytes.
    std::string out;
    ASSERT_TRUE(b.write(out));
    EXPECT_TRUE(out == raw);

    // Every proper prefix is cut inside the top-level dictionary.
    size_t step = raw.size() / 997 + 1;
    // The step keeps this to at most 997 prefixes: a file of 400 bytes is cut at each length, one
    // of 5000 bytes at every sixth.
    for (size_t len = 1; len < raw.size(); len += step)
    {
      KyBencode cut;
      Bytes d = bytes("keep");
      EXPECT_FALSE(cut.parse(Bytes(raw.begin(), raw.begin() + static_cast<long>(len)), &d)) << len;
      EXPECT_EQ(text(d), "keep");
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 1000; ++i)
    {
      // Starts from the unchanged file each time, so damage does not add up. The index below is
      // not checked, so the file must have at least 200 bytes. The outcome is not compared,
      // because a changed text may still be valid; the loop only requires that parsing returns.
      Bytes m = bytes(raw);
      for (int k = 0; k < 3; ++k)
        m[rng() % 200] = static_cast<uint8_t>(rng()); // the header holds the counts
      KyBencode any;
      any.parse(m, &digest);
    }
  }
}
