// The package master's CDN configuration for the launcher: trackers, HTTP seeds by tier, high
// band seeds and the balancer's speeds of a project (and tag), as one JSON object.

#include "DemoServices.h"

namespace demo
{
namespace
{
std::string array(const std::vector<std::string> &items)
{
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++)
  {
    // appended piecewise: gcc 12 misreads "literal + temporary string" in the release build
    if (i)
      out += ',';
    out += Json::quote(items[i]);
  }
  return out + "]";
}

testhttp::Reply cdnConf(const Services::Call &c)
{
  Services &s = c.services;
  const std::string project = c.field("project"), tag = c.field("tag");
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.data.cdn.find(tag.empty() ? project : project + "@" + tag);
  if (project.empty() || it == s.data.cdn.end())
    return s.json(Json().str("status", "NOITEM").str("error", "no CDN configuration for " + project));
  const CdnConf &conf = it->second;
  Json body;
  body.str("status", "OK");
  if (!conf.trackers.empty())
    body.raw("trackers", array(conf.trackers));
  if (!conf.highSeeds.empty())
    body.raw("high_seeds", array(conf.highSeeds));
  if (!conf.seeds.empty())
  {
    std::string seeds = "[";
    for (size_t i = 0; i < conf.seeds.size(); i++)
    {
      if (i)
        seeds += ',';
      seeds += Json().integer("tier", conf.seeds[i].first).str("url", conf.seeds[i].second).text();
    }
    body.raw("seeds", seeds + "]");
  }
  if (conf.speedMin >= 0)
    body.integer("speed_min", conf.speedMin);
  if (conf.speedGood >= 0)
    body.integer("speed_good", conf.speedGood);
  return s.json(body);
}
} // namespace

void addCdnEndpoints(Services &s) { s.addEndpoint("/launcher/cdn_conf.php", &cdnConf); }
} // namespace demo
