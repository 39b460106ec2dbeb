/*
 * Creates and releases the account session; the other functions here do nothing and return null or
 * false, so their callers see no loader and no running status server.
 */
#include <native/appServices.h>
#include <native/downloaderProject.h>

#include <session/Kyvane2Session.h>

IKyvane2Session *start_account_session() { return kyvane2CreateSession(nullptr); }

void release_account_session(IKyvane2Session *session)
{
  if (session)
    session->release();
}

IKyvane2Downloader *create_download_loader() { return nullptr; }
void release_download_loader(IKyvane2Downloader *) {}

bool start_status_web_server(int) { return false; }
bool is_status_web_server_running() { return false; }
void stop_status_web_server() {}

void stop_downloader_worker(DownloaderProject &, int) {}
