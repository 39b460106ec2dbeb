#include <packages/KydLoader.h>
#include "internal/KydProject.h"
#include "internal/KydServiceAddresses.h"

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KySystem.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace
{
uint32_t nowMs() { return uint32_t(KySys::monotonicMs()); }

// The identifier our peers and web seeds see.
const char *const userAgentFormat = "kyload/3.3.%d%.d";
} // namespace

IKyvane2Downloader *kyvane2CreateDownloader() { return new KydLoader(KyFile::getHomeFolder()); }

bool KydLoader::ProjectKey::operator<(const ProjectKey &o) const
{
  if (name != o.name)
    return name < o.name;
  return KyStr::lessNoCase(folder, o.folder);
}

KydLoader::KydLoader(const std::string &storeHome) :
  sessionStart(nowMs()), packageStore(std::make_unique<KydStorage>(storeHome))
{}

KydLoader::~KydLoader() = default;

void KydLoader::release()
{
  for (auto &kv : projects)
    delete kv.second;
  projects.clear();
  packageStore->stop();
  if (session)
  {
    session->shortenTrackerTimeouts();
    KyLog::print("Releasing LT session...");
    session.reset();
    KyLog::print("LT session deleted");
  }
  delete this;
}

KydTorrent::SessionConfig KydLoader::sessionConfig() const
{
  KydTorrent::SessionConfig c;
  c.userAgent = KyStr::format(userAgentFormat, 1, 1);
  std::string network;
  {
    std::lock_guard<std::mutex> g(settingsLock);
    network = localNetwork;
  }
  const std::string address = network.empty() ? std::string("0.0.0.0") : network;
  c.listenInterfaces = KyStr::format("%s:%u", address.c_str(), unsigned(listenPortFirst));
  c.listenRetries = listenPortLast > listenPortFirst ? int32_t(listenPortLast - listenPortFirst) : 0;
  c.dht = dhtEnabled;
  c.dhtBootstrapNodes = KydServiceAddresses::dhtBootstrapRouter;
  c.lsd = lsdEnabled;
  // port mapping is always asked for; a swarm on one machine has no router to ask
  c.upnp = network.empty();
  c.natpmp = network.empty();
  c.pex = pexEnabled;
  c.metadataExchange = metadataExchangeEnabled;
  c.uploadLimit = uploadLimit;
  if (silentMode)
  {
    c.connectionsLimit = silentConnectionsLimit;
    const uint32_t silentLimit = silentDownloadLimit;
    c.downloadLimit = silentLimit ? silentLimit : downloadLimit.load();
    c.utp = false;
  }
  else
  {
    c.connectionsLimit = 50;
    c.downloadLimit = downloadLimit;
    c.utp = utpEnabled;
  }
  c.forceOutgoingEncryption = forceOutgoingEncryption;
  c.forceIncomingEncryption = forceIncomingEncryption;
  c.encryptionLevel = encryptionLevel;
  c.preferRc4 = preferRc4;
  c.localSwarm = !network.empty();
  return c;
}

KydTorrent::Session *KydLoader::getSession()
{
  std::lock_guard<std::mutex> g(sessionLock);
  if (session)
    return session.get();
  std::string error;
  session = KydTorrent::Session::create(sessionConfig(), error);
  if (!session)
  {
    KyLog::print("Couldn't init libtorrent session: %s", error.c_str());
    return nullptr;
  }
  sessionStart = nowMs();
  return session.get();
}

KydTorrent::Session *KydLoader::runningSession()
{
  std::lock_guard<std::mutex> g(sessionLock);
  return session.get();
}

bool KydLoader::getSessionStats(KydSessionStats *stats)
{
  if (!stats)
    return false;
  KydTorrent::Session *s = runningSession();
  if (!s)
    return false;
  s->payloadTotals(stats->downloaded, stats->uploaded);
  stats->uptime = uint32_t(nowMs() - sessionStart) / 1000;
  return true;
}

void KydLoader::enableStatsd(const char *prefix)
{
  if (!prefix || !*prefix)
    return;
  {
    std::lock_guard<std::mutex> g(settingsLock);
    statsdPrefix = prefix;
  }
  KyLog::print("Enabled statsd with prefix %s", prefix);
}

void KydLoader::addHttpSeed(const char *url, int32_t tier)
{
  if (url && *url)
    seeds.addSeed(url, tier);
}

void KydLoader::addHighbandHttpSeed(const char *url)
{
  if (url && *url)
    seeds.addHighbandSeed(url);
}

void KydLoader::addPreferredHttpSeed(const char *url)
{
  if (url && *url)
    seeds.add(url, -1);
}

void KydLoader::setListenPorts(int32_t first, int32_t last)
{
  listenPortFirst = uint16_t(first);
  listenPortLast = uint16_t(last);
}

void KydLoader::addUrls(UrlSet &set, const char *const *urls, uint32_t count)
{
  if (!urls)
    return;
  std::lock_guard<std::mutex> g(settingsLock);
  for (uint32_t i = 0; i < count; i++)
    if (urls[i])
      set.insert(urls[i]);
}

void KydLoader::addGlobalTrackers(const char *const *urls, uint32_t count) { addUrls(globalTrackers, urls, count); }

