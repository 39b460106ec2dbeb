#pragma once
// The launcher's news list: the script asks for a URL's reply to be put into a container. The
// reply is fetched over HTTPS on the HTTP manager's worker thread and carried to the main thread
// by a delayed action, which puts it in front of the container's children, hides the spinner,
// shows the link to more news and names the items. News markup is data from the network: it
// never names script handlers, and only display behaviours survive in it.
#include <foundation/KyHttpCallback.h>
#include <util/vx_delayedAction.h>

#include <stdint.h>

#include <string>
#include <vector>

// No request for an empty URL. The launcher's CA bundle (CA_BUNDLE_RELATIVE) is registered for
// the URL's host first.
void get_news(const char *url, const char *container_id);

// Drops from BLK text every parameter whose name begins with "on_" or "_on_" and every
// behaviour that only displays nothing (see news_display_behaviours); the cleaned text, or an
// empty text when it is no BLK. dropped counts what went.
std::string strip_news_handlers(const char *text, int &dropped);
// The behaviours news markup may keep: they only lay out, animate or draw.
const std::vector<std::string> &news_display_behaviours();

// News requests whose callback has not finished yet (tests wait for 0).
int news_requests_in_flight();

namespace getNews
{
class OnNewsReady final : public DelayedAction
{
public:
  explicit OnNewsReady(const char *container) : containerId(container ? container : "") {}
  bool precondition() override { return true; }
  void performAction() override;

  std::string containerId;
  std::vector<uint8_t> reply;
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
