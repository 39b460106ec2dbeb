// Before every download or update the download service gets its trackers, HTTP seeds and the
// two speeds of its peer balance from the CDN configuration that the package master publishes
// per project and tag (one form post, a JSON reply).
#include <worker/downloaderProject.h>
#include <native/launcherAddresses.h>
#include <native/launcherState.h>

#include <debug/vx_log.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyJson.h>
#include <foundation/KyUrl.h>
#include <packages/IKyvane2Downloader.h>

#include <vector>

namespace
{
std::string text_of(const KyParserVal &v)
{
  const KyParserVal::Bytes &b = v.getString();
  return std::string(b.begin(), b.end());
}

// The reply of one configuration request, read on the request's thread; the worker reads it
// only after the done event.
class CdnConf final : public IHttpCallback
{
public:
  explicit CdnConf(DownloaderProject &worker) : worker(worker) { config.trackers = built_in_trackers(worker.services()); }
  virtual ~CdnConf() = default;

  // Posts the form and waits; false when it could not start or the run began ending.
  bool request(const std::string &url, const KyHttp::StringMap &fields)
  {
    KyHttp::Manager &http = KyHttp::Manager::instance();
    KyHttp::HttpReqAsync *req = http.postForm(url, fields, this);
    if (!req)
      return false;
    KyEvent *events[] = {&done, &app_closing_event, worker.stopRequest()};
    if (KyEvent::waitAny(events, 3, uint32_t(-1)) == 0)
      return true;
    http.cancel(req);
    done.wait(-1);
    return false;
  }

  bool onStart(const std::string &) override { return !app_closing_event.isSet(); }
  void onData(const std::string &url, const std::vector<uint8_t> &body) override
  {
    apply_cdn_reply(url, std::string(body.begin(), body.end()), config);
  }
  void onError(const std::string &, int32_t code) override { logdbg("A curl error %d occured", code); }
  void onFinished(const std::string &) override { done.set(); }

  CdnConfig config;

private:
  DownloaderProject &worker;
  KyEvent done;
};

uint32_t non_negative(int32_t v) { return v < 0 ? 0u : uint32_t(v); }
} // namespace

std::set<std::string> built_in_trackers(const LauncherServices &services)
{
  const std::string udp = services.service(UDP_TRACKER_HOST_KEY, DEFAULT_UDP_TRACKER_HOST);
  const std::string local = services.service(RETRACKER_HOST_KEY, DEFAULT_RETRACKER_HOST);
  return {"udp://" + udp + ":" + std::to_string(UDP_TRACKER_PORT) + "/announce", "http://" + local + "/announce"};
}

std::string cdn_config_url(const std::string &setting)
{
  std::string base = setting.find("://") == std::string::npos ? "https://" + setting : setting;
  // The host and port only: a path of the setting is not the configuration's.
  base = KyUrl::getSchemeAndHost(base) + KyUrl::getAfterHost(base).substr(0, KyUrl::getAfterHost(base).find('/'));
  return base + "/launcher/cdn_conf.php";
}

bool apply_cdn_reply(const std::string &url, const std::string &body, CdnConfig &config)
{
  KyJson reader;
  if (!reader.parseText(body) || !reader.result.isDict())
  {
    logdbg("Couldn't parse answer of %s", url);
    return false;
  }
  const KyParserVal &root = reader.result;
  const std::string status = text_of(root["status"]);
  if (status != "OK")
  {
    logdbg("CDN config error: %s (%s)", status, text_of(root["error"]));
    return false;
  }
  const KyParserVal::Array &trackers = root["trackers"].getArray();
  if (!trackers.empty())
  {
    config.trackers.clear();
    for (const KyParserVal &t : trackers)
      config.trackers.insert(text_of(t));
  }
  for (const KyParserVal &h : root["high_seeds"].getArray())
    config.highSeeds.insert(text_of(h));
  for (const KyParserVal &s : root["seeds"].getArray())
  {
    int32_t tier = int32_t(s["tier"].getInt());
    if (tier < 1)
      tier = 1;
    const std::string u = text_of(s["url"]);
    if (!u.empty())
      config.seeds[tier].insert(u);
  }
  // A reply that names no speeds keeps the defaults.
  if (root.hasKey("speed_min"))
    config.minSpeed = int32_t(uint32_t(uint64_t(root["speed_min"].getInt())));
  if (root.hasKey("speed_good"))
    config.goodSpeed = int32_t(uint32_t(uint64_t(root["speed_good"].getInt())));
  return true;
}

bool DownloaderProject::setupKyload()
{
  logdbg("Configuring kyload...");
  KyHttp::StringMap form;
  form["project"] = getProjectName();
  const std::string t = getTag();
  if (!t.empty())
    form["tag"] = t;
  CdnConf conf(*this);
  const bool ended = conf.request(cdn_config_url(services().service(KYPMASTER_HOST_KEY, DEFAULT_KYPMASTER_HOST)), form);
  const CdnConfig &c = conf.config;
  IKyvane2Downloader *l = getLoader();
  if (!l)
    return false;
  if (!c.trackers.empty())
  {
    std::vector<const char *> urls;
    for (const std::string &u : c.trackers)
      urls.push_back(u.c_str());
    l->addGlobalTrackers(urls.data(), uint32_t(urls.size()));
  }
  if (ended)
  {
    for (const auto &tier : c.seeds)
      for (const std::string &u : tier.second)
        l->addHttpSeed(u.c_str(), tier.first);
    for (const std::string &u : c.highSeeds)
      l->addHighbandHttpSeed(u.c_str());
  }
  l->setBalancerSpeeds(non_negative(c.minSpeed), non_negative(c.goodSpeed));
  return ended;
}
