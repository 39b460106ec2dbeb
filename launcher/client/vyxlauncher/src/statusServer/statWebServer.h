#pragma once
// The local status web server: on 127.0.0.1 it serves the launcher's status page
// ("/launcher-status" gives "launcher-status.html", "/" without a query gives "webui.html") and
// answers every websocket message, on any path, with a JSON snapshot of the running download:
// an array holding one object with the project's state, its transfer figures and its peers.
// Every other path gets 404; requests not addressed to 127.0.0.1 or localhost at its port get
// 403, websockets from another origin too; methods other than GET and HEAD get 405.
//
// It knows nothing of the launcher: the application layer tells it where pages and the
// downloader's project come from.
#include <packages/KydDownloadStats.h>

#include <stddef.h>
#include <stdint.h>
#include <string>

class IKyvane2DownloaderProject;

struct StatWebServerSources
{
  // The page's bytes; false when it cannot be loaded. Null: there is no file manager.
  bool (*loadPage)(const char *name, std::string &out) = nullptr;
  // False when there is no downloader worker; else its current project, possibly null.
  bool (*getProject)(IKyvane2DownloaderProject *&project) = nullptr;
};

namespace StatWebServer
{
void setSources(const StatWebServerSources &sources);
// Starts the server unless it was started; a start that fails keeps the started mark with no
// server, so the launcher goes on without one.
void start(int port);
void stop();
bool isStarted();
// A server is listening.
bool isRunning();
// The port listened on (the one given, or the one chosen for 0); 0 without a server.
int port();
} // namespace StatWebServer

// The name of a project state: "Idle", "Checking", "Preparing", "Copying", "Downloading",
// "Finished", "Seeding", "Other"; empty for any other number. Copied into buf, cut to fit.
void project_state_name(int32_t state, char *buf, size_t size);

// The texts of a peer's flags as the snapshot shows them.
std::string peer_source_text(const KydPeerEntry &peer);
std::string peer_state_text(const KydPeerEntry &peer);
std::string peer_protocol_text(int32_t protocol);
// "address:port", an IPv6 address in full.
std::string peer_address_text(const KydPeerEntry &peer);

// The JSON snapshot of a project. record keeps the last filled statistics, so when the project
// has nothing new to report the last values are sent again.
std::string status_snapshot_json(IKyvane2DownloaderProject &project, KydDownloadStats &record);
