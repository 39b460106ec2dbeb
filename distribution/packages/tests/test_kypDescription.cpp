// Package descriptions: descriptions made by kypMaker read back to their entries (checked
// against sha1sum and transmission-show), the tag rules, every malformed-input message, and the
// status view the launcher receives.

#include <KydTestKit.h>

#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include "internal/KydKypStatus.h"

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace kydtest;

namespace
{
// Keeps the first 40 characters the tool prints, which are the digest in hex; the path printed
// after it is dropped. The exit status isn't looked at, so a failed run shows up as a hash
// mismatch in the test that compares.
std::string sha1sum(const std::string &path)
{
  std::string out;
  run("sha1sum " + quote(path), &out);
  return out.substr(0, 40);
}

// Both members are left empty if the expected lines don't turn up in the tool's output, so the
// comparisons in the test then fail.
struct ShowInfo
{
  std::string hash;
  std::vector<std::string> files; // without the top folder and the pad files
};

// Reads the tool's text line by line: the hash is picked up wherever its line appears, but lines
// count as files only after the FILES heading. The list comes back sorted, so callers have to sort
// their own names before comparing.
ShowInfo transmissionShow(const std::string &kyp)
{
  std::string out;
  EXPECT_EQ(run("transmission-show " + quote(kyp), &out), 0) << out;
  ShowInfo info;
  std::istringstream in(out);
  std::string line;
  bool inFiles = false;
  while (std::getline(in, line))
  {
    if (line.rfind("  Hash: ", 0) == 0)
      info.hash = line.substr(8);
    if (line == "FILES")
      inFiles = true;
    else if (inFiles && line.size() > 2)
    {
      // Cuts the two-space indent and the size in brackets. For "  game/packs/ui.zip (16 B)" the
      // last " (" is at 19, so 17 characters from position 2 remain: game/packs/ui.zip. Searching
      // from the end keeps a name whole that has " (" in it.
      std::string f = line.substr(2, line.rfind(" (") - 2);
      // Drops the top folder. Without a slash, find gives npos, and npos + 1 wraps to 0, so the
      // name stays whole.
      f = f.substr(f.find('/') + 1);
      if (f.rfind(".pad/", 0) != 0)
        info.files.push_back(f);
    }
  }
  std::sort(info.files.begin(), info.files.end());
  return info;
}

// A small folder with one file for each tag case: an exe, two pack files, a zip that is also
// ignorable, an untagged file and an empty one. Tests rely on these names, sizes and counts, so a
// new file here changes the expected numbers below.
class KydKypFromFolder : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = tmp / "game";
    tmp.write("game/bin/launch.exe", std::string(30000, 'x'));
    tmp.write("game/data/Base.pak", std::string(70000, 'b'));
    tmp.write("game/data/hd/tex1.dds", std::string(20000, 'h'));
    tmp.write("game/data/hd/tex2.dds", std::string(5, 'i'));
    tmp.write("game/packs/ui.zip", "not really a zip");
    tmp.write("game/empty.txt", "");
    // Has to come after the write, which would give the file the current time. One fixed time lets
    // a test check an exact number; the other files are compared with whatever time they have on
    // disk.
    setTime(root + "/data/Base.pak", 1700000000);
  }
  // Each option maps a tag to a mask, with an optional platform after "@". packs/ui.zip matches
  // two masks on purpose, and other@pc would match each file if platforms were ignored.
  std::string tags() const
  {
    return "--tag pack_hd=data/hd/* --tag exe=*.exe --tag bin=packs/*.zip --tag ignorable=packs/* "
           "--tag other@pc=* --piece-length 16384";
  }

  KyTempDir tmp;
  std::string root;
};

