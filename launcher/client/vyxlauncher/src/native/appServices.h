#pragma once
// The services the application layer starts and stops, each behind one function: the account
// session, the download loader, the status web server and the worker's thread. The loader, the
// server and the worker's runs come with their own code; until then these functions report
// that there is nothing to start.
class IKyvane2Session;
class IKyvane2Downloader;
class DownloaderProject;

IKyvane2Session *start_account_session();
void release_account_session(IKyvane2Session *session);

// Null while the download library has no loader to make.
IKyvane2Downloader *create_download_loader();
void release_download_loader(IKyvane2Downloader *loader);

// The local status page on 127.0.0.1:port; false while there is no server to start.
bool start_status_web_server(int port);
bool is_status_web_server_running();
void stop_status_web_server();

// Stops the worker's thread (waiting at most ms) and sends its shutdown statistics.
void stop_downloader_worker(DownloaderProject &project, int ms);
