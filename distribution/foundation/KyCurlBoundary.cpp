// The only file that includes libcurl's headers.
#include "internal/KyCurlBoundary.h"

#include <atomic>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <strings.h>

// The named results are libcurl's numbers.
static_assert(KyHttpResult::ok == CURLE_OK);
static_assert(KyHttpResult::failedInit == CURLE_FAILED_INIT);
static_assert(KyHttpResult::hostUnresolved == CURLE_COULDNT_RESOLVE_HOST);
static_assert(KyHttpResult::statusNotOk == CURLE_HTTP_RETURNED_ERROR);
static_assert(KyHttpResult::writeError == CURLE_WRITE_ERROR);
static_assert(KyHttpResult::timedOut == CURLE_OPERATION_TIMEDOUT);
static_assert(KyHttpResult::tlsConnectFailed == CURLE_SSL_CONNECT_ERROR);
static_assert(KyHttpResult::abortedByCallback == CURLE_ABORTED_BY_CALLBACK);
static_assert(KyHttpResult::badArgument == CURLE_BAD_FUNCTION_ARGUMENT);
static_assert(KyHttpResult::peerCertRejected == CURLE_OBSOLETE51);
static_assert(KyHttpResult::peerCertUnverified == CURLE_PEER_FAILED_VERIFICATION);
static_assert(KyHttpResult::caFileBad == CURLE_SSL_CACERT_BADFILE);
static_assert(KyHttpResult::remoteFileMissing == CURLE_REMOTE_FILE_NOT_FOUND);

namespace KyCurl
{
namespace
{
// libcurl is opened when HTTP is first needed, not with the program: it and the libraries
// under it (TLS, HTTP/2, IDN, SSH, LDAP, Kerberos) cost a program's start several
// milliseconds. Its calls go through this table.
struct Library
{
  CURLcode (*global_init)(long);
  void (*global_cleanup)();
  curl_version_info_data *(*version_info)(CURLversion);
  const char *(*easy_strerror)(CURLcode);
  CURL *(*easy_init)();
  void (*easy_cleanup)(CURL *);
  CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
  CURLcode (*easy_perform)(CURL *);
  CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
  curl_slist *(*slist_append)(curl_slist *, const char *);
  void (*slist_free_all)(curl_slist *);
  void (*free)(void *);
  CURLU *(*url)();
  void (*url_cleanup)(CURLU *);
  CURLUcode (*url_set)(CURLU *, CURLUPart, const char *, unsigned int);
  CURLUcode (*url_get)(const CURLU *, CURLUPart, char **, unsigned int);
};

template <typename F>
bool resolve(void *so, const char *name, F &fn, std::string &error)
{
  fn = reinterpret_cast<F>(dlsym(so, name));
  if (!fn && error.empty())
    error = std::string(name) + " is missing from the library";
  return fn != nullptr;
}

// Every entry, or none: a library without one of them is not used at all.
bool open_library(const char *soname, Library &out, std::string &error)
{
  error.clear();
  void *so = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!so)
  {
    const char *why = dlerror();
    error = why ? why : std::string("cannot open ") + soname;
    return false;
  }
  Library l{};
  bool all = true;
  all &= resolve(so, "curl_global_init", l.global_init, error);
  all &= resolve(so, "curl_global_cleanup", l.global_cleanup, error);
  all &= resolve(so, "curl_version_info", l.version_info, error);
  all &= resolve(so, "curl_easy_strerror", l.easy_strerror, error);
  all &= resolve(so, "curl_easy_init", l.easy_init, error);
  all &= resolve(so, "curl_easy_cleanup", l.easy_cleanup, error);
  all &= resolve(so, "curl_easy_setopt", l.easy_setopt, error);
  all &= resolve(so, "curl_easy_perform", l.easy_perform, error);
  all &= resolve(so, "curl_easy_getinfo", l.easy_getinfo, error);
  all &= resolve(so, "curl_slist_append", l.slist_append, error);
  all &= resolve(so, "curl_slist_free_all", l.slist_free_all, error);
  all &= resolve(so, "curl_free", l.free, error);
  all &= resolve(so, "curl_url", l.url, error);
  all &= resolve(so, "curl_url_cleanup", l.url_cleanup, error);
  all &= resolve(so, "curl_url_set", l.url_set, error);
  all &= resolve(so, "curl_url_get", l.url_get, error);
  if (!all)
  {
    dlclose(so);
    return false;
  }
  // Kept open for the process's life: handles and callbacks may outlive any owner here.
  out = l;
  return true;
}

struct Loaded
{
  std::atomic<bool> done{false};
  bool ok = false;
  std::string error;
  Library lib{};
};

Loaded &loaded()
{
  static Loaded l;
  return l;
}

// Only called once load() has succeeded (a valid handle or a successful global init).
const Library &lib() { return loaded().lib; }

// Held while libcurl is opened or set up (or torn down). A fork waits for it: the first request
// opens the library on a worker thread, and a child forked meanwhile (a message box, a started
// program) would inherit the loader's and the allocator's state half-way, with locks held by a
// thread it does not have.
std::mutex setupLock;

void lockSetup() { setupLock.lock(); }
void unlockSetup() { setupLock.unlock(); }

// Registered before main (no fork can be under way then) and, at the latest, by the first load.
bool guardForks()
{
  static const bool registered = pthread_atfork(lockSetup, unlockSetup, unlockSetup) == 0;
  return registered;
}
[[maybe_unused]] const bool forksGuarded = guardForks();

// With setupLock held.
bool loadLocked()
{
  Loaded &l = loaded();
  if (!l.done.load(std::memory_order_relaxed))
  {
    l.ok = open_library(LIBRARY_NAME, l.lib, l.error);
    l.done.store(true, std::memory_order_release);
  }
  return l.ok;
}
} // namespace

