#pragma once
// Network addresses the download layer uses unless its caller sets others. Placeholders under
// the reserved "example" domain: tests and the demo never reach them, and the launcher supplies
// real ones from its settings.

namespace KydServiceAddresses
{
// The DHT's bootstrap router, "host:port".
constexpr const char *dhtBootstrapRouter = "dht-router.example:6881";
} // namespace KydServiceAddresses
