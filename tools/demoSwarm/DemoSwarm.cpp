#include "DemoSwarm.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawnp gets it so that children inherit the
// environment.
extern char **environ;

namespace demo
{
namespace
{
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Deadlines use the steady clock, so setting the system time neither shortens nor stretches a
// wait.
int64_t nowMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Port 0 is valid here: binding to it lets the kernel choose a free port, which is how freePort
// asks for one.
sockaddr_in loopback(uint16_t port)
{
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// The probe socket is closed again before returning, so the answer describes this moment and
// reserves nothing.
bool bindable(int type, uint16_t port)
{
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0)
    return false;
  sockaddr_in a = loopback(port);
  const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

// An empty file reads as success with empty text, which topEntries then refuses; out is left alone
// when the file cannot be opened.
bool readAll(const std::string &path, std::string &out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool writeAll(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// The end of the bencoded value starting at i, or npos when the data is not bencode.
size_t skipValue(const std::string &b, size_t i, int depth = 0)
{
  // The depth bound keeps deeply nested input from exhausting the stack: a value at depth 64 is
  // still read, one at depth 65 makes the whole scan fail.
  if (i >= b.size() || depth > 64)
    return std::string::npos;
  const char c = b[i];
  if (c == 'i')
  {
    // The characters between 'i' and 'e' are not checked. For "i42e" at 0 the 'e' is at 3 and the
    // result is 4.
    const size_t e = b.find('e', i);
    return e == std::string::npos ? e : e + 1;
  }
  if (c == 'l' || c == 'd')
  {
    // A dictionary is walked like a list, its keys and values being skipped as consecutive values.
    // For "l1:ae" at 0 the string ends at 4, where the closing 'e' stands, so the result is 5.
    // Data that runs out before the 'e' gives npos.
    i++;
    while (i < b.size() && b[i] != 'e')
    {
      i = skipValue(b, i, depth + 1);
      if (i == std::string::npos)
        return i;
    }
    return i < b.size() ? i + 1 : std::string::npos;
  }
  if (c >= '0' && c <= '9')
  {
    const size_t colon = b.find(':', i);
    if (colon == std::string::npos)
      return colon;
    // The decimal length before the colon says how many bytes follow. For "4:info" at 0 the colon
    // is at 1 and the result is 1 + 1 + 4 = 6; a string that would run past the data is refused.
    const size_t len = size_t(std::stoull(b.substr(i, colon - i)));
    return colon + 1 + len <= b.size() ? colon + 1 + len : std::string::npos;
  }
  return std::string::npos;
}

// The keys of a top-level dictionary with the span of each entry (key and value).
struct TopEntry
{
  std::string key;
  // Offsets into the scanned text: start is the first digit of the key's length prefix, end is one
  // past the value. They stay meaningful only together with that same text.
  size_t start, end;
};

// Fills out in file order. On false, out may already hold the entries read before the bad one, so
// callers must not use it then.
bool topEntries(const std::string &b, std::vector<TopEntry> &out)
{
  if (b.empty() || b[0] != 'd')
    return false;
  size_t i = 1;
  while (i < b.size() && b[i] != 'e')
  {
    const size_t keyEnd = skipValue(b, i);
    // skipValue accepts a value of any type, so the digit test is what makes sure that the key is
    // a string.
    if (keyEnd == std::string::npos || b[i] < '0' || b[i] > '9')
      return false;
    const size_t colon = b.find(':', i);
    // With "4:info" at 1, the colon is at 2 and keyEnd is 7, so 7 - 2 - 1 = 4 characters are taken
    // from offset 3.
    const std::string key = b.substr(colon + 1, keyEnd - colon - 1);
    const size_t valueEnd = skipValue(b, keyEnd);
    if (valueEnd == std::string::npos)
      return false;
    out.push_back({key, i, valueEnd});
    i = valueEnd;
  }
  // True when the loop stopped at the dictionary's closing 'e' rather than at the end of the data.
  // Bytes after that 'e' are not looked at.
  return i < b.size();
}

// The length prefix counts bytes, not characters: "info" becomes "4:info".
std::string bstr(const std::string &s) { return std::to_string(s.size()) + ":" + s; }
} // namespace

// Starts a server and waits until it accepts connections on its port.
bool startListening(Process &process, const std::vector<std::string> &argv, const std::string &logPath, uint16_t port,
  std::string &error)
{
  if (!process.start(argv, logPath, error))
    return false;
  if (!waitForListen(port, 5000))
  {
    error = argv[0] + " does not listen on port " + std::to_string(port);
    process.stop();
    return false;
  }
  return true;
}

// The kernel picks a TCP port for a socket bound to port 0 and getsockname reads which one it was.
// The socket is closed before returning, since the server that will use the port has to bind it
// itself. The result is 0 when no socket can be made or 200 attempts find no port that is free for
// UDP too.
uint16_t freePort()
{
  for (int attempt = 0; attempt < 200; attempt++)
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
      return 0;
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof(a);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(fd);
    // the tracker and the peers also take the UDP port of the same number
    if (port && bindable(SOCK_DGRAM, port))
      return port;
  }
  return 0;
}

bool waitForListen(uint16_t port, int timeoutMs)
{
  const int64_t end = nowMs() + timeoutMs;
  while (nowMs() < end)
  {
    // Each try needs a new socket, because the state of a socket after a failed connect is not
    // portable to rely on. The successful connection is closed at once, so the server sees a
    // client that sends nothing.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    if (fd >= 0)
      close(fd);
    if (ok)
      return true;
    sleepMs(20);
  }
  return false;
}

// Asking with HTTP/1.0 and no keep-alive makes the server close the connection after its reply,
// and that close is what marks the end of the body. The body argument is written on success alone.
bool httpGet(uint16_t port, const std::string &target, std::string &body, int timeoutMs)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in a = loopback(port);
  std::string reply;
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
  // could end the calling program. A partial send counts as failure.
  ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  // One deadline covers the reading of the whole reply, so a server that sends a little at a time
  // cannot extend it.
  const int64_t end = nowMs() + timeoutMs;
  while (ok)
  {
    pollfd p{fd, POLLIN, 0};
    const int left = int(end - nowMs());
    // The test for left comes first because poll takes a negative timeout as "wait without limit".
    if (left <= 0 || poll(&p, 1, left) <= 0)
    {
      ok = false;
      break;
    }
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    // A negative result is an error and spoils the reply; zero is the server's close, which ends
    // the loop with ok still true.
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    reply.append(buf, size_t(n));
  }
  close(fd);
  const size_t head = reply.find("\r\n\r\n");
  // Twelve characters reach exactly to the end of the status code. Any status but 200 is a
  // failure, redirects and partial content included.
  const bool success = reply.compare(0, 12, "HTTP/1.0 200") == 0 || reply.compare(0, 12, "HTTP/1.1 200") == 0;
  if (!ok || head == std::string::npos || !success)
    return false;
  body = reply.substr(head + 4);
  return true;
}

bool Process::start(const std::vector<std::string> &argv, const std::string &logPath, std::string &error)
{
  // The object tracks a single child, so an earlier one is ended first; overwriting pid would
  // leave it running with nobody to reap it.
  stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier runs, which matters when aria2c is started again with
  // the same log.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so descriptor 1 is already the log when it is
  // duplicated to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The array holds pointers into argv's strings, which live until the spawn has returned, and
  // must end with a null pointer.
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // A starter that waits for its stop signals blocks them (demo_services does): its children
  // would inherit the mask and outlive every SIGTERM. Each child starts with no signal blocked
  // and the stop signals at their default action.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the default set take effect only with these flags; without them the child would
  // ignore both attributes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The program is looked up in PATH. A failure comes back as the error number itself, not through
  // errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
  {
    // After a failed spawn the content of pid is unspecified; -1 makes isRunning and stop treat
    // the object as having no child.
    pid = -1;
    error = "cannot start " + argv[0] + ": " + strerror(rc);
    return false;
  }
  status = -1;
  return true;
}

// Also reaps: the call that finds the child ended stores its exit status and clears pid. The
// system may give that number to another process afterwards, so no signal may be sent to it any
// more. The other methods rely on this and ask here before they use pid.
bool Process::isRunning()
{
  if (pid <= 0)
    return false;
  int st = 0;
  const pid_t r = waitpid(pid, &st, WNOHANG);
  if (r == 0)
    return true;
  // An exit with code 3 stores 3; death by a signal, or a failed waitpid, stores -1.
  status = r == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  pid = -1;
  return false;
}

// A time-out leaves the child running, and the caller decides what to do with it. When the child
// was already reaped, the stored status is returned at once.
int Process::waitExit(int timeoutMs)
{
  const int64_t end = nowMs() + timeoutMs;
  while (isRunning())
  {
    if (nowMs() >= end)
      return -1;
    sleepMs(20);
  }
  return status;
}

void Process::stop(int graceMs)
{
  if (!isRunning())
    return;
  kill(pid, SIGTERM);
  const int64_t end = nowMs() + graceMs;
  while (isRunning())
  {
    if (nowMs() >= end)
    {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait may block without a time limit. The
      // status stays at the -1 set by start, which waitExit then reports.
      waitpid(pid, nullptr, 0);
      pid = -1;
      return;
    }
    sleepMs(20);
  }
}

bool Process::killNow()
{
  // A child that ended by itself is reaped here with its exit status kept, and the result is
  // false.
  if (!isRunning())
    return false;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return true;
}

// The hash is SHA-1 over the value of "info" exactly as it stands in the file. Encoding it again
// could change a byte and give a hash that no peer knows.
std::string infoHashHex(const std::string &torrentPath)
{
  std::string b;
  std::vector<TopEntry> entries;
  if (!readAll(torrentPath, b) || !topEntries(b, entries))
    return std::string();
  for (const TopEntry &e : entries)
  {
    if (e.key != "info")
      continue;
    // The entry starts at its key, so the value begins after the 6 bytes of "4:info": an entry
    // starting at 20 has its value at 26.
    const size_t valueStart = e.start + bstr("info").size();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(b.data() + valueStart, e.end - valueStart, md, &n, EVP_sha1(), nullptr) != 1)
      return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; i++)
    {
      // High half first: the byte 0xAF gives 'a' and then 'f', and the 20 bytes of SHA-1 give 40
      // digits.
      hex += digits[md[i] >> 4];
      hex += digits[md[i] & 15];
    }
    return hex;
  }
  return std::string();
}

