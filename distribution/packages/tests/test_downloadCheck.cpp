// The Download's own check of installed files and the resume data it builds, over files on
// disk and descriptions made by kypMaker (16 KiB pieces, with and without pad files).

#include "KydTestProject.h"

#include "internal/KydDownload.h"
#include "internal/KydPieceChecker.h"

#include <foundation/KyBencode.h>

#include <filesystem>

using namespace kydtest;

namespace
{
// Builds a small install on disk, has a Download check it, and compares the results for files and
// pieces, the log and the resume data with values worked out by hand. The fixture's make() writes
// three files, describes them and starts the download; check() then runs checkFiles() with fresh
// vectors, and tests can damage the folder in between. Selections and file results count
// description files, while the metadata also counts pad files; torrentFileIndex() leads from the
// first numbering to the second.
constexpr int pieceLength = 16384;

class KydDownloadCheck : public ::testing::Test
{
protected:
  // a: one piece and a bit, b: inside one piece, c: three pieces minus a bit
  void make(bool pad)
  {
    folder = tmp / "game";
    tmp.write("game/a.bin", pattern(20000, 1));
    tmp.write("game/b.bin", pattern(5000, 2));
    tmp.write("game/sub/c.bin", pattern(40000, 3));
    const std::string made = tmp / "made.kyp";
    // The description is made beside the folder and moved in afterwards, so the folder holds just
    // the three data files while it is being described.
    makeKyp(folder, "game", "1.0", made, std::string(pad ? "" : "--no-pad ") + "--piece-length 16384");
    ASSERT_EQ(rename(made.c_str(), (folder + "/game.kyp").c_str()), 0);
    project = std::make_unique<TestProject>(nullptr, "game", KyPath(folder), &cb);
    download = std::make_unique<KydProject::Download>(project.get(), nullptr);
    std::lock_guard<std::recursive_mutex> hold(project->descriptionLock);
    ASSERT_TRUE(download->start());
  }
  static std::string pattern(size_t n, int seed)
  {
    std::string s(n, 0);
    // The bytes repeat every 251, which does not divide 16384, so the pieces of c differ from each
    // other; the seed shifts the start, giving first bytes 7, 14 and 21 for seeds 1, 2 and 3.
    for (size_t i = 0; i < n; i++)
      s[i] = char((i * 31 + size_t(seed) * 7) % 251);
    return s;
  }
  struct Result
  {
    bool ok = false;
    std::vector<bool> complete, partly, verified;
  };
  Result check(const KydProject::Action::Selection *only = nullptr)
  {
    Result r;
    const size_t files = project->description.files.size();
    r.complete.assign(files, false);
    r.partly.assign(files, false);
    // A piece that checkFiles() does not look at keeps the false set here.
    r.verified.assign(size_t(download->getMetadata().numPieces()), false);
    r.ok = download->checkFiles(only ? *only : download->getSelection(), r.complete, r.partly, r.verified);
    return r;
  }
  int verifiedCount(const Result &r) { return int(std::count(r.verified.begin(), r.verified.end(), true)); }
  // The pieces of a description file.
  std::pair<int32_t, int32_t> piecesOf(size_t entry)
  {
    const KydTorrent::Metadata &m = download->getMetadata();
    const int32_t f = int32_t(download->torrentFileIndex(entry));
    // size - 1 is the last byte of the file; size itself would already lie past it. With padding,
    // c starts at byte 49152 and so covers pieces 3 to 5.
    return {m.pieceOf(f, 0), m.pieceOf(f, m.file(f).size - 1)};
  }

  KyTempDir tmp;
  std::string folder;
  Recorder cb;
  KyLogCapture log;
  std::unique_ptr<TestProject> project;
  // Declared last so that it is destroyed first: it was given a raw pointer to project, which in
  // turn was given the address of cb.
  std::unique_ptr<KydProject::Download> download;
};

TEST_F(KydDownloadCheck, IntactInstallWithPadFiles)
{
  make(true);
  // a (2 pieces), b (1), c (3): each file starts a piece, its last piece ends in padding
  EXPECT_EQ(download->getMetadata().numPieces(), 6);
  const Result r = check();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.complete, std::vector<bool>({true, true, true}));
  EXPECT_EQ(r.partly, std::vector<bool>({true, true, true}));
  EXPECT_EQ(verifiedCount(r), 6);
  EXPECT_TRUE(log.has("Checking 3 of 3 files..."));
  EXPECT_EQ(cb.events().back(), "progress 100");
  EXPECT_EQ(download->torrentFileIndex(0), 0u);
  EXPECT_EQ(download->torrentFileIndex(1), 2u); // after a's pad file
  EXPECT_EQ(download->torrentFileIndex(2), 4u);
  // Index 3 is one past the last description file and 9 is further out. Both give 0, which is also
  // a's real index, so only the log tells these cases apart.
  EXPECT_EQ(download->torrentFileIndex(3), 0u);
  EXPECT_TRUE(log.has("End of storage files list reached"));
  EXPECT_EQ(download->torrentFileIndex(9), 0u);
  EXPECT_TRUE(log.has("Wrong torrent file index 9"));
}

