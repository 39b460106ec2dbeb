#pragma once
// Taking URLs apart and putting them together as plain byte strings: scheme, host, port, the
// part after the host, path joins and the percent-encoding of form and query values.
// There is no URL object and no validation; each call scans the string afresh.

#include <cstdint>
#include <string>

namespace KyUrl
{
// Byte positions in a URL; -1 for none.
struct Span
{
  int64_t start = -1;
  int64_t end = -1;
  bool found() const { return start >= 0; }
};

// Bytes before the first ':' anywhere; empty without one.
std::string getScheme(const std::string &url);
// Replaces the bytes up to the first "://" by scheme + "://", or puts it in front.
std::string &setScheme(std::string &url, const std::string &scheme);
std::string &appendPath(std::string &url, const std::string &path);
std::string joinPath(const std::string &base, const std::string &path);

// The host starts after the first "://" (or at 0) and ends at the first ':' or '/' after that,
// so it never holds a port and a ':' in the path is not taken for one.
Span findHost(const std::string &url);
std::string getHost(const std::string &url);
std::string &replaceHost(std::string &url, const std::string &host);
std::string getSchemeAndHost(const std::string &url);
std::string &replaceSchemeAndHost(std::string &url, const std::string &prefix);
// Port, path and query: ":8080/a?b" or "/a".
std::string getAfterHost(const std::string &url);
std::string &replaceAfterHost(std::string &url, const std::string &tail);
std::string removeScheme(const std::string &url);
// The URL without a user part ("s://user:pw@h/x" -> "s://h/x"): the other functions know no
// user part, and a host table must be keyed by the host, not by the user name.
std::string removeUserPart(const std::string &url);

// The digits after a ':' that directly ends the host; a ':' as the last byte is an empty port.
Span findPort(const std::string &url);
// The port digits as a number (saturating at 4294967295), or the default without any.
unsigned getPort(const std::string &url, unsigned defaultPort);
std::string &setPort(std::string &url, unsigned port);

// Letters, digits and '.' stay, a space becomes '+', every other byte "%xx" in lower case.
std::string encode(const std::string &text);
} // namespace KyUrl