bool writeWithAnnounce(const std::string &torrentPath, const std::string &announceUrl, const std::string &outPath,
  std::string &error)
{
  std::string b;
  std::vector<TopEntry> entries;
  if (!readAll(torrentPath, b) || !topEntries(b, entries))
  {
    error = "cannot read torrent " + torrentPath;
    return false;
  }
  std::string out = "d";
  bool added = false;
  const std::string announce = bstr("announce") + bstr(announceUrl);
  for (const TopEntry &e : entries)
  {
    // An announce already in the file is dropped, so the copy has the new one alone.
    if (e.key == "announce")
      continue;
    // Bencode wants dictionary keys in sorted order, so the new entry goes before the first
    // greater key. With "announce-list" and "info" it comes ahead of both; when no key is greater
    // it is added after the loop.
    if (!added && e.key > "announce")
    {
      out += announce;
      added = true;
    }
    out += b.substr(e.start, e.end - e.start);
  }
  if (!added)
    out += announce;
  out += "e";
  if (!writeAll(outPath, out))
  {
    error = "cannot write " + outPath;
    return false;
  }
  return true;
}

bool Tracker::start(const std::string &dir, const std::vector<std::string> &infoHashes, std::string &error)
{
  std::filesystem::create_directories(dir);
  std::string list;
  for (const std::string &h : infoHashes)
    list += h + "\n";
  // The list has one hash per line and must exist before opentracker starts, as it is read from
  // the path on the command line.
  if (!writeAll(dir + "/whitelist", list))
  {
    error = "cannot write the whitelist";
    return false;
  }
  port = freePort();
  // -p is the TCP port and -P the UDP port; both get the same number, which is why freePort tests
  // both protocols.
  std::vector<std::string> argv = {"opentracker", "-i", "127.0.0.1", "-p", std::to_string(port), "-P", std::to_string(port)};
  // run as root it changes its root to the folder and reads the list from there
  if (geteuid() == 0)
    argv.insert(argv.end(), {"-d", dir, "-w", "/whitelist"});
  else
    argv.insert(argv.end(), {"-w", dir + "/whitelist"});
  return startListening(process, argv, dir + "/opentracker.log", port, error);
}

