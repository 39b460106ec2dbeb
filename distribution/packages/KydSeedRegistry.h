#pragma once
// The HTTP seeds the downloader knows, each in a tier: tier 0 holds the highband seeds (fast
// servers kept for a slow swarm), every other tier the casual seeds, lower tiers tried first.
// A seed handed out is marked in use until it is released, so no two torrents share it.
//
// A seed is known by its registered URL and by every URL handed out for it (registered URL,
// project and version joined); both are compared whole, so one seed's URL never stands for
// another whose URL merely begins with it. The registry has a lock of its own: torrents of two
// projects may pick and release at the same time.

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

class KydSeedRegistry
{
public:
  static constexpr int32_t highbandTier = 0;

  KydSeedRegistry();
  KydSeedRegistry(const KydSeedRegistry &) = delete;
  KydSeedRegistry &operator=(const KydSeedRegistry &) = delete;

  // Registers a seed, or moves a registered one (and its in-use mark) to tier.
  void add(const std::string &url, int32_t tier);
  // A casual seed: tiers of 0 or less become 1.
  void addSeed(const std::string &url, int32_t tier);
  void addHighbandSeed(const std::string &url) { add(url, highbandTier); }

  // The next free casual seed (lowest tier first) as url/project/version, marked in use; empty
  // when none is free.
  std::string pick(const std::string &projectName, const std::string &version);
  std::string pickHighband(const std::string &projectName, const std::string &version);
  std::string pickFromTier(int32_t tier, const std::string &projectName, const std::string &version);
  // A random seed of the tier not in use, or -1.
  int32_t randomFree(int32_t tier);

  bool isHighband(const std::string &url);
  // Clears the in-use mark of the seed the URL names; its id, or -1 for an unknown URL.
  int32_t release(const std::string &url);
  // Releases the seed and moves it behind every tier; never into the highband tier, and a
  // highband seed stays where it is.
  void demote(const std::string &url);
  void moveToTier(uint32_t id, int32_t tier);

  // For tests and logs.
  size_t size();
  int32_t getMaxTier();
  // The tier of a registered URL, or false.
  bool findTier(const std::string &url, int32_t &tier);
  bool isInUse(const std::string &url);

private:
  using IdSet = std::set<uint32_t>;

  int32_t randomFreeLocked(int32_t tier);
  int32_t findId(const std::string &url) const;
  // The first tier (ascending) whose set holds the id; false when none does.
  bool tierOf(uint32_t id, int32_t &tier) const;
  void moveLocked(uint32_t id, int32_t tier);
  bool releaseLocked(const std::string &url, int32_t &id);

  std::recursive_mutex mutex;
  std::vector<std::string> urls;
  std::map<int32_t, IdSet> tiers;
  std::map<int32_t, IdSet> inUse;
  int32_t maxTier = 0;
  std::map<std::string, uint32_t> handedOut; // full URL given to a torrent -> seed id
  std::minstd_rand random;
};