// Describes the same folder twice, with and without pad files, and expects the same five entries
// both times. The info hash and file names are checked against one outside tool, and each file's
// hash against another.
TEST_F(KydKypFromFolder, EntriesMatchTheFolderAndTransmissionShow)
{
  for (const bool pads : {true, false})
  {
    SCOPED_TRACE(pads ? "with pad files" : "without pad files");
    const std::string kyp = tmp / (pads ? "pads.kyp" : "plain.kyp");
    makeKyp(root, "game", "1.2.3", kyp, tags() + (pads ? "" : " --no-pad"));
    KydKypDescription d;
    // The option is needed for the piece checks below; without it the pieces are left empty even
    // though the description has them.
    ASSERT_TRUE(KydFiles::loadKyp(kyp, d, KydFiles::kypKeepPieces));
    EXPECT_EQ(d.project, "game");
    EXPECT_EQ(d.version, "1.2.3");
    EXPECT_EQ(d.name, "game");
    EXPECT_EQ(d.folder.str(), "game");
    EXPECT_EQ(d.pieceLength, 16384);
    EXPECT_EQ(d.hasPadding, pads);
    // A SHA-1 digest takes 20 bytes and the digests are stored back to back. Zero also divides by
    // 20, so emptiness needs its own check.
    EXPECT_EQ(d.pieces.size() % 20, 0u);
    EXPECT_FALSE(d.pieces.empty());

    const ShowInfo show = transmissionShow(kyp);
    EXPECT_EQ(KydFiles::toHex(d.infoHash.data(), d.infoHash.size()), show.hash);
    std::vector<std::string> names;
    for (const auto &e : d.files)
      names.push_back(e.name.str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, show.files);
    // the empty file cannot be described
    EXPECT_EQ(names.size(), 5u);

    // The pointers lead into d.files and hold only while that list is unchanged. operator[] adds a
    // null pointer for an unknown name, so the lookups below must use names that exist in the
    // folder.
    std::map<std::string, const KydKypDescription::Entry *> byName;
    for (const auto &e : d.files)
      byName[e.name.str()] = &e;
    for (const auto &kv : byName)
    {
      EXPECT_EQ(kv.second->hash, sha1sum(root + "/" + kv.first)) << kv.first;
      EXPECT_EQ(kv.second->size, KyFile::getSize(root + "/" + kv.first)) << kv.first;
      EXPECT_EQ(kv.second->mtime, fileTime(root + "/" + kv.first)) << kv.first;
      EXPECT_EQ(kv.second->status, 0);
    }
    EXPECT_EQ(byName["data/Base.pak"]->mtime, 1700000000);
    const auto &exe = *byName["bin/launch.exe"];
    EXPECT_TRUE(exe.unpack);
    EXPECT_EQ(exe.unpackKind, KydKypDescription::unpackExe);
    const auto &ui = *byName["packs/ui.zip"];
    EXPECT_EQ(ui.unpackKind, KydKypDescription::unpackBin);
    EXPECT_TRUE(ui.ignorable);
    // Being in a pack comes from a tag that starts with pack_, not from the folder's name: this
    // file lies in packs/ but has only the bin and ignorable tags.
    EXPECT_FALSE(ui.inPack);
    const auto &tex = *byName["data/hd/tex1.dds"];
    EXPECT_TRUE(tex.inPack);
    EXPECT_FALSE(tex.unpack);
    EXPECT_EQ(tex.tags, (KydKypDescription::NameSet{"pack_hd"}));
    EXPECT_TRUE(byName["data/Base.pak"]->tags.empty()); // "other" is a pc tag only
    EXPECT_EQ(d.packs, (KydKypDescription::NameSet{"hd"}));
    // Asks in capitals for a tag written in lower case, so the lookup must ignore case. It is an
    // ASSERT because at() below throws if the tag is absent.
    ASSERT_EQ(d.tagFiles.count("PACK_HD"), 1u);
    EXPECT_EQ(d.tagFiles.at("pack_hd").size(), 2u);
    EXPECT_EQ(d.tagFiles.count("other"), 0u);
  }
}

