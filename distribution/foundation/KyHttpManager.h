#pragma once
// The process-wide owner of the library's HTTP requests and settings: default time limits,
// the libcurl trace switch, CA files per host, DNS servers for c-ares, the user-agent suffix,
// and the worker list of started asynchronous requests. It owns libcurl's global set-up and
// hands its settings to every request it runs.
//  - asynchronous factories make a request with a worker thread and start it; its callback
//    runs on that thread;
//  - create-only factories make the same without starting it (a client certificate can be
//    attached before start());
//  - blocking calls run the request on the caller's thread and answer whether a 200 reply came.

#include <foundation/KyHttpReqAsync.h>
#include <foundation/KyWorkerList.h>
#include <foundation/KyMutex.h>

#include <atomic>
#include <mutex>
#include <cstdint>
#include <set>
#include <string>

namespace KyHttp
{
class Manager final : public TransferSettings
{
public:
  // Made on first use, safe against concurrent first use.
  static Manager &instance();
  // Stops all requests and ends libcurl; a later instance() starts afresh with the defaults.
  static void destroyInstance();
  // Opens libcurl now; any thread. The manager opens and sets it up when it is made. False when
  // it cannot be opened: requests then end with failedInit.
  static bool loadTransportLibrary();

  // ---- settings (read by every transfer)
  std::atomic<int32_t> connectTimeout{15}; // seconds
  // Seconds; 0: none. Requests made with a total of 0 take it; file downloads ask for noTimeLimit.
  std::atomic<int32_t> totalTimeout{defaultTotalTimeout};
  std::atomic<bool> verbose{false};
  // Bytes a reply body kept in memory may hold; 0: no cap.
  std::atomic<uint64_t> maxReplyBody{defaultMaxReplyBody};

  // A suffix with CR, LF or NUL would add header lines: it is refused and the old one stays.
  void setUserAgentSuffix(const std::string &suffix);
  std::string getUserAgentSuffix() override;
  // Keyed by the URL's host as KyUrl::getHost gives it (no port); an empty path removes the entry.
  void setCaFile(const std::string &host, const std::string &path);
  std::string getCaFile(const std::string &host) override;
  void setDnsServers(const std::set<std::string> &servers);
  std::set<std::string> getDnsServers() override;
  bool isVerbose() override { return verbose; }
  uint64_t getMaxReplyBody() override { return maxReplyBody; }
  // Whether libcurl is set up.
  bool isCurlReady() { return prepareLibrary(); }
  bool prepareLibrary() override;

