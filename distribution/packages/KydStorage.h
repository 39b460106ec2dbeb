#pragma once
// The package store: a registry under the user's home folder ("My Games/Morvex/downloads")
// of where each project is installed, one registration file per install folder (named by the
// SHA-1 of the folder's path, holding {"folder": path}), and a map from file hash to the copies
// of that content in the registered installs, filled by the "Shared projects loader" thread.
// Downloads ask it for a local copy before fetching a file. findFile only matches by the
// recorded size and time: whoever installs the copy hashes it first and uses it only when its
// SHA-1 equals the entry's hash.

#include <foundation/KyEvent.h>
#include <foundation/KyMutex.h>
#include <foundation/KyPath.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyThread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

class KydStorage
{
public:
  struct Copy
  {
    std::string folder; // the install folder
    std::string name;   // relative to it
    int64_t mtime = 0;  // as that install's description gives it
  };
  // By folder, then name, both ignoring case; the first copy of a place stays.
  struct CopyLess
  {
    bool operator()(const Copy &a, const Copy &b) const;
  };
  using CopySet = std::set<Copy, CopyLess>;

  class ProjectLoader : public KyBetterThread
  {
  public:
    explicit ProjectLoader(KydStorage &storage);
    ~ProjectLoader() override;
    void run() override;
    void push(const std::string &name);
    // Sets the stop event and wakes the thread.
    void stop();
    bool isStopping() const { return isStopRequested(); }

  private:
    KydStorage &storage;
    std::deque<std::string> queue;
    KyMutex queueMutex;
    KyEvent queued; // set while names wait, or to wake the thread for its stop
  };

  // homeFolder: the user's home folder; empty runs the store without a registry.
  explicit KydStorage(const std::string &homeFolder);
  ~KydStorage();
  KydStorage(const KydStorage &) = delete;
  KydStorage &operator=(const KydStorage &) = delete;

  // Queues the project for registration and starts the loader when it is not running.
  void addProject(const std::string &name);
  void writeRegistration(const std::string &installFolder, const std::string &name);
  // A copy of the content outside excludedFolder with the size and time the store recorded;
  // empty when none fits.
  KyPath findFile(const std::string &hash, const std::string &excludedFolder, int64_t size);
  size_t getRegisteredCount();
  void stop();

  // The loader's work item: reads the description of every registered install of the name.
  void registerProject(const std::string &name);

  const KyPath &getDbFolder() const { return dbFolder; }
  // The registration file of an install folder.
  KyPath getRegistrationPath(const std::string &installFolder, const std::string &name) const;

private:
  KyPath dbFolder;
  std::map<std::string, CopySet> copies;
  KyMutex mutex;
  ProjectLoader loader;
};