bool load()
{
  Loaded &l = loaded();
  if (l.done.load(std::memory_order_acquire))
    return l.ok;
  (void)guardForks();
  std::lock_guard<std::mutex> g(setupLock);
  return loadLocked();
}

bool loadSettled() { return loaded().done.load(std::memory_order_acquire); }

std::string loadError()
{
  load();
  return loaded().error;
}

bool canOpen(const char *soname, std::string &error)
{
  Library unused;
  return open_library(soname, unused, error);
}

namespace
{
int traceTrampoline(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
  // only libcurl's informational text: headers, bodies and TLS records may carry secrets
  TraceFn fn = *static_cast<const TraceFn *>(user);
  if (type == CURLINFO_TEXT && fn)
    fn(data, size);
  return 0;
}

curl_slist *makeList(const std::vector<std::string> &lines)
{
  curl_slist *list = nullptr;
  for (const std::string &l : lines)
  {
    curl_slist *next = lib().slist_append(list, l.c_str());
    if (!next)
      break;
    list = next;
  }
  return list;
}

CURL *h(void *p) { return static_cast<CURL *>(p); }

// Plain http as libcurl's own parser reads the URL ("https:/host" is https to it, and a URL
// without a scheme is guessed); anything it cannot read counts as secure.
bool isPlainHttp(const std::string &url)
{
  CURLU *u = lib().url();
  bool plain = false;
  char *scheme = nullptr;
  if (u && lib().url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
      lib().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
    plain = strcasecmp(scheme, "http") == 0;
  lib().free(scheme);
  lib().url_cleanup(u);
  return plain;
}
} // namespace

std::string resolveUrl(const std::string &base, const std::string &reference)
{
  if (!load())
    return std::string();
  CURLU *u = lib().url();
  std::string out;
  char *full = nullptr;
  // setting a reference over a base resolves it as a browser would
  if (u && lib().url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      lib().url_set(u, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK &&
      lib().url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
    out = full;
  lib().free(full);
  lib().url_cleanup(u);
  return out;
}

std::string originOf(const std::string &url)
{
  if (!load())
    return std::string();
  CURLU *u = lib().url();
  std::string out;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (u && lib().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      lib().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      lib().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      lib().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && scheme && host && port)
  {
    out = std::string(scheme) + "://" + host + ":" + port;
    for (char &c : out)
      if (c >= 'A' && c <= 'Z')
        c = char(c + 32);
  }
  lib().free(scheme);
  lib().free(host);
  lib().free(port);
  lib().url_cleanup(u);
  return out;
}

bool globalInit()
{
  // TLS and the libraries under libcurl set themselves up here: no fork while they do.
  (void)guardForks();
  std::lock_guard<std::mutex> g(setupLock);
  if (!loadLocked())
    return false;
  if (lib().global_init(CURL_GLOBAL_SSL) != CURLE_OK)
    return false;
  (void)lib().version_info(CURLVERSION_NOW);
  return true;
}

void globalCleanup()
{
  (void)guardForks();
  std::lock_guard<std::mutex> g(setupLock);
  if (loadLocked())
    lib().global_cleanup();
}

const char *strerror(int code)
{
  return load() ? lib().easy_strerror(CURLcode(code)) : "the HTTP library (libcurl) could not be loaded";
}

Easy::Easy(bool open) : handle(open && load() ? lib().easy_init() : nullptr) {}

Easy::~Easy()
{
  if (handle)
    lib().easy_cleanup(h(handle));
  if (headerList)
    lib().slist_free_all(static_cast<curl_slist *>(headerList));
  if (resolveList)
    lib().slist_free_all(static_cast<curl_slist *>(resolveList));
}

void Easy::setUrl(const std::string &url) { lib().easy_setopt(h(handle), CURLOPT_URL, url.c_str()); }

void Easy::setWriteFunction(DataFn fn, void *user)
{
  lib().easy_setopt(h(handle), CURLOPT_WRITEFUNCTION, fn);
  lib().easy_setopt(h(handle), CURLOPT_WRITEDATA, user);
}

void Easy::setHeaderFunction(DataFn fn, void *user)
{
  lib().easy_setopt(h(handle), CURLOPT_HEADERFUNCTION, fn);
  lib().easy_setopt(h(handle), CURLOPT_HEADERDATA, user);
}

void Easy::setCommon(const std::string &url, int32_t connectTimeout, int32_t totalTimeout, int32_t lowSpeedLimit,
  int32_t lowSpeedTime, const std::string &userAgent)
{
  CURL *c = h(handle);
  lib().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib().easy_setopt(c, CURLOPT_MAXREDIRS, 30L);
  lib().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, isPlainHttp(url) ? "http,https" : "https");
  lib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // fewer, larger reads: what the curl command does too
  lib().easy_setopt(c, CURLOPT_BUFFERSIZE, 128L * 1024);
  lib().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(connectTimeout));
  lib().easy_setopt(c, CURLOPT_TIMEOUT, long(totalTimeout > 0 ? totalTimeout : 0));
  lib().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(lowSpeedLimit));
  lib().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(lowSpeedTime));
  lib().easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  lib().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  lib().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

