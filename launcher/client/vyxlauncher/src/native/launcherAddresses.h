#pragma once
// The addresses the launcher has built in. Host names are placeholders under the reserved
// "example" domain; the deployment replaces them through the "services" block of
// app_properties.blk (services { statsServer:t=...; statsPort:i=... }).

// The distribution library's update hosts, for which the CA bundle is registered.
inline constexpr int DISTRIBUTION_HOST_COUNT = 4;
extern const char *const DISTRIBUTION_HOSTS[DISTRIBUTION_HOST_COUNT];

// The game's statistics service (statsd over UDP).
inline constexpr const char *DEFAULT_STATS_SERVER = "stats.kalvorn.example";
inline constexpr int DEFAULT_STATS_PORT = 20010;

// Names in the "services" block.
inline constexpr const char *SERVICES_BLOCK = "services";
inline constexpr const char *STATS_SERVER_KEY = "statsServer";
inline constexpr const char *STATS_PORT_KEY = "statsPort";
