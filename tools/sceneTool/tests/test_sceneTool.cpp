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
    {"--check", 2, "sceneTool: --check needs FILES (see --help)\n"},
    {"--check --own demo.blk", 2, "sceneTool: --check takes FILES and --root only (see --help)\n"},
    {"--check gone.blk", 2, "sceneTool: cannot read 'gone.blk'\n"},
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

// The launcher's own skin, as its build checks it: nothing to mend.
TEST(SceneTool, TheLaunchersSkinChecksClean)
{
  VxTempDir tmp;
  const std::string content = VX_SOURCE_ROOT "/launcher/client/vyxlauncher/content";
  ToolRun r = run(tmp, content, "--check css.css gui.blk");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A skin with an author's mistakes: one line each, with the place, in the order found; the
// status says there were some.
TEST(SceneTool, CheckPrintsEveryMistakeWithItsPlace)
{
  VxTempDir tmp;
  tmp.write("look.css", "button {\n  colr: #FFFFFFFF;\n  text-align: middle;\n}\nlabel { font: big;\n");
  tmp.write("skin.blk", "button {\n  id:t=\"ok\"\n  behaviour:t=\"buton\"\n}\nlabel { re-type:t=\"txet\" }\n");
  tmp.write("broken.blk", "panel {\n  id:t=\"p\"\n");
  ToolRun r = run(tmp, tmp.path(), "--check look.css skin.blk broken.blk");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string expected[] = {
    "look.css:2:3: warning: [CSS] unknown property 'colr' (did you mean 'color'?)\n",
    "look.css:3:3: warning: [CSS] 'text-align' takes one of left,center,right, not 'middle'\n",
    "look.css:5:7: error: [CSS] block 'label' in file 'look.css' has no closing '}'\n",
    "skin.blk:1:1: error: can't find bhv: <buton>\n",
    "skin.blk:5:1: error: not exist element: 'txet'\n",
    // The reader counts the end of the text as a line of its own.
    "broken.blk:4:1: error: can't load scene file: 'broken.blk': unexpected EOF\n",
  };
  size_t at = 0;
  for (const std::string &line : expected)
  {
    size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "in:\n" << r.out;
    if (found != std::string::npos)
      at = found + line.size();
  }
  EXPECT_EQ(r.out.find("look.css:2:3", r.out.find("skin.blk")), std::string::npos) << "the sheet's reports come once";
  EXPECT_EQ(r.out.find("log: BLK error"), std::string::npos) << "the reader's line is not said twice";

  ToolRun demo = run(tmp, SCENES, "--check demo.css");
  EXPECT_EQ(demo.status, 1) << "the demo's colour names are no colours:\n" << demo.out;
  tmp.write("fine.css", "button { color: #FF00FF00; pos: (pw-w)/2, 10; }\n");
  ToolRun fine = run(tmp, tmp.path(), "--check fine.css");
  EXPECT_EQ(fine.out, "");
  EXPECT_EQ(fine.status, 0);
}
