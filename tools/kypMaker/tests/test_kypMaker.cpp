// kypMaker: what it writes is read by transmission-show with the same info hash and files, and
// carries each file's SHA-1, time and attributes and the package dictionary.

#include <KydTestKit.h>

#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include <packages/KydTorrent.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>

#include <algorithm>
#include <sstream>
#include <sys/stat.h>

using namespace kydtest;

namespace
{
class KypMakerTool : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = tmp / "pkg";
    tmp.write("pkg/run.sh", "#!/bin/sh\n");
    chmod((root + "/run.sh").c_str(), 0755);
    tmp.write("pkg/data/one.bin", std::string(40000, '1'));
    tmp.write("pkg/data/two.bin", std::string(100, '2'));
    tmp.write("pkg/empty", "");
    setTime(root + "/data/one.bin", 1111111111);
  }
  KyParserVal read(const std::string &kyp)
  {
    KyBencode b;
    EXPECT_TRUE(b.parseFile(kyp));
    return b.result;
  }
  std::string maker(const std::string &args, int expected)
  {
    std::string out;
    EXPECT_EQ(run(std::string(KYP_MAKER) + " " + args + " 2>&1", &out), expected) << args << "\n" << out;
    return out;
  }

  KyTempDir tmp;
  std::string root;
};

TEST_F(KypMakerTool, TransmissionShowReadsTheSameTorrent)
{
  for (const bool pads : {false, true})
  {
    SCOPED_TRACE(pads ? "pads" : "no pads");
    const std::string kyp = tmp / "out.kyp";
    makeKyp(root, "proj", "9.9", kyp, std::string("--piece-length 16384") + (pads ? "" : " --no-pad"));
    std::string show;
    ASSERT_EQ(run("transmission-show " + quote(kyp), &show), 0);
    KydKypDescription d;
    ASSERT_TRUE(KydFiles::loadKyp(kyp, d, 0));
    EXPECT_NE(show.find("  Hash: " + KydFiles::toHex(d.infoHash.data(), d.infoHash.size()) + "\n"), std::string::npos)
      << show;
    EXPECT_NE(show.find("  Piece Size: 16.00 KiB"), std::string::npos) << show;
    size_t shown = 0, padFiles = 0;
    std::istringstream in(show.substr(show.find("FILES")));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("  pkg/", 0) == 0)
      {
        shown++;
        padFiles += line.rfind("  pkg/.pad/", 0) == 0;
      }
    EXPECT_EQ(shown - padFiles, d.files.size());
    EXPECT_EQ(d.files.size(), 3u);
    EXPECT_EQ(padFiles > 0, pads);
    EXPECT_EQ(d.hasPadding, pads);
    // libtorrent's own reader agrees on the file count, pads included
    size_t ltFiles = 0;
    std::string error;
    KyFile::Bytes bytes;
    ASSERT_TRUE(KyFile::readFile(kyp, bytes));
    ASSERT_TRUE(KydTorrent::readMetainfo(bytes, ltFiles, error)) << error;
    EXPECT_EQ(ltFiles, shown);
  }
}

TEST_F(KypMakerTool, FilesCarryHashTimeAndAttributes)
{
  const std::string kyp = tmp / "out.kyp";
  std::string out = maker("--folder " + quote(root) + " --project proj --version 1 --out " + quote(kyp) +
                            " --tag exe=*.sh --tag pack_data=data/* --tag any@=* --creation-date 0 --no-pad",
    0);
  EXPECT_NE(out.find("skipped empty"), std::string::npos) << out;
  const KyParserVal r = read(kyp);
  EXPECT_FALSE(r.hasKey("creation date"));
  EXPECT_EQ(r.findChild("created by").toString(), "kypMaker");
  const KyParserVal &files = r.findChild("info").findChild("files");
  ASSERT_EQ(files.getArray().size(), 3u);
  for (const KyParserVal &f : files.getArray())
  {
    std::string rel;
    for (const KyParserVal &p : f.findChild("path").getArray())
      rel += (rel.empty() ? "" : "/") + p.toString();
    SCOPED_TRACE(rel);
    std::string sum;
    run("sha1sum " + quote(root + "/" + rel), &sum);
    const KyParserVal::Bytes &sha1 = f.findChild("sha1").getString();
    EXPECT_EQ(KydFiles::toHex(sha1.data(), sha1.size()), sum.substr(0, 40));
    EXPECT_EQ(f.findChild("mtime").getInt(), fileTime(root + "/" + rel));
    EXPECT_EQ(f.findChild("length").getInt(), KyFile::getSize(root + "/" + rel));
    EXPECT_EQ(f.findChild("attr").toString(), rel == "run.sh" ? "x" : "");
  }
  const KyParserVal &k = r.findChild("kyp");
  EXPECT_EQ(k.findChild("project").toString(), "proj");
  EXPECT_EQ(k.findChild("version").toString(), "1");
  EXPECT_EQ(k.findChild("folder").toString(), "pkg");
  EXPECT_EQ(k.findChild("kyp_version").getInt(), 2);
  const KyParserVal &tags = k.findChild("tags");
  EXPECT_EQ(tags.findChild("exe").findChild("mac").getArray().at(0).toString(), "*.sh");
  EXPECT_EQ(tags.findChild("pack_data").findChild("mac").getArray().at(0).toString(), "data/*");
  EXPECT_EQ(tags.findChild("any").findChild("").getArray().at(0).toString(), "*");

  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(kyp, d, 0));
  EXPECT_EQ(d.packs, (KydKypDescription::NameSet{"data"}));
}

TEST_F(KypMakerTool, OptionsAndErrors)
{
  const std::string kyp = tmp / "o.kyp";
  const std::string base = "--folder " + quote(root) + " --project p --version 1 --out " + quote(kyp);
  maker(base + " --kyp-folder Game\\\\Sub --kyp-version 1", 0);
  const KyParserVal r = read(kyp);
  EXPECT_EQ(r.findChild("kyp").findChild("folder").toString(), "Game\\Sub");
  EXPECT_EQ(r.findChild("kyp").findChild("kyp_version").getInt(), 1);

  struct Case
  {
    std::string args;
    int status;
    const char *says;
  } cases[] = {
    {"--project p --version 1 --out " + quote(kyp), 2, "are required"},
    {base + " --tag nomasks", 2, "a tag is written"},
    {base + " --tag =x", 2, "a tag is written"},
    {base + " --piece-length -5", 2, "bad number"},
    {base + " --piece-length 12x", 2, "bad number"},
    {base + " --bogus", 2, "unknown option"},
    {base + " --out", 2, "missing value"},
    {base + " --piece-length 1000", 1, "libtorrent"},
    {"--folder " + quote(tmp / "missing") + " --project p --version 1 --out " + quote(kyp), 1, "cannot read folder"},
    {"--folder " + quote(tmp / "void") + " --project p --version 1 --out " + quote(kyp), 1, "no files to describe"},
    {"--folder " + quote(root) + " --project p --version 1 --out " + quote(tmp / "no/such/dir/x.kyp"), 1, "cannot write"},
  };
  tmp.write("void/empty", "");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.args);
    const std::string out = maker(c.args, c.status);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}
} // namespace
