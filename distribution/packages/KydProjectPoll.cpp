#include "internal/KydProjectPoll.h"
#include <packages/KydStrings.h>

KydProjectPoll::KydProjectPoll(KydLoader *loader, const std::string &name, const KyPath &folder,
  IKyvane2DownloaderProjectCB *callback) :
  KydProject(loader, name, folder, callback)
{}

KydProjectPoll::~KydProjectPoll()
{
  // no action may append while the queue goes
  shutdown();
  clearQueue();
}

void KydProjectPoll::append(PollMessage *message)
{
  KyMutexLock lock(queueMutex);
  queue.push_back(message);
}

void KydProjectPoll::clearQueue()
{
  KyMutexLock lock(queueMutex);
  for (PollMessage *m : queue)
    delete m;
  queue.clear();
}

bool KydProjectPoll::poll()
{
  PollMessage *message;
  {
    KyMutexLock lock(queueMutex);
    if (queue.empty())
      return false;
    message = queue.front();
    queue.pop_front();
  }
  // without the lock: the callback may call the project, and the action thread may append
  message->deliver(callback);
  delete message;
  KyMutexLock lock(queueMutex);
  return !queue.empty();
}

void KydProjectPoll::reportState(int32_t n, int32_t p) { append(new PollMessageStatus(n, p)); }

void KydProjectPoll::reportProgress(float percent)
{
  KyMutexLock lock(queueMutex);
  for (auto it = queue.begin(); it != queue.end();)
    if ((*it)->cast(KydRtti::castPollProgress))
    {
      delete *it;
      it = queue.erase(it);
    }
    else
      ++it;
  queue.push_back(new PollMessageProgress(int32_t(percent)));
}

void KydProjectPoll::reportError(int32_t code) { append(new PollMessageError(code)); }

void KydProjectPoll::reportNetStatus(const KydDownloadStats &stats) { append(new PollMessageNetStatus(stats)); }

void KydProjectPoll::reportTerminated()
{
  KyMutexLock lock(queueMutex);
  append(new PollMessageTerminated);
  setState(KydState::Idle, true);
}

void KydProjectPoll::reportCheckDone(KydStrings *list) { append(new PollMessageCheckDone(list)); }

void KydProjectPoll::reportDownloadDone() { append(new PollMessageDownloadDone); }

void KydProjectPoll::reportUninstallDone() { append(new PollMessageUninstallDone); }

void KydProjectPoll::reportPurifyDone() { append(new PollMessagePurifyDone); }

void KydProjectPoll::reportFilesToDownload(KydStrings *list)
{
  if (list)
    append(new PollMessageFilesToDownload(list));
}

void KydProjectPoll::reportPackComplete(const char *packName) { append(new PollMessagePackComplete(packName)); }

void KydProjectPoll::reportTorrentPause(bool paused) { append(new PollMessageTorrentPause(paused)); }