TEST_F(KydKypFromFolder, StatusViewCopiesTheEntries)
{
  const std::string kyp = tmp / "game.kyp";
  makeKyp(root, "game", "7", kyp, tags());
  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(kyp, d, 0));
  EXPECT_TRUE(d.pieces.empty()); // only kept on request
  // Loaded entries have status 0, so a status that was never copied would go unnoticed. A value of
  // 3, set before fill, makes the comparison in the loop mean something.
  d.files[0].status = 3;
  KydKypStatus *status = new KydKypStatus;
  status->fill(d);
  EXPECT_STREQ(status->getProject(), "game");
  EXPECT_STREQ(status->getVersion(), "7");
  EXPECT_EQ(status->getPieceLength(), 16384u);
  ASSERT_EQ(status->getFileCount(), d.files.size());
  // An index one past the end gives null rather than a failure; getTag is held to the same rule in
  // the loop.
  EXPECT_EQ(status->getFile(status->getFileCount()), nullptr);
  for (uint32_t i = 0; i < status->getFileCount(); i++)
  {
    const IKyvane2KypFile *f = status->getFile(i);
    EXPECT_EQ(f->getName(), d.files[i].name.str());
    EXPECT_EQ(f->getHash(), d.files[i].hash);
    EXPECT_EQ(f->getSize(), d.files[i].size);
    EXPECT_EQ(f->getStatus(), d.files[i].status);
    EXPECT_EQ(f->isUnpack(), d.files[i].unpack);
    EXPECT_EQ(f->getUnpackKind(), d.files[i].unpackKind);
    EXPECT_EQ(f->getTagCount(), d.files[i].tags.size());
    EXPECT_EQ(f->getTag(f->getTagCount()), nullptr);
    // hd is the only pack in this folder, so inPack alone tells whether hasPack must find it. A
    // second pack in the fixture would break this shortcut.
    const bool hd = d.files[i].inPack;
    EXPECT_EQ(f->hasPack("hd"), hd);
    EXPECT_EQ(f->hasPack("HD"), hd);
    EXPECT_FALSE(f->hasPack(""));
    EXPECT_FALSE(f->hasPack(nullptr));
    if (hd)
    {
      EXPECT_STREQ(f->getTag(0), "pack_hd");
    }
  }
  // the tag names point into the status object's own copy
  d.reset();
  EXPECT_STREQ(status->getFile(0)->getName(), "bin/launch.exe");
  // The object was made with new but is given back through kyRelease, not delete. The names read
  // from it belong to it, so this has to stay the last step.
  kyRelease(status);
}

// ---- hand-made descriptions

using Val = KyParserVal;

// Takes a std::string so that raw hash bytes and names with a zero byte inside keep their full
// length.
Val str(const std::string &s)
{
  Val v;
  v.setString(s);
  return v;
}

Val num(int64_t n)
{
  Val v;
  v.setInt(n);
  return v;
}

Val list(std::initializer_list<Val> items)
{
  Val v;
  v.setArray(Val::Array(items));
  return v;
}

// Builds one entry of the info files list, with the path as separate parts and the hash as 20 raw
// bytes, not hex. An empty sha1 leaves the key out altogether, which pad entries and the "no hash"
// case need.
Val file(std::initializer_list<std::string> path, int64_t length, const std::string &sha1 = std::string(20, 's'))
{
  Val f;
  Val p;
  Val::Array parts;
  for (const std::string &s : path)
    parts.push_back(str(s));
  p.setArray(parts);
  f["path"] = p;
  f["length"] = num(length);
  if (!sha1.empty())
    f["sha1"] = str(sha1);
  return f;
}

// The smallest description that parses, for tests to damage or extend. With kypVersion 2 the
// entries come from info files; with 1 the parser looks at the list under kyp instead, so files
// passed here are ignored.
Val torrentRoot(Val::Array files, int kypVersion = 2)
{
  Val root;
  root["info"]["name"] = str("game");
  root["info"]["piece length"] = num(16384);
  Val fl;
  fl.setArray(files);
  root["info"]["files"] = fl;
  root["kyp"]["project"] = str("game");
  root["kyp"]["version"] = str("1");
  root["kyp"]["kyp_version"] = num(kypVersion);
  return root;
}

std::vector<uint8_t> encode(const Val &root)
{
  std::string out;
  EXPECT_TRUE(KyBencoder::writeValue(out, root));
  return std::vector<uint8_t>(out.begin(), out.end());
}

struct ParseResult
{
  bool ok;
  std::vector<std::string> lines;
  KydKypDescription d;
};

// Parses with its own log capture, which must exist before the call. The line reporting a finished
// parse is filtered out, so lines holds just the complaints and can be compared as a whole.
ParseResult parse(const std::vector<uint8_t> &bytes, uint32_t options = 0)
{
  KyLogCapture log;
  ParseResult r;
  r.ok = KydFiles::parseKyp(bytes, r.d, options);
  for (const std::string &l : log.lines())
    if (l.rfind(".kyp parsed for", 0) != 0)
      r.lines.push_back(l);
  return r;
}

