// The news feed against a loopback HTTPS server whose certificate comes from a test CA made
// now: replies in front of the container's children, the spinner and the link, replies after
// close, bodies without a zero, handlers stripped from the markup, a redirect to plain http
// refused, and every way a request can fail (dead, slow, wrong certificate, too large, refused
// markup) replacing the spinner with the failure line.
// test labels: tsan
#include "guiKit.h"

#include <gui/newsFeed.h>
#include <native/launcherState.h>

#include <TestCa.h>
#include <TestHttpServer.h>

#include <foundation/KyHttpManager.h>
#include <util/vx_delayedAction.h>

#include <brinselVM.h>
#include <gui/newsMarkup.h>
#include <startup/vx_settings.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vyxlTestSupport.h>
#include <vxGUIBs/vxGuiBsObject.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace vyxl_gui_test;
namespace fs = std::filesystem;

namespace
{
// The state a test starts from: the spinner shows, the failure line and the link are hidden. The
// link is outside the list, so childIds of an untouched list is "newsSpinner newsError".
const char *const SKIN = R"(
news { id:t="newsList"; spinner { id:t="newsSpinner"; display:t="yes"; } error { id:t="newsError"; display:t="hide"; } }
more { id:t="moreNewsLink"; display:t="hide"; }
)";

// The first item has a link to be named; the second has an empty one, which must be removed.
const char *const TWO_ITEMS = R"(
item { id:t="news_item_1"; a { link:t="https://example.invalid/1"; text:t="one"; } }
item { id:t="news_item_2"; b { link:t=""; text:t="two"; } }
)";
} // namespace

