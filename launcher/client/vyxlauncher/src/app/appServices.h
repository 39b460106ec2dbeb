#pragma once
// The services the application layer starts and stops, each behind one function: the account
// session, the download loader, the status web server and the worker's thread.
class IKyvane2Session;
class IKyvane2Downloader;
class DownloaderProject;

// The session, pointed at the package master of the "services" block when it names one.
IKyvane2Session *start_account_session();
void release_account_session(IKyvane2Session *session);

// The download loader with the network settings of the "services" block.
IKyvane2Downloader *create_download_loader();
void release_download_loader(IKyvane2Downloader *loader);

// The local status page on 127.0.0.1:port. A start that fails leaves the launcher without one.
bool start_status_web_server(int port);
bool is_status_web_server_running();
void stop_status_web_server();
// The port the status page listens on; 0 without one.
int status_web_server_port();

// Asks the worker's thread to end and waits for it (at most ms, then once more up to
// WORKER_LAST_WAIT_MS, logging), then sends its shutdown statistics. False when the thread is
// still running: the worker and the services it uses must then be left alone.
bool stop_downloader_worker(DownloaderProject &project, int ms);
inline constexpr int WORKER_LAST_WAIT_MS = 20000;
