#pragma once
// What the fake services read and write on the wire: url-encoded forms and queries, multipart
// bodies, JSON objects, bencoded package descriptions and MD5 digests. Written independently of
// the library under test, so a fault there cannot hide itself here.

#include <TestHttpServer.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace demo
{
using Fields = std::map<std::string, std::string>;

// "a=1&b=x+y" with '+' and %xx decoded; a later key replaces an earlier one.
Fields decodeForm(const std::string &text);
// One part of a multipart/form-data body.
struct Part
{
  std::string name;
  std::string filename;
  bool hasFilename = false;
  std::string data;
};
// The parts in body order; empty when the content type names no boundary.
std::vector<Part> decodeMultipart(const std::string &contentType, const std::string &body);
// The fields of a request whatever its encoding: the query, then a url-encoded or multipart body.
Fields requestFields(const testhttp::Request &request);
// name[0], name[1], ... in index order.
std::vector<std::string> arrayField(const Fields &fields, const std::string &name);

// A JSON object written in the order its members are added.
class Json
{
public:
  Json &str(const std::string &key, const std::string &value);
  Json &num(const std::string &key, double value);
  Json &integer(const std::string &key, int64_t value);
  Json &boolean(const std::string &key, bool value);
  Json &object(const std::string &key, const Json &value);
  Json &raw(const std::string &key, const std::string &jsonText);
  std::string text() const;
  static std::string quote(const std::string &text);

private:
  std::vector<std::pair<std::string, std::string>> members;
};

// Bencode: byte strings, integers and dictionaries (written in key order).
struct Bencode
{
  static std::string str(const std::string &text);
  static std::string integer(int64_t value);
  static std::string dict(const std::map<std::string, std::string> &encodedValues);
};
// A small package description: "info" with one file, and "kyp" with project and version.
std::string makeKyp(const std::string &project, const std::string &version, const std::string &fileName = "game.bin",
  int64_t fileLength = 1);

std::string md5Hex(const std::string &data);
// Random lowercase hex of n bytes (tokens of the fake).
std::string randomHex(size_t bytes);
} // namespace demo