void KydLoader::addLocalTrackers(const char *const *urls, uint32_t count) { addUrls(localTrackers, urls, count); }

void KydLoader::addSeederTrackers(const char *const *urls, uint32_t count) { addUrls(seederTrackers, urls, count); }

KydLoader::UrlSet KydLoader::getGlobalTrackers() const
{
  std::lock_guard<std::mutex> g(settingsLock);
  return globalTrackers;
}

KydLoader::UrlSet KydLoader::getLocalTrackers() const
{
  std::lock_guard<std::mutex> g(settingsLock);
  return localTrackers;
}

KydLoader::UrlSet KydLoader::getSeederTrackers() const
{
  std::lock_guard<std::mutex> g(settingsLock);
  return seederTrackers;
}

std::string KydLoader::getStatsdPrefix() const
{
  std::lock_guard<std::mutex> g(settingsLock);
  return statsdPrefix;
}

void KydLoader::setLocalNetwork(const std::string &address)
{
  std::lock_guard<std::mutex> g(settingsLock);
  localNetwork = address;
}

void KydLoader::setBalancerSpeeds(uint32_t minimal, uint32_t desired)
{
  minSpeed = minimal;
  desiredSpeed = desired;
}

void KydLoader::setSilentMode(bool on)
{
  silentMode = on;
  KyLog::print("Silent mode %s", on ? "on" : "off");
  KydTorrent::Session *s = runningSession();
  if (!s)
    return;
  if (on)
  {
    // 0 means no limit here, unlike when the session is made
    s->setDownloadRateLimit(silentDownloadLimit);
    s->setConnectionsLimit(silentConnectionsLimit);
    s->setUtp(false);
  }
  else
  {
    s->setDownloadRateLimit(downloadLimit);
    s->setConnectionsLimit(50);
    s->setUtp(utpEnabled);
  }
}

void KydLoader::setSilentLimits(uint32_t download, int32_t connections)
{
  silentDownloadLimit = download;
  silentConnectionsLimit = connections;
}

void KydLoader::addForcedPeer(const char *host, int32_t port)
{
  if (!host)
    return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
    return;
  KydEndpoint peer;
  peer.address = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  peer.port = uint16_t(port);
  freeaddrinfo(found);
  KydEndpointSet all;
  {
    std::lock_guard<std::mutex> g(peersLock);
    forcedPeers.insert(peer);
    all = forcedPeers;
  }
  for (auto &kv : projects)
    kv.second->addPeers(all);
}

KydEndpointSet KydLoader::getForcedPeers()
{
  std::lock_guard<std::mutex> g(peersLock);
  return forcedPeers;
}

void KydLoader::setDht(bool on)
{
  dhtEnabled = on;
  if (KydTorrent::Session *s = runningSession())
    s->setDht(on, KydServiceAddresses::dhtBootstrapRouter);
}

void KydLoader::setLsd(bool on)
{
  lsdEnabled = on;
  if (KydTorrent::Session *s = runningSession())
    s->setLsd(on);
}

void KydLoader::setUtp(bool on)
{
  utpEnabled = on;
  if (KydTorrent::Session *s = runningSession())
    s->setUtp(on);
}

void KydLoader::setForceIncomingEncryption(bool on)
{
  forceIncomingEncryption = on;
  if (KydTorrent::Session *s = runningSession())
    s->setIncomingEncryption(on);
}

void KydLoader::setForceOutgoingEncryption(bool on)
{
  forceOutgoingEncryption = on;
  if (KydTorrent::Session *s = runningSession())
    s->setOutgoingEncryption(on);
}

void KydLoader::setEncryptionLevel(int32_t level)
{
  encryptionLevel = level;
  if (KydTorrent::Session *s = runningSession())
    s->setEncryptionLevel(level);
}

void KydLoader::setPreferRc4(bool on)
{
  preferRc4 = on;
  if (KydTorrent::Session *s = runningSession())
    s->setPreferRc4(on);
}

void KydLoader::setDownloadLimit(uint32_t v)
{
  downloadLimit = v;
  KyLog::print("Set download limit to %u (%.2f MB/sec)", v, double(v) / 1048576.0);
  if (KydTorrent::Session *s = runningSession())
    s->setDownloadRateLimit(v);
}

void KydLoader::setUploadLimit(uint32_t v)
{
  uploadLimit = v;
  KyLog::print("Set upload limit to %u (%.2f MB/sec)", v, double(v) / 1048576.0);
  if (KydTorrent::Session *s = runningSession())
    s->setUploadRateLimit(v);
}

IKyvane2DownloaderProject *KydLoader::createProject(const char *name, const char *folder,
  IKyvane2DownloaderProjectCB *callback)
{
  if (!name || !*name || !folder || !*folder || !callback)
    return nullptr;
  const KyPath path(folder);
  const ProjectKey key{name, path};
  auto it = projects.find(key);
  if (it != projects.end())
    return it->second;
  packageStore->addProject(name);
  packageStore->writeRegistration(path, name);
  KydProject *project = KydProject::create(this, name, path.c_str(), callback);
  if (!project)
    return nullptr;
  projects[key] = project;
  return project;
}