void Easy::setCaFile(const std::string &path) { lib().easy_setopt(h(handle), CURLOPT_CAINFO, path.c_str()); }

void Easy::setMaxFileSize(uint64_t bytes)
{
  lib().easy_setopt(h(handle), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bytes > uint64_t(INT64_MAX) ? 0 : bytes));
}

void Easy::setResolve(const std::vector<std::string> &entries)
{
  if (resolveList)
    lib().slist_free_all(static_cast<curl_slist *>(resolveList));
  resolveList = makeList(entries);
  if (resolveList)
    lib().easy_setopt(h(handle), CURLOPT_RESOLVE, static_cast<curl_slist *>(resolveList));
}

void Easy::setClientCert(const void *data, size_t len)
{
  curl_blob blob{const_cast<void *>(data), len, CURL_BLOB_COPY};
  lib().easy_setopt(h(handle), CURLOPT_SSLCERT_BLOB, &blob);
}

void Easy::setClientKey(const void *data, size_t len)
{
  curl_blob blob{const_cast<void *>(data), len, CURL_BLOB_COPY};
  lib().easy_setopt(h(handle), CURLOPT_SSLKEY_BLOB, &blob);
}

void Easy::setKeyPassword(const std::string &password) { lib().easy_setopt(h(handle), CURLOPT_KEYPASSWD, password.c_str()); }

int Easy::progressTrampoline(void *easy, int64_t dlTotal, int64_t dlNow, int64_t, int64_t)
{
  Easy *e = static_cast<Easy *>(easy);
  return e->progressFn ? e->progressFn(e->progressUser, double(dlTotal), double(dlNow)) : 0;
}

void Easy::setProgress(ProgressFn fn, void *user)
{
  CURL *c = h(handle);
  progressFn = fn;
  progressUser = user;
  lib().easy_setopt(c, CURLOPT_NOPROGRESS, fn ? 0L : 1L);
  if (fn)
  {
    curl_xferinfo_callback cb = [](void *p, curl_off_t dt, curl_off_t dn, curl_off_t ut, curl_off_t un) {
      return progressTrampoline(p, int64_t(dt), int64_t(dn), int64_t(ut), int64_t(un));
    };
    lib().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cb);
    lib().easy_setopt(c, CURLOPT_XFERINFODATA, this);
  }
}

void Easy::setHeaders(const std::vector<std::string> &lines)
{
  if (headerList)
    lib().slist_free_all(static_cast<curl_slist *>(headerList));
  headerList = makeList(lines);
  lib().easy_setopt(h(handle), CURLOPT_HTTPHEADER, static_cast<curl_slist *>(headerList));
}

void Easy::setPost(const void *body, size_t len)
{
  CURL *c = h(handle);
  lib().easy_setopt(c, CURLOPT_POST, 1L);
  // an empty POST still points at an empty text, so libcurl never falls back to reading stdin
  lib().easy_setopt(c, CURLOPT_POSTFIELDS, len ? body : "");
  lib().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(len));
}

void Easy::setGet() { lib().easy_setopt(h(handle), CURLOPT_HTTPGET, 1L); }

void Easy::setNoBody() { lib().easy_setopt(h(handle), CURLOPT_NOBODY, 1L); }

void Easy::setVerbose(TraceFn fn)
{
  traceFn = fn;
  lib().easy_setopt(h(handle), CURLOPT_VERBOSE, 1L);
  lib().easy_setopt(h(handle), CURLOPT_DEBUGFUNCTION, traceTrampoline);
  lib().easy_setopt(h(handle), CURLOPT_DEBUGDATA, &traceFn);
}

int Easy::perform() { return int(lib().easy_perform(h(handle))); }

std::string Easy::primaryIp() const
{
  char *ip = nullptr;
  if (lib().easy_getinfo(h(handle), CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip)
    return std::string();
  return ip;
}

long Easy::responseCode() const
{
  long code = 0;
  lib().easy_getinfo(h(handle), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

double Easy::totalTime() const
{
  curl_off_t us = 0;
  lib().easy_getinfo(h(handle), CURLINFO_TOTAL_TIME_T, &us);
  return double(us) / 1e6;
}

std::string Easy::contentType() const
{
  char *type = nullptr;
  if (lib().easy_getinfo(h(handle), CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
    return std::string();
  return type;
}
} // namespace KyCurl
