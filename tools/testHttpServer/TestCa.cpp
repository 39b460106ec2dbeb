/*
 * Runs external programs and builds on that to make throwaway certificates with openssl and to try
 * a URL with curl. TestCa::create writes a config, an empty database and a serial file into a
 * folder and has openssl make a self-signed CA there; TestCa::issue then depends on those files to
 * sign leaf certificates, so create must have succeeded first. Both steps go through runProgram,
 * whose captured output becomes the error text when openssl fails. State passes between the steps
 * mostly as files in the folder, while the object keeps just the paths and the last error.
 */
#include "TestCa.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testhttp
{
namespace
{
// Replaces the whole content. A missing folder gives false, because the stream fails to open.
bool writeText(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// A file that can't be opened reads as an empty string.
std::string readText(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// The program is looked up in PATH and waited for. Its output is collected in a temporary file and
// not a pipe, so a child that prints a lot can't block on a full pipe while the parent waits for
// it to end.
int runProgram(const std::vector<std::string> &argv, std::string *output)
{
  if (argv.empty())
    return -1;
  // Holds bare pointers into the strings of argv, which outlive the call; the const_cast is there
  // because posix_spawnp takes non-const pointers.
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  // The argument list must end with a null pointer.
  args.push_back(nullptr);

  char outName[] = "/tmp/testhttp-out.XXXXXX";
  int outFd = -1;
  if (output)
  {
    // mkstemp writes the chosen name over the X characters, so outName has to be a writable array;
    // the same name is used below to read and remove the file.
    outFd = mkstemp(outName);
    if (outFd < 0)
      return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads standard input gets end of file at once and doesn't wait for someone to
  // type.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0)
  {
    // Both streams share one open file and so one write position; messages follow each other and
    // don't overwrite.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  }
  else
  {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (rc == 0)
  {
    // A signal can interrupt the wait; without the retry the child would be left unreaped and its
    // status unknown.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
  }
  if (outFd >= 0)
  {
    close(outFd);
    *output = readText(outName);
    unlink(outName);
  }
  if (rc != 0)
    return -1;
  // A child ended by a signal has no exit status and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int curlExitCode(const std::string &url, const std::string &caFile)
{
  // The proxy setting keeps proxies named in the environment out of the way. Without a fail option
  // curl returns 0 for any HTTP status, even 404, so the result tells about the connection and
  // transfer, not the reply.
  return runProgram({"curl", "--noproxy", "*", "--cacert", caFile, "-sS", "-o", "/dev/null", "--max-time", "20", url});
}

bool TestCa::create(const std::string &folder, const std::string &name)
{
  dir = folder;
  std::error_code ec;
  // The error code is not looked at here: if the folder can't be made, the writes below fail and
  // report it.
  std::filesystem::create_directories(dir + "/issued", ec);
  const std::string cnf = dir + "/ca.cnf";
  // One config serves two commands: "openssl req" takes the [req], [dn] and [v3_ca] sections for
  // the CA's own certificate, and "openssl ca" in issue takes [ca] and [testca]. Turning
  // unique_subject off lets the same common name be issued more than once.
  const std::string text = "[req]\n"
                           "distinguished_name = dn\n"
                           "prompt = no\n"
                           "x509_extensions = v3_ca\n"
                           "[dn]\n"
                           "CN = " +
                           name +
                           "\n"
                           "[v3_ca]\n"
                           "basicConstraints = critical,CA:TRUE\n"
                           "keyUsage = critical,keyCertSign,cRLSign\n"
                           "subjectKeyIdentifier = hash\n"
                           "[ca]\n"
                           "default_ca = testca\n"
                           "[testca]\n"
                           "database = " +
                           dir +
                           "/index.txt\n"
                           "new_certs_dir = " +
                           dir +
                           "/issued\n"
                           "certificate = " +
                           dir +
                           "/ca.pem\n"
                           "private_key = " +
                           dir +
                           "/ca.key\n"
                           "serial = " +
                           dir +
                           "/serial\n"
                           "default_md = sha256\n"
                           "policy = anything\n"
                           "unique_subject = no\n"
                           "email_in_dn = no\n"
                           "[anything]\n"
                           "commonName = supplied\n";
  // "openssl ca" expects its database and serial file to exist beforehand. The serial is
  // hexadecimal, so the first leaf gets 0x1000.
  if (!writeText(cnf, text) || !writeText(dir + "/index.txt", "") || !writeText(dir + "/serial", "1000\n"))
  {
    lastError = "cannot write into " + dir;
    return false;
  }
  std::string out;
  if (runProgram({"openssl", "req", "-x509", "-config", cnf, "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "30"},
        &out) != 0)
  {
    lastError = "openssl req: " + out;
    return false;
  }
  // Set only after openssl succeeded, so on a fresh object caFile() stays empty when create fails.
  caCert = dir + "/ca.pem";
  return true;
}

// Writes the extensions and a request, has the CA sign it, then encrypts the key if asked. Files
// are named after the leaf, so issuing the same name again replaces the earlier ones.
CertFiles TestCa::issue(const std::string &name, const LeafOptions &options)
{
  CertFiles files;
  const std::string base = dir + "/" + name;
  // Collects the entries separated by commas: DNS names a and b give "DNS:a,DNS:b", and IP entries
  // follow in the same way. With no entries the extension is left out altogether.
  std::string san;
  for (const std::string &d : options.dnsNames)
    san += (san.empty() ? "DNS:" : ",DNS:") + d;
  for (const std::string &ip : options.ips)
    san += (san.empty() ? "IP:" : ",IP:") + ip;
  std::string ext = "[leaf]\n"
                    "basicConstraints = CA:FALSE\n"
                    "keyUsage = critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage = serverAuth,clientAuth\n";
  if (!san.empty())
    ext += "subjectAltName = " + san + "\n";
  const std::string reqCnf = base + ".req.cnf";
  if (!writeText(base + ".ext", ext) ||
      !writeText(reqCnf, "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + name + "\n"))
  {
    lastError = "cannot write into " + dir;
    return files;
  }
  std::string out;
  if (runProgram({"openssl", "req", "-new", "-config", reqCnf, "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", base + ".plain.key", "-out", base + ".csr"},
        &out) != 0)
  {
    lastError = "openssl req: " + out;
    return files;
  }
  // The batch option answers the signing questions. The extensions come from the leaf's own .ext
  // file, not from the request.
  std::vector<std::string> sign = {"openssl", "ca", "-batch", "-notext", "-config", dir + "/ca.cnf", "-in", base + ".csr",
    "-out", base + ".crt", "-extfile", base + ".ext", "-extensions", "leaf"};
  if (options.expired)
    sign.insert(sign.end(), {"-startdate", "20200101000000Z", "-enddate", "20200131000000Z"});
  else
    sign.insert(sign.end(), {"-days", "30"});
  if (runProgram(sign, &out) != 0)
  {
    lastError = "openssl ca: " + out;
    return files;
  }
  std::string key = base + ".plain.key";
  if (!options.keyPassword.empty())
  {
    // The encrypted key gets its own name, so the plain one remains for the combined file below.
    key = base + ".enc.key";
    // the pass phrase goes through a file, never on a command line
    const std::string passFile = base + ".pass";
    if (!writeText(passFile, options.keyPassword + "\n") ||
        runProgram({"openssl", "pkey", "-in", base + ".plain.key", "-out", key, "-aes256", "-passout", "file:" + passFile},
          &out) != 0)
    {
      lastError = "openssl pkey: " + out;
      return files;
    }
  }
  // The paths are filled in only at this point, so every earlier return hands back three empty
  // strings.
  files.cert = base + ".crt";
  files.key = key;
  files.combined = base + ".pem";
  // The combined file holds the plain key even when a pass phrase was given, so a server can load
  // it without one.
  writeText(files.combined, readText(files.cert) + readText(base + ".plain.key"));
  return files;
}
} // namespace testhttp
