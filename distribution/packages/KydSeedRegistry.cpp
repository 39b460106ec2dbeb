#include <packages/KydSeedRegistry.h>

#include <foundation/KyLog.h>
#include <foundation/KyUrl.h>

KydSeedRegistry::KydSeedRegistry() : random(std::random_device{}()) {}

void KydSeedRegistry::add(const std::string &urlIn, int32_t tier)
{
  if (urlIn.empty())
    return;
  std::string url = urlIn;
  if (KyUrl::getScheme(url).empty())
    KyUrl::setScheme(url, "http://");
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const int32_t found = findId(url);
  uint32_t id;
  if (found >= 0)
  {
    id = uint32_t(found);
    moveLocked(id, tier);
  }
  else
  {
    urls.push_back(url);
    id = uint32_t(urls.size() - 1);
    tiers[tier].insert(id);
  }
  if (tier > maxTier)
    maxTier = tier;
}

void KydSeedRegistry::addSeed(const std::string &url, int32_t tier) { add(url, tier <= 0 ? 1 : tier); }

std::string KydSeedRegistry::pick(const std::string &projectName, const std::string &version)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const auto &kv : tiers)
  {
    if (kv.first == highbandTier)
      continue;
    std::string url = pickFromTier(kv.first, projectName, version);
    if (!url.empty())
      return url;
  }
  return std::string();
}

std::string KydSeedRegistry::pickHighband(const std::string &projectName, const std::string &version)
{
  return pickFromTier(highbandTier, projectName, version);
}

std::string KydSeedRegistry::pickFromTier(int32_t tier, const std::string &projectName, const std::string &version)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const int32_t id = randomFreeLocked(tier);
  if (id < 0)
    return std::string();
  inUse[tier].insert(uint32_t(id));
  std::string url = urls[size_t(id)];
  KyUrl::appendPath(url, projectName);
  KyUrl::appendPath(url, version);
  handedOut[url] = uint32_t(id);
  return url;
}

int32_t KydSeedRegistry::randomFree(int32_t tier)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return randomFreeLocked(tier);
}

int32_t KydSeedRegistry::randomFreeLocked(int32_t tier)
{
  auto t = tiers.find(tier);
  if (t == tiers.end())
    return -1;
  std::vector<uint32_t> candidates;
  auto used = inUse.find(tier);
  if (used == inUse.end())
    candidates.assign(t->second.begin(), t->second.end());
  else if (used->second.size() == t->second.size())
    return -1;
  else
    for (uint32_t id : t->second)
      if (!used->second.count(id))
        candidates.push_back(id);
  if (candidates.empty())
    return -1;
  return int32_t(candidates[size_t(random() % candidates.size())]);
}

bool KydSeedRegistry::isHighband(const std::string &url)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto t = tiers.find(highbandTier);
  if (t == tiers.end())
    return false;
  const int32_t id = findId(url);
  return id >= 0 && t->second.count(uint32_t(id)) != 0;
}

int32_t KydSeedRegistry::release(const std::string &url)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  int32_t id = -1;
  releaseLocked(url, id);
  return id;
}

bool KydSeedRegistry::releaseLocked(const std::string &url, int32_t &id)
{
  id = findId(url);
  if (id < 0)
    return false;
  for (auto &kv : inUse)
    if (kv.second.erase(uint32_t(id)))
      break;
  return true;
}

void KydSeedRegistry::demote(const std::string &url)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  int32_t id = -1;
  if (!releaseLocked(url, id))
  {
    KyLog::print("Unknown HTTP seed %s", url.c_str());
    return;
  }
  int32_t tier = 0;
  if (!tierOf(uint32_t(id), tier))
    return;
  if (tier == highbandTier)
  {
    KyLog::print("Error: try to reall highband seed %s", url.c_str());
    return;
  }
  int32_t target = tier + maxTier;
  // a preferred seed (a negative tier) would land in the highband tier: put it behind every
  // casual tier instead
  if (target == highbandTier)
    target = maxTier + 1;
  moveLocked(uint32_t(id), target);
}

void KydSeedRegistry::moveToTier(uint32_t id, int32_t tier)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  moveLocked(id, tier);
}

void KydSeedRegistry::moveLocked(uint32_t id, int32_t tier)
{
  int32_t from = 0;
  if (tierOf(id, from))
  {
    if (from == tier)
      return;
    tiers[from].erase(id);
    // the mark goes where the seed goes, so a seed in use is never handed out twice
    auto used = inUse.find(from);
    if (used != inUse.end() && used->second.erase(id))
      inUse[tier].insert(id);
  }
  tiers[tier].insert(id);
}

int32_t KydSeedRegistry::findId(const std::string &url) const
{
  for (size_t i = 0; i < urls.size(); i++)
    if (urls[i] == url)
      return int32_t(i);
  auto h = handedOut.find(url);
  return h == handedOut.end() ? -1 : int32_t(h->second);
}

bool KydSeedRegistry::tierOf(uint32_t id, int32_t &tier) const
{
  for (const auto &kv : tiers)
    if (kv.second.count(id))
    {
      tier = kv.first;
      return true;
    }
  return false;
}

size_t KydSeedRegistry::size()
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return urls.size();
}

int32_t KydSeedRegistry::getMaxTier()
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return maxTier;
}

bool KydSeedRegistry::findTier(const std::string &url, int32_t &tier)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const int32_t id = findId(url);
  return id >= 0 && tierOf(uint32_t(id), tier);
}

bool KydSeedRegistry::isInUse(const std::string &url)
{
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const int32_t id = findId(url);
  if (id < 0)
    return false;
  for (const auto &kv : inUse)
    if (kv.second.count(uint32_t(id)))
      return true;
  return false;
}