// Each row has one defect and the exact message for it. The limits are tight: hashes of 19 and 32
// bytes fail around the valid 20, and a size of INT64_MAX is accepted alone but overflows the
// total once the next file adds 1, so file #1 is blamed.
TEST(KydKypParse, MalformedDescriptionsGiveTheirMessage)
{
  Val pad = file({".pad", "3"}, 3, "");
  pad["attr"] = str("px");
  // The older format has one path string and a size key. With no kyp_version in its root, the
  // parser picks the older list by itself, and the message shows the backslash already turned into
  // a slash.
  Val legacyNoHash;
  legacyNoHash["path"] = str("x\\y.txt");
  legacyNoHash["size"] = num(4);
  Val legacyRoot;
  legacyRoot["kyp"]["files"] = list({legacyNoHash});
  Val legacyEmpty;
  legacyEmpty["kyp"]["project"] = str("game");
  Val badName = torrentRoot({file({"a"}, 1)});
  badName["info"]["name"] = str("../up");
  Val badPiece = torrentRoot({file({"a"}, 1)});
  // 1 << 40 is 1099511627776, the number in the expected message. The cast is needed because the
  // shift doesn't fit in an int.
  badPiece["info"]["piece length"] = num(int64_t(1) << 40);

  struct Case
  {
    const char *what;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
    {"zero length", encode(torrentRoot({file({"a.txt"}, 0)})), "No file size found for file #0 a.txt"},
    {"negative length", encode(torrentRoot({file({"a.txt"}, -5)})), "No file size found for file #0 a.txt"},
    {"no length", encode(torrentRoot({[] {
       Val f = file({"a.txt"}, 1);
       f.removeKey("length");
       return f;
     }()})),
      "No file size found for file #0 a.txt"},
    {"short hash", encode(torrentRoot({file({"a.txt"}, 1, std::string(19, 'h'))})),
      "Wrong hash entry size 19 for file #0 a.txt"},
    {"long hash", encode(torrentRoot({file({"a.txt"}, 1, std::string(32, 'h'))})),
      "Wrong hash entry size 32 for file #0 a.txt"},
    {"no hash", encode(torrentRoot({file({"a.txt"}, 1, "")})), "Wrong hash entry size 0 for file #0 a.txt"},
    // pad entries count in the numbering of later messages
    {"numbering after a pad", encode(torrentRoot({file({"a"}, 1), pad, file({"b"}, 0)})),
      "No file size found for file #2 b"},
    {"dot-dot", encode(torrentRoot({file({"..", "x"}, 1)})), "No file name found for file #0"},
    {"dot-dot inside", encode(torrentRoot({file({"a", "..", "..", "x"}, 1)})), "No file name found for file #0"},
    {"backslash dot-dot", encode(torrentRoot({file({"a\\..\\..\\x"}, 1)})), "No file name found for file #0"},
    {"absolute", encode(torrentRoot({file({"/etc/passwd"}, 1)})), "No file name found for file #0"},
    {"home", encode(torrentRoot({file({"~", "x"}, 1)})), "No file name found for file #0"},
    {"home prefix", encode(torrentRoot({file({"~root/x"}, 1)})), "No file name found for file #0"},
    {"no name", encode(torrentRoot({file({}, 1)})), "No file name found for file #0"},
    {"only empty parts", encode(torrentRoot({file({"", ""}, 1)})), "No file name found for file #0"},
    {"the folder itself", encode(torrentRoot({file({"."}, 1)})), "No file name found for file #0"},
    {"zero byte", encode(torrentRoot({file({std::string("a\0b", 3)}, 1)})), "No file name found for file #0"},
    {"total overflows", encode(torrentRoot({file({"a"}, INT64_MAX), file({"b"}, 1)})), "File size overflow for file #1 b"},
    {"info name", encode(badName), "Wrong package name ../up"},
    {"piece length", encode(badPiece), "Wrong piece length 1099511627776"},
    {"legacy without hash", encode(legacyRoot), "No hash found for file #0 x/y.txt"},
    {"legacy without files", encode(legacyEmpty), "No files node found"},
    {"legacy dot-dot",
      [] {
        // Hash and size are filled in so that the path is the one thing wrong with this entry.
        Val e;
        e["path"] = str("../x");
        e["hash"] = str("h");
        e["size"] = num(1);
        Val r;
        r["kyp"]["files"] = list({e});
        return encode(r);
      }(),
      "No file name found for file #0"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const ParseResult r = parse(c.bytes);
    EXPECT_FALSE(r.ok);
    // Comparing the whole list also proves that a single message is logged, with no follow-up
    // complaints.
    EXPECT_EQ(r.lines, std::vector<std::string>{c.message});
  }
}

TEST(KydKypParse, BrokenBencodeFailsWithoutAMessage)
{
  // Kept intact as the control: the same bytes must parse at the end, which shows that the
  // failures in between came from the cuts.
  const std::vector<uint8_t> good = encode(torrentRoot({file({"a"}, 1)}));
  const std::string texts[] = {"", "x", "d4:info", "i123", "d4:infod5:filesl",
    // an integer beyond 64 bits
    "d4:infod5:filesld6:lengthi99999999999999999999e4:pathl1:ae4:sha120:sssssssssssssssssssseeee",
    // a string longer than the data
    "d4:kypd7:project999:xee"};
  for (const std::string &t : texts)
  {
    SCOPED_TRACE(t);
    const ParseResult r = parse(std::vector<uint8_t>(t.begin(), t.end()));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.lines.empty());
  }
  // every cut of a good description fails cleanly
  for (size_t n = 0; n < good.size(); n++)
  {
    // The outermost dictionary closes with the very last byte, so a prefix of length 0 up to size
    // - 1 is never complete. These calls go straight to parseKyp and check the result alone, not
    // the log.
    KydKypDescription d;
    EXPECT_FALSE(KydFiles::parseKyp(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), d, 0)) << n;
  }
  EXPECT_TRUE(parse(good).ok);
}