TEST_F(KydDownloadCheck, MissingDamagedAndLongFiles)
{
  make(true);
  std::filesystem::remove(folder + "/b.bin");
  // c's middle piece damaged
  std::string c = KyTempDir::read(folder + "/sub/c.bin");
  // Offset 16394 lies in c's second piece, and XOR with a non-zero value changes the byte whatever
  // it was.
  c[pieceLength + 10] ^= 0x55;
  tmp.write("game/sub/c.bin", c);
  // a with bytes past its end: all pieces good, the file is cut to size
  tmp.write("game/a.bin", pattern(20000, 1) + "extra bytes");
  const Result r = check();
  ASSERT_TRUE(r.ok);
  // complete needs every piece of the file, partly at least one: c keeps two good pieces of three,
  // the missing b has none.
  EXPECT_EQ(r.complete, std::vector<bool>({true, false, false}));
  EXPECT_EQ(r.partly, std::vector<bool>({true, false, true}));
  const auto [cFirst, cLast] = piecesOf(2);
  EXPECT_TRUE(r.verified[size_t(cFirst)]);
  EXPECT_FALSE(r.verified[size_t(cFirst + 1)]);
  EXPECT_TRUE(r.verified[size_t(cLast)]);
  EXPECT_FALSE(r.verified[size_t(piecesOf(1).first)]);
  EXPECT_EQ(std::filesystem::file_size(folder + "/a.bin"), 20000u);
  EXPECT_TRUE(log.has("Truncated file " + folder + "/a.bin to size 20000"));
}

TEST_F(KydDownloadCheck, PieceSpanningTwoFilesWithoutPadding)
{
  make(false);
  // without padding the piece after a's first holds a's tail and all of b
  EXPECT_EQ(download->getMetadata().numPieces(), 4);
  Result r = check();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.complete, std::vector<bool>({true, true, true}));
  EXPECT_EQ(verifiedCount(r), 4);
  // Piece 1 covers bytes 16384 to 32767 of the joined files: 3616 of a, 5000 of b and 7768 of c.
  // Losing b therefore spoils a and c too.
  std::filesystem::remove(folder + "/b.bin");
  r = check();
  // the piece holding a's tail, all of b and c's head fails: no file is complete
  EXPECT_EQ(r.complete, std::vector<bool>({false, false, false}));
  // a still has piece 0 and c has pieces 2 and 3, while b lies wholly in the failed piece 1.
  EXPECT_EQ(r.partly, std::vector<bool>({true, false, true}));
  EXPECT_FALSE(r.verified[1]);
}

TEST_F(KydDownloadCheck, OnlySelectedFilesAreRead)
{
  make(true);
  tmp.write("game/sub/c.bin", "broken");
  KydProject::Action::Selection only = download->getSelection();
  KydProject::Action::unselect(only, 2);
  // Drops the lines logged by make(), so the search for c.bin below sees the check's lines alone.
  log.clear();
  const Result r = check(&only);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(log.has("Checking 2 of 3 files..."));
  EXPECT_EQ(r.complete, std::vector<bool>({true, true, false}));
  EXPECT_EQ(verifiedCount(r), 3); // c's pieces keep what the caller set
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.find("c.bin"), std::string::npos) << l;
}

TEST_F(KydDownloadCheck, StopEndsTheCheck)
{
  make(true);
  // The stop is requested before the check begins, so the result does not depend on timing.
  download->requestStop();
  EXPECT_FALSE(check().ok);
}

TEST(KydPieceChecker, HashTableBoundsAndWrongPieces)
{
  KyTempDir tmp;
  tmp.write("game/a.bin", std::string(100, 'a'));
  makeKyp(tmp / "game", "game", "1.0", tmp / "game.kyp", "--piece-length 16384");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(KyFile::readFile(tmp / "game.kyp", bytes));
  KydTorrent::Metadata m;
  std::string error;
  ASSERT_TRUE(m.load(bytes, error)) << error;
  KyLogCapture log;
  // The 100-byte file makes one piece, so the hash table is 20 bytes. Piece 5 is refused by its
  // number; compareHash() has a bounds test of its own, as the hash of piece 3 would start at byte
  // 60.
  KydPieceChecker checker(m, KyPath(tmp / "game"));
  EXPECT_TRUE(checker.checkPiece(0));
  EXPECT_FALSE(checker.checkPiece(5));
  EXPECT_TRUE(log.has("Wrong piece id 5"));
  EXPECT_FALSE(checker.compareHash(3, 10, 10));
  EXPECT_TRUE(log.has("Piece #3 lays out of 20 bytes piece hash"));
}

