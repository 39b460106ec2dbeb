// A skin author's mistakes reported with their place: sheets and scene files read from real
// files, checked against the property table as they load (unknown names, values of the wrong
// kind), names of behaviours, elements and effects nobody registered, broken files, and the
// one form the reports are shown in.
#include <vxGUI/vxGuiDiagnostic.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiPropTable.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestRenderElem.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <osApiWrappers/vx_basePath.h>

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

using namespace vxgui;

namespace
{
struct Kit
{
  Kit()
  {
    add_base_path("");
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    scene->errorHandler = &errors;
  }
  ~Kit() { scene.reset(); }
  // The entry whose text holds part, failing the test when there is none.
  const vxgui_test::ErrorRecorder::Entry &report(const std::string &part)
  {
    static const vxgui_test::ErrorRecorder::Entry none{"", -1, "", 0, 0};
    const vxgui_test::ErrorRecorder::Entry *e = errors.find(part);
    EXPECT_NE(e, nullptr) << "no report with '" << part << "' among " << dump();
    return e ? *e : none;
  }
  std::string dump() const
  {
    std::string s;
    for (const auto &e : errors.entries)
      s += "\n  " + std::to_string(e.kind) + " " + e.file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) +
           " " + e.text;
    return s;
  }
  // Warnings and errors about what the files say (the scene's own tooltip object has no place).
  int warnings() const
  {
    int n = 0;
    for (const auto &e : errors.entries)
      n += e.kind >= REPORT_WARNING && !e.file.empty();
    return n;
  }
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
};

std::string place(const vxgui_test::ErrorRecorder::Entry &e)
{
  return e.file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column);
}
} // namespace

// What a careless author writes most: a misspelt property in the sheet, a behaviour that does
// not exist in the scene. Both come with the file and the line, and the load goes on.
TEST(GuiDiagnostics, MisspeltSheetPropertyAndUnknownBehaviourNameTheirFileAndLine)
{
  VxTempDir tmp;
  const std::string sheet = tmp.write("skin.css", "/* the look */\n"
                                                  "button {\n"
                                                  "  color: #FFFFFFFF;\n"
                                                  "    colr: #FF000000;\n"
                                                  "}\n");
  const std::string scene_file = tmp.write("skin.blk", "css:t=\"skin.css\"\n"
                                                       "panel {\n"
                                                       "  id:t=\"panel\"\n"
                                                       "  button {\n"
                                                       "    id:t=\"ok\"\n"
                                                       "    behaviour:t=\"buton\"\n"
                                                       "  }\n"
                                                       "}\n");
  Kit k;
  ASSERT_TRUE(k.scene->loadSceneFile(scene_file.c_str(), nullptr));
  k.scene->applyRootProps(true);
  k.scene->recalcRoot();

  const auto &colr = k.report("unknown property 'colr'");
  EXPECT_EQ(colr.kind, REPORT_WARNING);
  EXPECT_EQ(place(colr), sheet + ":4:5");
  EXPECT_NE(colr.text.find("did you mean 'color'?"), std::string::npos) << colr.text;
  EXPECT_EQ(colr.text.rfind("[CSS] ", 0), 0u) << "a sheet's report keeps its prefix";

  const auto &bhv = k.report("can't find bhv: <buton>");
  EXPECT_EQ(bhv.kind, REPORT_ERROR);
  EXPECT_EQ(place(bhv), scene_file + ":4:3") << "the place of the object's block";
  EXPECT_EQ(k.errors.count("can't find bhv: <buton>"), 1) << "one report however often the object is applied";

  ASSERT_NE(k.scene->findObject("ok"), nullptr) << "the load went on";
  EXPECT_EQ(k.warnings(), 2) << k.dump();
}