TEST(KydKypParse, PaddingNamesAndFormats)
{
  Val pad = file({".pad", "3"}, 3, "");
  pad["attr"] = str("xp");
  Val sized = file({"a", "", "b.txt"}, 4);
  sized["mtime"] = num(1234);
  // The pad sits between the two files and gets no entry, so the third item ends up as files[1].
  // Its empty middle part is dropped, giving a/b.txt.
  ParseResult r = parse(encode(torrentRoot({file({"x\\y"}, 2), pad, sized})));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.d.hasPadding);
  ASSERT_EQ(r.d.files.size(), 2u);
  EXPECT_EQ(r.d.files[0].name.str(), "x/y");
  EXPECT_EQ(r.d.files[1].name.str(), "a/b.txt");
  EXPECT_EQ(r.d.files[1].mtime, 1234);
  EXPECT_EQ(r.d.files[0].mtime, 0);
  EXPECT_EQ(r.d.files[0].hash, "7373737373737373737373737373737373737373"); // twenty 's' bytes
  EXPECT_EQ(r.d.infoHash.size(), 20u);

  // version 2 without info files: no entries, a success
  Val none = torrentRoot({});
  // Removes the key itself. In this format a missing list is a valid description without entries,
  // while the older format fails without one.
  none["info"].removeKey("files");
  r = parse(encode(none));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.d.files.empty());
  EXPECT_FALSE(r.d.hasPadding);

  // version 1 or none: the legacy list is read and info files ignored
  Val legacy = torrentRoot({file({"ignored"}, 1)}, 1);
  Val e;
  e["path"] = str("dir\\file.bin");
  e["hash"] = str("ABC");
  e["size"] = num(10);
  legacy["kyp"]["files"] = list({e});
  // The order matters: the version key is removed in the second round and never put back, so the
  // empty-list check after the loop runs on a description without a version.
  for (const bool withVersion : {true, false})
  {
    if (!withVersion)
      legacy["kyp"].removeKey("kyp_version");
    r = parse(encode(legacy));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.d.files.size(), 1u);
    EXPECT_EQ(r.d.files[0].name.str(), "dir/file.bin");
    // The older format's hash is text and is taken as it stands, unlike the 20 raw bytes above,
    // which become hex.
    EXPECT_EQ(r.d.files[0].hash, "ABC");
    EXPECT_EQ(r.d.files[0].size, 10);
  }
  // An empty list is refused with the same message as a missing one.
  legacy["kyp"]["files"] = list({});
  r = parse(encode(legacy));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.lines, std::vector<std::string>{"No files node found"});
}

