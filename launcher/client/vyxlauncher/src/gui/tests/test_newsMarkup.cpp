// News markup as data: what a reply may leave in the news list once its inline styles, the
// skin's rules and its includes are resolved (handlers, keys, behaviours, ids, positions, links
// and pictures), the bounds of a reply, the items a skin rule would arm, and the handler
// runner that calls only what the launcher's script registered.
// test labels: tsan
#include "guiKit.h"

#include <gui/newsMarkup.h>

#include <vyxlTestSupport.h>

#include <brinselVM.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiRenderElem.h>

#include <ioSys/vx_dataBlock.h>

#include <functional>
#include <string.h>

using namespace vyxl_gui_test;

namespace
{
// The launcher's own elements beside the news list, and rules of the kind a skin has: the
// link's button and handler, and two rules that would arm an item that took their tag.
const char *const SKIN = R"(
cssText:t="[link] { behaviour: button; on_click: onNewsLinkClick; } ScrollBar { behaviour: scrollbar; } Hotkey { accesskey: Esc; } newsItem { padding: 4; }"
signOutButton { id:t="signOutButton"; on_click:t="onSignOutClick"; }
news { id:t="newsList"; spinner { id:t="newsSpinner"; display:t="yes"; } }
more { id:t="moreNewsLink"; display:t="hide"; }
)";

const char *const ORIGIN = "https://news.example:8443";

std::string behaviours_of(vxgui::Object *o)
{
  std::string s;
  for (int32_t b : o->finalProps().bhvIds)
  {
    const char *n = vxgui::get_behaviour_name_by_id(b);
    s += (s.empty() ? "" : " ") + std::string(n ? n : "?");
  }
  return s.empty() ? "<none>" : s;
}
} // namespace

struct NewsMarkup : LauncherGuiTest
{
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    load(SKIN);
  }
  vxgui::Object *list() { return find_gui_element("newsList"); }
  // The reply read and put in front of the list; the number of items shown.
  int put(const std::string &reply)
  {
    check = NewsCheck();
    check.origin = ORIGIN;
    DataBlock markup;
    if (!read_news_markup(reply.c_str(), markup, check))
      return -1;
    return put_news_items(list(), markup, check);
  }
  // The one item of a reply whose body is given.
  vxgui::Object *item(const std::string &body)
  {
    if (put("newsItem { " + body + " }") != 1)
      return nullptr;
    return list()->children[0];
  }
  // Every object the news put in the list passes the final check.
  void expectAllData()
  {
    std::function<void(vxgui::Object *)> walk = [&](vxgui::Object *o) {
      std::string why;
      EXPECT_TRUE(news_object_is_data(o, &why)) << why;
      for (vxgui::Object *c : o->children)
        walk(c);
    };
    for (vxgui::Object *c : list()->children)
      if (prop(c, "id") != "newsSpinner")
        walk(c);
  }
  NewsCheck check;
};

