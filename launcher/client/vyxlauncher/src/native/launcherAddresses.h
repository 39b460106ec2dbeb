#pragma once
// The addresses the launcher has built in. Host names are placeholders under the reserved
// "example" domain; the deployment replaces them through the "services" block of
// app_properties.blk (services { statsServer:t=...; statsPort:i=... }).
#include <string>

// The distribution library's update hosts, for which the CA bundle is registered.
inline constexpr int DISTRIBUTION_HOST_COUNT = 4;
extern const char *const DISTRIBUTION_HOSTS[DISTRIBUTION_HOST_COUNT];

// The game's statistics service (statsd over UDP).
inline constexpr const char *DEFAULT_STATS_SERVER = "stats.kalvorn.example";
inline constexpr int DEFAULT_STATS_PORT = 20010;

// The package master (versions, package descriptions, the CDN configuration), as the account
// session knows it unless told otherwise: a host, with a port and a scheme when needed
// ("https://localhost:8443"); without a scheme https is meant.
inline constexpr const char *DEFAULT_KYPMASTER_HOST = "kypmaster.kalvorn.example";
// The two trackers every download knows without a CDN configuration: the distribution
// service's own (UDP, port 27022) and the local network's retracker (HTTP, default port).
inline constexpr const char *DEFAULT_UDP_TRACKER_HOST = "tracker.kalvorn.example";
inline constexpr int UDP_TRACKER_PORT = 27022;
inline constexpr const char *DEFAULT_RETRACKER_HOST = "retracker.kalvorn.example";

// Names in the "services" block.
inline constexpr const char *SERVICES_BLOCK = "services";
inline constexpr const char *STATS_SERVER_KEY = "statsServer";
inline constexpr const char *STATS_PORT_KEY = "statsPort";
inline constexpr const char *KYPMASTER_HOST_KEY = "kypmasterHost";
inline constexpr const char *UDP_TRACKER_HOST_KEY = "udpTrackerHost";
inline constexpr const char *RETRACKER_HOST_KEY = "retrackerHost";
// The download service's network for a closed swarm (tests, the demo): the one address its
// BitTorrent session listens on (empty: every address), and DHT and local discovery switches.
inline constexpr const char *TORRENT_LISTEN_KEY = "torrentListen";
inline constexpr const char *TORRENT_DHT_KEY = "torrentDht";
inline constexpr const char *TORRENT_LSD_KEY = "torrentLsd";
// The home folder under which the download service keeps its package store registry (empty: the
// user's home), so a demo's installs are offered only to the demo.
inline constexpr const char *PACKAGE_STORE_HOME_KEY = "packageStoreHome";

// The downloader's outage timing in whole seconds (0 or absent: its defaults): how long a
// download may see no source before the servers are asked, the first pause between tries and
// the longest.
inline constexpr const char *OUTAGE_NO_SOURCE_KEY = "outageNoSourceSeconds";
inline constexpr const char *OUTAGE_FIRST_RETRY_KEY = "outageFirstRetrySeconds";
inline constexpr const char *OUTAGE_MAX_RETRY_KEY = "outageMaxRetrySeconds";

// A text of the "services" block of app_properties.blk (null: none), or def.
class DataBlock;
std::string get_launcher_service(const DataBlock *appProperties, const char *key, const char *def);
