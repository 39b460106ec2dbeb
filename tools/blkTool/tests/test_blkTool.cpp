// The BLK tool as a user runs it: text -> binary -> text unchanged in both byte orders, the
// JSON-style export read by python3, patches and files inside a mounted image, and load
// errors reported with the reader's message and a non-zero status.
#include <vxTempDir.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs the built blkTool as a child process and checks its exit status, standard output and
// standard error. The fixture gives each test a temporary folder: write puts input files there,
// run starts the tool inside it, and slurp reads back what it produced. One test also needs
// python3, and another the image packer.
const std::string TOOL = VX_BINARY_ROOT "/tools/blkTool/blkTool";
const std::string PACKER = VX_BINARY_ROOT "/tools/vromfsPacker/vromfsPacker";

struct ToolRun
{
  int status;
  std::string out, err;
};

class BlkTool : public ::testing::Test
{
protected:
  // Must stay declared before dir, which is initialised from it.
  VxTempDir tmp;
  std::string dir = tmp.path();
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string path(const std::string &n) const { return dir + "/" + n; }
  void write(const std::string &n, const std::string &data) const
  {
    // The parent folder is made first, so nested names such as img/cfg/app.blk work.
    std::string p = path(n);
    (void)!system(("mkdir -p '" + p.substr(0, p.rfind('/')) + "'").c_str());
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string slurp(const std::string &p)
  {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  ToolRun run(const std::string &args) const
  {
    // Starting in dir lets args use relative names, which the expected messages then quote. args
    // itself is left unquoted so the shell splits it into words.
    std::string cmd = "cd '" + dir + "' && '" + TOOL + "' " + args + " >'" + path("stdout") + "' 2>'" + path("stderr") + "'";
    int st = system(cmd.c_str());
    // Each run overwrites the two capture files, so their text is copied into the result. A shell
    // that did not exit normally gives -1.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(path("stdout")), slurp(path("stderr"))};
  }
};

// Mixes notations that printing normalises, such as 0x20 and single quotes, so round trips are
// compared with the first printout, not with this text.
const char *SAMPLE = "// settings of the launcher\n"
                     "name:t=\"Kalvorn launcher\"\n"
                     "quote:t='say \"hi\"'\n"
                     "multi:t=\"\"\"\nfirst\nsecond\n\"\"\"\n"
                     "count:i=0x20\nratio:r=0.75\nenabled:b=on\ncolor:c=255,128,0\n"
                     "pos:p3=1,2,3\nsize:ip2=640,480\nbig:i64=1234567890123\n"
                     "tm:m=[[1,0,0] [0,1,0] [0,0,1] [5,6,7]]\n"
                     "window{ width:i=1280; height:i=720; \"odd key\":t=x; }\n"
                     "window{ width:i=800; }\n"
                     "paths{ list{ p:t='a'; p:t='b'; } }\n";

TEST_F(BlkTool, TextToBinaryToTextUnchanged)
{
  write("in.blk", SAMPLE);
  ToolRun text = run("in.blk");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("name:t=\"Kalvorn launcher\"\r\n"), std::string::npos) << text.out;
  // 0x20 is 2 x 16 = 32, printed in decimal; lines end in CR LF although the input used LF.
  EXPECT_NE(text.out.find("count:i=32\r\n"), std::string::npos);
  for (const char *order : {"", "--big-endian"})
  {
    ToolRun bin = run(std::string("in.blk --binary out.bin ") + order);
    ASSERT_EQ(bin.status, 0) << bin.err;
    std::string b = slurp(path("out.bin"));
    ASSERT_GE(b.size(), 12u);
    // The explicit length 4 is needed because the literal starts with a zero byte. Both byte
    // orders share this start.
    EXPECT_EQ(b.substr(0, 4), std::string("\0BBF", 4));
    // No order option is passed: the reader has to recognise the byte order from the file.
    ToolRun back = run("out.bin");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, text.out) << order;
  }
  // the printed text reads back to the same text
  write("again.blk", text.out);
  ToolRun again = run("again.blk");
  EXPECT_EQ(again.out, text.out);
}