TEST(KydKypParse, OptionsKeepPiecesAndExtraKeys)
{
  Val root = torrentRoot({file({"a"}, 1)});
  // Two digests of 20 bytes, so a kept copy must have size 40.
  root["info"]["pieces"] = str(std::string(40, 'p'));
  root["announce"] = str("http://tracker.example/a");
  root["comment"] = num(5);
  root["created by"] = str("me");
  root["creation date"] = num(1);
  const std::vector<uint8_t> bytes = encode(root);
  ParseResult none = parse(bytes, 0);
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.d.pieces.empty());
  EXPECT_TRUE(none.d.extraKeys.empty());
  ParseResult both = parse(bytes, KydFiles::kypKeepPieces | KydFiles::kypKeepExtraKeys);
  ASSERT_TRUE(both.ok);
  EXPECT_EQ(both.d.pieces.size(), 40u);
  // Four keys were added to the root but only two are kept, and info and kyp don't count as extra.
  // The size is checked before operator[] is used, since that would add a missing key.
  ASSERT_EQ(both.d.extraKeys.size(), 2u);
  const std::string announce(both.d.extraKeys["announce"].begin(), both.d.extraKeys["announce"].end());
  EXPECT_EQ(announce, "http://tracker.example/a");
  EXPECT_TRUE(both.d.extraKeys["comment"].empty());
}

// The expected indices follow the order of this list: 0 bin/x.exe, 1 Data/a.pak, 2 data/b.pak, 3
// hd/t.dds, 4 tool.exe, 5 other.txt. The masks under mac are the ones expected to apply here;
// those under pc must not.
TEST(KydKypParse, TagRules)
{
  Val root = torrentRoot({file({"bin", "x.exe"}, 1), file({"Data", "a.pak"}, 1), file({"data", "b.pak"}, 1),
    file({"hd", "t.dds"}, 1), file({"tool.exe"}, 1), file({"other.txt"}, 1)});
  Val &tags = root["kyp"]["tags"];
  tags["exe"]["mac"] = list({str("*.exe")});
  // tool.exe gets both exe and sign, and sign must decide its unpack kind. In the same way
  // bin/x.exe gets exe and bin, and exe must win.
  tags["sign"]["mac"] = list({str("tool.exe")});
  tags["bin"]["mac"] = list({str("bin/*")});
  tags["PACK_Hd"]["mac"] = list({str("hd/*")});
  // Nothing follows the prefix, so the pack's name is the empty string, which is why the expected
  // packs include "".
  tags["pack_"][""] = list({str("other.txt")});
  tags["pack"]["mac"] = list({str("other.txt")});
  tags["data"]["mac"] = list({str("Data/*"), str("data/*")});
  // the platform key wins over the empty key; a tag with neither tags nothing
  tags["both"]["mac"] = list({str("other.txt")});
  // If this list were read as well, "*" would put the tag on each file, and the exact tag sets
  // checked below would fail.
  tags["both"][""] = list({str("*")});
  tags["pcOnly"]["pc"] = list({str("*")});
  tags["noMasks"]["mac"] = list({});
  // A pack tag without masks must not create a pack, so "none" is missing from the expected packs.
  tags["pack_none"]["mac"] = list({});
  ParseResult r = parse(encode(root));
  ASSERT_TRUE(r.ok) << (r.lines.empty() ? "" : r.lines[0]);
  // Refers to the list inside r, which later parses overwrite, so f is good only for the checks on
  // this first description.
  const auto &f = r.d.files;
  ASSERT_EQ(f.size(), 6u);
  // "*.exe" matches bin/x.exe through '*' crossing '/' and through the file-name part
  EXPECT_EQ(f[0].tags, (KydKypDescription::NameSet{"bin", "exe"}));
  EXPECT_EQ(f[0].unpackKind, KydKypDescription::unpackExe);
  EXPECT_EQ(f[4].tags, (KydKypDescription::NameSet{"exe", "sign"}));
  EXPECT_EQ(f[4].unpackKind, KydKypDescription::unpackSign);
  EXPECT_TRUE(f[4].unpack);
  EXPECT_EQ(f[1].tags, (KydKypDescription::NameSet{"data"}));
  EXPECT_EQ(f[2].tags, (KydKypDescription::NameSet{"data"}));
  // masks equal but for case are one mask: each entry listed once
  EXPECT_EQ(r.d.tagFiles.at("data"), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(f[3].inPack);
  EXPECT_FALSE(f[3].unpack);
  EXPECT_EQ(f[5].tags, (KydKypDescription::NameSet{"both", "pack", "pack_"}));
  EXPECT_TRUE(f[5].inPack); // "pack_" itself is a pack tag, "pack" is not
  EXPECT_EQ(r.d.packs, (KydKypDescription::NameSet{"", "Hd"}));
  EXPECT_EQ(r.d.tagFiles.count("pcOnly"), 0u);
  EXPECT_EQ(r.d.tagFiles.count("noMasks"), 0u);

  // two different masks of one tag that both match list the entry twice
  Val twice = torrentRoot({file({"a.txt"}, 1)});
  twice["kyp"]["tags"]["t"]["mac"] = list({str("*.txt"), str("a.*")});
  r = parse(encode(twice));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.d.tagFiles.at("t"), (std::vector<int64_t>{0, 0}));

  // indices count stored entries only, not pads
  Val pad = file({".pad", "1"}, 1, "");
  pad["attr"] = str("p");
  // z.txt is second in the raw list but its index is 0. Error messages count differently: there
  // the pad takes a number too.
  Val withPad = torrentRoot({pad, file({"z.txt"}, 1)});
  withPad["kyp"]["tags"]["t"]["mac"] = list({str("*.txt")});
  r = parse(encode(withPad));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.d.tagFiles.at("t"), (std::vector<int64_t>{0}));

  // a pack name that would lead its version file out of the pack folder refuses its tag
  Val unsafe = torrentRoot({file({"a.txt"}, 1), file({"b.txt"}, 1)});
  for (const char *tag : {"pack_../../x", "pack_/abs", "pack_~x", "pack_a/../../y"})
    unsafe["kyp"]["tags"][tag]["mac"] = list({str("*")});
  // Matches b.txt alone. The refused tags match both files, so a.txt ending up without tags proves
  // that none of them got through, while b.txt shows that a good tag beside them still works.
  unsafe["kyp"]["tags"]["pack_ok"]["mac"] = list({str("b.txt")});
  // Wraps around the capture inside parse; the last check relies on the outer one receiving the
  // lines as well.
  KyLogCapture log;
  r = parse(encode(unsafe));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.d.packs, (KydKypDescription::NameSet{"ok"}));
  EXPECT_TRUE(r.d.files[0].tags.empty());
  EXPECT_FALSE(r.d.files[0].inPack);
  EXPECT_EQ(r.d.files[1].tags, (KydKypDescription::NameSet{"pack_ok"}));
  EXPECT_EQ(r.d.tagFiles.count("pack_../../x"), 0u);
  EXPECT_TRUE(log.has("Tag pack_/abs refused: its pack name would lead out of the pack folder"));
}

