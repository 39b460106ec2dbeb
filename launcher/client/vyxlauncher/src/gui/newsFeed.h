#pragma once
// The launcher's news list: the script asks for a URL's reply to be put into a container. The
// reply is fetched over HTTPS on the HTTP manager's worker thread and carried to the main thread
// by a delayed action, which puts it in front of the container's children, hides the spinner,
// shows the link to more news and names the items. News markup is data from the network: it is
// read and checked as newsMarkup.h says. A request that fails, takes too long or brings a reply
// that is refused replaces the spinner with the failure line ("newsError", with its Retry link).
#include <foundation/KyHttpCallback.h>
#include <util/vx_delayedAction.h>

#include <stdint.h>

#include <string>
#include <vector>

// Time limits of a news request (seconds): the whole request (the launcher's settings may set
// another with "newsTimeLimit"), the connection, and the stall (less than 64 bytes a second).
inline constexpr int NEWS_TIME_LIMIT_SECONDS = 20;
inline constexpr int NEWS_CONNECT_SECONDS = 10;
inline constexpr int NEWS_STALL_SECONDS = 8;

// No request for an empty URL. The launcher's CA bundle (CA_BUNDLE_RELATIVE) is registered for
// the URL's host first.
void get_news(const char *url, const char *container_id);

// News requests whose callback has not finished yet (tests wait for 0).
int news_requests_in_flight();

namespace getNews
{
class OnNewsReady final : public DelayedAction
{
public:
  OnNewsReady(const char *container, const char *news_url) :
    containerId(container ? container : ""), url(news_url ? news_url : "")
  {}
  bool precondition() override { return true; }
  void performAction() override;

  std::string containerId;
  std::string url;
  std::vector<uint8_t> reply;
  // No reply came: the transfer's error code (0 when none was given).
  bool failed = false;
  int32_t errorCode = 0;
};

class NewsCb final : public IHttpCallback
{
public:
  explicit NewsCb(OnNewsReady *action);
  bool onStart(const std::string &url) override;
  void onData(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int32_t code) override;
  void onFinished(const std::string &url) override;

private:
  ~NewsCb() = default;
  OnNewsReady *action;
  bool queued = false;
};
} // namespace getNews