TEST_F(BlkTool, JsonExportReadByPython)
{
  write("in.blk", "name:t='quote \" x'\nv:i=1\nv:i=2\nsub{a:r=1.5;}\nsub{a:r=2;}\n");
  ToolRun js = run("in.blk --json --limits 0 0");
  ASSERT_EQ(js.status, 0) << js.err;
  write("out.json", js.out);
  std::string cmd = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                    "print(d['name'], d['v'], [s['a'] for s in d['sub']])\" '" +
                    path("out.json") + "'";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[256] = {};
  std::string out = fgets(buf, sizeof(buf), p) ? buf : "";
  pclose(p);
  // Repeated names become arrays. The real 2 is exported without a decimal point, so Python prints
  // 2, not 2.0.
  EXPECT_EQ(out, "quote \" x [1, 2] [1.5, 2]\n") << js.out;
  ToolRun bare = run("in.blk -j --bare-keys --limits 8 8");
  EXPECT_EQ(bare.out, "{ name:\"quote \\\" x\", v:[1, 2], sub:[{ a:1.5}, { a:2}] }\n");
}

TEST_F(BlkTool, LoadErrorsPrintTheReadersMessage)
{
  write("bad.blk", "ok:i=1\nwrong:q=2\n");
  ToolRun r = run("bad.blk");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("BLK error 'bad.blk',2: unknown type"), std::string::npos) << r.err;
  // The valid first line is not printed either, since output starts only after a complete load.
  EXPECT_TRUE(r.out.empty());

  ToolRun m = run("missing");
  EXPECT_NE(m.status, 0);
  EXPECT_NE(m.err.find("BLK not found: 'missing'"), std::string::npos) << m.err;

  // The length 16 keeps the embedded zero bytes; without it the string would be empty.
  write("trunc.bin", std::string("\0BBF\3\0\1\0\x40\0\0\0\0\1\0\0", 16));
  ToolRun t = run("trunc.bin");
  EXPECT_NE(t.status, 0);
  EXPECT_NE(t.err.find("BLK read error: 'trunc.bin'"), std::string::npos) << t.err;

  ToolRun u = run("--no-such-option x");
  EXPECT_EQ(u.status, 2);
}

TEST_F(BlkTool, ReaderSwitches)
{
  struct Case
  {
    // An empty err means standard error must be empty, not merely unchecked. In the first case the
    // type conflict is only reported: v keeps 1 and the status is still 0. With
    // --allow-type-change the same input gives v:r=1.5.
    const char *text, *args;
    int status;
    const char *out, *err;
  } cases[] = {
    {"v:i=1\n\"@override:v\":r=1.5\n", "", 0, "v:i=1\r\n", "different types (3 != 2) of param <v>"},
    {"v:i=1\n\"@override:v\":r=1.5\n", "--allow-type-change", 0, "v:r=1.5\r\n", ""},
    {"name=value\n", "", 1, "", "syntax error"},
    {"name=value\n", "--allow-untyped", 0, "name:t=\"value\"\r\n", ""},
    {"name=value\nv:i=1\n\"@override:v\":r=2\n", "--allow-untyped --allow-type-change", 0, "name:t=\"value\"\r\nv:r=2\r\n",
      ""},
  };
  for (const Case &c : cases)
  {
    write("in.blk", c.text);
    ToolRun r = run(std::string(c.args) + " in.blk");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    if (*c.err)
    {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
    else
    {
      EXPECT_EQ(r.err, "") << c.args;
    }
  }
}

TEST_F(BlkTool, FileAndPatchInsideMountedImage)
{
  // The packer is a separate program, so its absence skips the test instead of failing it.
  if (access(PACKER.c_str(), X_OK) != 0)
    GTEST_SKIP() << "image packer not built";
  write("img/cfg/app.blk", "v:i=1\nw:t=keep\n");
  write("img/cfg/app.blk.patch", "\"@override:v\":i=2\n");
  std::string cmd = "'" + PACKER + "' '" + path("img") + "' '" + path("app.vromfs") + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  (void)!system(("rm -rf '" + path("img") + "'").c_str());
  // The source folder has been deleted by now, so cfg/app can come only from the image. The name
  // has no extension, yet it finds app.blk.
  ToolRun r = run("--mount app.vromfs cfg/app");
  ASSERT_EQ(r.status, 0) << r.err;
  // The patch beside app.blk is applied on load: v goes from 1 to 2, while w, which it does not
  // mention, stays.
  EXPECT_EQ(r.out, "v:i=2\r\nw:t=\"keep\"\r\n");
}
} // namespace
