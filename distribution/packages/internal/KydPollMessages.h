/*
 * Turns callback calls into objects that can wait: a constructor stores the arguments of one
 * notification, and deliver() later makes the matching call with them. Whoever holds the messages
 * needs only the PollMessage base, as the virtual deliver() picks the callback method. The inline
 * deliver() bodies use the callback without a null test, so it must be valid.
 */
#pragma once
// The notifications of a polling project, each kept as a message until the owner polls and
// delivered then to the callback. A message dropped undelivered frees the list it holds.

#include <packages/IKyvane2DownloaderProject.h>
#include <packages/KydDownloadStats.h>
#include "internal/KydRtti.h"

#include <cstdint>
#include <string>

// Only declared here, so members that need the full type, such as the destructors of the two list
// messages, are defined out of line.
class KydStrings;

class PollMessage : public KydRtti
{
public:
  virtual void deliver(IKyvane2DownloaderProjectCB *callback) = 0;
};

class PollMessageStatus final : public PollMessage
{
public:
  PollMessageStatus(int32_t n, int32_t p) : newState(n), previousState(p) {}
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onStateChanged(newState, previousState); }
  int32_t newState, previousState;
};

class PollMessageProgress final : public PollMessage
{
public:
  explicit PollMessageProgress(int32_t p) : percent(p) {}
  // Lets a holder of a plain KydRtti pointer recognise a progress message and reach its percent.
  KydRtti *cast(int32_t id) override { return id == castPollProgress ? this : nullptr; }
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onProgress(float(percent)); }
  int32_t percent;
};

class PollMessageNetStatus final : public PollMessage
{
public:
  // Keeps its own copy, so the message reports the figures as they were when it was made, not at
  // delivery.
  explicit PollMessageNetStatus(const KydDownloadStats &s) : stats(s) {}
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onNetStatus(stats); }
  KydDownloadStats stats;
};

class PollMessageTerminated final : public PollMessage
{
public:
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onTerminated(); }
};

// Owns its list; null means the check passed.
class PollMessageCheckDone final : public PollMessage
{
public:
  explicit PollMessageCheckDone(KydStrings *l) : list(l) {}
  ~PollMessageCheckDone() override;
  void deliver(IKyvane2DownloaderProjectCB *cb) override;
  KydStrings *list;
};

class PollMessageDownloadDone final : public PollMessage
{
public:
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onDownloadDone(); }
};

class PollMessageUninstallDone final : public PollMessage
{
public:
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onUninstallDone(); }
};

class PollMessagePurifyDone final : public PollMessage
{
public:
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onPurifyDone(); }
};

class PollMessageFilesToDownload final : public PollMessage
{
public:
  // Stores the pointer itself, not a copy of the list, so the caller must not free it afterwards.
  explicit PollMessageFilesToDownload(KydStrings *l) : list(l) {}
  ~PollMessageFilesToDownload() override;
  void deliver(IKyvane2DownloaderProjectCB *cb) override;
  KydStrings *list;
};

class PollMessageError final : public PollMessage
{
public:
  explicit PollMessageError(int32_t c) : code(c) {}
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onError(code); }
  int32_t code;
};

class PollMessagePackComplete final : public PollMessage
{
public:
  // Building a std::string from null is undefined, so a null name is stored as an empty one and
  // the callback always gets a valid string.
  explicit PollMessagePackComplete(const char *name) : packName(name ? name : "") {}
  // The pointer passed on belongs to this message, so a callback that needs the name after the
  // message is deleted must copy it.
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onPackComplete(packName.c_str()); }
  std::string packName;
};

class PollMessageTorrentPause final : public PollMessage
{
public:
  explicit PollMessageTorrentPause(bool p) : paused(p) {}
  void deliver(IKyvane2DownloaderProjectCB *cb) override { cb->onTorrentPause(paused); }
  bool paused;
};
