#include "internal/KyItemActions.h"
#include "internal/KyResults.h"
#include "internal/KypmasterGetFile.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyStringUtils.h>

using namespace Kyvane2;

namespace
{
IKyvane2Binary *newBinary(const void *data, size_t len) { return new KyBinary(data, len); }
} // namespace

// ---- plain replies of the version and package master services

uint32_t KySession::plainReplyCode(const Bytes &reply)
{
  static const struct
  {
    const char *word;
    uint32_t code;
  } words[] = {{"DONE", codeOk}, {"ERROR", codeNoResult}, {"LOGINERROR", codeLoginError}, {"WRONG", codeBadArgument},
    {"EMPTY", codeNoItem}, {"ALREADY", codeAlready}, {"FORBIDDEN", codeForbidden}, {"FROZEN", codeFrozen},
    {"NOITEM", codeNoItem}};
  for (const auto &w : words)
    if (KyStr::startsWith(reply, w.word))
      return w.code;
  return noWord;
}

uint32_t KySession::plainReplyText(const Bytes &reply, std::string &text)
{
  const uint32_t code = plainReplyCode(reply);
  if (code != noWord)
    return code;
  text.assign(reply.begin(), reply.end());
  return codeOk;
}

std::string KySession::readLocalKypVersion(const std::string &path)
{
  KyBencode kyp;
  if (!kyp.parseFile(path))
    return std::string();
  return kyp.result.findChild("kyp").findChild("version").toString();
}

uint32_t KySession::compareVersionReply(const Bytes &reply, const std::string &localPath, bool &differs)
{
  differs = false;
  std::string server;
  const uint32_t code = plainReplyText(reply, server);
  if (code == codeOk)
    differs = server != readLocalKypVersion(localPath);
  return code;
}

// ---- version actions

bool KySession::GetVersionAction::sendVersionRequest(const std::string &project, const std::string &tag, bool alwaysTag)
{
  failbackPath = "/kyitem/get_version.php";
  formFields = {{"proj", project}};
  if (alwaysTag || !tag.empty())
    formFields["tag"] = tag;
  post = false; // the retry repeats the GET
  return launch(KyService::gameVersionUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.getForm(url, formFields, this); });
}

bool KySession::GetVersionAction::start(const std::string &project, const std::string &tag)
{
  event.reset();
  return sendVersionRequest(project, tag, false);
}

void KySession::GetVersionAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  std::string text;
  const uint32_t code = plainReplyText(body, text);
  if (code == codeOk)
    completeWith<IKyvane2String>(code, new KySessionString(text));
  else
    complete(code);
}

bool KySession::CheckVersionAction::start(const std::string &path, const std::string &project, const std::string &tag)
{
  event.reset();
  localPath = path;
  return sendVersionRequest(project, tag, true);
}

void KySession::CheckVersionAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  const uint32_t code = compareVersionReply(body, localPath, differs);
  complete(code, differs ? &differs : nullptr);
}

bool KySession::GetKypVersionAction::run(const std::string &localPath)
{
  event.reset();
  const std::string version = readLocalKypVersion(localPath);
  if (version.empty())
    complete(codeNotFound);
  else
    completeWith<IKyvane2Binary>(codeOk, newBinary(version.data(), version.size()));
  event.set();
  return true;
}

// ---- package master actions

bool KySession::KypmasterAction::startRequest(const std::string &address, const KyHttp::StringMap &fields)
{
  {
    std::lock_guard<std::mutex> g(requestLock);
    if (kypmaster)
      return false;
  }
  const std::string failback =
    session.failbackOn(Failback::kypmaster) ? session.address(KyService::kypmasterFailbackAddress) : std::string();
  KypmasterGetFile *k = new KypmasterGetFile(5, failback);
  {
    std::lock_guard<std::mutex> g(requestLock);
    kypmaster = k;
    sent++;
  }
  // from here on the request object owns itself and may end (and go) before startGet returns
  if (k->startGet(address, fields, this))
    return true;
  {
    std::lock_guard<std::mutex> g(requestLock);
    kypmaster = nullptr;
    sent--;
  }
  delete k;
  return false;
}

void KySession::KypmasterAction::cancel()
{
  // the request object stays alive while this lock is held: its last report waits for it
  std::lock_guard<std::mutex> g(requestLock);
  cancelled = true;
  if (kypmaster)
    kypmaster->cancel();
}

void KySession::KypmasterAction::onFinished(const std::string &url)
{
  {
    std::lock_guard<std::mutex> g(requestLock);
    kypmaster = nullptr;
  }
  AsyncHttpAction::onFinished(url);
}

void KySession::KypmasterAction::onReply(const std::string &, const Bytes &body)
{
  const uint32_t word = plainReplyCode(body);
  if (word != noWord)
    complete(word);
  else if (body.empty())
    complete(codeNoResult);
  else
    completeWith<IKyvane2Binary>(codeOk, newBinary(body.data(), body.size()));
}

bool KySession::GetKypAction::start(const std::string &project, const std::string &tag)
{
  event.reset();
  const KyHttp::StringMap fields = {{"consist", "1"}, {"proj", project}, {"tag", tag}};
  if (!startRequest(session.address(KyService::kypDownloadUrl), fields))
    return notStarted();
  return true;
}

bool KySession::CheckNewerKypAction::start(const std::string &localPath, const std::string &project, const std::string &tag)
{
  event.reset();
  const std::string version = KyFile::exists(localPath) ? readLocalKypVersion(localPath) : std::string();
  const KyHttp::StringMap fields = {{"proj", project}, {"tag", tag}, {"ver", version}};
  if (!startRequest(session.address(KyService::kypVersionCheckUrl), fields))
    return notStarted();
  return true;
}
