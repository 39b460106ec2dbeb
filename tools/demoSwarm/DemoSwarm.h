#pragma once
// A BitTorrent swarm on 127.0.0.1 made of independent programs from Debian: opentracker (with
// a whitelist of info hashes), nginx serving HTTP seeds laid out as
// <root>/<project>/<version>/<name>/<path> with Range requests, and transmission-cli or aria2c
// as seeders and leechers. Each piece starts on a free port, and every process is stopped
// (SIGTERM, then SIGKILL after a bounded wait) when its object goes. Used by the download tests,
// the benchmarks and the demo.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace demo
{
// A port on 127.0.0.1 free for TCP and UDP at the time of asking.
uint16_t freePort();
// Waits until something accepts TCP connections on the port; false after timeoutMs.
bool waitForListen(uint16_t port, int timeoutMs);
// A plain HTTP/1.0 GET to 127.0.0.1; the body, or false on any failure.
bool httpGet(uint16_t port, const std::string &target, std::string &body, int timeoutMs = 5000);

class Process
{
public:
  Process() = default;
  ~Process() { stop(); }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // Standard output and error go to logPath.
  bool start(const std::vector<std::string> &argv, const std::string &logPath, std::string &error);
  bool isRunning();
  // Waits for the process to end by itself; its exit status (or -1 when killed or timed out).
  int waitExit(int timeoutMs);
  // SIGTERM, then SIGKILL when it has not ended within graceMs; always reaped.
  void stop(int graceMs = 3000);
  // SIGKILL at once, and reaped; true when it was still running.
  bool killNow();
  pid_t getPid() const { return pid; }

private:
  pid_t pid = -1;
  int status = -1;
};

// Starts a server and waits until it accepts connections on its port; false (stopped) when not.
bool startListening(Process &process, const std::vector<std::string> &argv, const std::string &logPath, uint16_t port,
  std::string &error);

// The info hash of a torrent (or package description) file as 40 lower-case hex digits;
// empty when it cannot be read.
std::string infoHashHex(const std::string &torrentPath);
// A copy of the torrent with a top-level "announce" (the info dictionary stays byte for byte).
bool writeWithAnnounce(const std::string &torrentPath, const std::string &announceUrl, const std::string &outPath,
  std::string &error);

class Tracker
{
public:
  // dir holds the whitelist and the log.
  bool start(const std::string &dir, const std::vector<std::string> &infoHashes, std::string &error);
  std::string announceUrl() const;
  // Peers the tracker lists as complete for the hash; -1 when it cannot be asked.
  int seeders(const std::string &infoHash);
  bool waitForSeeders(const std::string &infoHash, int count, int timeoutMs);
  uint16_t getPort() const { return port; }
  void stop() { process.stop(); }

private:
  uint16_t port = 0;
  Process process;
};

class HttpSeed
{
public:
  // dir holds the served root, the configuration and the access log. A rate (bytes per
  // second, 0 for none) slows every connection, so a download takes its time.
  bool start(const std::string &dir, std::string &error, int64_t rate = 0);
  // Serves folder as <root>/<project>/<version>/<name>.
  bool publish(const std::string &project, const std::string &version, const std::string &name, const std::string &folder,
    std::string &error);
  // The seed URL as the downloader registers it (the part before <project>/<version>).
  std::string url() const;
  // Lines "METHOD URI "USER-AGENT" STATUS RANGE BYTES-SENT TIME" of the requests served so far.
  std::vector<std::string> accessLog() const;
  uint16_t getPort() const { return port; }
  void stop() { process.stop(); }

private:
  std::string root;
  std::string logPath;
  uint16_t port = 0;
  Process process;
};

// transmission-cli seeding (or fetching) a torrent that names its tracker in "announce".
class TransmissionPeer
{
public:
  bool start(const std::string &dir, const std::string &torrentPath, const std::string &dataDir, std::string &error);
  uint16_t getPort() const { return port; }
  void stop() { process.stop(); }

private:
  uint16_t port = 0;
  Process process;
};

// aria2c as a seeder (checks the data, then seeds until stopped, its upload limited to
// uploadRate bytes per second when above 0) or as a leecher (ends when the download is
// complete).
class Aria2Peer
{
public:
  bool startSeeder(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
    const std::string &trackerUrl, std::string &error, int64_t uploadRate = 0);
  bool startLeecher(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
    const std::string &trackerUrl, std::string &error);
  // The leecher's exit status; -1 on time-out.
  int waitExit(int timeoutMs) { return process.waitExit(timeoutMs); }
  uint16_t getPort() const { return port; }
  void stop() { process.stop(); }

private:
  bool startWith(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
    const std::string &trackerUrl, bool seed, std::string &error, int64_t uploadRate = 0);
  bool startOnce(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
    const std::string &trackerUrl, bool seed, std::string &error, int64_t uploadRate);
  uint16_t port = 0;
  Process process;
};
// One package served the way a real swarm serves it: a tracker that knows its info hash, an
// HTTP seed with its files, and an independent seeder (aria2c) announced to the tracker. The
// description must have no pad files, which the independent clients do not know.
class ServedPackage
{
public:
  // folder: the package's files (its name is the torrent's); kyp: its description. Rates in
  // bytes per second above 0 slow the HTTP seed's requests and the seeder's upload.
  bool start(const std::string &dir, const std::string &project, const std::string &version, const std::string &folder,
    const std::string &kyp, std::string &error, int64_t seedRate = 0, int64_t seederRate = 0);
  std::string trackerUrl() const { return tracker.announceUrl(); }
  std::string seedUrl() const { return seed.url(); }
  uint16_t seederPort() const { return seeder.getPort(); }
  void stop();

private:
  Tracker tracker;
  HttpSeed seed;
  Aria2Peer seeder;
};
} // namespace demo
