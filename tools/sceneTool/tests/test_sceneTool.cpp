// sceneTool as a user runs it: the demo scene with its sheets, the JSON read back by python3,
// sheets given on the command line, usage on --help, and one-line errors with their status.
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string TOOL = VX_BINARY_ROOT "/tools/sceneTool/sceneTool";
const std::string SCENES = VX_SOURCE_ROOT "/tools/sceneTool/scenes";

// Runs the tool in dir; stdout and stderr apart.
struct ToolRun
{
  int status;
  std::string out, err;
};
ToolRun run(const VxTempDir &tmp, const std::string &dir, const std::string &args)
{
  std::string out = tmp / "stdout", err = tmp / "stderr";
  int status = -1;
  vxtest::command_output("(cd '" + dir + "' && '" + TOOL + "' " + args + " >'" + out + "' 2>'" + err + "')", &status);
  return {status, VxTempDir::read(out), VxTempDir::read(err)};
}

// One line per object with an id: "id tag color line rect" from the JSON, read by python3.
std::string summary(const VxTempDir &tmp, const std::string &json)
{
  std::string file = tmp.write("tree.json", json);
  std::string script = tmp.write("read.py", R"(import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
def walk(o):
    p = o['props']
    if 'id' in p:
        r = o['rect']
        rect = 'none' if r is None else '%d,%d,%d,%d' % (r['x'], r['y'], r['w'], r['h'])
        print(p['id'], o['tag'], p.get('color', '-'), o.get('line', '-'), p.get('interval', '-'), rect)
    for c in o['children']:
        walk(c)
walk(doc['tree'])
print('reports', len(doc['reports']), 'log', len(doc['log']))
)");
  int status = -1;
  std::string out = vxtest::command_output("python3 '" + script + "' '" + file + "'", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}
} // namespace

TEST(SceneTool, PrintsTheDemoSceneWithItsFinalProperties)
{
  VxTempDir tmp;
  ToolRun r = run(tmp, SCENES, "demo.blk");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string s = summary(tmp, r.out);
  // Own red, the sheet's blue and the inline green: green; a constant through a sheet's
  // constant, a line break of 10 and a space of 4 from the layout blocks.
  EXPECT_NE(s.find("main panel - - - 0,0,"), std::string::npos) << s;
  EXPECT_NE(s.find("ok button green - - "), std::string::npos) << s;
  EXPECT_NE(s.find("cancel button blue 10 - "), std::string::npos) << s;
  EXPECT_NE(s.find("hint label #808080 - 4 "), std::string::npos) << s;
  EXPECT_NE(r.out.find("\"text\": \"Hello\""), std::string::npos);
  EXPECT_NE(r.out.find("scene load done\\n\\n"), std::string::npos) << "the reports come with the tree";
}

TEST(SceneTool, SheetsFromTheCommandLineComeFirst)
{
  VxTempDir tmp;
  tmp.write("extra.css", "label { color: yellow; } panel { width: 10; }\n");
  tmp.write("more.css", "button { color: black; }\n");
  ToolRun r = run(tmp, SCENES,
    "--root 800x600 --own --css '" + (tmp / "extra.css") + "' --post-include '" + (tmp / "more.css") + "' demo.blk");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = summary(tmp, r.out);
  // A sheet given first stays in front: the scene's own label rule wins over it; the post list
  // comes after the scene's sheets (but not over an inline style).
  EXPECT_NE(s.find("hint label #808080"), std::string::npos) << s;
  EXPECT_NE(s.find("cancel button black"), std::string::npos) << s;
  EXPECT_NE(s.find("ok button green"), std::string::npos) << s;
  EXPECT_NE(r.out.find("\"width\": \"800\""), std::string::npos) << "the root takes --root";
  EXPECT_NE(r.out.find("\"own\": {"), std::string::npos);
}

TEST(SceneTool, RunsAnInputScriptOnTheLaidOutScene)
{
  VxTempDir tmp;
  tmp.write("b.blk", "button { id:t=\"ok\"; behaviour:t=\"button\"; size:t=\"100,30\"; }\n");
  tmp.write("in.txt", "# keys no object takes\nkey Enter\nframes 2 10\n");
  tmp.write("bad.txt", "frame\nbogus 1\n");
  ToolRun r = run(tmp, tmp.path(), "--input in.txt b.blk");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"input\": [\n    \"unhandled key down 28 0\",\n    \"unhandled key up 28 0\"\n  ]"),
    std::string::npos)
    << r.out;
  EXPECT_NE(r.out.find("\"behaviours\": [\"button\"]"), std::string::npos) << "the standard behaviours are registered";

  ToolRun bad = run(tmp, tmp.path(), "--input bad.txt b.blk");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "sceneTool: input script 'bad.txt': error: line 2: unknown command\n");
  EXPECT_NE(bad.out.find("\"error: line 2: unknown command\""), std::string::npos) << "what ran is still printed";

  ToolRun missing = run(tmp, tmp.path(), "--input none.txt b.blk");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "sceneTool: cannot read input script 'none.txt'\n");
}

TEST(SceneTool, HelpAndErrors)
{
  VxTempDir tmp;
  ToolRun help = run(tmp, SCENES, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: sceneTool", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  tmp.write("broken.blk", "panel { id:t=\"x\"\n");
  struct Case
  {
    std::string args;
    int status;
    std::string line;
  } cases[] = {
    {"", 2, "sceneTool: no scene file given (see --help)\n"},
    {"--frobnicate demo.blk", 2, "sceneTool: unknown option --frobnicate (see --help)\n"},
    {"--root big demo.blk", 2, "sceneTool: --root wants WxH, e.g. 1024x768, not 'big'\n"},
    {"demo.blk other.blk", 2, "sceneTool: one scene at a time, not also 'other.blk'\n"},
    {"--css", 2, "sceneTool: --css needs a value (see --help)\n"},
    {"missing.blk", 1, "sceneTool: cannot read scene 'missing.blk'\n"},
    {"--css none.css demo.blk", 1, "sceneTool: cannot read style sheet 'none.css'\n"},
    {"--pre-include 'demo.css;gone.css' demo.blk", 1, "sceneTool: cannot read style sheet 'gone.css'\n"},
    {"'" + (tmp / "broken.blk") + "'", 1, "sceneTool: cannot load scene '" + (tmp / "broken.blk") + "'\n"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.args);
    ToolRun r = run(tmp, SCENES, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}
