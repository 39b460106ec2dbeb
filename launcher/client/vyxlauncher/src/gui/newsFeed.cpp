#include <gui/launcherGui.h>
#include <gui/newsFeed.h>
#include "internal/guiSkin.h"

#include <native/launcherState.h>
#include <native/logFolder.h>

#include <debug/vx_log.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyUrl.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <memory/vx_memBase.h>

#include <atomic>
#include <string.h>
#include <strings.h>

namespace
{
std::atomic<int> in_flight{0};

bool is_handler_name(const char *name)
{
  return name && (strncasecmp(name, "on_", 3) == 0 || strncasecmp(name, "_on_", 4) == 0);
}

bool is_display_behaviour(const std::string &name)
{
  for (const std::string &b : news_display_behaviours())
    if (strcasecmp(b.c_str(), name.c_str()) == 0)
      return true;
  return false;
}

// The allowed names of a behaviour list ("a; b, c"), joined by "; ".
std::string keep_display_behaviours(const char *list, int &dropped)
{
  std::string kept, name;
  auto flush = [&]() {
    if (name.empty())
      return;
    if (is_display_behaviour(name))
      kept += (kept.empty() ? "" : "; ") + name;
    else
      dropped++;
    name.clear();
  };
  for (const char *c = list; *c; c++)
    if (*c == ';' || *c == ',' || *c == ' ' || *c == '\t')
      flush();
    else
      name += *c;
  flush();
  return kept;
}

void strip_block(DataBlock &blk, int &dropped)
{
  for (int i = blk.paramCount() - 1; i >= 0; i--)
  {
    const char *name = blk.getParamName(i);
    if (is_handler_name(name))
    {
      blk.removeParamById(i);
      dropped++;
    }
    else if (name && (strcasecmp(name, "behaviour") == 0 || strcasecmp(name, "behavior") == 0))
    {
      const int before = dropped;
      const std::string kept =
        keep_display_behaviours(blk.getParamType(i) == DataBlock::TYPE_STRING ? blk.getStrAt(i) : "", dropped);
      if (dropped == before)
        continue;
      blk.removeParamById(i);
      if (!kept.empty())
        blk.addStr("behaviour", kept.c_str());
    }
  }
  for (int i = 0; i < blk.blockCount(); i++)
    strip_block(*blk.getBlock(i), dropped);
}
} // namespace

const std::vector<std::string> &news_display_behaviours()
{
  static const std::vector<std::string> names = {"flow", "grid", "progress", "multiLayerImage", "basicPos", "basicSize",
    "basicRotation", "basicTransparency", "basicFontSize", "basicFontSizeTextArea", "massTransparency", "syncTransparency",
    "shakePos", "shakeRotation"};
  return names;
}

std::string strip_news_handlers(const char *text, int &dropped)
{
  dropped = 0;
  DataBlock blk;
  bool ok;
  {
    GuiBlkReadMode read_mode;
    ok = text && blk.loadFromText(text, int(strlen(text)), "news");
  }
  if (!ok)
    return std::string();
  strip_block(blk, dropped);
  if (!dropped)
    return text;
  DynamicMemGeneralSaveCB out(default_allocator);
  blk.saveToTextStream(out);
  return std::string(reinterpret_cast<const char *>(out.getData()), size_t(out.getSize()));
}

void get_news(const char *url, const char *container_id)
{
  if (!url || !*url)
    return;
  const std::string host = KyUrl::getHost(url);
  const char *hosts[] = {host.c_str()};
  get_ca_bundle_path(hosts, 1, nullptr);
  auto *action = new getNews::OnNewsReady(container_id);
  KyHttp::Manager::instance().get(url, new getNews::NewsCb(action));
}

int news_requests_in_flight() { return in_flight.load(); }

namespace getNews
{
NewsCb::NewsCb(OnNewsReady *action) : action(action) { in_flight++; }

bool NewsCb::onStart(const std::string &) { return !app_closing_event.isSet(); }

void NewsCb::onData(const std::string &, const std::vector<uint8_t> &body)
{
  action->reply = body;
  action->reply.push_back(0);
  add_delayed_action(action, "getNews::OnNewsReady");
  queued = true;
}

void NewsCb::onError(const std::string &, int32_t) {}

void NewsCb::onFinished(const std::string &)
{
  if (!queued)
    delete action;
  delete this;
  in_flight--;
}

void OnNewsReady::performAction()
{
  if (app_closing_event.isSet())
    return;
  setElementProperty("moreNewsLink", "display", "yes");
  setElementProperty("newsSpinner", "display", "hide");
  int dropped = 0;
  const char *text = reinterpret_cast<const char *>(reply.data());
  std::string clean = strip_news_handlers(text, dropped);
  if (dropped)
    logdbg("News: %d script handlers and behaviours dropped from the reply for \"%s\"", dropped, containerId);
  // Text that is no BLK goes on as it came, so the GUI reports it.
  set_element_content(containerId.c_str(), clean.empty() ? text : clean.c_str(), ELEMENT_CONTENT_PREPEND);
  fill_news_list(containerId.c_str());
}
} // namespace getNews
