// The unpack step: zip packs made by python's zipfile are walked entry by entry and written in
// chunks; the written files are compared with what unzip reads. Unsafe names, lying sizes,
// corrupt and cut archives fail without writing anything outside the install folder or
// damaging a file already there.

#include "KydTestProject.h"

#include <packages/KydFiles.h>

#include <foundation/KyFileUtils.h>

#include <random>
#include <sys/stat.h>

using namespace kydtest;

namespace
{
// Writes every entry the way the download does.
class UnpackAction : public KydProject::Action
{
public:
  // The download layer's unpack walk is driven by calling unpack() straight from a test, which
  // hands each file entry to processArchiveEntry() below; the fields let a test record, refuse or
  // alter an entry on its way.
  explicit UnpackAction(KydProject *p) : Action(p, "unpack test") {}
  // The tests call unpack() directly, so the action has no work of its own and ends as soon as it
  // is run.
  void run() override { stop(); }
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override
  {
    // Noted before the refusal check, so a refused name still appears in the list: refusing
    // "b.txt" leaves a.txt and b.txt in it.
    seen.push_back(info.name);
    if (refuse == info.name)
      return false;
    // A time of 0 stands for "no time to set", and the last argument asks for execute bits, which
    // the unpackExe kind alone gets.
    return KydFiles::unpackFile(entry, project->getFolder(), target, int64_t(info.size), zeroTime ? 0 : info.mtime,
      kind == KydKypDescription::unpackExe);
  }
  std::vector<std::string> seen;
  // An entry with exactly this name gets false, which ends the walk. While it is empty no named
  // entry matches.
  std::string refuse;
  bool zeroTime = false;
};

// A string handed out through the interface that deletes itself in release(). It must therefore be
// created with new and not be touched after the release.
class TextString final : public IKyvane2String
{
public:
  explicit TextString(const std::string &t) : text(t) {}
  void release() override { delete this; }
  size_t getLength() const override { return text.size(); }
  const char *getText() const override { return text.c_str(); }

private:
  std::string text;
};

// Sends entries named "redirect/..." to another folder.
class Redirecting : public Recorder
{
public:
  IKyvane2String *translateUnpackPath(const char *defaultPath, const char *entryName, int32_t kind) override
  {
    asked.push_back(std::string(defaultPath) + "|" + entryName + "|" + std::to_string(kind));
    // rfind with position 0 matches only at the start, so this is a prefix test. The 9 skipped
    // below is the length of "redirect/": "redirect/x.txt" becomes target + "/x.txt".
    if (std::string(entryName).rfind("redirect/", 0) == 0)
      return new TextString(target + "/" + (entryName + 9));
    // No string means no translation: the entry goes to the default path.
    return nullptr;
  }
  std::string target;
  std::vector<std::string> asked;
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Such bytes
// hardly compress, which keeps the packed entry about as long as its content.
std::string randomBytes(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &c : s)
    c = char(rng());
  return s;
}

// Every file and folder below root, as relative paths.
std::vector<std::string> tree(const std::string &root)
{
  std::vector<std::string> out;
  // With an error code the iterator does not throw: a root that can't be opened gives the end
  // iterator at once, and so an empty list.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(std::filesystem::relative(it->path(), root).string());
  // Directory order is unspecified, and callers compare whole lists with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// Rewrites the uncompressed size of the first entry in its local header and in the directory.
void patchSize(const std::string &zip, uint32_t size)
{
  // In the zip format the uncompressed size is a little-endian 32-bit number, 22 bytes into the
  // local header and 24 bytes into the directory record. Both get the same value, so the two
  // records agree with each other and only the data contradicts them. The checksum and the packed
  // size stay as they were.
  const std::string script = "import struct,sys\n"
                             "p=sys.argv[1];n=int(sys.argv[2]);d=bytearray(open(p,'rb').read())\n"
                             "assert d[0:4]==b'PK\\x03\\x04';struct.pack_into('<I',d,22,n)\n"
                             "c=d.find(b'PK\\x01\\x02');struct.pack_into('<I',d,c+24,n)\n"
                             "open(p,'wb').write(d)\n";
  ASSERT_EQ(run("python3 -c " + quote(script) + " " + quote(zip) + " " + std::to_string(size)), 0);
}

// One install folder "game" inside a temporary folder, with a project whose callback is cb and an
// action working on that project. Tests reach the walk through action and read failures back from
// project.
class KydUnpack : public ::testing::Test
{
protected:
  KydUnpack() : project(nullptr, "game", KyPath(tmp / "game"), &cb), action(&project) {}
  std::string install() const { return tmp / "game"; }
  std::string unzipP(const std::string &zip, const std::string &name)
  {
    // With -p unzip writes just the entry's content to its output, so the text collected here is
    // the file itself.
    std::string out;
    EXPECT_EQ(run("unzip -p " + quote(zip) + " " + quote(name), &out), 0);
    return out;
  }

  // The order of these members matters: project is built from tmp and cb, and action from project.
  // Destruction runs the other way round, so nothing outlives what it points to.
  KyTempDir tmp;
  Redirecting cb;
  TestProject project;
  UnpackAction action;
};

TEST_F(KydUnpack, EntriesMatchWhatUnzipReads)
{
  // The trailing true marks the item that is stored without compression, so both ways of packing
  // are read.
  const std::vector<ZipItem> items = {
    {"bin/tool", "#!/bin/sh\necho hi\n", 2023, 1, 2, 3, 4, 6},
    {"data/big.bin", randomBytes(1300000, 1)}, // several chunks
    {"data/stored.txt", "stored, not compressed", 2020, 12, 31, 23, 59, 58, true},
    {"data/empty.txt", ""},
    {"data/", ""}, // a folder entry
    {"top.txt", "top"},
  };
  const std::string zip = install() + "/packs/ui.zip";
  // Puts a file in the packs folder so that the folder is there before the archive is written into
  // it.
  tmp.write("game/packs/.keep", "");
  makeZip(zip, items);
  tmp.write("game/packs/top.txt", "old top");
  KyLogCapture log;
  // Entries land beside the archive, in "packs", not in the install folder's root.
  ASSERT_TRUE(action.unpack(zip, KydKypDescription::unpackExe));
  EXPECT_TRUE(log.has("Processing " + zip + "..."));
  // The count takes in the folder entry: six entries here, though only five reach
  // processArchiveEntry().
  EXPECT_TRUE(log.has("6 files in " + zip));
  EXPECT_TRUE(log.has(zip + " succesfully done"));
  // the folder entry names no file
  EXPECT_EQ(action.seen,
    (std::vector<std::string>{"bin/tool", "data/big.bin", "data/stored.txt", "data/empty.txt", "top.txt"}));
  for (const ZipItem &it : items)
  {
    if (it.name.back() == '/')
      continue;
    const std::string path = install() + "/packs/" + it.name;
    SCOPED_TRACE(path);
    EXPECT_EQ(KyTempDir::read(path), unzipP(zip, it.name));
    EXPECT_EQ(KyTempDir::read(path), it.data);
    EXPECT_EQ(fileTime(path), zipTime(it));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u); // kind 2 adds the execute bits
    EXPECT_TRUE(log.has("Unpacked " + path));
    EXPECT_TRUE(log.has(KyStr::format("Unpacking %zu bytes to %s, exe = 1", it.data.size(), path.c_str())));
  }
  EXPECT_TRUE(KyFile::isFolder(install() + "/packs/data"));
  // the old file went to ".obsolete" before the new one took its place
  KydFiles::PathSet old;
  // The moved file gets a suffix after its old name, hence the pattern.
  KydFiles::listFiles(old, install() + "/.obsolete", "top.txt.*", false);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(KyTempDir::read(*old.begin()), "old top");
  // no temporary file stays behind
  for (const std::string &f : tree(install()))
    EXPECT_EQ(f.find(".part"), std::string::npos) << f;
  // every entry went past the callback, with the entry name and the kind
  EXPECT_EQ(cb.asked.front(), install() + "/packs/bin/tool|bin/tool|2");
}

TEST_F(KydUnpack, ZeroTimeAndPlainKinds)
{
  const std::string zip = install() + "/p.zip";
  tmp.write("game/.keep", "");
  makeZip(zip, {{"a.txt", "a"}});
  action.zeroTime = true;
  KyLogCapture log;
  ASSERT_TRUE(action.unpack(zip, KydKypDescription::unpackBin));
  EXPECT_TRUE(log.has("File " + install() + "/a.txt time is 0, nothing to set"));
  struct stat st;
  ASSERT_EQ(stat((install() + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0u); // only "exe" packs make files executable
}

TEST_F(KydUnpack, CallbackChoosesTheTarget)
{
  const std::string zip = install() + "/p.zip";
  tmp.write("game/.keep", "");
  // This folder lies beside the install folder, not in it: a path chosen by the callback may leave
  // the install folder, while an entry name may not.
  cb.target = tmp / "elsewhere";
  makeZip(zip, {{"redirect/x.txt", "x"}, {"stay.txt", "s"}});
  KyLogCapture log;
  ASSERT_TRUE(action.unpack(zip, KydKypDescription::unpackSign));
  EXPECT_EQ(KyTempDir::read(tmp / "elsewhere/x.txt"), "x");
  EXPECT_EQ(KyTempDir::read(install() + "/stay.txt"), "s");
  EXPECT_TRUE(log.has(install() + "/redirect/x.txt translated to " + tmp / "elsewhere/x.txt"));
  // The line is logged for an untranslated entry too, with the same path on both sides.
  EXPECT_TRUE(log.has(install() + "/stay.txt translated to " + install() + "/stay.txt"));
}

TEST_F(KydUnpack, UnsafeNamesFailTheArchive)
{
  tmp.write("game/.keep", "");
  // Covers climbing out at the start and in mid-path, absolute paths, home folders and
  // backslashes. "a/../../evil.txt" goes down one level and up two, so it ends above the folder.
  for (const std::string name :
    {"../evil.txt", "/tmp/evil.txt", "~/evil.txt", "a/../../evil.txt", "..\\evil.txt", "~root/evil.txt"})
  {
    SCOPED_TRACE(name);
    const std::string zip = install() + "/bad.zip";
    makeZip(zip, {{"fine.txt", "fine"}, {name, "evil"}});
    // Removes what the round before unpacked; otherwise the tree taken next would already hold
    // fine.txt and the expected list would have it twice.
    unlink((install() + "/fine.txt").c_str());
    // Taken after the archive is made, so that bad.zip itself is part of the expected tree.
    std::vector<std::string> expected = tree(tmp.path());
    expected.push_back("game/fine.txt");
    std::sort(expected.begin(), expected.end());
    KyLogCapture log;
    action.seen.clear();
    EXPECT_FALSE(action.unpack(zip, KydKypDescription::unpackBin));
    EXPECT_TRUE(log.has("Unsafe file name " + name + " in " + zip));
    // The unsafe name is turned down before the entry is handed to the action, so it is not seen
    // there.
    EXPECT_EQ(action.seen, std::vector<std::string>{"fine.txt"});
    EXPECT_EQ(std::string(project.getLastErrorText()), "\n" + name);
    // the entries before the unsafe one were written, nothing else anywhere
    EXPECT_EQ(tree(tmp.path()), expected);
    // This path lies outside the temporary folder and so outside tree(). The content is compared
    // as well, so that an unrelated file of that name doesn't fail the test.
    EXPECT_FALSE(exists("/tmp/evil.txt") && KyTempDir::read("/tmp/evil.txt") == "evil");
  }
}

TEST_F(KydUnpack, BrokenArchivesLeaveTheInstalledFile)
{
  tmp.write("game/.keep", "");
  // The length lies between the two false sizes below, 4000 and 6000, so one claims too little and
  // the other too much.
  const std::string content = randomBytes(5000, 7);
  struct Case
  {
    const char *what;
    bool stored;
    void (*damage)(const std::string &zip, const std::string &content);
    const char *message; // "" for a failure to open
  } cases[] = {
    {"flipped byte", true,
      [](const std::string &zip, const std::string &c) {
        // The entry is stored, so its content stands unchanged in the archive and its first 64
        // bytes locate it. Flipping bits in byte 100 of the data leaves all sizes right: only the
        // checksum can tell.
        std::string d = KyTempDir::read(zip);
        d[d.find(c.substr(0, 64)) + 100] ^= 0x55;
        std::ofstream(zip, std::ios::binary) << d;
      },
      "Couldn't unpack file "},
    {"size larger than the data", false, [](const std::string &zip, const std::string &) { patchSize(zip, 6000); },
      "Couldn't unpack file "},
    {"size smaller than the data", false, [](const std::string &zip, const std::string &) { patchSize(zip, 4000); },
      "Couldn't unpack file "},
    {"cut archive", false,
      [](const std::string &zip, const std::string &) {
        // Read in full first, because opening the output stream empties the file. A zip's
        // directory is at its end, so the first half has none and the archive can't be opened.
        std::string d = KyTempDir::read(zip);
        std::ofstream(zip, std::ios::binary) << d.substr(0, d.size() / 2);
      },
      ""},
    {"not an archive", false,
      [](const std::string &zip, const std::string &) { std::ofstream(zip, std::ios::binary) << "PK no zip at all"; }, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that every round starts from the same installed file.
    tmp.write("game/data.bin", "installed");
    const std::string zip = install() + "/p.zip";
    makeZip(zip, {{"data.bin", content, 2024, 5, 17, 10, 20, 30, c.stored}});
    c.damage(zip, content);
    KyLogCapture log;
    EXPECT_FALSE(action.unpack(zip, KydKypDescription::unpackBin));
    EXPECT_EQ(KyTempDir::read(install() + "/data.bin"), "installed");
    // The installed file is moved away only when a complete new one is ready, so a failed unpack
    // doesn't even make this folder.
    EXPECT_FALSE(exists(install() + "/.obsolete"));
    bool found = false;
    // An unpack failure must match the whole line with the target's path. A failure to open is
    // matched by its beginning only, since an error value follows.
    for (const std::string &l : log.lines())
      if (*c.message ? l == c.message + install() + "/data.bin" : l.rfind("Couldn't open " + zip + ", error ", 0) == 0)
        found = true;
    EXPECT_TRUE(found);
    for (const std::string &f : tree(install()))
      EXPECT_EQ(f.find(".part"), std::string::npos) << f;
  }
}

TEST_F(KydUnpack, StopsAndRefusals)
{
  tmp.write("game/.keep", "");
  const std::string zip = install() + "/p.zip";
  makeZip(zip, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  // Refusing the middle one of three shows both sides: a.txt has been handled before it, and c.txt
  // is never reached.
  action.refuse = "b.txt";
  KyLogCapture log;
  EXPECT_FALSE(action.unpack(zip, 1));
  EXPECT_EQ(action.seen, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(log.has("Stop processing " + zip));
  // A refused entry is reported by its full target path, unlike an unsafe name, which is reported
  // as it stands in the archive.
  EXPECT_EQ(std::string(project.getLastErrorText()), "\n" + install() + "/b.txt");
  EXPECT_FALSE(exists(install() + "/c.txt"));

  action.seen.clear();
  // A stop asked for before the walk begins ends it before the first entry, so the list cleared
  // above stays empty.
  action.requestStop();
  EXPECT_FALSE(action.unpack(zip, 1));
  EXPECT_TRUE(action.seen.empty());
  // the error text of the last walk stays until the next one starts
  EXPECT_EQ(std::string(project.getLastErrorText()), "\n" + install() + "/b.txt");
}
} // namespace
