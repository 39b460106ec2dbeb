#include <foundation/KyHttpReqAsync.h>
#include <foundation/KyHttpResults.h>
#include <foundation/KyWorkerList.h>
#include <foundation/KyLog.h>

namespace KyHttp
{
HttpReqAsync::~HttpReqAsync()
{
  // the thread runs our run(): it must end before the request part goes
  requestStop();
  KyBetterThread::wait(-1);
}

void HttpReqAsync::run()
{
  // a callback that stops all requests must not wait for this one
  KyWorkerList::RunningHere mark(this);
  HttpReq::run(settings ? *settings : managerSettings());
}

void HttpReqAsync::reportStartFailure()
{
  KyLog::print("Couldn't start HTTP request to %s", KyLog::maskSecrets(url).c_str());
  if (!callback)
    return;
  callback->onError(url, KyHttpResult::failedInit);
  callback->onFinished(url);
}
} // namespace KyHttp
