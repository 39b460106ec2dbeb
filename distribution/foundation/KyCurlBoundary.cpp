// The only file that includes libcurl's headers.
#include "internal/KyCurlBoundary.h"

#include <curl/curl.h>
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
    curl_slist *next = curl_slist_append(list, l.c_str());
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
  CURLU *u = curl_url();
  bool plain = false;
  char *scheme = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
    plain = strcasecmp(scheme, "http") == 0;
  curl_free(scheme);
  curl_url_cleanup(u);
  return plain;
}
} // namespace

std::string resolveUrl(const std::string &base, const std::string &reference)
{
  CURLU *u = curl_url();
  std::string out;
  char *full = nullptr;
  // setting a reference over a base resolves it as a browser would
  if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
    out = full;
  curl_free(full);
  curl_url_cleanup(u);
  return out;
}

std::string originOf(const std::string &url)
{
  CURLU *u = curl_url();
  std::string out;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && scheme && host && port)
  {
    out = std::string(scheme) + "://" + host + ":" + port;
    for (char &c : out)
      if (c >= 'A' && c <= 'Z')
        c = char(c + 32);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

bool globalInit()
{
  if (curl_global_init(CURL_GLOBAL_SSL) != CURLE_OK)
    return false;
  (void)curl_version_info(CURLVERSION_NOW);
  return true;
}

void globalCleanup() { curl_global_cleanup(); }

const char *strerror(int code) { return curl_easy_strerror(CURLcode(code)); }

Easy::Easy() : handle(curl_easy_init()) {}

Easy::~Easy()
{
  if (handle)
    curl_easy_cleanup(h(handle));
  if (headerList)
    curl_slist_free_all(static_cast<curl_slist *>(headerList));
  if (resolveList)
    curl_slist_free_all(static_cast<curl_slist *>(resolveList));
}

void Easy::setUrl(const std::string &url) { curl_easy_setopt(h(handle), CURLOPT_URL, url.c_str()); }

void Easy::setWriteFunction(DataFn fn, void *user)
{
  curl_easy_setopt(h(handle), CURLOPT_WRITEFUNCTION, fn);
  curl_easy_setopt(h(handle), CURLOPT_WRITEDATA, user);
}

void Easy::setHeaderFunction(DataFn fn, void *user)
{
  curl_easy_setopt(h(handle), CURLOPT_HEADERFUNCTION, fn);
  curl_easy_setopt(h(handle), CURLOPT_HEADERDATA, user);
}

void Easy::setCommon(const std::string &url, int32_t connectTimeout, int32_t totalTimeout, int32_t lowSpeedLimit,
  int32_t lowSpeedTime, const std::string &userAgent)
{
  CURL *c = h(handle);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, isPlainHttp(url) ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // fewer, larger reads: what the curl command does too
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(connectTimeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, long(totalTimeout > 0 ? totalTimeout : 0));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(lowSpeedLimit));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(lowSpeedTime));
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

void Easy::setCaFile(const std::string &path) { curl_easy_setopt(h(handle), CURLOPT_CAINFO, path.c_str()); }

void Easy::setMaxFileSize(uint64_t bytes)
{
  curl_easy_setopt(h(handle), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bytes > uint64_t(INT64_MAX) ? 0 : bytes));
}

void Easy::setResolve(const std::vector<std::string> &entries)
{
  if (resolveList)
    curl_slist_free_all(static_cast<curl_slist *>(resolveList));
  resolveList = makeList(entries);
  if (resolveList)
    curl_easy_setopt(h(handle), CURLOPT_RESOLVE, static_cast<curl_slist *>(resolveList));
}

void Easy::setClientCert(const void *data, size_t len)
{
  curl_blob blob{const_cast<void *>(data), len, CURL_BLOB_COPY};
  curl_easy_setopt(h(handle), CURLOPT_SSLCERT_BLOB, &blob);
}

void Easy::setClientKey(const void *data, size_t len)
{
  curl_blob blob{const_cast<void *>(data), len, CURL_BLOB_COPY};
  curl_easy_setopt(h(handle), CURLOPT_SSLKEY_BLOB, &blob);
}

void Easy::setKeyPassword(const std::string &password) { curl_easy_setopt(h(handle), CURLOPT_KEYPASSWD, password.c_str()); }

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
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, fn ? 0L : 1L);
  if (fn)
  {
    curl_xferinfo_callback cb = [](void *p, curl_off_t dt, curl_off_t dn, curl_off_t ut, curl_off_t un) {
      return progressTrampoline(p, int64_t(dt), int64_t(dn), int64_t(ut), int64_t(un));
    };
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cb);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  }
}

void Easy::setHeaders(const std::vector<std::string> &lines)
{
  if (headerList)
    curl_slist_free_all(static_cast<curl_slist *>(headerList));
  headerList = makeList(lines);
  curl_easy_setopt(h(handle), CURLOPT_HTTPHEADER, static_cast<curl_slist *>(headerList));
}

void Easy::setPost(const void *body, size_t len)
{
  CURL *c = h(handle);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // an empty POST still points at an empty text, so libcurl never falls back to reading stdin
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, len ? body : "");
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(len));
}

void Easy::setGet() { curl_easy_setopt(h(handle), CURLOPT_HTTPGET, 1L); }

void Easy::setNoBody() { curl_easy_setopt(h(handle), CURLOPT_NOBODY, 1L); }

void Easy::setVerbose(TraceFn fn)
{
  traceFn = fn;
  curl_easy_setopt(h(handle), CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h(handle), CURLOPT_DEBUGFUNCTION, traceTrampoline);
  curl_easy_setopt(h(handle), CURLOPT_DEBUGDATA, &traceFn);
}

int Easy::perform() { return int(curl_easy_perform(h(handle))); }

std::string Easy::primaryIp() const
{
  char *ip = nullptr;
  if (curl_easy_getinfo(h(handle), CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip)
    return std::string();
  return ip;
}

long Easy::responseCode() const
{
  long code = 0;
  curl_easy_getinfo(h(handle), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

double Easy::totalTime() const
{
  curl_off_t us = 0;
  curl_easy_getinfo(h(handle), CURLINFO_TOTAL_TIME_T, &us);
  return double(us) / 1e6;
}

std::string Easy::contentType() const
{
  char *type = nullptr;
  if (curl_easy_getinfo(h(handle), CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
    return std::string();
  return type;
}
} // namespace KyCurl
