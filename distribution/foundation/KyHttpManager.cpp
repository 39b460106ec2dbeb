#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>

#include "internal/KyCurlBoundary.h"

#include <memory>
#include <mutex>

namespace KyHttp
{
namespace
{
std::mutex &instanceLock()
{
  static std::mutex m;
  return m;
}

// Constructed only after the first manager is complete, so statics that the manager's
// construction first touched (the log's) are destroyed after it at process exit.
struct InstanceHolder
{
  explicit InstanceHolder(Manager *m) : manager(m) {}
  ~InstanceHolder() { Manager::destroyInstance(); }
  Manager *manager;
};

Manager *&current()
{
  static Manager *m = nullptr;
  return m;
}

bool &destroying()
{
  static bool d = false;
  return d;
}

bool runBlocking(TransferSettings &settings, HttpReq &req, KyHttpSimpleCb &cb, Bytes &out)
{
  req.run(settings);
  if (cb.ok)
    out.swap(req.replyBody);
  return cb.ok;
}

bool runBlocking(TransferSettings &settings, HttpReq &req, KyHttpSimpleCbString &cb)
{
  req.run(settings);
  return cb.ok;
}
} // namespace

TransferSettings &managerSettings() { return Manager::instance(); }

Manager &Manager::instance()
{
  std::lock_guard<std::mutex> g(instanceLock());
  Manager *&m = current();
  if (!m)
  {
    m = new Manager();
    static InstanceHolder holder(m);
    holder.manager = m;
  }
  return *m;
}

void Manager::destroyInstance()
{
  Manager *m;
  {
    std::lock_guard<std::mutex> g(instanceLock());
    m = current();
    if (!m || destroying())
      return;
    destroying() = true;
  }
  // Still the instance while it stops its requests: a transfer or callback that asks for the
  // manager meanwhile gets this one (whose settings live until the end), not a new one.
  delete m;
  std::lock_guard<std::mutex> g(instanceLock());
  current() = nullptr;
  destroying() = false;
}

// libcurl (and the TLS library under it) is set up by the thread that makes the manager, not by a
// request's worker: set up there, TLS's clean-up at exit could run before the request threads'
// own ends and leave their per-thread state behind.
Manager::Manager() : workers(0) { prepareLibrary(); }

Manager::~Manager()
{
  // also when libcurl never came up: running workers read the settings released below
  stopAll();
  cleanupCurl();
}

bool Manager::loadTransportLibrary() { return KyCurl::load(); }

bool Manager::prepareLibrary()
{
  std::call_once(curlOnce, [this] { initCurl(); });
  return curlReady;
}

void Manager::initCurl()
{
  curlReady = KyCurl::globalInit();
  if (!KyCurl::load())
    KyLog::print("The HTTP library could not be opened: %s", KyCurl::loadError().c_str());
}

void Manager::cleanupCurl()
{
  if (!curlReady)
    return;
  stopAll();
  KyCurl::globalCleanup();
  curlReady = false;
}

void Manager::setUserAgentSuffix(const std::string &suffix)
{
  if (suffix.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
  {
    KyLog::print("Refused a user-agent suffix with a line break or NUL byte");
    return;
  }
  KyMutexLock g(lock);
  userAgentSuffix = suffix;
}

std::string Manager::getUserAgentSuffix()
{
  KyMutexLock g(lock);
  return userAgentSuffix;
}

void Manager::setCaFile(const std::string &host, const std::string &path)
{
  KyMutexLock g(lock);
  if (path.empty())
    caFiles.erase(host);
  else
    caFiles[host] = path;
}

std::string Manager::getCaFile(const std::string &host)
{
  KyMutexLock g(lock);
  auto it = caFiles.find(host);
  return it == caFiles.end() ? std::string() : it->second;
}

void Manager::setDnsServers(const std::set<std::string> &servers)
{
  KyMutexLock g(lock);
  dnsServers = servers;
}

std::set<std::string> Manager::getDnsServers()
{
  KyMutexLock g(lock);
  return dnsServers;
}

void Manager::setThreadStarter(KyWorkerList::StartFn fn)
{
  KyMutexLock g(lock);
  workers.setStarter(fn);
}

// ---- starting

bool Manager::listAndStart(HttpReqAsync *req, bool refuseListed)
{
  {
    KyMutexLock g(lock);
    if (refuseListed && workers.contains(req))
    {
      KyLog::print("Attempt to start already running HTTP request");
      return false;
    }
    req->settings = this;
    if (workers.addAndStart(req))
      return true;
    // listed and finished: pinned, so a start that the callback makes cannot reap it meanwhile
    workers.pin(req);
  }
  // outside the lock: the callback may start another request
  req->reportStartFailure();
  KyMutexLock g(lock);
  workers.unpin(req);
  return false;
}

HttpReqAsync *Manager::launch(HttpReqAsync *req)
{
  listAndStart(req, false);
  return req;
}

bool Manager::start(HttpReqAsync *req) { return req && listAndStart(req, true); }

size_t Manager::listedCount()
{
  KyMutexLock g(lock);
  return workers.size();
}

bool Manager::cancel(HttpReqAsync *req)
{
  KyMutexLock g(lock);
  if (!req || !workers.contains(req))
    return false;
  req->requestStop();
  return true;
}

bool Manager::wait(HttpReqAsync *req, int32_t ms)
{
  {
    KyMutexLock g(lock);
    if (!req || !workers.contains(req))
      return false;
    if (KyWorkerList::RunningHere::is(req))
    {
      KyLog::print("HTTP request to %s cannot wait for itself", KyLog::maskSecrets(req->url).c_str());
      return false; // from its own callback: it cannot finish while it waits
    }
    workers.pin(req); // no reap deletes it while we wait outside the lock
  }
  const bool done = req->KyBetterThread::wait(ms);
  KyMutexLock g(lock);
  workers.unpin(req);
  return done;
}

bool Manager::setBeforeStart(HttpReqAsync *req, void (*apply)(HttpReqAsync *, const void *), const void *value)
{
  KyMutexLock g(lock);
  if (!req || workers.contains(req))
    return false;
  apply(req, value);
  return true;
}

bool Manager::setClientCert(HttpReqAsync *req, const Bytes &cert)
{
  return setBeforeStart(
    req, [](HttpReqAsync *r, const void *v) { r->clientCert = *static_cast<const Bytes *>(v); }, &cert);
}

bool Manager::setClientKey(HttpReqAsync *req, const Bytes &key)
{
  return setBeforeStart(
    req, [](HttpReqAsync *r, const void *v) { r->clientKey = *static_cast<const Bytes *>(v); }, &key);
}

bool Manager::setKeyPassword(HttpReqAsync *req, const std::string &password)
{
  return setBeforeStart(
    req, [](HttpReqAsync *r, const void *v) { r->keyPassword = *static_cast<const std::string *>(v); }, &password);
}

void Manager::stopAll() { workers.stopAll(&lock); }

const char *errorText(int32_t code) { return resultText(code); }

// ---- asynchronous factories

HttpReqAsync *Manager::post(const std::string &url, IHttpCallback *cb) { return launch(createPost(url, cb)); }

HttpReqAsync *Manager::postForm(const std::string &url, const StringMap &fields, IHttpCallback *cb)
{
  return launch(createPostForm(url, fields, cb));
}

HttpReqAsync *Manager::postMultipart(const std::string &url, const PartMap &parts, IHttpCallback *cb)
{
  return launch(createPostMultipart(url, parts, cb));
}

HttpReqAsync *Manager::postBinary(const std::string &url, const Bytes &body, IHttpCallback *cb)
{
  return launch(createPostBinary(url, body, cb));
}

HttpReqAsync *Manager::postFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
  IHttpCallback *cb)
{
  return launch(createPostFormWithHeaders(url, fields, headers, cb));
}

HttpReqAsync *Manager::postMultipartWithHeaders(const std::string &url, const PartMap &parts, const StringMap &headers,
  IHttpCallback *cb)
{
  return launch(createPostMultipartWithHeaders(url, parts, headers, cb));
}

HttpReqAsync *Manager::postBinaryWithHeaders(const std::string &url, const Bytes &body, const StringMap &headers,
  IHttpCallback *cb)
{
  return launch(createPostBinaryWithHeaders(url, body, headers, cb));
}

HttpReqAsync *Manager::postFormTimed(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt,
  IHttpCallback *cb)
{
  return launch(new HttpReqAsync(url, fields, POST, connectOr(ct), totalOr(tt), cb));
}

HttpReqAsync *Manager::postMultipartTimed(const std::string &url, const PartMap &parts, int32_t ct, int32_t tt,
  IHttpCallback *cb)
{
  return launch(new HttpReqAsync(url, parts, connectOr(ct), totalOr(tt), cb));
}

HttpReqAsync *Manager::get(const std::string &url, IHttpCallback *cb) { return launch(createGet(url, cb)); }

HttpReqAsync *Manager::getForm(const std::string &url, const StringMap &fields, IHttpCallback *cb)
{
  return launch(createGetForm(url, fields, cb));
}

HttpReqAsync *Manager::getFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
  IHttpCallback *cb)
{
  return launch(createGetFormWithHeaders(url, fields, headers, cb));
}