std::string Tracker::announceUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/announce"; }

int Tracker::seeders(const std::string &infoHash)
{
  std::string target = "/scrape?info_hash=";
  // The scrape wants the raw hash bytes, percent-encoded. The hex digits already have that form in
  // pairs: "ab12" becomes "%ab%12".
  for (size_t i = 0; i + 1 < infoHash.size(); i += 2)
  {
    target += '%';
    target.append(infoHash, i, 2);
  }
  std::string body;
  if (!httpGet(port, target, body))
    return -1;
  // The reply is bencoded, and the marker is 11 characters long, so atoi starts at the number and
  // stops at its 'e': "8:completei3e" gives 3. A reply without the marker counts as no seeders.
  const size_t at = body.find("8:completei");
  if (at == std::string::npos)
    return 0;
  return atoi(body.c_str() + at + 11);
}

bool Tracker::waitForSeeders(const std::string &infoHash, int count, int timeoutMs)
{
  const int64_t end = nowMs() + timeoutMs;
  while (nowMs() < end)
  {
    // A tracker that cannot be asked gives -1, which is below a count of 0 or more, so the
    // question is simply repeated until the deadline. A request begun before the deadline is still
    // finished, so the wait can last somewhat longer than timeoutMs.
    if (seeders(infoHash) >= count)
      return true;
    sleepMs(100);
  }
  return false;
}

