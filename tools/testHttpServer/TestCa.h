#pragma once
// A certificate authority for tests, made at run time with the `openssl` command in a folder
// of the test's: a CA certificate, and leaf certificates for chosen names, addresses and dates.

#include <string>
#include <vector>

namespace testhttp
{
struct CertFiles
{
  std::string cert;     // PEM certificate
  std::string key;      // PEM private key (encrypted when a pass phrase was given)
  std::string combined; // certificate then key, as the server wants it
};

class TestCa
{
public:
  // Makes the CA in folder (created when missing). False (see error()) when openssl failed.
  bool create(const std::string &folder, const std::string &name = "Kalvorn Test CA");
  const std::string &caFile() const { return caCert; }
  const std::string &error() const { return lastError; }

  struct LeafOptions
  {
    std::vector<std::string> dnsNames; // subjectAltName DNS entries
    std::vector<std::string> ips;      // subjectAltName IP entries
    bool expired = false;              // valid only in January 2020
    std::string keyPassword;           // encrypts the key file when set
  };
  // Files named after `name` in the CA's folder; empty paths when openssl failed.
  CertFiles issue(const std::string &name, const LeafOptions &options);

private:
  std::string dir;
  std::string caCert;
  std::string lastError;
};

// Runs a program (no shell) and returns its exit status, -1 when it could not run. Its standard
// output and error go to *output when given, else nowhere.
int runProgram(const std::vector<std::string> &argv, std::string *output = nullptr);
// The libcurl code that the curl command gives for the URL, trusting only caFile
// (curl's exit status is libcurl's result code).
int curlExitCode(const std::string &url, const std::string &caFile);
} // namespace testhttp