// The folder, the CA and the server certificate are made once for the suite; the HTTPS server, the
// scene and the working directory are set up anew for each test.
struct News : LauncherGuiTest
{
  static void SetUpTestSuite()
  {
    // The launcher layout: the program's folder beside Resources/ca-bundle.crt.
    root() = fs::temp_directory_path() / ("vyxl_gui_news_" + std::to_string(getpid()));
    // The process id keeps parallel runs apart, but ids are reused, so a folder left by an earlier
    // process is cleared first.
    fs::remove_all(root());
    fs::create_directories(root() / "MacOS");
    fs::create_directories(root() / "Resources");
    ASSERT_TRUE(ca().create((root() / "ca").string())) << ca().error();
    testhttp::TestCa::LeafOptions leaf;
    // The certificate covers both the host name and the loopback address, so a URL of either form
    // matches it.
    leaf.dnsNames = {"localhost"};
    leaf.ips = {"127.0.0.1"};
    cert() = ca().issue("server", leaf);
    ASSERT_FALSE(cert().combined.empty()) << ca().error();
    fs::copy_file(ca().caFile(), root() / "Resources" / "ca-bundle.crt");
  }
  static void TearDownTestSuite()
  {
    // Destroyed once, after the suite's last test, and before the folder that holds the CA bundle
    // is removed.
    KyHttp::Manager::destroyInstance();
    fs::remove_all(root());
  }
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    oldCwd = fs::current_path();
    // From here the bundle is at ../Resources/ca-bundle.crt. The working directory belongs to the
    // whole process, so the old one is saved first and TearDown restores it; the suite can then
    // remove this folder.
    fs::current_path(root() / "MacOS");
    testhttp::Server::Options options;
    options.certFile = cert().combined;
    options.threads = 4;
    ASSERT_TRUE(server.start(options)) << server.error();
    // The event is global and one test sets it. Left set, it would make get_news skip the requests
    // of the next test.
    app_closing_event.reset();
    load(SKIN);
  }
  void TearDown() override
  {
    // Drained first: a request still running needs the server, and its queued action needs the
    // scene, which both go away below.
    waitIdle();
    server.stop();
    app_closing_event.reset();
    fs::current_path(oldCwd);
    LauncherGuiTest::TearDown();
  }
  // Runs the main thread's delayed actions until every news request has finished and its
  // action ran (bounded).
  bool waitIdle(int ms = 10000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      // Replies reach the scene only through these actions, so they run here on the test's own
      // thread and not while a test is checking elements.
      perform_delayed_actions();
      // Both counts are needed: a request on its way may have queued nothing yet, and a queued
      // action has not changed the scene yet.
      if (news_requests_in_flight() == 0 && get_delayed_actions_count() == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Sets only the body; a test that needs a status, a redirect, a delay or a generated size fills
  // in its own Reply.
  void reply(const std::string &path, const std::string &body)
  {
    testhttp::Reply r;
    r.body = body;
    server.setReply(path, r);
  }
  vxgui::Object *container() { return find_gui_element("newsList"); }

  // These accessors return a reference to a function-local static, made at the first call, so
  // SetUpTestSuite can assign through it and the tests can read the result.
  static fs::path &root()
  {
    static fs::path p;
    return p;
  }
  static testhttp::TestCa &ca()
  {
    static testhttp::TestCa c;
    return c;
  }
  static testhttp::CertFiles &cert()
  {
    static testhttp::CertFiles c;
    return c;
  }
  testhttp::Server server;
  fs::path oldCwd;
};

TEST_F(News, AnEmptyUrlMakesNoRequest)
{
  get_news("", "newsList");
  get_news(nullptr, "newsList");
  EXPECT_EQ(news_requests_in_flight(), 0);
  EXPECT_TRUE(waitIdle());
  // The server's own count confirms what the in-flight counter said, once nothing is left to run.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(childIds(container()), "newsSpinner newsError");
}

TEST_F(News, AReplyGoesInFrontWithSpinnerHiddenAndLinksNamed)
{
  reply("/news", TWO_ITEMS);
  get_news(server.url("/news").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(server.requests()[0].tls);
  // The items keep the order they have in the reply and go as a group before the spinner.
  EXPECT_EQ(childIds(container()), "news_item_1 news_item_2 newsSpinner newsError");
  EXPECT_EQ(prop(find_gui_element("newsSpinner"), "display"), "hide");
  EXPECT_EQ(prop(find_gui_element("newsError"), "display"), "hide");
  EXPECT_EQ(prop(find_gui_element("moreNewsLink"), "display"), "yes");
  // The markup gave this object no id. The feed names it after its item: the link in news_item_1
  // becomes news_link_1.
  EXPECT_EQ(prop(find_gui_element("news_item_1")->children[0], "id"), "news_link_1");
  // An empty link is no link: it goes, and its object is named nothing.
  EXPECT_EQ(prop(find_gui_element("news_item_2")->children[0], "link"), "<none>");
  EXPECT_EQ(prop(find_gui_element("news_item_2")->children[0], "id"), "<none>");
  EXPECT_EQ(logged("Setting element newsList content: "), 1);
}

TEST_F(News, TwoRepliesTheLaterInFront)
{
  reply("/first", "item { id:t=\"first\"; }");
  reply("/second", "item { id:t=\"second\"; }");
  get_news(server.url("/first").c_str(), "newsList");
  // The first reply must be in the list before the second is asked for; with both in flight they
  // could arrive in either order and the expected order would be chance.
  ASSERT_TRUE(waitIdle());
  get_news(server.url("/second").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(childIds(container()), "second first newsSpinner newsError");
}

TEST_F(News, AReplyAfterCloseChangesNothing)
{
  reply("/news", TWO_ITEMS);
  get_news(server.url("/news").c_str(), "newsList");
  // Queued for the main thread, then the close begins before it runs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only waits and does not call waitIdle, which would run the action and show the news before the
  // close begins.
  while (get_delayed_actions_count() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // One request queues one action. The assertion also ends the test if the wait ran out, since the
  // close would then come before the reply.
  ASSERT_EQ(get_delayed_actions_count(), 1);
  app_closing_event.set();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(childIds(container()), "newsSpinner newsError");
  // The action has run but left the spinner as it was: neither news nor a failure line appears
  // during a close.
  EXPECT_EQ(prop(find_gui_element("newsSpinner"), "display"), "yes");
  // A request made while closing is not even performed.
  get_news(server.url("/news").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  // Still the one request from before the close.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(News, ABodyWithoutTerminatingZeroIsShownWhole)
{
  // The last byte of the body closes the block: losing it would make the text no BLK.
  reply("/news", "item { id:t=\"whole\"; text:t=\"end\"; }");
  get_news(server.url("/news").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  vxgui::Object *whole = find_gui_element("whole");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(prop(whole, "text"), "end");
}

TEST_F(News, HandlersInTheMarkupAreDroppedAndAClickRunsNothing)
{
  reply("/news", R"(item { id:t="bad"; on_click:t="exit_application"; _on_click:t="exit_application";
    behaviour:t="button"; text:t="click me";
    inner { id:t="innerBad"; on_change:t="exit_application"; behaviour:t="flow"; } })");
  get_news(server.url("/news").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  vxgui::Object *bad = find_gui_element("bad");
  ASSERT_NE(bad, nullptr);
  // Dropping the handlers does not drop the item: its text is still shown.
  EXPECT_EQ(prop(bad, "text"), "click me");
  EXPECT_EQ(prop(bad, "on_click"), "<none>");
  EXPECT_EQ(prop(bad, "_on_click"), "<none>");
  EXPECT_TRUE(bad->finalProps().bhvIds.empty());
  vxgui::Object *inner = find_gui_element("innerBad");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(prop(inner, "on_change"), "<none>");
  // Display behaviours stay in the markup, others go.
  ASSERT_EQ(inner->finalProps().bhvIds.size(), 1u);
  EXPECT_STREQ(vxgui::get_behaviour_name_by_id(inner->finalProps().bhvIds[0]), "flow");
  // The three handlers are on_click and _on_click of the outer item and on_change of the inner
  // one; the one behaviour is "button", as "flow" is kept.
  EXPECT_EQ(logged("News: dropped from the reply for \"newsList\": 3 handlers, 1 behaviour"), 1);

  // A click on it, through a real VM that has the function the markup named.
  set_gui_handler_runner(brinsel_gui_handler_runner);
  BrinselVM::Init(0);
  register_gui_object_bindings();
  BrinselObject closure, result;
  // The script function has the very name the markup used and counts its calls, so a handler that
  // slipped through would be seen in "exited".
  ASSERT_TRUE(BrinselVM::CompileBuffer("::exited <- 0; ::exit_application <- function(o) { ::exited++ }", closure, "t.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  viewer->onUserEvent(vxgui::EV_CLICK, bad, nullptr, 0);
  viewer->onUserEvent(vxgui::EV_CHANGE_VALUE, inner, nullptr, 1);
  EXPECT_EQ(BrinselVM::GetRootTable()->getValue("exited").toInt(), 0);
  // The same call with a handler the launcher's script registered does run.
  EXPECT_FALSE(run_gui_handler("exit_application", bad));
  // The same name on the same element was refused one line above; registration alone makes the
  // difference. So the zero before was not due to a missing function.
  ASSERT_TRUE(register_gui_handler("exit_application"));
  EXPECT_TRUE(run_gui_handler("exit_application", bad));
  EXPECT_EQ(BrinselVM::GetRootTable()->getValue("exited").toInt(), 1);
  // These hold references into the VM, so they are emptied before it shuts down.
  closure = BrinselObject();
  result = BrinselObject();
  BrinselVM::Shutdown(0);
  // The runner is global; the recording one is put back for later tests.
  set_gui_handler_runner(recording_runner);
}

// Each way a request ends without news: the spinner makes room for the failure line (with its
// Retry link in the skin), and the log says why.
TEST_F(News, AFailedSlowOrRefusedRequestReplacesTheSpinnerWithTheFailureLine)
{
  DataBlock settings;
  settings.setInt("newsTimeLimit", 2);
  // The replacement for get_settings_blk is a plain function pointer, so its lambda can capture
  // nothing and reaches the block through this static. The assignment is separate because a
  // static's initialiser runs only once.
  static DataBlock *current = nullptr;
  current = &settings;
  DataBlock *(*old_settings)() = get_settings_blk;
  get_settings_blk = [] { return current; };

  // A server whose certificate names another host.
  testhttp::TestCa::LeafOptions other;
  other.dnsNames = {"news.invalid"};
  // Signed by the same CA as the good certificate, so the name is what the client has to object
  // to.
  const testhttp::CertFiles wrong = ca().issue("other", other);
  ASSERT_FALSE(wrong.combined.empty()) << ca().error();
  testhttp::Server wrongName;
  testhttp::Server::Options options;
  options.certFile = wrong.combined;
  options.threads = 2;
  ASSERT_TRUE(wrongName.start(options)) << wrongName.error();
  wrongName.setReply("/news", testhttp::Reply{});
  // A port nobody listens on: a server started and stopped.
  testhttp::Server dead;
  ASSERT_TRUE(dead.start(options)) << dead.error();
  // The URL is taken while the server still runs; stopping it then leaves the port without a
  // listener.
  const std::string deadUrl = dead.url("/news");
  dead.stop();

  testhttp::Reply trickle;
  // The body is 4021 bytes; at one byte per 100 ms it would take about 400 seconds, far beyond the
  // wait below, so only the time limit can end it.
  trickle.body = std::string(4000, ' ') + "item { id:t=\"late\"; }";
  trickle.trickleBytes = 1;
  trickle.trickleMs = 100;
  server.setReply("/trickle", trickle);
  testhttp::Reply large;
  // One byte over the cap is the smallest size that must be refused.
  large.generatedSize = NEWS_MAX_REPLY_BYTES + 1;
  server.setReply("/large", large);
  testhttp::Reply missing;
  missing.status = 404;
  server.setReply("/missing", missing);
  // The block is never closed, so the reply arrives whole but does not parse.
  reply("/nonsense", "item { text:t=\"no end\"; ");
  vyxltest::TempDir local;
  // The file exists and is valid, so a refusal cannot come from a missing or broken include.
  local.write("local.blk", "secret { id:t=\"localSecret\"; }\n");
  reply("/include", "include \"" + (local / "local.blk") + "\"\n");

  struct Case
  {
    const char *what;
    std::string url;
    const char *logged;
  } cases[] = {
    {"a dead server", deadUrl, "News: no news from"},
    {"a certificate for another name", wrongName.url("/news"), "News: no news from"},
    {"a reply that trickles", server.url("/trickle"), "News: no news from"},
    {"a reply over the cap", server.url("/large"), "News: no news from"},
    {"an error status", server.url("/missing"), "News: no news from"},
    {"a reply that is no markup", server.url("/nonsense"), "it is no news markup"},
    {"a reply that includes a local file", server.url("/include"), "it asks to include a file"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh scene for each case: the one before left the spinner hidden and the failure line
    // shown, which would let the checks pass without any work.
    load(SKIN);
    // The log is not cleared between cases and five of them look for the same text, so the count
    // must grow by one rather than equal one.
    const int before = logged(c.logged);
    const auto start = std::chrono::steady_clock::now();
    get_news(c.url.c_str(), "newsList");
    // Waits longer than the 15 seconds allowed below, so a request that ends late is reported by
    // the time check.
    ASSERT_TRUE(waitIdle(30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the time limit ends it";
    EXPECT_EQ(prop(find_gui_element("newsSpinner"), "display"), "hide");
    EXPECT_EQ(prop(find_gui_element("newsError"), "display"), "yes");
    EXPECT_EQ(prop(find_gui_element("moreNewsLink"), "display"), "hide");
    EXPECT_EQ(childIds(container()), "newsSpinner newsError");
    EXPECT_EQ(logged(c.logged), before + 1);
  }
  // The include case is last, so the scene still holds its outcome here.
  EXPECT_EQ(find_gui_element("localSecret"), nullptr);
  wrongName.stop();
  get_settings_blk = old_settings;
}

TEST_F(News, ARedirectToPlainHttpIsRefused)
{
  testhttp::Server plain;
  // Started without a certificate, so it serves plain http.
  ASSERT_TRUE(plain.start());
  testhttp::Reply r;
  r.body = "item { id:t=\"plain\"; }";
  plain.setReply("/news", r);
  testhttp::Reply redirect;
  redirect.status = 302;
  redirect.location = plain.url("/news");
  server.setReply("/news", redirect);
  get_news(server.url("/news").c_str(), "newsList");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(server.requestCount(), 1u);
  // The target was never contacted: the redirect is refused before a request is sent, not after
  // the reply is read.
  EXPECT_EQ(plain.requestCount(), 0u);
  EXPECT_EQ(find_gui_element("plain"), nullptr);
  EXPECT_EQ(childIds(container()), "newsSpinner newsError");
  EXPECT_EQ(prop(find_gui_element("newsError"), "display"), "yes") << "a refused redirect is a failure too";
  plain.stop();
}

TEST_F(News, TheScriptFunctionsCheckTheirArguments)
{
  BrinselVM::Init(0);
  register_gui_object_bindings();
  register_gui_natives(BrinselVM::GetVMPtr());
  // Runs one call in the VM and returns the text it threw, or "no error". The two texts in angle
  // brackets keep a script that did not run, or a result that is no string, from passing as
  // either.
  auto error_of = [](const char *call) {
    BrinselObject closure, result;
    const std::string src = std::string("try { ") + call + " } catch (e) { return e } return \"no error\"";
    if (!BrinselVM::CompileBuffer(src.c_str(), closure, "t.brn") || !BrinselVM::RunScript(closure, result, nullptr))
      return std::string("<failed>");
    const char *s = result.getStringValue();
    return std::string(s ? s : "<not a text>");
  };
  EXPECT_EQ(error_of("get_news(1, \"newsList\")"), "Incorrect function argument");
  EXPECT_EQ(error_of("get_news(\"u\")"), "Incorrect function argument");
  EXPECT_EQ(error_of("find_element(null)"), "Incorrect function argument");
  EXPECT_EQ(error_of("set_focus_to(3)"), "Incorrect function argument");
  EXPECT_EQ(error_of("set_focus_to(\"newsSpinner\")"), "no error");
  // The accepted call did its work: the named element now has the focus.
  EXPECT_EQ(scene()->selObj, find_gui_element("newsSpinner"));
  // An empty URL is a valid argument that asks for nothing, unlike the number refused above; the
  // request count at the end relies on this.
  EXPECT_EQ(error_of("get_news(\"\", \"newsList\")"), "no error");
  {
    // The inner block ends the lives of these two before the VM shuts down.
    BrinselObject closure, result;
    ASSERT_TRUE(
      BrinselVM::CompileBuffer("return [find_element(\"nothing\"), find_element(\"NEWSLIST\")]", closure, "t.brn"));
    ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
    HBRINSELVM v = BrinselVM::GetVMPtr();
    bs_pushobject(v, result.handle());
    bs_pushinteger(v, 0);
    // The get replaces the index on top with the value, leaving the array below it. Popping that
    // value puts the array back on top, so the second lookup can use -2 again.
    ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
    EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
    bs_poptop(v);
    bs_pushinteger(v, 1);
    ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
    // Ids are found regardless of case: "NEWSLIST" gives the element "newsList", while the unknown
    // id gave null.
    EXPECT_EQ(get_gui_object(v, -1), container());
    bs_settop(v, 0);
  }
  BrinselVM::Shutdown(0);
  EXPECT_EQ(server.requestCount(), 0u);
}