// A scene file's own parameters: a misspelt name and values of the wrong kind, each at the
// place of its parameter; names of elements and effects nobody registered at the object's.
TEST(GuiDiagnostics, SceneFileParametersAreCheckedWhereTheyStand)
{
  VxTempDir tmp;
  const std::string file = tmp.write("scene.blk", "label {\n"
                                                  "  id:t=\"a\"; text-algn:t=\"left\"\n"
                                                  "  color:t=\"red\"\n"
                                                  "  re-type:t=\"txet\"\n"
                                                  "  effect:t=\"fadde\"\n"
                                                  "  on_click:t=\"whatever\"; _on_drop:t=\"1\"; snd_click:t=\"x\"\n"
                                                  "  pos:t=\"pw-w, 10\"; size:t=\"10 furlongs, 4\"\n"
                                                  "}\n");
  Kit k;
  ASSERT_TRUE(k.scene->loadSceneFile(file.c_str(), nullptr));
  k.scene->applyRootProps(true);
  k.scene->recalcRoot();
  EXPECT_EQ(place(k.report("unknown property 'text-algn' (did you mean 'text-align'?)")), file + ":2:13");
  EXPECT_EQ(place(k.report("'color' takes a colour (#AARRGGBB), not 'red'")), file + ":3:3");
  EXPECT_EQ(place(k.report("'size' takes coordinates")), file + ":7:21");
  EXPECT_EQ(place(k.report("not exist element: 'txet'")), file + ":1:1");
  EXPECT_EQ(place(k.report("can't find effect: <fadde>")), file + ":1:1");
  EXPECT_EQ(k.warnings(), 6) << "handlers, sounds and the GUI's own values are open names, pos is fine" << k.dump();
}

// The kinds of the table against the texts authors write: a table of declarations read as a
// sheet, each wrong one reported on its line.
TEST(GuiDiagnostics, ValuesOfTheWrongKindInASheet)
{
  struct Case
  {
    const char *decl;
    const char *report; // null: no report
  };
  const Case cases[] = {
    {"color: #FF2F80ED", nullptr},
    {"color: #FFF", nullptr},
    {"color: blue", "'color' takes a colour (#AARRGGBB), not 'blue'"},
    {"background-color: #12345678A", "'background-color' takes a colour"},
    {"color: @accent", nullptr},
    {"color: @later", nullptr},                         // defined after its use, further down
    {"color: @nowhere", "unknown constant '@nowhere'"}, // defined by no sheet: the colour would be lost
    {"color: @wrong_", "unknown constant '@wrong_'"},
    {"border-color: @wrong", "'border-color' takes a colour (#AARRGGBB), not 'blue'"},
    {"pos: (pw-w)/2, ph+14", nullptr},
    {"size: pw-48, 36", nullptr},
    {"width: p.p.w - margin.left - padding.x", nullptr},
    {"margin: 50%ph $max 10", nullptr},
    {"height: @gap*2", nullptr},
    {"pos: 10 furlongs", "'pos' takes coordinates"},
    {"size: pw-(10", "'size' takes coordinates"},
    {"text-align: middle", "'text-align' takes one of left,center,right, not 'middle'"},
    {"position: ABSOLUTE", nullptr},
    {"tabStop: maybe", "'tabStop' takes one of yes,no, not 'maybe'"},
    {"font-scale: big", "'font-scale' takes a number, not 'big'"},
    {"font-scale: 1.5", nullptr},
    {"text: anything at all", nullptr},
    {"behaviour: button", nullptr},
    {"on_click: onSignIn", nullptr},
    {"bordr: yes", "unknown property 'bordr' (did you mean 'border'?)"},
    {"zzzzzz: 1", "unknown property 'zzzzzz'"},
  };
  std::string sheet = "@const accent: #FF2F80ED;\n@const wrong: blue;\n@const gap: 4;\nlabel {\n";
  for (const Case &c : cases)
    sheet += std::string("  ") + c.decl + ";\n";
  sheet += "}\n@const later: #FF000000;\n";
  Kit k;
  k.scene->loadCssText(sheet.c_str(), nullptr, "table.css");
  int expected = 0;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
  {
    const Case &c = cases[i];
    SCOPED_TRACE(c.decl);
    if (!c.report)
      continue;
    expected++;
    const auto &e = k.report(c.report);
    EXPECT_EQ(e.file, "table.css");
    EXPECT_EQ(e.line, int(i) + 5);
    EXPECT_EQ(e.column, 3);
    if (c.decl == std::string("zzzzzz: 1"))
    {
      EXPECT_EQ(e.text.find("did you mean"), std::string::npos) << "no name is near it";
    }
  }
  EXPECT_EQ(k.warnings(), expected) << k.dump();
}

