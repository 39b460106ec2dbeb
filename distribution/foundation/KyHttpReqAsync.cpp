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
  // HttpReq::run's steps, with the thread's last log line before onFinished: whoever waits
  // for onFinished may end the process, and the log with it, right after
  if (!callback || callback->onStart(url))
    perform(settings ? *settings : managerSettings());
  logDone();
  if (callback)
    callback->onFinished(url);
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
