#include "internal/KypmasterGetFile.h"
#include "internal/KySession.h"

#include <foundation/KyDigest.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyHttpResults.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <cstdlib>

namespace
{
std::atomic<int32_t> kypmasterTimeout{0};
// The file itself may be large: the manager's default for small replies does not bound it,
// only a limit a caller set for every request does (and the stall rule).
std::atomic<int32_t> fileTimeout{KyHttp::noTimeLimit};

KyHttp::Manager &manager() { return KyHttp::Manager::instance(); }

bool cancelCode(int32_t code) { return KyHttpResult::isCancelled(code); }
} // namespace

void KypmasterGetFile::setTotalTimeout(int32_t seconds) { kypmasterTimeout = seconds; }

int32_t KypmasterGetFile::totalTimeoutSetting() { return kypmasterTimeout.load(); }

void KypmasterGetFile::setFileTimeout(int32_t seconds) { fileTimeout = seconds; }

int32_t KypmasterGetFile::fileTimeoutSetting() { return fileTimeout.load(); }

KypmasterGetFile::KypmasterGetFile(int32_t max, const std::string &fb) : failbackAddress(fb), maxAttempts(max) {}

KypmasterGetFile::~KypmasterGetFile() = default;

bool KypmasterGetFile::startGet(const std::string &addr, const KyHttp::StringMap &f, IHttpCallback *cb)
{
  totalTimeout = totalTimeoutSetting();
  return start(addr, f, cb, false);
}

bool KypmasterGetFile::startPost(const std::string &addr, const KyHttp::StringMap &f, IHttpCallback *cb)
{
  totalTimeout = totalTimeoutSetting();
  return start(addr, f, cb, true);
}

bool KypmasterGetFile::checkStart(IHttpCallback *cb)
{
  if (!cb)
  {
    KyLog::print("There is no reason to download a file without callback");
    return false;
  }
  std::lock_guard<std::mutex> g(lock);
  if (callback)
  {
    KyLog::print("Already performing a request");
    return false;
  }
  return true;
}

bool KypmasterGetFile::start(const std::string &addr, const KyHttp::StringMap &f, IHttpCallback *cb, bool post)
{
  if (!checkStart(cb) || maxAttempts <= 0)
    return false;
  {
    std::lock_guard<std::mutex> g(lock);
    usePost = post;
    callback = cb;
    address = addr;
    form = f;
    inFlight++; // held while this call runs, so the object cannot end under it
  }
  sendRequest();
  onFinished(addr); // lets go of the hold; may hand over the end and delete the object
  return true;
}

void KypmasterGetFile::cancel()
{
  KyHttp::HttpReqAsync *req;
  {
    std::lock_guard<std::mutex> g(lock);
    cancelled = true;
    req = current;
  }
  if (req)
    manager().cancel(req);
}

bool KypmasterGetFile::launch(bool downloading, const std::function<KyHttp::HttpReqAsync *()> &make)
{
  uint64_t mine = 0;
  bool wasCancelled;
  {
    std::lock_guard<std::mutex> g(lock);
    wasCancelled = cancelled;
    if (!wasCancelled)
    {
      downloadStage = downloading;
      finished = false;
      inFlight++;
      mine = ++newest;
    }
  }
  if (wasCancelled)
  {
    finalError(address, 42);
    return false;
  }
  KyHttp::HttpReqAsync *req = make();
  bool stop = false;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!req)
      inFlight--;
    else if (newest == mine)
    {
      current = req;
      stop = cancelled;
    }
  }
  if (!req)
  {
    finalError(address, 2);
    return false;
  }
  if (stop)
    manager().cancel(req);
  return true;
}

void KypmasterGetFile::sendRequest()
{
  KyHttp::StringMap fields;
  std::string url;
  bool post;
  int32_t limit;
  {
    std::lock_guard<std::mutex> g(lock);
    const int32_t n = attempts++;
    if (n >= maxAttempts)
      url.clear();
    else
    {
      if (!fileAddress.empty())
        ignored.insert(fileAddress);
      fields = form;
      uint32_t k = 0;
      for (const std::string &a : ignored)
        fields[KyStr::format("ignore[%u]", k++)] = a;
      url = failbackUsed ? KySession::replaceHostAndPort(address, failbackAddress) : address;
    }
    post = usePost;
    limit = totalTimeout;
  }
  if (url.empty())
  {
    finalError(address, codeAttemptsUsed);
    return;
  }
  launch(false, [&] {
    return post ? manager().postFormTimed(url, fields, 15, limit, this)
                : manager().getFormTimed(url, fields, 15, limit, this);
  });
}

void KypmasterGetFile::onMasterReply(const std::string &url, const std::vector<uint8_t> &body)
{
  if (KyStr::startsWith(body, "NOITEM"))
  {
    finalError(url, codeNoItem);
    return;
  }
  const KyStr::Strings lines = KyStr::split(reinterpret_cast<const char *>(body.data()), body.size(), '\n');
  bool usable;
  {
    std::lock_guard<std::mutex> g(lock);
    if (lines.size() >= 2)
    {
      expectedHash = lines[0];
      fileAddress = lines[1];
    }
    usable = expectedHash.size() == 32 && fileAddress.size() >= 5 && fileAddress.compare(0, 4, "http") == 0;
  }
  if (usable)
    downloadFile();
  else if (!failback(url))
    finalError(url, codeBadReply);
}

