#include <foundation/KyBencode.h>
#include <foundation/KyJson.h>

#include <KyValDescribe.h>
#include <KyValTestUtil.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace kyval_test;

namespace
{
std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void put(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }
} // namespace

TEST(KyParserFiles, ParseFileReadsWholeFilesOnly)
{
  TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  put(tmp.path("reply.json"), R"({"status":"OK","n":[1,2]})");
  put(tmp.path("empty.json"), "");
  put(tmp.path("side.bin"), "d4:infod4:name1:xe3:vali7ee");
  const struct
  {
    const char *name;
    std::string file;
    bool json;
    bool ok;
    const char *tree;
  } cases[] = {
    {"json file", "reply.json", true, true, R"({n=[i:1,i:2],status=s:"OK"})"},
    {"bencode file", "side.bin", false, true, R"({info={name=s:"x"},val=i:7})"},
    {"empty file", "empty.json", true, false, "i:5"},
    {"missing file", "missing.json", true, false, "i:5"},
    {"folder", "", false, false, "i:5"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    LogCapture log; // a missing file is reported by the file layer, not by the reader
    KyJson j;
    KyBencode b;
    KyParser &p = c.json ? static_cast<KyParser &>(j) : static_cast<KyParser &>(b);
    p.result.setInt(5);
    EXPECT_EQ(p.parseFile(tmp.path(c.file)), c.ok);
    EXPECT_EQ(describe(p.result), c.tree);
  }
}

TEST(KyParserFiles, WriteFileSavesOnlyWholeTexts)
{
  TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  KyJson j;
  ASSERT_TRUE(j.parseText(R"({"a":"x\/y","b":[true,-1]})"));
  ASSERT_TRUE(j.writeFile(tmp.path("out.json")));
  EXPECT_EQ(slurp(tmp.path("out.json")), R"({"a":"x\/y","b":[true,-1]})");
  std::string py;
  EXPECT_EQ(
    run("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"a\"])' " + quote(tmp.path("out.json")), &py), 0);
  EXPECT_EQ(py, "x/y\n");

  KyBencoder b;
  ASSERT_TRUE(b.parseText("d2:zzi1e2:aa3:abce"));
  ASSERT_TRUE(b.writeFile(tmp.path("side.bin")));
  EXPECT_EQ(slurp(tmp.path("side.bin")), "d2:aa3:abc2:zzi1ee");
  KyBencode back;
  ASSERT_TRUE(back.parseFile(tmp.path("side.bin")));
  EXPECT_EQ(describe(back.result), R"({aa=s:"abc",zz=i:1})");

  // A tree that cannot be written leaves the old file as it was and creates no new one.
  LogCapture log;
  j.result["f"].setFloat(0.5f);
  b.result["n"];
  EXPECT_FALSE(j.writeFile(tmp.path("out.json")));
  EXPECT_FALSE(b.writeFile(tmp.path("side.bin")));
  EXPECT_FALSE(j.writeFile(tmp.path("new.json")));
  EXPECT_EQ(slurp(tmp.path("out.json")), R"({"a":"x\/y","b":[true,-1]})");
  EXPECT_EQ(slurp(tmp.path("side.bin")), "d2:aa3:abc2:zzi1ee");
  EXPECT_FALSE(std::filesystem::exists(tmp.path("new.json")));
}