// Broken sheets: a block that lost its "}" is reported where the next rule begins, and that
// rule is still read; a stray "}" and a block that never closes have their places; places
// count the lines of comments the reader drops.
TEST(GuiDiagnostics, BrokenSheetsNameThePlaceAndKeepTheOtherRules)
{
  Kit k;
  k.scene->loadCssText(
    "/* two\n   lines */ a {\n  color: #FF000001;\n\n  b.x {\n  font: big;\n}\n}\nc { font: small; }\nd {", nullptr,
    "broken.css");
  k.scene->finishCss();
  const auto &lost = k.report("a '}' is missing before it");
  EXPECT_EQ(lost.kind, REPORT_ERROR);
  EXPECT_EQ(place(lost), "broken.css:5:3");
  EXPECT_NE(lost.text.find("opened at line 2"), std::string::npos) << lost.text;
  EXPECT_EQ(place(k.report("syntax mistake")), "broken.css:8:1");
  EXPECT_EQ(place(k.report("has no closing '}'")), "broken.css:10:3");
  ASSERT_GE(k.scene->css.size(), 3);
  auto font_of = [&](int i) {
    const char *v = k.scene->css[i]->props.getStr(get_name_id("font"));
    return std::string(v ? v : "");
  };
  EXPECT_STREQ(k.scene->css[0]->props.getStr(get_name_id("color")), "#FF000001");
  EXPECT_EQ(font_of(0), "") << "the next rule's declarations stay its own";
  EXPECT_EQ(font_of(1), "big");
  EXPECT_EQ(font_of(2), "small");

  // A brace inside a quoted value is text, not a rule that lost its end.
  Kit q;
  q.scene->loadCssText("e { text: \"a{b\"; font: big; }\n", nullptr, "quoted.css");
  EXPECT_EQ(q.warnings(), 0) << q.dump();
  ASSERT_EQ(q.scene->css.size(), 1);
  EXPECT_STREQ(q.scene->css[0]->props.getStr(get_name_id("font")), "big");
}

// A scene file that does not read, or is not there: an error the caller gets (false) with the
// place of the mistake; the process goes on.
TEST(GuiDiagnostics, SceneFilesThatDoNotLoadAreErrorsWithTheirPlace)
{
  VxTempDir tmp;
  const std::string broken = tmp.write("broken.blk", "panel {\n  id:t=\"p\"\n  label {\n    text:t=\"open\n  }\n}\n");
  const std::string unclosed = tmp.write("unclosed.blk", "panel {\n  id:t=\"p\"\n  label { id:t=\"l\" }\n");
  Kit k;
  EXPECT_FALSE(k.scene->loadSceneFile(broken.c_str(), nullptr));
  const auto &e = k.report("can't load scene file: '" + broken + "'");
  EXPECT_EQ(e.kind, REPORT_FATAL);
  EXPECT_EQ(e.file, broken);
  EXPECT_EQ(e.line, 4);
  EXPECT_NE(e.text.find("unclosed string"), std::string::npos) << e.text;

  k.errors.entries.clear();
  EXPECT_FALSE(k.scene->loadSceneFile(unclosed.c_str(), nullptr));
  EXPECT_EQ(k.report("unexpected EOF").file, unclosed);

  k.errors.entries.clear();
  const std::string missing = tmp / "missing.blk";
  EXPECT_FALSE(k.scene->loadSceneFile(missing.c_str(), nullptr));
  const auto &m = k.report("can't load scene file");
  EXPECT_EQ(m.file, missing);
  EXPECT_EQ(m.kind, REPORT_FATAL);
}

// Texts loaded into an object (news markup) are placed in "<text>" and their own lines.
TEST(GuiDiagnostics, ContentLoadedFromTextHasItsLines)
{
  Kit k;
  k.scene->resetRoot();
  k.scene->loadSceneFromText(k.scene->root, "item {\n  titel:t=\"x\"\n}\n", nullptr, true, false, false, true);
  const auto &e = k.report("unknown property 'titel'");
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.column, 3);
  k.errors.entries.clear();
  k.scene->loadSceneFromText(k.scene->root, "item {\n  x:t=\"open\n}\n", nullptr, true, false, false, true);
  const auto &s = k.report("can't load blk from text!");
  EXPECT_EQ(s.file, "<text>");
  EXPECT_EQ(s.line, 2);
}

