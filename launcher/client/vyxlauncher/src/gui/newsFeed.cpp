/*
 * Fetches a news list over HTTP and puts it into a GUI container. get_news starts a request with
 * two heap objects: a callback that follows the transfer, and an action that carries the reply or
 * the error code. The callback queues the action at most once from onFinished, or earlier when
 * data arrives, and performAction then checks the markup, inserts the items and switches the
 * spinner, failure line and link.
 */
#include <gui/launcherGui.h>
#include <gui/newsFeed.h>
#include <gui/newsMarkup.h>

#include <native/launcherPlatform.h>
#include <native/launcherState.h>
#include <native/logFolder.h>

#include <debug/vx_log.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyUrl.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

#include <atomic>
#include <string.h>

namespace
{
std::atomic<int> in_flight{0};

// A missing settings block, a missing entry and a value of zero or below all give the default, so
// the result is always positive.
int news_time_limit()
{
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const int s = settings ? settings->getInt("newsTimeLimit", NEWS_TIME_LIMIT_SECONDS) : NEWS_TIME_LIMIT_SECONDS;
  return s > 0 ? s : NEWS_TIME_LIMIT_SECONDS;
}

// The spinner makes room for the failure line and its Retry link.
void show_news_failure()
{
  setElementProperty("newsSpinner", "display", "hide");
  setElementProperty("newsError", "display", "yes");
}
} // namespace

void get_news(const char *url, const char *container_id)
{
  if (!url || !*url)
    return;
  const std::string host = KyUrl::getHost(url);
  const char *hosts[] = {host.c_str()};
  get_ca_bundle_path(hosts, 1, nullptr);
  // The action copies both strings, so the caller's pointers need not outlive this call. The
  // callback owns the action until it is queued.
  auto *action = new getNews::OnNewsReady(container_id, url);
  KyHttp::Manager &http = KyHttp::Manager::instance();
  KyHttp::HttpReqAsync *req = http.createGet(url, new getNews::NewsCb(action));
  // News is small: a slow or endless reply ends in time, a large one before it is kept.
  const int limit = news_time_limit();
  // The shorter time wins: a limit of 20 gives 10 to connect and 8 for a stall, a limit of 5 gives
  // 5 for both.
  req->connectTimeout = limit < NEWS_CONNECT_SECONDS ? limit : NEWS_CONNECT_SECONDS;
  req->totalTimeout = limit;
  req->lowSpeedTime = limit < NEWS_STALL_SECONDS ? limit : NEWS_STALL_SECONDS;
  req->maxReplyBytes = NEWS_MAX_REPLY_BYTES;
  http.start(req);
}

int news_requests_in_flight() { return in_flight.load(); }

namespace getNews
{
NewsCb::NewsCb(OnNewsReady *action) : action(action) { in_flight++; }

bool NewsCb::onStart(const std::string &) { return !app_closing_event.isSet(); }

void NewsCb::onData(const std::string &, const std::vector<uint8_t> &body)
{
  action->reply = body;
  // The closing zero lets performAction read the bytes as a C string; an empty body becomes an
  // empty text.
  action->reply.push_back(0);
  add_delayed_action(action, "getNews::OnNewsReady");
  queued = true;
}

void NewsCb::onError(const std::string &, int32_t code) { action->errorCode = code; }

void NewsCb::onFinished(const std::string &)
{
  // A request that ended without a reply says so in the window (unless the launcher closes).
  if (!queued && !app_closing_event.isSet())
  {
    action->failed = true;
    add_delayed_action(action, "getNews::OnNewsReady");
    queued = true;
  }
  // An action that was never queued has no other owner, so it is freed here.
  if (!queued)
    delete action;
  delete this;
  // Counted down last, so 0 means the callback is already gone; the counter is no member, so it
  // outlives the delete.
  in_flight--;
}

void OnNewsReady::performAction()
{
  if (app_closing_event.isSet())
    return;
  if (failed)
  {
    logdbg("News: no news from \"%s\": %s (%d)", url, KyHttp::resultText(errorCode), errorCode);
    show_news_failure();
    return;
  }
  NewsCheck check;
  check.origin = news_origin(url.c_str());
  check.allowHttpLinks = url_opener_allows_http();
  DataBlock markup;
  const char *text = reinterpret_cast<const char *>(reply.data());
  if (!read_news_markup(text, markup, check))
  {
    logdbg("News: the reply from \"%s\" is refused: %s", url,
      check.includeRefused ? "it asks to include a file" : "it is no news markup");
    show_news_failure();
    return;
  }
  vxgui::Object *container = find_gui_element(containerId.c_str());
  if (container)
  {
    // What came, not the reply itself (it is data of any size): its first item's name.
    std::string first;
    // At most 32 characters reach the log, with bytes outside printable ASCII shown as '?'.
    for (const char *c = markup.blockCount() ? markup.getBlock(0)->getBlockName() : ""; c && *c && first.size() < 32; c++)
      first += (*c >= ' ' && *c <= '~') ? *c : '?';
    logdbg("Setting element %s content: %s, %d items of %d bytes", containerId, first, markup.blockCount(),
      int(strlen(text)));
    put_news_items(container, markup, check);
  }
  if (check.dropped())
    logdbg("News: dropped from the reply for \"%s\": %s", containerId, check.summary());
  setElementProperty("newsError", "display", "hide");
  setElementProperty("moreNewsLink", "display", "yes");
  setElementProperty("newsSpinner", "display", "hide");
  // Must follow the insertion, because the names are given by position among the container's
  // children.
  fill_news_list(containerId.c_str());
}
} // namespace getNews
