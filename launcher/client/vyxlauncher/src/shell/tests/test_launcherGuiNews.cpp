// The launcher's own window and content against a hostile news server on 127.0.0.1 (HTTPS
// with a test CA made now), signed in by the command line's hand-over so the main view asks
// for the news at once. Each case is something a news reply did to the launcher before: a
// handler, a native, an access key or a behaviour through an inline style, links the system
// opener took for files, options or several arguments, an include of a local file, replies too
// large or too slow, and a link to more news that was out of view. The system opener is a
// recording stand-in first on the launcher's PATH, its exit status chosen by the test.
// test labels: window tsan
#include "launcherGuiHarness.h"

#include <DemoServices.h>

#include <atomic>
#include <set>
#include <string.h>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
const char *const MORE_NEWS_URL = "https://kalvorn.example/more-news";

struct NewsRun
{
  vxtest::XvfbServer x;
  vyxltest::TempDir served;
  demo::Services news;
  std::unique_ptr<GuiLauncher> l;
  std::string opened, status;

  // Starts the server with the test's endpoints, then the launcher.
  bool start(const std::string &news_path, const std::function<void(demo::Services &)> &endpoints, int time_limit = 0)
  {
    if (!x.start(1280, 1024))
    {
      ADD_FAILURE() << x.error();
      return false;
    }
    if (!news.start(served.path() + "/services"))
    {
      ADD_FAILURE() << news.error();
      return false;
    }
    endpoints(news);
    l = std::make_unique<GuiLauncher>();
    std::filesystem::copy_file(news.caFile(), l->root + "/Resources/ca-bundle.crt");
    l->dir.write("Kalvorn.app/Contents/Resources/game/config.blk",
      "newsUrl:t=\"" + news.url(news_path, "127.0.0.1") + "\"\nmoreNewsUrl:t=\"" + MORE_NEWS_URL + "\"\n");
    if (time_limit > 0)
    {
      const std::string props = l->image + "/app_properties.blk";
      const std::string text = vyxltest::read_file(props);
      l->dir.write("Resources/launcher.vromfs.bin/app_properties.blk",
        text + "newsTimeLimit:i=" + std::to_string(time_limit) + "\n");
    }
    // Each call appends its arguments one a line, then "--end", and exits with the status the
    // test wrote (0 when none).
    opened = l->root + "/opened.txt";
    status = l->root + "/opener-status";
    l->dir.write("bin/xdg-open",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + opened + "'; done\necho -- end >> '" + opened +
        "'\nexit $(cat '" + status + "' 2>/dev/null || echo 0)\n",
      true);
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (l->root + "/bin:" + path).c_str(), 1);
    l->start({"/viewer_id=4242", "/onetime_token=N3WST0K3N"});
    setenv("PATH", path.c_str(), 1);
    return l->cameUp();
  }
  std::vector<std::string> openerCalls() const
  {
    return vyxltest::exists(opened) ? vyxltest::lines_of(vyxltest::read_file(opened)) : std::vector<std::string>{};
  }
  // The window still answers: a dump asked for now comes (the main thread is not stalled).
  bool answers() { return l->requestDump(10000); }
  bool closes()
  {
    if (!l->requestClose())
      return false;
    const int s = l->child->wait(30000);
    return s >= 0 && WIFEXITED(s) && WEXITSTATUS(s) == 0;
  }
  ~NewsRun()
  {
    if (l && l->child && l->child->id() > 0 && kill(l->child->id(), 0) == 0)
    {
      kill(l->child->id(), SIGTERM);
      l->child->wait(10000);
    }
  }
};

// The ids of the last dump's elements that are shown: neither they nor an ancestor hidden.
// (A hidden element keeps the rectangle it was last laid out in.)
void collect_shown(const DataBlock &blk, bool hidden, std::set<std::string> &out)
{
  const char *display = blk.getStr("display", "");
  hidden = hidden || !strcmp(display, "hide") || !strcmp(display, "none");
  const char *id = blk.getStr("id", nullptr);
  if (id && *id && !hidden)
    out.insert(id);
  for (int i = 0; i < blk.blockCount(); i++)
    collect_shown(*blk.getBlock(i), hidden, out);
}

std::set<std::string> shown_ids(const GuiLauncher &l)
{
  DataBlock blk;
  std::set<std::string> ids;
  if (blk.load((l.work + "/vxgui-dump.blk").c_str()))
    collect_shown(blk, false, ids);
  return ids;
}