bool KypmasterGetFile::failback(const std::string &url)
{
  {
    std::lock_guard<std::mutex> g(lock);
    if (failbackUsed || failbackAddress.empty())
      return false;
    failbackUsed = true;
    attempts--; // the switch is not an attempt of its own
  }
  KyLog::print("Couldn't work with %s, doing failback call", url.c_str());
  sendRequest();
  return true;
}

void KypmasterGetFile::downloadFile()
{
  std::string url;
  {
    std::lock_guard<std::mutex> g(lock);
    url = fileAddress;
  }
  // 0 (a caller's "none") takes the manager's, which the same caller set to none as well
  const int32_t limit = fileTimeoutSetting();
  launch(true, [&] { return manager().getFormTimed(url, {}, 0, limit, this); });
}

void KypmasterGetFile::finalError(const std::string &url, int32_t code)
{
  {
    std::lock_guard<std::mutex> g(lock);
    if (finished && downloadStage)
      return; // the result was handed over already
    downloadStage = true;
    finished = true;
    current = nullptr;
  }
  callback->onError(url, code);
  done.set();
}

bool KypmasterGetFile::onStart(const std::string &url) { return callback->onStart(url); }

void KypmasterGetFile::onData(const std::string &url, const std::vector<uint8_t> &body)
{
  std::string expected;
  std::map<std::string, std::string> headers;
  bool downloading;
  {
    std::lock_guard<std::mutex> g(lock);
    downloading = downloadStage;
    expected = expectedHash;
    headers = fileHeaders;
  }
  if (!downloading)
  {
    onMasterReply(url, body);
    return;
  }
  const std::string digest = KyDigest::md5Hex(body.data(), body.size());
  if (!digest.empty() && digest == expected)
  {
    if (callback->onHeaders(url, headers))
      callback->onData(url, body);
    {
      std::lock_guard<std::mutex> g(lock);
      finished = true;
      current = nullptr;
    }
    done.set();
    return;
  }
  KyLog::print("%s hash %s not match hash %s", url.c_str(), digest.c_str(), expected.c_str());
  sendRequest();
}

void KypmasterGetFile::onError(const std::string &url, int32_t code)
{
  bool downloading;
  {
    std::lock_guard<std::mutex> g(lock);
    downloading = downloadStage;
  }
  if (downloading)
  {
    if (!cancelCode(code))
    {
      KyLog::print("An error %d occured (%s), retrying", code, KyHttp::errorText(code));
      sendRequest();
      return;
    }
    KyLog::print("This kypmaster request was terminated, we'll not retry it anymore");
  }
  else if (!cancelCode(code) && failback(url))
    return;
  finalError(url, code);
}

void KypmasterGetFile::onFinished(const std::string &url)
{
  bool ended;
  {
    std::lock_guard<std::mutex> g(lock);
    if (--inFlight > 0)
      return; // a later request still reports to us
    ended = finished && downloadStage;
  }
  // a request that said nothing (its start was declined) still ends the fetch with one result
  if (!ended)
    finalError(url, 42);
  callback->onFinished(url);
  delete this;
}

void KypmasterGetFile::onProgress(const std::string &url, int32_t percent)
{
  bool downloading;
  {
    std::lock_guard<std::mutex> g(lock);
    downloading = downloadStage;
  }
  if (downloading)
    callback->onProgress(url, percent);
}

bool KypmasterGetFile::onHeaders(const std::string &, const std::map<std::string, std::string> &headers)
{
  std::lock_guard<std::mutex> g(lock);
  if (downloadStage)
    fileHeaders = headers;
  return true;
}

// ---- the mirror variant

void KypmasterGetFileEx::onMasterReply(const std::string &url, const std::vector<uint8_t> &body)
{
  const KyStr::Strings lines = KyStr::split(reinterpret_cast<const char *>(body.data()), body.size(), '\n');
  bool usable;
  {
    std::lock_guard<std::mutex> g(lock);
    if (lines.size() >= 2)
      expectedHash = lines[0];
    usable = expectedHash.size() == 32 && lines.size() >= 2;
    if (usable)
    {
      const size_t pick = 1 + size_t(rand()) % (lines.size() - 1);
      fileAddress = lines[pick];
      for (size_t i = 1; i < lines.size(); i++)
        if (i != pick)
          mirrors.insert(lines[i]);
    }
  }
  if (usable)
    downloadFile();
  else
    finalError(url, codeBadReply);
}

void KypmasterGetFileEx::sendRequest()
{
  enum
  {
    askMaster,
    nextMirror,
    usedUp
  } step = askMaster;
  {
    std::lock_guard<std::mutex> g(lock);
    if (attempts > 0)
    {
      const int32_t n = attempts++;
      step = n < maxAttempts && !mirrors.empty() ? nextMirror : usedUp;
      if (step == nextMirror)
      {
        auto it = mirrors.begin();
        std::advance(it, size_t(rand()) % mirrors.size());
        fileAddress = *it;
        mirrors.erase(it);
      }
    }
  }
  if (step == askMaster)
    KypmasterGetFile::sendRequest();
  else if (step == usedUp)
    finalError(address, codeAttemptsUsed);
  else
    downloadFile();
}