TEST_F(KydDownloadCheck, ResumeDataInTheLibrarysFormat)
{
  make(true);
  std::filesystem::remove(folder + "/b.bin");
  const Result r = check();
  KydProject::Download::Bytes data;
  ASSERT_TRUE(download->buildResumeData(data, download->getSelection(), r.verified));
  KyBencode parser;
  ASSERT_TRUE(parser.parse(data, nullptr));
  const KyParserVal &d = parser.result;
  std::set<std::string> keys;
  for (const auto &kv : d.getDict())
    keys.insert(kv.first);
  const std::set<std::string> expected = {"file-format", "file-version", "info-hash", "libtorrent-version", "total_uploaded",
    "total_downloaded", "active_time", "finished_time", "seeding_time", "num_seeds", "num_downloaders", "upload_rate_limit",
    "download_rate_limit", "max_connections", "max_uploads", "sequential_download", "paused", "auto_managed", "seed_mode",
    "super_seeding", "allocation", "blocks per piece", "trackers", "mapped_files", "file_priority", "file sizes", "pieces"};
  // Comparing whole sets catches an unexpected key as well as a missing one.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(d.findChild("file-format").toString(), "libtorrent resume file");
  EXPECT_EQ(d.findChild("libtorrent-version").toString(), "1.1.13.0");
  EXPECT_EQ(d.findChild("info-hash").toString(), download->getMetadata().infoHash());
  EXPECT_EQ(d.findChild("blocks per piece").getInt(), 1);
  EXPECT_EQ(d.findChild("max_connections").getInt(), 2147483647);
  EXPECT_EQ(d.findChild("allocation").toString(), "sparse");
  const KyParserVal::Array &mapped = d.findChild("mapped_files").getArray();
  const KyParserVal::Array &prio = d.findChild("file_priority").getArray();
  const KyParserVal::Array &sizes = d.findChild("file sizes").getArray();
  const KydTorrent::Metadata &m = download->getMetadata();
  // These lists have an entry for each torrent file, pad files included; the sizes are asserted
  // first because the code below indexes them.
  ASSERT_EQ(mapped.size(), size_t(m.numFiles()));
  ASSERT_EQ(prio.size(), mapped.size());
  ASSERT_EQ(sizes.size(), mapped.size());
  for (int32_t i = 0; i < m.numFiles(); i++)
  {
    EXPECT_EQ(mapped[size_t(i)].toString(), m.file(i).path);
    EXPECT_EQ(prio[size_t(i)].getInt(), m.file(i).pad ? 0 : 1);
  }
  // b is missing: [0, 0]; a as on disk; a pad file as the metadata says
  EXPECT_EQ(sizes[2].getArray()[0].getInt(), 0);
  EXPECT_EQ(sizes[0].getArray()[0].getInt(), 20000);
  EXPECT_EQ(sizes[0].getArray()[1].getInt(), fileTime(folder + "/a.bin"));
  EXPECT_EQ(sizes[1].getArray()[0].getInt(), m.file(1).size);
  const std::string pieces = d.findChild("pieces").toString();
  ASSERT_EQ(pieces.size(), 6u);
  // One byte per piece: 3 for a verified one, 0 for b's piece 2. The length is passed because the
  // literal holds a zero byte, where a plain C string would end.
  EXPECT_EQ(pieces, std::string("\3\3\0\3\3\3", 6));
}

TEST_F(KydDownloadCheck, SeedResumeTakesSelectedFilesAsComplete)
{
  make(true);
  std::filesystem::remove(folder + "/b.bin");
  KydProject::Action::Selection only = download->getSelection();
  KydProject::Action::unselect(only, 2);
  KydProject::Download::Bytes data;
  // No verified vector is passed: the selection alone decides which pieces are marked.
  ASSERT_TRUE(download->buildSeedResumeData(data, only));
  KyBencode parser;
  ASSERT_TRUE(parser.parse(data, nullptr));
  // a and b (missing, still taken as complete) are there, c is not wanted
  EXPECT_EQ(parser.result.findChild("pieces").toString(), std::string("\3\3\3\0\0\0", 6));
  const KyParserVal::Array &prio = parser.result.findChild("file_priority").getArray();
  // Index 4 is c in torrent numbering (a, pad, b, pad, c); the same file is index 2 in the
  // selection above.
  EXPECT_EQ(prio[4].getInt(), 0);
}
} // namespace