TEST(GuiDiagnostics, OneFormForEveryReport)
{
  struct Case
  {
    const char *file;
    int line, column;
    const char *shown;
  };
  const Case cases[] = {
    {"gui.blk", 12, 5, "gui.blk:12:5: text"},
    {"gui.blk", 12, 0, "gui.blk:12: text"},
    {"gui.blk", 0, 0, "gui.blk: text"},
    {nullptr, 3, 4, "text"},
    {"", 3, 4, "text"},
  };
  for (const Case &c : cases)
  {
    Diagnostic d;
    d.file = c.file;
    d.line = c.line;
    d.column = c.column;
    d.text = "text";
    EXPECT_EQ(format_diagnostic(d), c.shown);
  }
}

// The table holds every property the GUI's names register and nothing twice; the parsers of
// its kinds take what the elements take.
TEST(GuiDiagnostics, TheTableAndItsParsers)
{
  int count = 0;
  const PropSpec *specs = prop_specs(count);
  ASSERT_GT(count, 300);
  for (int i = 1; i < count; i++)
    EXPECT_LT(strcasecmp(specs[i - 1].name, specs[i].name), 0) << specs[i - 1].name << " before " << specs[i].name;
  register_prop_names();
  // Every built-in name (ids below the first free one) is in the table.
  for (const char *n : {"tag", "behavior", "re-type", "centre", "fgcolor", "tooltip", "transition-time", "border-offset"})
    EXPECT_NE(find_prop_spec(n), nullptr) << n;
  EXPECT_EQ(find_prop_spec("TEXT-ALIGN"), find_prop_spec("text-align")) << "names are compared without case";

  E3DCOLOR c;
  EXPECT_TRUE(parse_gui_color("#FF2F80ED", c));
  EXPECT_EQ(c.u, 0xFF2F80EDu);
  EXPECT_TRUE(parse_gui_color(" #80FFFFFF ", c));
  EXPECT_FALSE(parse_gui_color("FF2F80ED", c));
  EXPECT_FALSE(parse_gui_color("#", c));
  EXPECT_FALSE(parse_gui_color("#FF2F80EDX", c));
  for (const char *ok : {"10", "pw-20, 50%ph", "sw/2, sh/2", "#FF", "-#10", "7\\2", "10 $max 20", "(1 + 2) * 3", "p.p.w",
         "margin.left + p.w", "@gap*2", "10px", "10 20", "parent.padding.top", "0:0;0"})
    EXPECT_TRUE(is_coord_text(ok)) << ok;
  for (const char *bad : {"auto", "10 furlongs", "pw-(10", "p.q", "margin.middle", "$avg 3", "@", "10)"})
    EXPECT_FALSE(is_coord_text(bad)) << bad;
  EXPECT_TRUE(is_number_text(" -1.5e2 "));
  EXPECT_FALSE(is_number_text("1.5x"));
  EXPECT_FALSE(is_number_text(""));
}

