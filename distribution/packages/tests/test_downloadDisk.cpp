// A download into a full disk or a read-only folder, run by kyDownload in a mount namespace
// of its own with a small tmpfs as the install folder: the space or access error is reported, the action ends,
// and the installed files it had no reason to touch stay whole.

#include "KydSwarmKit.h"

using namespace kydtest;

namespace
{
class KydDownloadDisk : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string out;
    if (run("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + quote(tmp.path()) + " && echo mounted' 2>&1", &out) !=
          0 ||
        out.find("mounted") == std::string::npos)
      GTEST_SKIP() << "no private mount namespace here: " << out;
    std::string error;
    ASSERT_TRUE(seed.start(tmp / "seed", error)) << error;
    // the new version keeps one file, changes one and brings a large one
    pkg = makePackage(tmp / "new", "game", "kalvorn", "7.0",
      {{"keep.bin", bytes(30000, 61)}, {"change.bin", bytes(20000, 62)}, {"big.bin", bytes(900000, 63)}},
      "--piece-length 16384");
    ASSERT_TRUE(seed.publish(pkg.project, pkg.version, pkg.name, pkg.source, error)) << error;
    // the old install, copied into the tmpfs inside the namespace
    old = tmp / "old";
    prepareInstall(old, pkg, "game");
    std::filesystem::copy_file(pkg.source + "/keep.bin", old + "/keep.bin");
    tmp.write("old/change.bin", bytes(20000, 99));
    tmp.write("old/notes.txt", "the player's notes");
  }

  // Runs kyDownload on a copy of the old install in a tmpfs of sizeKb, read-only when asked;
  // keeps its output and the SHA-1 sums of the files as the namespace saw them.
  void download(int sizeKb, bool readOnly)
  {
    const std::string mnt = tmp / "mnt";
    std::filesystem::create_directories(mnt);
    std::string script = "mount -t tmpfs -o size=" + std::to_string(sizeKb) + "k tmpfs " + quote(mnt) + " && cp -a " +
                         quote(old) + "/. " + quote(mnt) + "/";
    if (readOnly)
      script += " && mount -o remount,ro " + quote(mnt);
    script += " && { " + std::string(KY_DOWNLOAD) + " --project game --folder " + quote(mnt) + " --seed " + seed.url() +
              " --listen 127.0.0.1 --ports 0-0 --timeout 60 --statsd-prefix kyd -v" + extraArgs + " > " +
              quote(tmp / "out.txt") + " 2> " + quote(tmp / "err.txt") + "; echo $? > " + quote(tmp / "rc.txt") + "; cd " +
              quote(mnt) + " && { sha1sum " + sumNames + "; ls -a; } > " + quote(tmp / "sums.txt") + " 2>&1; }";
    std::string out;
    ASSERT_EQ(run("unshare -m sh -c " + quote(script) + " 2>&1", &out), 0) << out;
    output = KyTempDir::read(tmp / "out.txt");
    errors = KyTempDir::read(tmp / "err.txt");
    sums = KyTempDir::read(tmp / "sums.txt");
  }

  // The log lines that name an error, for a failure's message.
  std::string errorLines() const
  {
    std::string out;
    size_t at = 0;
    while (at < errors.size())
    {
      const size_t end = std::min(errors.find('\n', at), errors.size());
      const std::string line = errors.substr(at, end - at);
      if (line.find("rror") != std::string::npos && line.find("skipped") == std::string::npos)
        out += line + "\n";
      at = end + 1;
    }
    return out;
  }

  bool printed(const std::string &line) { return ("\n" + output).find("\n" + line + "\n") != std::string::npos; }

  void expectOldFilesWhole(bool changeToo)
  {
    auto sum = [&](const std::string &name) {
      const size_t at = sums.find("  " + name);
      return at == std::string::npos || at < 40 ? std::string() : sums.substr(at - 40, 40);
    };
    EXPECT_EQ(sum("keep.bin"), sha1Hex(KyTempDir::read(old + "/keep.bin"))) << sums;
    EXPECT_EQ(sum("notes.txt"), sha1Hex(KyTempDir::read(old + "/notes.txt"))) << sums;
    EXPECT_EQ(sum("game.kyp"), sha1Hex(KyTempDir::read(old + "/game.kyp"))) << sums;
    if (changeToo)
    {
      EXPECT_EQ(sum("change.bin"), sha1Hex(KyTempDir::read(old + "/change.bin"))) << sums;
    }
  }

  KyTempDir tmp;
  demo::HttpSeed seed;
  Package pkg;
  std::string old, output, errors, sums;
  std::string sumNames = "keep.bin change.bin notes.txt game.kyp";
  std::string extraArgs;
};