bool shown(const GuiLauncher &l, const std::string &id) { return shown_ids(l).count(id) != 0; }

// The element's ancestry in the last dump with each one's display ("" when the id is absent).
bool chain_to(const DataBlock &blk, const std::string &id, std::string &out)
{
  const std::string here = std::string(blk.getStr("id", "?")) + "(" + blk.getStr("display", "") + ") ";
  if (id == blk.getStr("id", ""))
  {
    out = here;
    return true;
  }
  for (int i = 0; i < blk.blockCount(); i++)
    if (chain_to(*blk.getBlock(i), id, out))
    {
      out = here + out;
      return true;
    }
  return false;
}
std::string where(const GuiLauncher &l, const std::string &id)
{
  DataBlock blk;
  std::string out;
  if (blk.load((l.work + "/vxgui-dump.blk").c_str()))
    chain_to(blk, id, out);
  return id + ": " + out;
}

// Dumps until the element is shown (at most ms).
bool wait_shown(GuiLauncher &l, const std::string &id, int ms)
{
  return vyxltest::wait_until([&] { return l.requestDump() && shown(l, id); }, ms);
}

testhttp::Reply body(const std::string &text)
{
  testhttp::Reply r;
  r.body = text;
  return r;
}
} // namespace

// Handlers, a native, an access key and behaviours through inline styles, links the opener
// must not take: none of them does anything when clicked or pressed; the one good link opens
// as the opener's one argument, a failed open says so, and the link to more news is in view in
// the items' link font.
TEST(LauncherGuiNews, AHostileReplyOnlyShowsThings)
{
  const std::string pwned = std::string("/tmp/vyxl-news-pwned-") + std::to_string(getpid());
  std::filesystem::remove(pwned);
  const std::string reply =
    "newsItem { id:t=\"news_item_1\";\n"
    "  newsTitle { id:t=\"hSignOut\"; re-type:t=\"text\"; text:t=\"Sign out by style\";\n"
    "    style:t=\"on_click: onSignOutClick; behaviour: button; accesskey: Esc\"; on_click:t=\"onSignOutClick\"; } }\n"
    "newsItem { id:t=\"news_item_2\";\n"
    "  newsTitle { id:t=\"hQuit\"; re-type:t=\"text\"; text:t=\"Quit by style\";\n"
    "    style:t=\"on_click: exit_application; behaviour: button\"; } }\n"
    "newsItem { id:t=\"news_item_3\";\n"
    "  newsText { id:t=\"hFile\"; re-type:t=\"text\"; text:t=\"A local file\"; link:t=\"file:///etc/passwd\"; }\n"
    "  newsText { id:t=\"hSplit\"; re-type:t=\"text\"; text:t=\"Split words\"; link:t=\"-x; touch " +
    pwned +
    "\"; } }\n"
    "newsItem { id:t=\"news_item_4\";\n"
    "  newsText { id:t=\"hHelp\"; re-type:t=\"text\"; text:t=\"An option\"; link:t=\"--help\"; }\n"
    "  newsText { id:t=\"hScript\"; re-type:t=\"text\"; text:t=\"A script\"; link:t=\"javascript:alert(1)\"; } }\n"
    "newsItem { id:t=\"news_item_5\";\n"
    "  newsText { id:t=\"hGood\"; re-type:t=\"text\"; text:t=\"Read more\"; link:t=\"https://kalvorn.example/news/5\"; } "
    "}\n";
  NewsRun run;
  auto endpoints = [&](demo::Services &news) {
    news.addEndpoint("/news.blk", [&](const demo::Services::Call &) { return body(reply); });
  };
  ASSERT_TRUE(run.start("/news.blk", endpoints));
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(l.requestDumpWith("news_link_5", 20000)) << "no news in the dump\n" << l.log();
  for (const char *id : {"hSignOut", "hQuit", "hFile", "hSplit", "hHelp", "hScript", "signOutButton", "moreNewsLink"})
    ASSERT_FALSE(l.rect(id).empty()) << id << " is not laid out\n" << l.log();

  // Clicks on every hostile one, and Esc: the main view stays, the launcher runs, the opener
  // is never started.
  for (const char *id : {"hSignOut", "hQuit", "hFile", "hSplit", "hHelp", "hScript"})
    l.click(l.rect(id));
  l.key("Escape");
  usleep(1500000);
  ASSERT_EQ(kill(l.child->id(), 0), 0) << "the launcher ended\n" << l.log();
  ASSERT_TRUE(run.answers()) << l.log();
  EXPECT_TRUE(shown(l, "signOutButton")) << "signed out";
  EXPECT_FALSE(shown(l, "signInPanel")) << "the sign-in panel came back";
  EXPECT_TRUE(run.openerCalls().empty()) << vyxltest::read_file(run.opened);
  EXPECT_FALSE(vyxltest::exists(pwned));
  EXPECT_NE(l.logLineWith("News: dropped from the reply"), "") << l.log();
  EXPECT_EQ(l.logLineWith("no handler of the launcher's script"), "") << "nothing even asked to run";

  // The good link: one argument, as it came.
  l.click(l.rect("news_link_5"));
  ASSERT_TRUE(vyxltest::wait_until([&] { return run.openerCalls().size() >= 2; }, 10000)) << l.log();
  EXPECT_EQ(run.openerCalls(), (std::vector<std::string>{"https://kalvorn.example/news/5", "-- end"}));
  ASSERT_TRUE(l.requestDump());
  EXPECT_FALSE(shown(l, "newsOpenError")) << "an open that worked says nothing";
  // The pointer leaves the link, which shows its colour without the hover.
  l.moveTo(5, 5);

  // The link to more news: below the list, inside the panel, without scrolling, in the font
  // of the items' links ("Read more").
  const shots::Rect more = l.rect("moreNewsLink"), scroll = l.rect("newsScroll"), panel = l.rect("newsPanel");
  EXPECT_GE(more.y, scroll.y + scroll.h) << shots::to_string(more) << " " << shots::to_string(scroll);
  EXPECT_LE(more.y + more.h, panel.y + panel.h);
  EXPECT_GE(more.x, panel.x);
  const std::string css = l.css();
  const Rgb panelColour = shots::css_colour(css, "panel", "background-color").value_or(Rgb{});
  const Rgb itemColour = shots::css_colour(css, "newsItem", "background-color").value_or(Rgb{});
  const Rgb linkColour = shots::css_colour(css, "textLink", "color").value_or(Rgb{});
  const Rgb itemLink = shots::css_colour(css, "[link]", "color").value_or(Rgb{});
  EXPECT_EQ(shots::to_string(linkColour), shots::to_string(itemLink));
  // The item's text box is a line's height: the glyphs' tops may stand above it.
  const shots::Rect link = l.rect("news_link_5");
  const shots::Rect readMore{link.x, link.y - 4, link.w, link.h + 8};
  Shot s;
  const bool drawn = l.shotUntil(
    "more-news",
    [&](const Shot &shot) {
      return shots::match_text(shot, more, "More news", NORMAL_FONT_PX, panelColour, linkColour).ok &&
             shots::match_text(shot, readMore, "Read more", NORMAL_FONT_PX, itemColour, itemLink).ok;
    },
    5000, s);
  EXPECT_TRUE(drawn) << "more news: "
                     << shots::match_text(s, more, "More news", NORMAL_FONT_PX, panelColour, linkColour).why()
                     << "; read more: "
                     << shots::match_text(s, readMore, "Read more", NORMAL_FONT_PX, itemColour, itemLink).why();
  l.moveTo(more.cx(), more.cy());
  usleep(500000);
  l.click(more);
  ASSERT_TRUE(vyxltest::wait_until([&] { return run.openerCalls().size() >= 4; }, 10000)) << l.log();
  EXPECT_EQ(run.openerCalls()[2], MORE_NEWS_URL);

  // An opener that finds no program (xdg-open's status 3): the panel says the link did not open.
  l.dir.write("opener-status", "3\n");
  // The pointer settles on the link for a few frames first: the last click was elsewhere.
  l.moveTo(readMore.cx(), readMore.cy());
  usleep(500000);
  l.click(readMore);
  ASSERT_TRUE(vyxltest::wait_until([&] { return run.openerCalls().size() >= 6; }, 10000))
    << "the opener was not asked again\n"
    << l.log();
  ASSERT_TRUE(wait_shown(l, "newsOpenError", 10000)) << "no word of the failed open\n"
                                                     << where(l, "newsOpenError") << "\n"
                                                     << l.log();
  ASSERT_TRUE(l.requestDumpWith("newsOpenError")) << l.log();
  const shots::Rect said = l.rect("newsOpenError");
  EXPECT_GE(said.y, scroll.y + scroll.h);
  const Rgb errorColour = shots::css_colour(css, "#newsOpenError", "color").value_or(Rgb{});
  EXPECT_TRUE(l.shotUntil(
    "open-failed", [&](const Shot &shot) { return shot.share(said, errorColour, 40) > 0.005; }, 5000, s));
  EXPECT_NE(l.logLineWith("xdg-open ended with status 3"), "") << l.log();
  EXPECT_TRUE(run.closes()) << l.log();
}