TEST(KydKypParse, HasAnyTagIgnoresCase)
{
  KydKypDescription::Entry e;
  e.tags = {"pack_HD", "exe"};
  EXPECT_TRUE(e.hasAnyTag({"PACK_hd"}));
  EXPECT_TRUE(e.hasAnyTag({"x", "y", "z", "EXE"}));
  // Whole names are compared: pack_h is only the beginning of pack_HD and must not match.
  EXPECT_FALSE(e.hasAnyTag({"pack_h"}));
  EXPECT_FALSE(e.hasAnyTag({}));
  KydKypDescription::Entry none;
  EXPECT_FALSE(none.hasAnyTag({"exe"}));
}

TEST(KydKypParse, LoadLogsAMissingFile)
{
  KyLogCapture log;
  KydKypDescription d;
  EXPECT_FALSE(KydFiles::loadKyp("/nonexistent/x.kyp", d, 0));
  EXPECT_TRUE(log.has("Couldn't load file /nonexistent/x.kyp"));
}

TEST(KydKypParse, PlainNames)
{
  // A dot, a space or a tilde is fine as long as the dot or tilde isn't in front.
  for (const char *good : {"game", "game.beta", "a b", "x~"})
    EXPECT_TRUE(KydFiles::isPlainName(good)) << good;
  // The list holds std::string because the last name contains a zero byte; as a plain C string it
  // would end after "a" and pass as a good name.
  for (const std::string &bad : std::vector<std::string>{"", ".hidden", "..", "~x", "a/b", "a\\b", std::string("a\0b", 3)})
    EXPECT_FALSE(KydFiles::isPlainName(bad)) << bad;
}
} // namespace