TEST_F(KydDownloadDisk, AFullDiskGivesErrorSpace)
{
  // the old files fit, the new large file does not
  download(200, false);
  EXPECT_TRUE(printed("error space (2)")) << output << errorLines();
  EXPECT_TRUE(printed("terminated")) << output;
  EXPECT_FALSE(printed("downloadDone")) << output;
  // no space left, or the fault of a write through the library's memory mapping of a full disk
  EXPECT_TRUE(
    errors.find("File system error 28") != std::string::npos || errors.find("File system error 14") != std::string::npos)
    << errorLines();
  EXPECT_NE(errors.find("Stats \"error.space\" sent"), std::string::npos);
  EXPECT_EQ(KyTempDir::read(tmp / "rc.txt"), "1\n");
  expectOldFilesWhole(false);
}

// A file counts as complete only once its bytes are on disk: the library hashes a piece from its
// write buffer and reports a cache flush before all of its writes are done, so on a full disk it
// can report a file whose writes then fail. Every file the log names complete is whole, so is
// every file of a pack reported complete, the others the library completed are left unchecked,
// and no resume data is left to vouch for them. A few runs, since where the disk fills varies.
TEST_F(KydDownloadDisk, AFullDiskNeverLeavesAFileReportedCompleteThatIsNotWhole)
{
  // four packs of ten files: each pack's end flushes the library's writes, and the files flushed
  // so far count as complete
  std::map<std::string, std::string> files;
  for (int i = 0; i < 40; i++)
    files["data/f" + std::to_string(100 + i) + ".bin"] = bytes(24000 + i * 37, uint32_t(70 + i));
  pkg = makePackage(tmp / "many", "game", "kalvorn", "8.0", files,
    "--piece-length 16384 --tag pack_a=data/f10* --tag pack_b=data/f11* --tag pack_c=data/f12* --tag pack_d=data/f13*");
  std::string error;
  ASSERT_TRUE(seed.publish(pkg.project, pkg.version, pkg.name, pkg.source, error)) << error;
  old = tmp / "old-many";
  prepareInstall(old, pkg, "game");
  sumNames.clear();
  // slow enough for the flushes made while it downloads
  extraArgs = " --pack a --pack b --pack c --pack d --download-limit 150000";
  for (const auto &f : files)
    sumNames += " " + f.first;
  size_t completeSeen = 0, unconfirmedSeen = 0;
  for (int run = 0; run < 3; run++)
  {
    SCOPED_TRACE("run " + std::to_string(run));
    // room for about half of the new files
    download(600, false);
    EXPECT_TRUE(printed("error space (2)")) << output << errorLines();
    EXPECT_EQ(sums.find("game.kyp.resume"), std::string::npos) << sums;
    for (const auto &f : files)
    {
      if (errors.find("File " + f.first + " may not be whole on disk after the write error") != std::string::npos)
        unconfirmedSeen++;
      if (errors.find("File " + f.first + " complete\n") == std::string::npos)
        continue;
      completeSeen++;
      const size_t at = sums.find("  " + f.first);
      ASSERT_TRUE(at != std::string::npos && at >= 40) << f.first << " is missing\n" << sums;
      EXPECT_EQ(sums.substr(at - 40, 40), sha1Hex(f.second)) << f.first << " was reported complete but is not whole";
    }
    for (const char *pack : {"a", "b", "c", "d"})
    {
      if (!printed("pack " + std::string(pack)))
        continue;
      const std::string prefix = std::string("data/f1") + char('0' + (pack[0] - 'a')); // pack_a is data/f10*
      for (const auto &f : files)
      {
        if (f.first.compare(0, prefix.size(), prefix) != 0)
          continue;
        const size_t at = sums.find("  " + f.first);
        ASSERT_TRUE(at != std::string::npos && at >= 40) << f.first << " of pack " << pack << " is missing\n" << sums;
        EXPECT_EQ(sums.substr(at - 40, 40), sha1Hex(f.second))
          << f.first << " of pack " << pack << ", reported complete, is not whole";
      }
    }
  }
  // the library completed files around the write error: flushed ones count as complete (and are
  // whole), the others are left unchecked
  EXPECT_GT(completeSeen + unconfirmedSeen, 0u) << "no file was done before the disk filled: " << errorLines();
}

TEST_F(KydDownloadDisk, AReadOnlyFolderGivesErrorAccess)
{
  download(4096, true);
  EXPECT_TRUE(printed("error access (1)")) << output;
  EXPECT_TRUE(printed("terminated")) << output;
  EXPECT_FALSE(printed("downloadDone")) << output;
  EXPECT_NE(errors.find("No write permissions on folder"), std::string::npos);
  EXPECT_NE(errors.find("Stats \"error.access\" sent"), std::string::npos);
  expectOldFilesWhole(true);
}
} // namespace