  // ---- asynchronous factories: the request is listed and started, and returned
  HttpReqAsync *post(const std::string &url, IHttpCallback *cb);
  HttpReqAsync *postForm(const std::string &url, const StringMap &fields, IHttpCallback *cb);
  HttpReqAsync *postMultipart(const std::string &url, const PartMap &parts, IHttpCallback *cb);
  HttpReqAsync *postBinary(const std::string &url, const Bytes &body, IHttpCallback *cb);
  HttpReqAsync *postFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *postMultipartWithHeaders(const std::string &url, const PartMap &parts, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *postBinaryWithHeaders(const std::string &url, const Bytes &body, const StringMap &headers,
    IHttpCallback *cb);
  // Limits of 0 take the defaults.
  HttpReqAsync *postFormTimed(const std::string &url, const StringMap &fields, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *cb);
  HttpReqAsync *postMultipartTimed(const std::string &url, const PartMap &parts, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *cb);
  HttpReqAsync *get(const std::string &url, IHttpCallback *cb);
  HttpReqAsync *getForm(const std::string &url, const StringMap &fields, IHttpCallback *cb);
  HttpReqAsync *getFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *getFormTimed(const std::string &url, const StringMap &fields, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *cb);
  // A low-speed time of 0 takes 10 seconds.
  HttpReqAsync *getFormLowSpeed(const std::string &url, const StringMap &fields, int32_t connectTimeout,
    int32_t totalTimeout, int32_t lowSpeedTime, IHttpCallback *cb);

  // ---- create-only factories: the caller owns the request until start()
  HttpReqAsync *createPost(const std::string &url, IHttpCallback *cb);
  HttpReqAsync *createPostForm(const std::string &url, const StringMap &fields, IHttpCallback *cb);
  HttpReqAsync *createPostMultipart(const std::string &url, const PartMap &parts, IHttpCallback *cb);
  HttpReqAsync *createPostBinary(const std::string &url, const Bytes &body, IHttpCallback *cb);
  HttpReqAsync *createPostFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *createPostMultipartWithHeaders(const std::string &url, const PartMap &parts, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *createPostBinaryWithHeaders(const std::string &url, const Bytes &body, const StringMap &headers,
    IHttpCallback *cb);
  HttpReqAsync *createGet(const std::string &url, IHttpCallback *cb);
  HttpReqAsync *createGetForm(const std::string &url, const StringMap &fields, IHttpCallback *cb);
  HttpReqAsync *createGetFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
    IHttpCallback *cb);

  // ---- operations on a request; null or an unlisted request gives false
  // False for a listed request (with a log line) and when its thread could not start (its
  // callback then gets onError 2 and onFinished). Once handed over, the list owns the request.
  bool start(HttpReqAsync *req);
  bool cancel(HttpReqAsync *req);
  // ms < 0 waits without limit; true when the request has finished. From the request's own
  // callback it answers false at once.
  bool wait(HttpReqAsync *req, int32_t ms);
  // Only before the request is started.
  bool setClientCert(HttpReqAsync *req, const Bytes &cert);
  bool setClientKey(HttpReqAsync *req, const Bytes &key);
  bool setKeyPassword(HttpReqAsync *req, const std::string &password);
  // Stops every listed request and returns once their transfers have ended.
  void stopAll();
  // Requests listed now: running, queued, or finished and not yet deleted by a later start.
  size_t listedCount();

  // ---- blocking calls: true when a 200 reply was delivered; the output changes only then.
  // The forms with a code store 0 on success, else the onError code.
  bool postSync(const std::string &url, Bytes &out);
  bool postSync(const std::string &url, std::string &out);
  bool postFormSync(const std::string &url, const StringMap &fields, Bytes &out);
  bool postFormSync(const std::string &url, const StringMap &fields, Bytes &out, uint32_t &code);
  bool postFormSync(const std::string &url, const StringMap &fields, std::string &out);
  bool postMultipartSync(const std::string &url, const PartMap &parts, Bytes &out);
  bool postMultipartSync(const std::string &url, const PartMap &parts, Bytes &out, uint32_t &code);
  bool postMultipartSync(const std::string &url, const PartMap &parts, std::string &out);
  bool postBinarySync(const std::string &url, const Bytes &body, Bytes &out);
  bool postBinarySync(const std::string &url, const Bytes &body, std::string &out);
  bool postFormWithHeadersSync(const std::string &url, const StringMap &fields, const StringMap &headers, Bytes &out);
  bool postFormWithHeadersSync(const std::string &url, const StringMap &fields, const StringMap &headers, std::string &out);
  bool postMultipartWithHeadersSync(const std::string &url, const PartMap &parts, const StringMap &headers, Bytes &out);
  bool postMultipartWithHeadersSync(const std::string &url, const PartMap &parts, const StringMap &headers,
    std::string &out);
  bool postBinaryWithHeadersSync(const std::string &url, const Bytes &body, const StringMap &headers, Bytes &out);
  bool postBinaryWithHeadersSync(const std::string &url, const Bytes &body, const StringMap &headers, std::string &out);
  bool postFormTimedSync(const std::string &url, const StringMap &fields, int32_t connectTimeout, int32_t totalTimeout,
    Bytes &out);
  bool postFormTimedSync(const std::string &url, const StringMap &fields, int32_t connectTimeout, int32_t totalTimeout,
    Bytes &out, uint32_t &code);
  bool getSync(const std::string &url, Bytes &out);
  bool getSync(const std::string &url, Bytes &out, uint32_t &code);
  bool getSync(const std::string &url, std::string &out);
  bool getFormSync(const std::string &url, const StringMap &fields, Bytes &out);
  bool getFormSync(const std::string &url, const StringMap &fields, Bytes &out, uint32_t &code);
  bool getFormSync(const std::string &url, const StringMap &fields, std::string &out);
  bool getFormTimedSync(const std::string &url, const StringMap &fields, int32_t connectTimeout, int32_t totalTimeout,
    Bytes &out, uint32_t &code);

  // How worker threads are started; tests replace it to see a thread that cannot start.
  void setThreadStarter(KyWorkerList::StartFn fn);

  Manager(const Manager &) = delete;
  Manager &operator=(const Manager &) = delete;

private:
  Manager();
  ~Manager();
  void initCurl();
  void cleanupCurl();
  int32_t connectOr(int32_t given) const { return given ? given : connectTimeout.load(); }
  int32_t totalOr(int32_t given) const { return given ? given : totalTimeout.load(); }
  HttpReqAsync *launch(HttpReqAsync *req);
  // False when refuseListed finds it listed, or when its thread could not start (reported).
  bool listAndStart(HttpReqAsync *req, bool refuseListed);
  bool setBeforeStart(HttpReqAsync *req, void (*apply)(HttpReqAsync *, const void *), const void *value);

  KyMutex lock; // the worker list and the settings containers; outlives both
  std::once_flag curlOnce;
  bool curlReady = false;
  KyWorkerList workers;
  std::map<std::string, std::string> caFiles;
  std::set<std::string> dnsServers;
  std::string userAgentSuffix;
};

// libcurl's text for a code that a request reported, or ours for our own codes.
const char *errorText(int32_t code);
} // namespace KyHttp
