#include <foundation/KyHttpCallback.h>

void IHttpCallback::onProgress(const std::string &, int32_t) {}

bool IHttpCallback::onHeaders(const std::string &, const std::map<std::string, std::string> &) { return true; }

bool KyHttpSimpleCb::onStart(const std::string &)
{
  done.reset();
  return true;
}

void KyHttpSimpleCb::onData(const std::string &, const std::vector<uint8_t> &body)
{
  if (out)
    *out = body;
  ok = true;
}

void KyHttpSimpleCb::onError(const std::string &, int32_t c)
{
  code = uint32_t(c);
  ok = false;
}

void KyHttpSimpleCb::onFinished(const std::string &) { done.set(); }

bool KyHttpSimpleCbString::onStart(const std::string &)
{
  done.reset();
  return true;
}

void KyHttpSimpleCbString::onData(const std::string &, const std::vector<uint8_t> &body)
{
  if (out)
    out->assign(body.begin(), body.end());
  ok = true;
}

void KyHttpSimpleCbString::onError(const std::string &, int32_t) { ok = false; }

void KyHttpSimpleCbString::onFinished(const std::string &) { done.set(); }