namespace
{
// The answer as the checker first gave it, written plainly (a walk over the table, trimmed
// copies), for the faster one to be held against.
std::string plain_trim(const char *s)
{
  while (*s == ' ' || *s == '\t')
    s++;
  std::string t = s;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.pop_back();
  return t;
}

int plain_distance(const std::string &a, const std::string &b)
{
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++)
    row[j] = int(j);
  for (size_t i = 1; i <= a.size(); i++)
  {
    int diag = row[0];
    row[0] = int(i);
    for (size_t j = 1; j <= b.size(); j++)
    {
      int up = row[j];
      int cost = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string plain_check(const char *name, const char *value, const ObjScene *scene)
{
  if (!name || !*name || is_open_prop_name(name))
    return "";
  int count = 0;
  const PropSpec *specs = prop_specs(count), *spec = nullptr;
  for (int i = 0; i < count && !spec; i++)
    if (strcasecmp(specs[i].name, name) == 0)
      spec = &specs[i];
  if (!spec)
  {
    std::string text = std::string("unknown property '") + name + "'";
    const char *best = nullptr;
    int best_d = 3;
    for (int i = 0; i < count; i++)
      if (!specs[i].internal && strlen(name) < 64 && strlen(specs[i].name) < 64)
        if (int d = plain_distance(name, specs[i].name); d < best_d)
          best_d = d, best = specs[i].name;
    return best ? text + " (did you mean '" + best + "'?)" : text;
  }
  if (!value || spec->kind == PropKind::TEXT || spec->kind == PropKind::ELEMENT || spec->kind == PropKind::BEHAVIOURS ||
      spec->kind == PropKind::EFFECT)
    return "";
  std::string v = plain_trim(value);
  if (v.empty())
    return "";
  if (v[0] == '@' && spec->kind != PropKind::COORDS)
  {
    const char *c = scene ? scene->getConstantValue(v.c_str() + 1) : nullptr;
    if (!c)
      return "";
    v = plain_trim(c);
    if (v.empty() || v[0] == '@')
      return "";
  }
  bool ok = true;
  std::string words = spec->keywords ? spec->keywords : "";
  E3DCOLOR col;
  switch (spec->kind)
  {
    case PropKind::NUMBER: ok = is_number_text(v.c_str()); break;
    case PropKind::COORDS: ok = is_coord_text(v.c_str()); break;
    case PropKind::COLOR: ok = parse_gui_color(v.c_str(), col); break;
    case PropKind::KEYWORD:
    {
      ok = false;
      for (size_t b = 0; b <= words.size();)
      {
        size_t e = std::min(words.find('|', b), words.size());
        ok = ok || strcasecmp(words.substr(b, e - b).c_str(), v.c_str()) == 0;
        b = e + 1;
      }
      break;
    }
    default: break;
  }
  if (ok)
    return "";
  std::string text = std::string("'") + spec->name + "' takes ";
  std::replace(words.begin(), words.end(), '|', ',');
  switch (spec->kind)
  {
    case PropKind::NUMBER: text += "a number"; break;
    case PropKind::COORDS: text += "coordinates (such as \"pw-20, 50%ph\")"; break;
    case PropKind::COLOR: text += "a colour (#AARRGGBB)"; break;
    case PropKind::KEYWORD: text += "one of " + words; break;
    default: text += "text"; break;
  }
  return text + ", not '" + v + "'";
}

// Every other letter turned to the other case, so neither a lowercase nor an exact compare
// finds the name.
std::string mixed_case(const char *name)
{
  std::string s = name;
  for (size_t i = 0; i < s.size(); i++)
    s[i] = char(i % 2 ? toupper((unsigned char)s[i]) : tolower((unsigned char)s[i]));
  return s;
}
} // namespace

// Every name of the table in three spellings, names nobody reads, and values good and bad of
// every kind (blanks around them, line ends, constants known, unknown and chained, long ones):
// the answer and its text are the ones the plain walk over the table gives, and the quick
// answer agrees with them.
TEST(GuiDiagnostics, EveryPropertyIsJudgedAsThePlainWalkJudgesIt)
{
  Kit k;
  k.scene->loadCssText("@const tint: #FF102030;\n@const bad: blue;\n@const gap: 4;\n@const word: yes;\n"
                       "@const padded:   #FF000000  ;\n@const chain: @tint;\n",
    nullptr, "consts.css");
  const std::string long_coords = [] {
    std::string s = "10";
    while (s.size() < 300)
      s += " + pw";
    return s;
  }();
  const std::string long_bad = long_coords + " + furlong";
  const char *values[] = {nullptr, "", "   ", " \t\r\n", "10", " 1.5e2 ", "-3\r\n", "1.5x", "0x1p3", "inf", "\n5",
    "#FF2F80ED", " #80FFFFFF\t", "#FFF\r\n", "#12345678A", "FF2F80ED", "#", "pw-20, 50%ph", "sw/2, sh/2 \n", "10 furlongs",
    "pw-(10", "yes", " NO ", "Hidden\r\n", "maybe", "left", "CENTER", "vertical", "no-repeat", "repeat-SVG", "absolute",
    "@tint", " @tint ", "@bad", "@gap", "@word", "@padded", "@chain", "@nowhere", "@", "@gap*2", "@tint\r\n", "red", "blue",
    long_coords.c_str(), long_bad.c_str()};

  int count = 0;
  const PropSpec *specs = prop_specs(count);
  int bad = 0;
  for (int i = 0; i < count; i++)
  {
    std::string upper = specs[i].name;
    for (char &c : upper)
      c = char(toupper((unsigned char)c));
    for (const std::string &name : {std::string(specs[i].name), mixed_case(specs[i].name), upper})
    {
      EXPECT_EQ(find_prop_spec(name.c_str()), &specs[i]) << name;
      for (const char *v : values)
      {
        std::string want = plain_check(name.c_str(), v, k.scene.get());
        ASSERT_EQ(check_property(name.c_str(), v, k.scene.get()), want) << name << " = " << (v ? v : "(null)");
        ASSERT_EQ(property_is_sound(name.c_str(), v, k.scene.get()), want.empty()) << name << " = " << (v ? v : "(null)");
        ASSERT_EQ(property_is_sound(check_prop_name(name.c_str()), v, k.scene.get()), want.empty()) << name;
        ASSERT_EQ(check_property(name.c_str(), v, nullptr), plain_check(name.c_str(), v, nullptr)) << name;
        bad += !want.empty();
      }
    }
  }
  EXPECT_GT(bad, 1000) << "the values must refuse something of every kind";

  const char *unknown[] = {"colr", "COLR", "text-algn", "bordr", "zzzzzz", "x", "paddingtop", "colorx", "margin--left", "on",
    "snd", "_on", "tooltip-timeot", "re_type", "colN2", "Ωcolor", "\xff\xfe"};
  for (const char *n : unknown)
    for (const char *v : {"1", "#FF000000", static_cast<const char *>(nullptr)})
    {
      std::string want = plain_check(n, v, k.scene.get());
      EXPECT_EQ(check_property(n, v, k.scene.get()), want) << n;
      EXPECT_FALSE(want.empty()) << n;
      EXPECT_FALSE(property_is_sound(n, v, k.scene.get())) << n;
      EXPECT_FALSE(property_is_sound(check_prop_name(n), v, k.scene.get())) << n;
    }
  // Open names and no name at all are never judged.
  for (const char *n : {"on_click", "_on_drop", "snd_click", ":hover", "", static_cast<const char *>(nullptr)})
  {
    EXPECT_EQ(check_property(n, "#bad", k.scene.get()), "");
    EXPECT_TRUE(property_is_sound(n, "#bad", k.scene.get()));
    EXPECT_TRUE(check_prop_name(n).open);
  }

  // The texts themselves, as authors read them.
  struct Text
  {
    const char *name, *value, *text;
  };
  const Text texts[] = {
    {"colr", "#FF000000", "unknown property 'colr' (did you mean 'color'?)"},
    {"zzzzzz", "1", "unknown property 'zzzzzz'"},
    {"CoLoR", " red \r\n", "'color' takes a colour (#AARRGGBB), not 'red'"},
    {"border-color", "@bad", "'border-color' takes a colour (#AARRGGBB), not 'blue'"},
    {"SIZE", "10 furlongs", "'size' takes coordinates (such as \"pw-20, 50%ph\"), not '10 furlongs'"},
    {"text-align", "middle", "'text-align' takes one of left,center,right, not 'middle'"},
    {"font-scale", "\tbig ", "'font-scale' takes a number, not 'big'"},
    {"Tabstop", "maybe", "'tabStop' takes one of yes,no, not 'maybe'"},
  };
  for (const Text &t : texts)
    EXPECT_EQ(check_property(t.name, t.value, k.scene.get()), t.text);
}

// The loaders ask the map for the place of every block and parameter, in any order: a
// parameter of a block after its sub-blocks, siblings in turn, blocks of two texts heard by one
// map, and what was never heard.
TEST(GuiDiagnostics, TheSourceMapHasEveryPlaceOfItsLoads)
{
  const char *first = "a:i=1\n"
                      "outer {\n"
                      "  b:t=\"x\"\n"
                      "  inner {\n"
                      "    c:r=2\n"
                      "  }\n"
                      "  d:b=yes\n"
                      "}\n"
                      "twin {\n"
                      "  e:i=3\n"
                      "  f:i=4\n"
                      "}\n";
  const char *second = "g:t=\"y\"\n"
                       "\n"
                       "  more {\n"
                       "    h:i=5\n"
                       "  }\n";
  BlkSourceMap map;
  DataBlock one, two;
  {
    BlkSourceMap::Scope listen(map);
    ASSERT_TRUE(one.loadFromText(first, int(strlen(first)), "first.blk"));
    ASSERT_TRUE(two.loadFromText(second, int(strlen(second)), "second.blk"));
  }
  const DataBlock *outer = one.getBlockByName("outer");
  const DataBlock *inner = outer ? outer->getBlockByName("inner") : nullptr;
  const DataBlock *twin = one.getBlockByName("twin");
  const DataBlock *more = two.getBlockByName("more");
  ASSERT_TRUE(outer && inner && twin && more);

  struct Case
  {
    const DataBlock *blk;
    const char *param; // null: the block's own place
    const char *file;
    int line, column;
  };
  // Asked out of the reading order on purpose, each block more than once between others.
  const Case cases[] = {
    {outer, "d", "first.blk", 7, 3},
    {inner, "c", "first.blk", 5, 5},
    {outer, "b", "first.blk", 3, 3},
    {&one, "a", "first.blk", 1, 1},
    {twin, "f", "first.blk", 11, 3},
    {more, "h", "second.blk", 4, 5},
    {twin, "e", "first.blk", 10, 3},
    {&two, "g", "second.blk", 1, 1},
    {outer, nullptr, "first.blk", 2, 1},
    {inner, nullptr, "first.blk", 4, 3},
    {twin, nullptr, "first.blk", 9, 1},
    {more, nullptr, "second.blk", 3, 3},
    {outer, "d", "first.blk", 7, 3},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(
      std::string(c.blk->getBlockName() ? c.blk->getBlockName() : "(root)") + " " + (c.param ? c.param : "(block)"));
    const BlkSourceMap::Place *p =
      c.param ? map.paramPlace(c.blk, c.blk->findParam(c.blk->getNameId(c.param))) : map.blockPlace(c.blk);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(map.fileName(p->file), c.file);
    EXPECT_EQ(p->line, c.line);
    EXPECT_EQ(p->column, c.column);
    if (c.param)
    {
      // The block's places all at once hold the same entry.
      int count = 0;
      const BlkSourceMap::Place *all = map.paramPlaces(c.blk, count);
      int index = c.blk->findParam(c.blk->getNameId(c.param));
      ASSERT_LT(index, count);
      EXPECT_EQ(&all[index], p);
    }
  }

  // Never heard: an index past the block's parameters, a negative one, a block of another tree.
  DataBlock stranger;
  stranger.addInt("z", 1);
  EXPECT_EQ(map.paramPlace(twin, 2), nullptr);
  EXPECT_EQ(map.paramPlace(twin, -1), nullptr);
  EXPECT_EQ(map.paramPlace(&stranger, 0), nullptr);
  EXPECT_EQ(map.blockPlace(&stranger), nullptr);
  int count = -1;
  EXPECT_EQ(map.paramPlaces(twin, count), map.paramPlace(twin, 0));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(map.paramPlaces(&stranger, count), nullptr);
  EXPECT_EQ(count, 0);

  // A cleared map knows nothing of the earlier loads, and the next load is recorded afresh.
  map.clear();
  EXPECT_EQ(map.paramPlace(outer, outer->findParam(outer->getNameId("d"))), nullptr);
  EXPECT_EQ(map.blockPlace(outer), nullptr);
  EXPECT_TRUE(map.files().empty());
  DataBlock three;
  {
    BlkSourceMap::Scope listen(map);
    ASSERT_TRUE(three.loadFromText(second, int(strlen(second)), "third.blk"));
  }
  const DataBlock *again = three.getBlockByName("more");
  ASSERT_NE(again, nullptr);
  const BlkSourceMap::Place *p = map.paramPlace(again, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(map.fileName(p->file), "third.blk");
  EXPECT_EQ(p->line, 4);
  EXPECT_EQ(map.paramPlace(outer, outer->findParam(outer->getNameId("d"))), nullptr);
}

// Blocks with many parameters, told between their sub-blocks and with a thousand siblings: the
// map keeps every block's places by index whatever grows or moves in between.
TEST(GuiDiagnostics, TheSourceMapKeepsLongBlocksAndManySiblings)
{
  std::string text;
  int line = 1;
  std::vector<int> wide_lines, long_lines;
  text += "wide {\n";
  line++;
  for (int i = 0; i < 30; i++)
  {
    text += "  p" + std::to_string(i) + ":i=" + std::to_string(i) + "\n";
    wide_lines.push_back(line++);
    if (i % 7 == 3)
    {
      text += "  sub" + std::to_string(i) + " { q:t=\"1\"; r:t=\"2\"; }\n";
      line++;
    }
  }
  text += "}\n";
  line++;
  for (int i = 0; i < 1000; i++)
  {
    text += "s { v:t=\"" + std::to_string(i) + "\"; }\n";
    line++;
  }
  text += "long {\n";
  line++;
  for (int i = 0; i < 20; i++)
  {
    text += "  z" + std::to_string(i) + ":i=0\n";
    long_lines.push_back(line++);
  }
  text += "}\n";

  BlkSourceMap map;
  DataBlock blk;
  {
    BlkSourceMap::Scope listen(map);
    ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size()), "many.blk"));
  }
  const DataBlock *wide = blk.getBlockByName("wide");
  const DataBlock *tail = blk.getBlockByName("long");
  ASSERT_TRUE(wide && tail);
  ASSERT_EQ(wide->paramCount(), 30);
  int count = 0;
  const BlkSourceMap::Place *all = map.paramPlaces(wide, count);
  ASSERT_EQ(count, 30);
  for (int i = 0; i < 30; i++)
  {
    EXPECT_EQ(all[i].line, wide_lines[size_t(i)]) << i;
    EXPECT_EQ(map.paramPlace(wide, i), &all[i]);
  }
  for (int i = 0; i < 20; i++)
  {
    const BlkSourceMap::Place *p = map.paramPlace(tail, i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, long_lines[size_t(i)]) << i;
    EXPECT_EQ(p->column, 3);
  }
  EXPECT_EQ(map.paramPlace(tail, 20), nullptr);
  // Every sibling its own block place and its one parameter's.
  int checked = 0;
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *b = blk.getBlock(i);
    if (strcmp(b->getBlockName(), "s") != 0)
      continue;
    const BlkSourceMap::Place *own = map.blockPlace(b);
    const BlkSourceMap::Place *v = map.paramPlace(b, 0);
    ASSERT_TRUE(own && v);
    EXPECT_EQ(own->line, v->line);
    EXPECT_EQ(own->line, wide_lines.back() + 2 + checked);
    checked++;
  }
  EXPECT_EQ(checked, 1000);
  for (int i = 0; i < wide->blockCount(); i++)
  {
    const DataBlock *sub = wide->getBlock(i);
    count = 0;
    ASSERT_NE(map.paramPlaces(sub, count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(map.paramPlace(sub, 0)->line, map.blockPlace(sub)->line);
  }

  // A cursor gives the same answers in the reading order, backwards, and for a stranger.
  std::vector<const DataBlock *> order;
  auto collect = [&order](auto &self, const DataBlock *b) -> void {
    order.push_back(b);
    for (int i = 0; i < b->blockCount(); i++)
      self(self, b->getBlock(i));
  };
  collect(collect, &blk);
  DataBlock stranger;
  order.insert(order.begin() + 3, &stranger);
  for (bool backwards : {false, true})
  {
    SCOPED_TRACE(backwards ? "backwards" : "in order");
    BlkSourceMap::Cursor cursor;
    for (size_t k = 0; k < order.size(); k++)
    {
      const DataBlock *b = order[backwards ? order.size() - 1 - k : k];
      EXPECT_EQ(map.blockPlace(b, cursor), map.blockPlace(b));
      int n1 = -1, n2 = -2;
      EXPECT_EQ(map.paramPlaces(b, n1, cursor), map.paramPlaces(b, n2));
      EXPECT_EQ(n1, n2);
    }
  }
}
