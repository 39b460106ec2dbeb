#pragma once
// A project whose notifications wait in a queue until the owner calls poll(), which delivers
// one per call on the owner's thread. The queue holds at most one progress message, the
// newest. The first state report, the compare result and the unpack-path question still
// reach the callback directly.

#include "internal/KydPollMessages.h"
#include "internal/KydProject.h"

#include <foundation/KyMutex.h>

#include <deque>

class KydProjectPoll : public KydProject
{
public:
  KydProjectPoll(KydLoader *loader, const std::string &name, const KyPath &folder, IKyvane2DownloaderProjectCB *callback);
  ~KydProjectPoll() override;

  bool poll() override;

  void reportState(int32_t newState, int32_t previousState) override;
  void reportProgress(float percent) override;
  void reportError(int32_t code) override;
  void reportNetStatus(const KydDownloadStats &stats) override;
  void reportTerminated() override;
  void reportCheckDone(KydStrings *list) override;
  void reportDownloadDone() override;
  void reportUninstallDone() override;
  void reportPurifyDone() override;
  void reportFilesToDownload(KydStrings *list) override;
  void reportPackComplete(const char *packName) override;
  void reportTorrentPause(bool paused) override;

private:
  void append(PollMessage *message);
  void clearQueue();

  KyMutex queueMutex;
  std::deque<PollMessage *> queue;
};