bool HttpSeed::start(const std::string &dir, std::string &error, int64_t rate)
{
  root = dir + "/www";
  logPath = dir + "/access.log";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(dir + "/temp");
  port = freePort();
  const std::string conf = dir + "/nginx.conf";
  // nginx must stay in the foreground as one process. If it detached itself, the child that
  // Process tracks would end at once, and stop would not reach the real server.
  std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  text += "pid " + dir + "/nginx.pid;\nerror_log " + dir + "/error.log;\n";
  text += "events { worker_connections 256; }\nhttp {\n";
  text += "  log_format seeds '$request_method $request_uri \"$http_user_agent\" $status $http_range "
          "$body_bytes_sent $msec';\n";
  text += "  access_log " + logPath + " seeds;\n";
  // The temp folders are moved below dir because nginx's built-in ones can lie where an ordinary
  // user may not write.
  for (const char *t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    text += std::string("  ") + t + "_temp_path " + dir + "/temp;\n";
  text += "  sendfile on;\n  keepalive_requests 100000;\n";
  // Without a rate the directive is left out altogether; 65536 gives "limit_rate 65536;".
  if (rate > 0)
    text += "  limit_rate " + std::to_string(rate) + ";\n";
  text += "  server { listen 127.0.0.1:" + std::to_string(port) + "; root " + root + "; }\n}\n";
  if (!writeAll(conf, text))
  {
    error = "cannot write " + conf;
    return false;
  }
  return startListening(process, {"nginx", "-c", conf, "-p", dir}, dir + "/nginx.out", port, error);
}

// Needs start to have run, which sets root. The folder is linked, not copied, so later changes to
// its files are served as well.
bool HttpSeed::publish(const std::string &project, const std::string &version, const std::string &name,
  const std::string &folder, std::string &error)
{
  const std::filesystem::path at = std::filesystem::path(root) / project / version;
  std::error_code ec;
  std::filesystem::create_directories(at, ec);
  // Removing an earlier link leaves its target alone and lets the same name be published again.
  std::filesystem::remove(at / name, ec);
  // The target is made absolute because a relative one would be resolved from the link's own
  // folder. Each call sets ec anew, so the check below sees this one's result; a parent folder
  // that could not be made shows up here too, as the link then fails.
  std::filesystem::create_directory_symlink(std::filesystem::absolute(folder), at / name, ec);
  if (ec)
  {
    error = "cannot publish " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

std::string HttpSeed::url() const { return "http://127.0.0.1:" + std::to_string(port); }

// The log is read from the start on each call, so the result holds all its lines so far; it is
// empty when there is no log yet.
std::vector<std::string> HttpSeed::accessLog() const
{
  std::vector<std::string> out;
  std::ifstream in(logPath);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// Peer discovery other than through the tracker is switched off, so peers meet by way of the
// torrent's "announce". True means that the program was spawned, not that it already listens on
// its port.
bool TransmissionPeer::start(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
  std::string &error)
{
  const std::string config = dir + "/config";
  std::filesystem::create_directories(config);
  port = freePort();
  const std::string settings = "{\n"
                               "  \"dht-enabled\": false,\n"
                               "  \"lpd-enabled\": false,\n"
                               "  \"pex-enabled\": false,\n"
                               "  \"port-forwarding-enabled\": false,\n"
                               "  \"rpc-enabled\": false,\n"
                               "  \"bind-address-ipv4\": \"127.0.0.1\",\n"
                               "  \"peer-port\": " +
                               std::to_string(port) +
                               ",\n"
                               "  \"download-dir\": \"" +
                               dataDir +
                               "\",\n"
                               "  \"ratio-limit-enabled\": false,\n"
                               "  \"idle-seeding-limit-enabled\": false,\n"
                               "  \"speed-limit-up-enabled\": false,\n"
                               "  \"speed-limit-down-enabled\": false\n"
                               "}\n";
  if (!writeAll(config + "/settings.json", settings))
  {
    error = "cannot write the transmission settings";
    return false;
  }
  return process.start(
    {"transmission-cli", "-g", config, "-w", dataDir, "-p", std::to_string(port), "-M", "-D", "-U", "-v", torrentPath},
    dir + "/transmission.log", error);
}

bool Aria2Peer::startSeeder(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
  const std::string &trackerUrl, std::string &error, int64_t uploadRate)
{
  return startWith(dir, torrentPath, dataDir, trackerUrl, true, error, uploadRate);
}

bool Aria2Peer::startLeecher(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
  const std::string &trackerUrl, std::string &error)
{
  return startWith(dir, torrentPath, dataDir, trackerUrl, false, error);
}

namespace
{
// Whether process pid holds a listening TCP socket on 127.0.0.1 (or any address) at port: its
// socket inodes against the LISTEN entries of /proc/net/tcp.
bool listensOn(pid_t pid, uint16_t port)
{
  // The descriptors of a process are links, and a socket's reads "socket:[12345]". Dropping the 8
  // characters in front and the bracket behind leaves 14 - 9 = 5 characters, the inode "12345".
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
  {
    const std::string link = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && link.rfind("socket:[", 0) == 0)
      inodes.push_back(link.substr(8, link.size() - 9));
  }
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line); // the header
  char wanted[8];
  // The table writes ports as four upper-case hex digits: 8080 becomes ":1F90" and 80 becomes
  // ":0050".
  snprintf(wanted, sizeof(wanted), ":%04X", unsigned(port));
  while (std::getline(tcp, line))
  {
    std::istringstream in(line);
    // Fields are taken by position, the inode being the tenth. State "0A" is LISTEN, and just the
    // last five characters of the local address, its port, are compared.
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (state != "0A" || local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0)
      continue;
    for (const std::string &i : inodes)
      if (i == inode)
        return true;
  }
  return false;
}
} // namespace

bool Aria2Peer::startWith(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
  const std::string &trackerUrl, bool seed, std::string &error, int64_t uploadRate)
{
  // A free port is only free until someone binds it: another program of a busy machine may take
  // it before aria2c does, which then seeds without listening there (and a peer told of that
  // port reaches the other program). So the port counts only once aria2c itself listens on it;
  // otherwise aria2c starts again on another port.
  for (int attempt = 0; attempt < 5; attempt++)
  {
    // A program that cannot be spawned fails on any port, so this is not tried again; the error
    // text is the one from Process.
    if (!startOnce(dir, torrentPath, dataDir, trackerUrl, seed, error, uploadRate))
      return false;
    // Each attempt gets up to 30 seconds, but an aria2c that exits early ends the wait at once and
    // the next attempt begins.
    for (int64_t end = nowMs() + 30000; nowMs() < end && process.isRunning(); sleepMs(20))
      if (listensOn(process.getPid(), port))
        return true;
    process.stop();
  }
  error = "aria2c never listened on the port it was given";
  return false;
}

bool Aria2Peer::startOnce(const std::string &dir, const std::string &torrentPath, const std::string &dataDir,
  const std::string &trackerUrl, bool seed, std::string &error, int64_t uploadRate)
{
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(dataDir);
  // Chosen anew on each call, which is how a repeated attempt comes to use another port.
  port = freePort();
  std::vector<std::string> argv = {"aria2c", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
    "--enable-peer-exchange=false", "--disable-ipv6=true", "--file-allocation=none", "--summary-interval=0",
    "--console-log-level=warn", "--listen-port=" + std::to_string(port), "--dir=" + dataDir, "--bt-tracker=" + trackerUrl,
    "--bt-tracker-interval=2", "--seed-ratio=0.0"};
  // The seeder verifies the files on disk before it offers them, and the ratio of 0.0 above lets
  // it seed on whatever it has uploaded. A leecher gets a seed time of 0 and so exits when its
  // download is complete, which is what waitExit waits for.
  if (seed)
    argv.insert(argv.end(), {"-V", "--bt-hash-check-seed=true", "--bt-seed-unverified=false"});
  else
    argv.push_back("--seed-time=0");
  if (uploadRate > 0)
    argv.push_back("--max-overall-upload-limit=" + std::to_string(uploadRate));
  argv.push_back(torrentPath);
  return process.start(argv, dir + "/aria2c.log", error);
}

bool ServedPackage::start(const std::string &dir, const std::string &project, const std::string &version,
  const std::string &folder, const std::string &kyp, std::string &error, int64_t seedRate, int64_t seederRate)
{
  const std::string hash = infoHashHex(kyp);
  if (hash.empty())
  {
    error = "cannot read " + kyp;
    return false;
  }
  // The torrent's content lies in a folder of the torrent's name, so the seeder needs the parent
  // as its data folder: "/work/game" gives the name "game" and the data folder "/work". Being
  // absolute, the path has a parent even when folder was given as a bare name.
  const std::filesystem::path source = std::filesystem::absolute(folder);
  // The order matters: the announce URL contains the port that the tracker got in its start, and
  // publish needs the seed's root. The first step that fails skips the rest and leaves its message
  // in error.
  if (!tracker.start(dir + "/tracker", {hash}, error) || !seed.start(dir + "/seed", error, seedRate) ||
      !seed.publish(project, version, source.filename().string(), source.string(), error) ||
      !seeder.startSeeder(dir + "/seeder", kyp, source.parent_path().string(), tracker.announceUrl(), error, seederRate))
  {
    // Parts that were not started have no child, and stopping them does nothing.
    stop();
    return false;
  }
  // A running seeder is of no use until peers can learn of it, so success waits up to a minute for
  // the tracker to count it.
  if (!tracker.waitForSeeders(hash, 1, 60000))
  {
    error = "the seeder never announced itself to the tracker";
    stop();
    return false;
  }
  return true;
}

void ServedPackage::stop()
{
  // The seeder goes first, while the tracker it announces to is still there.
  seeder.stop();
  seed.stop();
  tracker.stop();
}
} // namespace demo