TEST_F(NewsMarkup, OnlyWhatMayBeShownSurvivesStylesAndProperties)
{
  struct Case
  {
    const char *what;
    const char *body;
    const char *prop;
    const char *want;
  } cases[] = {
    {"a handler", R"(on_click:t="onSignOutClick";)", "on_click", "<none>"},
    {"a deferred handler", R"(_on_click:t="exit_application";)", "_on_click", "<none>"},
    {"a change handler", R"(on_change:t="onLanguageChange";)", "on_change", "<none>"},
    {"a handler through style", R"(style:t="on_click: onSignOutClick";)", "on_click", "<none>"},
    {"a native through style", R"(style:t="on_click: exit_application; color: #FF00FF00";)", "on_click", "<none>"},
    {"an access key through style", R"(style:t="accesskey: Esc";)", "accesskey", "<none>"},
    {"an access key", R"(accesskey:t="Esc";)", "accesskey", "<none>"},
    {"a shortcut", R"(shortcutActivate:t="Esc";)", "shortcutActivate", "<none>"},
    {"focus", R"(focus:t="yes";)", "focus", "<none>"},
    {"a tab stop", R"(tabStop:t="yes";)", "tabStop", "<none>"},
    {"a position", R"(position:t="absolute"; pos:t="-500, -500";)", "position", "<none>"},
    {"a position through style", R"(style:t="position: root; pos: 0, 0";)", "position", "<none>"},
    {"a negative margin", R"(margin-top:t="-400";)", "margin-top", "<none>"},
    {"a margin", R"(margin-top:t="6";)", "margin-top", "6"},
    {"a colour through style", R"(style:t="color: #FF00FF00; text-align: center";)", "color", "#FF00FF00"},
    {"text", R"(text:t="Patch 1.7 is out";)", "text", "Patch 1.7 is out"},
    {"an edit field", R"(re-type:t="edit"; text:t="x";)", "re-type", "<none>"},
    {"a text element", R"(re-type:t="text"; text:t="x";)", "re-type", "text"},
    {"an unknown name", R"(editbox_id:t="passwordEdit";)", "editbox_id", "<none>"},
    {"a picture of the news' origin", R"(background-image:t="https://news.example:8443/p/a.png";)", "background-image",
      "https://news.example:8443/p/a.png"},
    {"a local picture", R"(background-image:t="/etc/passwd";)", "background-image", "<none>"},
    {"a picture of the skin", R"(background-image:t="rivova/pictures/logo.ddsx";)", "background-image", "<none>"},
    {"a picture of another host", R"(foreground-image:t="https://other.example/a.png";)", "foreground-image", "<none>"},
    {"a picture of another port", R"(background-image:t="https://news.example:9/a.png";)", "background-image", "<none>"},
    {"a link", R"(link:t="https://kalvorn.example/news/1";)", "link", "https://kalvorn.example/news/1"},
    {"a file link", R"(link:t="file:///etc/passwd";)", "link", "<none>"},
    {"a script link", R"x(link:t="javascript:alert(1)";)x", "link", "<none>"},
    {"an option", R"(link:t="--help";)", "link", "<none>"},
    {"words that would split", R"(link:t="-x; touch /tmp/pwned";)", "link", "<none>"},
    {"a plain http link", R"(link:t="http://kalvorn.example/";)", "link", "<none>"},
    {"a link with a user part", R"(link:t="https://kalvorn.example@evil.example/";)", "link", "<none>"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    vxgui::Object *o = item(c.body);
    ASSERT_NE(o, nullptr) << check.summary();
    EXPECT_EQ(prop(o, c.prop), c.want);
    if (std::string(c.want) == "<none>")
    {
      // Neither the object's own properties nor those its inline style gave hold it.
      EXPECT_EQ(prop(o, c.prop, true), "<none>") << "own";
      const int id = vxgui::get_name_id(c.prop);
      EXPECT_TRUE(id < 0 || !o->styleProps().has(id)) << "inline style";
    }
    expectAllData();
  }
}

TEST_F(NewsMarkup, BehavioursBeyondTheDisplayOnesGoWhereverTheyAreNamed)
{
  struct Case
  {
    const char *what;
    const char *body;
    const char *want;
  } cases[] = {
    {"a button", R"(behaviour:t="button";)", "<none>"},
    {"a button through style", R"(style:t="behaviour: button";)", "<none>"},
    {"an access key behaviour", R"(behaviour:t="accesskey"; accesskey:t="Esc";)", "<none>"},
    {"a list of names", R"(behaviour:t="button; flow";)", "<none>"},
    {"a display behaviour", R"(behaviour:t="flow";)", "flow"},
    {"display and not", R"(behaviour:t="edit"; behaviour:t="grid";)", "grid"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    vxgui::Object *o = item(c.body);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(behaviours_of(o), c.want);
    expectAllData();
  }
  EXPECT_GT(check.behaviours, 0);
}

TEST_F(NewsMarkup, ALinkGetsTheSkinsHandlerAndAClickRunsOnlyThat)
{
  vxgui::Object *o = item(R"(re-type:t="text"; text:t="Read more"; link:t="https://kalvorn.example/news/1";
    on_click:t="onSignOutClick"; style:t="on_click: exit_application";)");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(prop(o, "on_click"), "onNewsLinkClick") << "the skin's rule";
  EXPECT_EQ(behaviours_of(o), "button");
  expectAllData();
  register_gui_handler("onNewsLinkClick");
  viewer->onUserEvent(vxgui::EV_CLICK, o, nullptr, 0);
  ASSERT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(handler_calls()[0].function, "onNewsLinkClick");
  // Without a link that passes, the rule does not match and nothing is armed.
  vxgui::Object *bad = item(R"(text:t="Read more"; link:t="file:///etc/passwd";)");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(prop(bad, "on_click"), "<none>");
  EXPECT_EQ(behaviours_of(bad), "<none>");
}

TEST_F(NewsMarkup, AnItemASkinRuleWouldArmIsDropped)
{
  EXPECT_EQ(put(R"(ScrollBar { text:t="scrolls"; } Hotkey { text:t="Esc"; } newsItem { text:t="fine"; })"), 1);
  EXPECT_EQ(check.items, 2);
  EXPECT_EQ(childIds(list()), "newsItem newsSpinner");
  EXPECT_EQ(logged("News: an item is dropped: the behaviour '"), 1);
  EXPECT_EQ(logged("News: an item is dropped: a key in 'accesskey'"), 1);
  expectAllData();
}

TEST_F(NewsMarkup, IdsOfTheLaunchersElementsStayTheirs)
{
  ASSERT_EQ(put(R"(newsItem { id:t="news_item_1"; a { id:t="moreNewsLink"; } b { id:t="SIGNOUTBUTTON"; }
    c { id:t="newsList"; } d { id:t="edit_visible"; } })"),
    1);
  EXPECT_EQ(check.ids, 4);
  EXPECT_EQ(find_gui_element("moreNewsLink")->parent, scene()->root);
  EXPECT_EQ(find_gui_element("signOutButton")->parent, scene()->root);
  EXPECT_EQ(find_gui_element("newsList")->parent, scene()->root);
  ASSERT_NE(find_gui_element("news_item_1"), nullptr);
  // A second reply may name the items of the first again.
  EXPECT_EQ(put(R"(newsItem { id:t="news_item_1"; })"), 1);
  EXPECT_EQ(check.ids, 0);
}

TEST_F(NewsMarkup, AnIncludeRefusesTheWholeReply)
{
  vyxltest::TempDir dir;
  dir.write("local.blk", "secret { text:t=\"local secret\"; }\n");
  const std::string path = dir / "local.blk";
  for (const std::string &reply : {"include \"" + path + "\"\n", "newsItem { include \"" + path + "\" }\n",
         "newsItem { text:t=\"a\"; }\ninclude \"#/" + path + "\"\n"})
  {
    SCOPED_TRACE(reply);
    NewsCheck c;
    DataBlock markup;
    EXPECT_FALSE(read_news_markup(reply.c_str(), markup, c));
    EXPECT_TRUE(c.includeRefused);
    EXPECT_EQ(markup.blockCount(), 0);
  }
  EXPECT_EQ(childIds(list()), "newsSpinner");
}

TEST_F(NewsMarkup, AReplyIsBounded)
{
  // Items: the first ones up to the cap, the rest said in the log by the feed.
  std::string many;
  for (int i = 0; i < 10000; i++)
    many += "i{}\n";
  EXPECT_EQ(put(many), NEWS_MAX_ITEMS);
  EXPECT_EQ(check.items, 10000 - NEWS_MAX_ITEMS);
  EXPECT_EQ(int(list()->children.size()), NEWS_MAX_ITEMS + 1);
  EXPECT_NE(check.summary().find(std::to_string(10000 - NEWS_MAX_ITEMS) + " items"), std::string::npos);

  // Text: one item's texts together; a cut lands on a character boundary.
  load(SKIN);
  std::string long_text;
  while (long_text.size() < 50000)
    long_text += "\xD0\x96";
  ASSERT_EQ(put("newsItem { text:t=\"ab" + long_text + "\"; more { text:t=\"later\"; } }"), 1);
  vxgui::Object *o = list()->children[0];
  const std::string shown = prop(o, "text");
  EXPECT_EQ(int(shown.size()), NEWS_MAX_TEXT_PER_ITEM);
  EXPECT_EQ(shown.substr(0, 4), "ab\xD0\x96");
  EXPECT_NE(static_cast<unsigned char>(shown.back()), 0xD0) << "no half character";
  EXPECT_EQ(prop(o->children[0], "text"), "") << "the budget is spent";
  EXPECT_EQ(check.texts, 2);

  // Objects and depth of one item; parameters of one object.
  load(SKIN);
  std::string deep = "newsItem { ";
  for (int i = 0; i < 40; i++)
    deep += "d { ";
  deep += std::string(40, '}') + " ";
  for (int i = 0; i < 100; i++)
    deep += "s { text:t=\"x\"; } ";
  for (int i = 0; i < 100; i++)
    deep += "color:t=\"#FF000000\"; ";
  deep += "}";
  ASSERT_EQ(put(deep), 1);
  std::function<int(vxgui::Object *, int)> count = [&](vxgui::Object *obj, int depth) {
    EXPECT_LE(depth, NEWS_MAX_DEPTH);
    int n = 1;
    for (vxgui::Object *c : obj->children)
      n += count(c, depth + 1);
    return n;
  };
  EXPECT_EQ(count(list()->children[0], 0), NEWS_MAX_OBJECTS_PER_ITEM);
  EXPECT_GT(check.objects, 100);
  EXPECT_LE(list()->children[0]->ownProps().count(), NEWS_MAX_PARAMS_PER_OBJECT + 1);
}

// A size is the news' own to give, within the scene's range: the layout clamps it (the element
// readers report it; see the scene's element tests).
TEST_F(NewsMarkup, ASizeBeyondTheRangeIsClampedByTheLayout)
{
  vxgui::Object *o = item(R"(size:t="3000000000, -3000000000"; text:t="wide";)");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(prop(o, "size"), "3000000000, -3000000000");
  scene()->applyRootProps(true);
  scene()->recalcRoot();
  ASSERT_NE(o->re, nullptr);
  EXPECT_LE(o->re->w, vxgui::COORD_RANGE);
  EXPECT_GE(o->re->h, -vxgui::COORD_RANGE);
}

TEST_F(NewsMarkup, TheOriginIsSchemeHostAndPort)
{
  EXPECT_EQ(news_origin("https://news.example:8443/a/b?c"), "https://news.example:8443");
  EXPECT_EQ(news_origin("https://news.example"), "https://news.example");
  EXPECT_EQ(news_origin("file:///etc/passwd"), "");
  EXPECT_EQ(news_origin("https:///x"), "");
  EXPECT_EQ(news_origin(nullptr), "");
  // Without an origin no picture passes.
  check = NewsCheck();
  DataBlock markup;
  ASSERT_TRUE(read_news_markup("newsItem { background-image:t=\"https://news.example/a.png\"; }", markup, check));
  ASSERT_EQ(put_news_items(list(), markup, check), 1);
  EXPECT_EQ(prop(list()->children[0], "background-image"), "<none>");
  EXPECT_EQ(check.pictures, 1);
}

// Element texts name handlers, and element texts may come from the network: the runner calls
// what the launcher's script registered, a script function, never a native.
TEST_F(NewsMarkup, OnlyRegisteredScriptFunctionsRunAsHandlers)
{
  set_gui_handler_runner(brinsel_gui_handler_runner);
  BrinselVM::Init(0);
  register_gui_object_bindings();
  register_gui_natives(BrinselVM::GetVMPtr());
  BrinselObject closure, result;
  ASSERT_TRUE(BrinselVM::CompileBuffer("::ran <- 0; ::onNewsTest <- function(o) { ::ran++ }", closure, "t.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  vxgui::Object *o = find_gui_element("signOutButton");
  EXPECT_FALSE(run_gui_handler("onNewsTest", o)) << "not registered yet";
  EXPECT_EQ(BrinselVM::GetRootTable()->getValue("ran").toInt(), 0);
  EXPECT_EQ(logged("'onNewsTest' is no handler of the launcher's script"), 1);
  // Natives are refused, registered or not.
  EXPECT_FALSE(register_gui_handler("find_element"));
  EXPECT_FALSE(register_gui_handler("no_such_function"));
  EXPECT_FALSE(register_gui_handler(""));
  EXPECT_FALSE(run_gui_handler("find_element", o));
  // Registered from the script: it runs.
  ASSERT_TRUE(BrinselVM::CompileBuffer(
    "::register_gui_handler(\"onNewsTest\"); try { ::register_gui_handler(\"get_news\"); return \"no error\" } catch (e) "
    "{ return e }",
    closure, "t.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  EXPECT_STREQ(result.getStringValue(), "register_gui_handler: not a function of the script");
  EXPECT_TRUE(is_gui_handler("onNewsTest"));
  EXPECT_FALSE(is_gui_handler("get_news"));
  EXPECT_TRUE(run_gui_handler("onNewsTest", o));
  EXPECT_EQ(BrinselVM::GetRootTable()->getValue("ran").toInt(), 1);
  // A registered name the script later points at a native runs nothing.
  ASSERT_TRUE(BrinselVM::CompileBuffer("::onNewsTest <- ::find_element", closure, "t.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  EXPECT_FALSE(run_gui_handler("onNewsTest", o));
  closure = BrinselObject();
  result = BrinselObject();
  BrinselVM::Shutdown(0);
  clear_gui_handlers();
  EXPECT_FALSE(is_gui_handler("onNewsTest"));
  set_gui_handler_runner(recording_runner);
}