HttpReqAsync *Manager::getFormTimed(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt,
  IHttpCallback *cb)
{
  return launch(new HttpReqAsync(url, fields, GET, connectOr(ct), totalOr(tt), cb));
}

HttpReqAsync *Manager::getFormLowSpeed(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt,
  int32_t lowSpeedTime, IHttpCallback *cb)
{
  return launch(new HttpReqAsync(url, fields, GET, connectOr(ct), totalOr(tt), lowSpeedTime ? lowSpeedTime : 10, cb));
}

// ---- create-only factories

HttpReqAsync *Manager::createPost(const std::string &url, IHttpCallback *cb)
{
  return new HttpReqAsync(url, POST, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostForm(const std::string &url, const StringMap &fields, IHttpCallback *cb)
{
  return new HttpReqAsync(url, fields, POST, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostMultipart(const std::string &url, const PartMap &parts, IHttpCallback *cb)
{
  return new HttpReqAsync(url, parts, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostBinary(const std::string &url, const Bytes &body, IHttpCallback *cb)
{
  return new HttpReqAsync(url, body, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
  IHttpCallback *cb)
{
  return new HttpReqAsync(url, fields, headers, POST, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostMultipartWithHeaders(const std::string &url, const PartMap &parts, const StringMap &headers,
  IHttpCallback *cb)
{
  return new HttpReqAsync(url, parts, headers, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createPostBinaryWithHeaders(const std::string &url, const Bytes &body, const StringMap &headers,
  IHttpCallback *cb)
{
  return new HttpReqAsync(url, body, headers, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createGet(const std::string &url, IHttpCallback *cb)
{
  return new HttpReqAsync(url, GET, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createGetForm(const std::string &url, const StringMap &fields, IHttpCallback *cb)
{
  return new HttpReqAsync(url, fields, GET, connectOr(0), totalOr(0), cb);
}

HttpReqAsync *Manager::createGetFormWithHeaders(const std::string &url, const StringMap &fields, const StringMap &headers,
  IHttpCallback *cb)
{
  return new HttpReqAsync(url, fields, headers, GET, connectOr(0), totalOr(0), cb);
}

// ---- blocking calls

// The reply body is handed over from the request rather than copied (bodies can be large);
// as with a copy, the output changes only when a reply was delivered.
#define KY_SYNC_BYTES(...)       \
  KyHttpSimpleCb cb(nullptr);    \
  HttpReq req(__VA_ARGS__, &cb); \
  return runBlocking(*this, req, cb, out)
#define KY_SYNC_CODE(...)                           \
  KyHttpSimpleCb cb(nullptr);                       \
  HttpReq req(__VA_ARGS__, &cb);                    \
  const bool ok = runBlocking(*this, req, cb, out); \
  code = cb.code;                                   \
  return ok
#define KY_SYNC_STRING(...)      \
  KyHttpSimpleCbString cb(&out); \
  HttpReq req(__VA_ARGS__, &cb); \
  return runBlocking(*this, req, cb)

bool Manager::postSync(const std::string &url, Bytes &out) { KY_SYNC_BYTES(url, POST, connectOr(0), totalOr(0)); }

bool Manager::postSync(const std::string &url, std::string &out) { KY_SYNC_STRING(url, POST, connectOr(0), totalOr(0)); }

bool Manager::postFormSync(const std::string &url, const StringMap &fields, Bytes &out)
{
  KY_SYNC_BYTES(url, fields, POST, connectOr(0), totalOr(0));
}

bool Manager::postFormSync(const std::string &url, const StringMap &fields, Bytes &out, uint32_t &code)
{
  KY_SYNC_CODE(url, fields, POST, connectOr(0), totalOr(0));
}

bool Manager::postFormSync(const std::string &url, const StringMap &fields, std::string &out)
{
  KY_SYNC_STRING(url, fields, POST, connectOr(0), totalOr(0));
}

bool Manager::postMultipartSync(const std::string &url, const PartMap &parts, Bytes &out)
{
  KY_SYNC_BYTES(url, parts, connectOr(0), totalOr(0));
}

bool Manager::postMultipartSync(const std::string &url, const PartMap &parts, Bytes &out, uint32_t &code)
{
  KY_SYNC_CODE(url, parts, connectOr(0), totalOr(0));
}

bool Manager::postMultipartSync(const std::string &url, const PartMap &parts, std::string &out)
{
  KY_SYNC_STRING(url, parts, connectOr(0), totalOr(0));
}

bool Manager::postBinarySync(const std::string &url, const Bytes &body, Bytes &out)
{
  KY_SYNC_BYTES(url, body, connectOr(0), totalOr(0));
}

bool Manager::postBinarySync(const std::string &url, const Bytes &body, std::string &out)
{
  KY_SYNC_STRING(url, body, connectOr(0), totalOr(0));
}

bool Manager::postFormWithHeadersSync(const std::string &url, const StringMap &fields, const StringMap &headers, Bytes &out)
{
  KY_SYNC_BYTES(url, fields, headers, POST, connectOr(0), totalOr(0));
}

bool Manager::postFormWithHeadersSync(const std::string &url, const StringMap &fields, const StringMap &headers,
  std::string &out)
{
  KY_SYNC_STRING(url, fields, headers, POST, connectOr(0), totalOr(0));
}

bool Manager::postMultipartWithHeadersSync(const std::string &url, const PartMap &parts, const StringMap &headers,
  Bytes &out)
{
  KY_SYNC_BYTES(url, parts, headers, connectOr(0), totalOr(0));
}

bool Manager::postMultipartWithHeadersSync(const std::string &url, const PartMap &parts, const StringMap &headers,
  std::string &out)
{
  KY_SYNC_STRING(url, parts, headers, connectOr(0), totalOr(0));
}

bool Manager::postBinaryWithHeadersSync(const std::string &url, const Bytes &body, const StringMap &headers, Bytes &out)
{
  KY_SYNC_BYTES(url, body, headers, connectOr(0), totalOr(0));
}

bool Manager::postBinaryWithHeadersSync(const std::string &url, const Bytes &body, const StringMap &headers,
  std::string &out)
{
  KY_SYNC_STRING(url, body, headers, connectOr(0), totalOr(0));
}

bool Manager::postFormTimedSync(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt, Bytes &out)
{
  KY_SYNC_BYTES(url, fields, POST, connectOr(ct), totalOr(tt));
}

bool Manager::postFormTimedSync(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt, Bytes &out,
  uint32_t &code)
{
  KY_SYNC_CODE(url, fields, POST, connectOr(ct), totalOr(tt));
}

bool Manager::getSync(const std::string &url, Bytes &out) { KY_SYNC_BYTES(url, GET, connectOr(0), totalOr(0)); }

bool Manager::getSync(const std::string &url, Bytes &out, uint32_t &code)
{
  KY_SYNC_CODE(url, GET, connectOr(0), totalOr(0));
}

bool Manager::getSync(const std::string &url, std::string &out) { KY_SYNC_STRING(url, GET, connectOr(0), totalOr(0)); }

bool Manager::getFormSync(const std::string &url, const StringMap &fields, Bytes &out)
{
  KY_SYNC_BYTES(url, fields, GET, connectOr(0), totalOr(0));
}

bool Manager::getFormSync(const std::string &url, const StringMap &fields, Bytes &out, uint32_t &code)
{
  KY_SYNC_CODE(url, fields, GET, connectOr(0), totalOr(0));
}

bool Manager::getFormSync(const std::string &url, const StringMap &fields, std::string &out)
{
  KY_SYNC_STRING(url, fields, GET, connectOr(0), totalOr(0));
}

bool Manager::getFormTimedSync(const std::string &url, const StringMap &fields, int32_t ct, int32_t tt, Bytes &out,
  uint32_t &code)
{
  KY_SYNC_CODE(url, fields, GET, connectOr(ct), totalOr(tt));
}
} // namespace KyHttp
