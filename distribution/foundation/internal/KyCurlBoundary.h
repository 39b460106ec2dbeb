#pragma once
// Our only door to libcurl: one easy transfer with the options the HTTP transport uses.
// No libcurl type leaves KyCurlBoundary.cpp.

#include <foundation/KyHttpResults.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KyCurl
{
// Result codes the transport names itself (libcurl's values, public in KyHttpResults.h).
constexpr int ok = KyHttpResult::ok;
constexpr int failedInit = KyHttpResult::failedInit;
constexpr int writeError = KyHttpResult::writeError;
constexpr int abortedByCallback = KyHttpResult::abortedByCallback;
constexpr int badArgument = KyHttpResult::badArgument;

// The URL that a reference (a Location value, absolute or relative) names from base; empty
// when libcurl cannot read either.
std::string resolveUrl(const std::string &base, const std::string &reference);
// "scheme://host:port" of a URL as libcurl reads it (scheme and host in lower case, the
// scheme's port when none is written); empty when it cannot read it.
std::string originOf(const std::string &url);

// libcurl's file. It is opened when HTTP is first needed, not with the program.
inline constexpr const char *LIBRARY_NAME = "libcurl.so.4";
// Opens libcurl once for the process; any thread: the first caller opens it, concurrent ones
// wait for it. False when it cannot be opened or lacks an entry this file calls (loadError says
// which): every request then ends with failedInit. A fork waits while the library is being
// opened or set up (globalInit, globalCleanup), so a child never holds it half-way.
bool load();
std::string loadError();
// Whether the opening has ended (opened or refused), without waiting for it or starting it.
bool loadSettled();
// Whether the library soname would serve: opens it and checks every entry (the process's own
// table is left alone). Error as loadError gives it.
bool canOpen(const char *soname, std::string &error);

// curl_global_init for TLS (opening libcurl first); true when it succeeded.
bool globalInit();
void globalCleanup();
const char *strerror(int code);

using DataFn = size_t (*)(char *data, size_t size, size_t count, void *user);
// Download total and amount so far; non-zero aborts the transfer.
using ProgressFn = int (*)(void *user, double dlTotal, double dlNow);
using TraceFn = void (*)(const char *text, size_t len);

class Easy
{
public:
  // open false: no handle (valid() is false) and no call into the library.
  explicit Easy(bool open = true);
  ~Easy();
  Easy(const Easy &) = delete;
  Easy &operator=(const Easy &) = delete;

  bool valid() const { return handle != nullptr; }

  void setUrl(const std::string &url);
  void setWriteFunction(DataFn fn, void *user);
  void setHeaderFunction(DataFn fn, void *user);
  // Redirects are followed; only http and https are spoken, and a redirect from https never
  // leaves https. Peer and host checks are always on. A total time-out of 0 or less is none.
  void setCommon(const std::string &url, int32_t connectTimeout, int32_t totalTimeout, int32_t lowSpeedLimit,
    int32_t lowSpeedTime, const std::string &userAgent);
  void setCaFile(const std::string &path);
  // A reply that announces a longer body fails at once (code 63); 0: no limit.
  void setMaxFileSize(uint64_t bytes);
  void setResolve(const std::vector<std::string> &entries);
  // PEM blobs, copied by libcurl; nothing touches the disk.
  void setClientCert(const void *data, size_t len);
  void setClientKey(const void *data, size_t len);
  void setKeyPassword(const std::string &password);
  // fn null: no progress reports.
  void setProgress(ProgressFn fn, void *user);
  void setHeaders(const std::vector<std::string> &lines);
  // body must stay alive until perform() returns.
  void setPost(const void *body, size_t len);
  void setGet();
  void setNoBody();
  void setVerbose(TraceFn fn);

  int perform();
  std::string primaryIp() const;
  long responseCode() const;
  double totalTime() const;
  std::string contentType() const;

private:
  static int progressTrampoline(void *easy, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

  void *handle = nullptr;
  void *headerList = nullptr;
  void *resolveList = nullptr;
  ProgressFn progressFn = nullptr;
  void *progressUser = nullptr;
  TraceFn traceFn = nullptr;
};
} // namespace KyCurl
