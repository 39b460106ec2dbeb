/*
 * Builds and frees the run's services from the settings that application_services() holds, so that
 * record must be filled before a start function is called. Session and loader go out as raw
 * pointers, to be given back through the matching release function, which accepts null. The status
 * server gets two callbacks, one that copies launcher files and one that looks up the worker's
 * project anew at each call. The result of stop_downloader_worker tells the caller whether the
 * session and the loader may be freed.
 */
#include <app/appLayer.h>
#include <app/appServices.h>
#include <worker/downloaderProject.h>
#include <native/fileManager.h>
#include <native/launcherAddresses.h>
#include <native/logFolder.h>

#include <debug/vx_log.h>
#include <foundation/KyUrl.h>
#include <ioSys/vx_memIo.h>
#include <packages/KydLoader.h>
#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>
#include <statusServer/statWebServer.h>

#include <string.h>

namespace
{
// On the status server's threads: a private copy, never the main thread's shared stream.
bool load_status_page(const char *name, std::string &out) { return read_launcher_file_copy(name, out); }

// True says that a worker exists, not that project is non-null: the worker's pointer is passed on
// unchecked.
bool current_project(IKyvane2DownloaderProject *&project)
{
  DownloaderProject *worker = application_services().downloaderProject;
  if (!worker)
    return false;
  project = worker->getProject();
  return true;
}

// The account service of the settings ("host:port", spoken to over https).
constexpr const char *LOGIN_HOST_KEY = "loginHost";

// The comparison is exact: "Yes" or "TRUE" counts as off and does not fall back to def.
bool service_flag(const char *key, bool def)
{
  const std::string v = application_services().service(key, def ? "yes" : "no");
  return v == "yes" || v == "true" || v == "1" || v == "on";
}
} // namespace

IKyvane2Session *start_account_session()
{
  IKyvane2Session *session = kyvane2CreateSession(nullptr);
  const std::string host = application_services().service(KYPMASTER_HOST_KEY, "");
  if (session && !host.empty())
    session->setStringOption(Kyvane2::strKypmasterHost, host.c_str());
  const std::string login = application_services().service(LOGIN_HOST_KEY, "");
  if (session && !login.empty())
  {
    session->setStringOption(Kyvane2::strLoginHost, login.c_str());
    // Trusted with the launcher's CA bundle, as the package master is.
    const std::string name = KyUrl::getHost("https://" + login + "/");
    const char *const hosts[] = {name.c_str()};
    const std::string base = application_services().properties.baseFolder.str();
    const std::string bundle = base.empty() ? std::string(CA_BUNDLE_RELATIVE) : base + "/" + CA_BUNDLE_RELATIVE;
    get_ca_bundle_path(hosts, 1, bundle.c_str());
  }
  return session;
}

void release_account_session(IKyvane2Session *session)
{
  if (session)
    session->release();
}

IKyvane2Downloader *create_download_loader()
{
  const std::string storeHome = application_services().service(PACKAGE_STORE_HOME_KEY, "");
  // With a store folder named, the loader is a KydLoader on that folder; otherwise the factory
  // chooses, which is why the listen address below needs the cast.
  IKyvane2Downloader *loader = storeHome.empty() ? kyvane2CreateDownloader() : new KydLoader(storeHome);
  if (!loader)
    return nullptr;
  const std::string listen = application_services().service(TORRENT_LISTEN_KEY, "");
  if (!listen.empty())
    if (KydLoader *l = dynamic_cast<KydLoader *>(loader))
      l->setLocalNetwork(listen);
  loader->setDht(service_flag(TORRENT_DHT_KEY, true));
  loader->setLsd(service_flag(TORRENT_LSD_KEY, true));
  return loader;
}

void release_download_loader(IKyvane2Downloader *loader)
{
  if (loader)
    loader->release();
}

bool start_status_web_server(int port)
{
  StatWebServerSources sources;
  sources.loadPage = get_launcher_file_manager() ? &load_status_page : nullptr;
  sources.getProject = &current_project;
  StatWebServer::setSources(sources);
  StatWebServer::start(port);
  return StatWebServer::isRunning();
}

bool is_status_web_server_running() { return StatWebServer::isStarted(); }
void stop_status_web_server() { StatWebServer::stop(); }
int status_web_server_port() { return StatWebServer::port(); }

bool stop_downloader_worker(DownloaderProject &project, int ms)
{
  // The second, longer wait happens only when the first runs out. With ms = 5000 a stuck thread
  // holds the caller for up to 5 + 20 s. The statistics are sent only once the thread has been
  // joined.
  if (!project.stopAndJoin(ms) && !project.stopAndJoin(WORKER_LAST_WAIT_MS))
  {
    logdbg("Giving up on the downloader worker's thread: it and the download services stay");
    return false;
  }
  project.sendShutdownStats();
  return true;
}