// A reply that includes a local file, one far over the size a reply may have (100,000 items),
// and one that trickles past the time limit: each replaces the spinner with the failure line,
// whose Retry asks again; the window answers all along.
TEST(LauncherGuiNews, FailedRequestsSayWhyAndRetryWorks)
{
  vyxltest::TempDir local;
  local.write("local.blk", "newsItem { id:t=\"localSecret\"; re-type:t=\"text\"; text:t=\"LOCAL SECRET\"; }\n");
  std::string huge;
  for (int i = 0; i < 100000; i++)
    huge += "newsItem { text:t=\"x\"; }\n";
  std::atomic<int> calls{0};
  NewsRun run;
  auto endpoints = [&](demo::Services &news) {
    news.addEndpoint("/news.blk", [&](const demo::Services::Call &) {
      const int n = calls++;
      if (n == 0)
        return body("include \"" + (local / "local.blk") + "\"\n");
      if (n == 1)
        return body(huge);
      if (n == 2)
      {
        testhttp::Reply r = body(std::string(3000, ' ') + "newsItem { id:t=\"late\"; }");
        r.trickleBytes = 1;
        r.trickleMs = 50;
        return r;
      }
      return body(
        "newsItem { id:t=\"news_item_1\"; newsTitle { id:t=\"fresh\"; re-type:t=\"text\"; text:t=\"Fresh news\"; } }\n");
    });
  };
  ASSERT_TRUE(run.start("/news.blk", endpoints, 3));
  GuiLauncher &l = *run.l;
  const std::string css = l.css();
  const Rgb errorColour = shots::css_colour(css, "#newsErrorText", "color").value_or(Rgb{});
  for (int attempt = 0; attempt < 3; attempt++)
  {
    SCOPED_TRACE(attempt == 0 ? "an include" : attempt == 1 ? "100,000 items" : "a trickle");
    ASSERT_TRUE(wait_shown(l, "newsRetryLink", 30000)) << "no failure line\n"
                                                       << where(l, "newsRetryLink") << "\n"
                                                       << l.log();
    EXPECT_FALSE(shown(l, "newsSpinner")) << "the spinner stays";
    EXPECT_FALSE(shown(l, "moreNewsLink"));
    // Laid out a frame after it is shown.
    ASSERT_TRUE(l.requestDumpWith("newsErrorText")) << l.log();
    const shots::Rect line = l.rect("newsErrorText");
    Shot s;
    EXPECT_TRUE(l.shotUntil(
      "failed-" + std::to_string(attempt),
      [&](const Shot &shot) {
        return shots::match_text(shot, line, english_text("main/news_failed"), NORMAL_FONT_PX, shots::dominant(shot, line),
          errorColour)
          .ok;
      },
      5000, s))
      << shots::to_string(line) << " "
      << shots::match_text(s, line, english_text("main/news_failed"), NORMAL_FONT_PX, shots::dominant(s, line), errorColour)
           .why();
    ASSERT_TRUE(run.answers()) << l.log();
    EXPECT_EQ(calls.load(), attempt + 1);
    l.click(l.rect("newsRetryLink"));
    ASSERT_TRUE(vyxltest::wait_until([&] { return calls.load() == attempt + 2; }, 10000)) << l.log();
  }
  // The fourth answer is good news: the failure line goes, the items come.
  ASSERT_TRUE(wait_shown(l, "fresh", 20000)) << l.log();
  EXPECT_FALSE(shown(l, "newsError"));
  EXPECT_FALSE(shown(l, "newsSpinner"));
  EXPECT_TRUE(shown(l, "moreNewsLink"));
  EXPECT_FALSE(l.hasRect("localSecret"));
  EXPECT_EQ(l.log().find("LOCAL SECRET"), std::string::npos);
  EXPECT_NE(l.logLineWith("it asks to include a file"), "") << l.log();
  EXPECT_TRUE(run.closes()) << l.log();
}
