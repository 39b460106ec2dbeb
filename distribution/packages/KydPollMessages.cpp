/*
 * Each message owns a reference to its list and drops it straight after the callback, so the
 * destructor releases only an undelivered list; a null check list means passed.
 */
#include "internal/KydPollMessages.h"
#include <packages/KydStrings.h>

#include <utility>

PollMessageCheckDone::~PollMessageCheckDone() { kyRelease(list); }

void PollMessageCheckDone::deliver(IKyvane2DownloaderProjectCB *cb)
{
  if (!list)
  {
    cb->onCheckPassed();
    return;
  }
  cb->onCheckDone(list);
  kyRelease(std::exchange(list, nullptr));
}

PollMessageFilesToDownload::~PollMessageFilesToDownload() { kyRelease(list); }

void PollMessageFilesToDownload::deliver(IKyvane2DownloaderProjectCB *cb)
{
  cb->onFilesToDownload(list);
  kyRelease(std::exchange(list, nullptr));
}
