// The only file of the fake services that includes OpenSSL.
#include "DemoWire.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <strings.h>

namespace demo
{
namespace
{
// Returns 0 to 15, or -1 for a character that is not a hex digit, which decodeComponent uses to
// reject an escape.
int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so decoded text is not decoded again: "%2541" becomes "%41", not "A".
// A '%' without two hex digits after it stays as it is.
std::string decodeComponent(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
  {
    if (text[i] == '+')
      out += ' ';
    else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
    {
      // For "%4a" this is 4 * 16 + 10 = 74, the letter 'J'.
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    else
      out += text[i];
  }
  return out;
}

// The value of a parameter (name="value" or name=value) in a header value.
std::string headerParam(const std::string &value, const std::string &name)
{
  size_t at = 0;
  while ((at = value.find(name + "=", at)) != std::string::npos)
  {
    // The name must stand at the start or after a space or ';'. Otherwise a search for "name"
    // would stop inside filename="x"; there the character before the match is 'e', so the search
    // moves on.
    if (at == 0 || value[at - 1] == ' ' || value[at - 1] == ';')
    {
      size_t start = at + name.size() + 1;
      if (start < value.size() && value[start] == '"')
      {
        // A quoted value may contain ';'. When the closing quote is missing, the rest of the
        // header is the value.
        const size_t end = value.find('"', start + 1);
        return value.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
      }
      const size_t end = value.find(';', start);
      return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at++;
  }
  return std::string();
}

// headerParam returns an empty string both for filename="" and for no filename at all; this tells
// the two apart.
bool hasParam(const std::string &value, const std::string &name)
{
  return value.find("; " + name + "=") != std::string::npos || value.find(";" + name + "=") != std::string::npos;
}
} // namespace

Fields decodeForm(const std::string &text)
{
  Fields fields;
  size_t start = 0;
  // The last pair ends at text.size(), which sets start one past it and ends the loop. A trailing
  // '&' gives one more round with an empty pair, which is skipped.
  while (start <= text.size())
  {
    size_t end = text.find('&', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string pair = text.substr(start, end - start);
    if (!pair.empty())
    {
      // Split before decoding, so an encoded '&' or '=' stays part of its key or value. Only the
      // first '=' separates: "a=b=c" gives a the value "b=c".
      const size_t eq = pair.find('=');
      if (eq == std::string::npos)
        fields[decodeComponent(pair)] = std::string();
      else
        fields[decodeComponent(pair.substr(0, eq))] = decodeComponent(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return fields;
}

std::vector<Part> decodeMultipart(const std::string &contentType, const std::string &body)
{
  std::vector<Part> parts;
  const std::string boundary = headerParam(contentType, "boundary");
  if (boundary.empty())
    return parts;
  const std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  while (at != std::string::npos)
  {
    at += delimiter.size();
    // The delimiter followed by "--" closes the body; whatever comes after it is ignored.
    if (body.compare(at, 2, "--") == 0)
      break;
    at = body.find("\r\n", at);
    if (at == std::string::npos)
      break;
    at += 2;
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos)
      break;
    const std::string headers = body.substr(at, headersEnd - at);
    const size_t dataStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so the part's data keeps its own
    // line breaks and gains none. A part with no delimiter after it is dropped, while the parts
    // before it are still returned.
    const size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string::npos)
      break;
    Part part;
    size_t line = 0;
    while (line < headers.size())
    {
      size_t lineEnd = headers.find("\r\n", line);
      if (lineEnd == std::string::npos)
        lineEnd = headers.size();
      const std::string h = headers.substr(line, lineEnd - line);
      // Header names are compared without regard to case; 20 is the length of the name with its
      // colon.
      if (strncasecmp(h.c_str(), "Content-Disposition:", 20) == 0)
      {
        part.name = headerParam(h, "name");
        part.hasFilename = hasParam(h, "filename");
        part.filename = headerParam(h, "filename");
      }
      line = lineEnd + 2;
    }
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(part);
    // Skips the line break only, so that at points to the delimiter again, as the top of the loop
    // expects.
    at = next + 2;
  }
  return parts;
}

Fields requestFields(const testhttp::Request &request)
{
  Fields fields = decodeForm(request.query());
  const std::string type = request.header("Content-Type");
  // Only the first 19 characters are compared, because the boundary parameter follows them. Any
  // other non-empty body is read as a url-encoded form, whatever its type. Body fields replace
  // query fields of the same name.
  if (strncasecmp(type.c_str(), "multipart/form-data", 19) == 0)
  {
    for (const Part &p : decodeMultipart(type, request.body))
      fields[p.name] = p.data;
  }
  else if (!request.body.empty())
    for (const auto &f : decodeForm(request.body))
      fields[f.first] = f.second;
  return fields;
}

// Looks up each index by name because the map's text order would put "[10]" before "[2]". It stops
// at the first gap: with only [0] and [2] present, one value is returned.
std::vector<std::string> arrayField(const Fields &fields, const std::string &name)
{
  std::vector<std::string> values;
  for (size_t i = 0;; i++)
  {
    auto it = fields.find(name + "[" + std::to_string(i) + "]");
    if (it == fields.end())
      return values;
    values.push_back(it->second);
  }
}

// ---- JSON

std::string Json::quote(const std::string &text)
{
  std::string out = "\"";
  for (const unsigned char c : text)
  {
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += char(c);
    }
    else if (c < 0x20)
    {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
    }
    else
      out += char(c);
  }
  return out + "\"";
}

Json &Json::str(const std::string &key, const std::string &value) { return raw(key, quote(value)); }

// Keeps nine significant digits, so 1234567890 would be written as 1.23456789e+09. Counts that
// must stay exact go through integer().
Json &Json::num(const std::string &key, double value)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%.9g", value);
  return raw(key, buf);
}

Json &Json::integer(const std::string &key, int64_t value) { return raw(key, std::to_string(value)); }

Json &Json::boolean(const std::string &key, bool value) { return raw(key, value ? "true" : "false"); }

// The nested object is turned into text at once; members added to value afterwards do not appear
// here.
Json &Json::object(const std::string &key, const Json &value) { return raw(key, value.text()); }

// jsonText is inserted as it is, so it must already be valid JSON. A repeated key is not merged:
// both members are written.
Json &Json::raw(const std::string &key, const std::string &jsonText)
{
  members.emplace_back(key, jsonText);
  return *this;
}

std::string Json::text() const
{
  std::string out = "{";
  for (size_t i = 0; i < members.size(); i++)
  {
    if (i)
      out += ",";
    out += quote(members[i].first) + ":" + members[i].second;
  }
  return out + "}";
}

// ---- bencode

std::string Bencode::str(const std::string &text) { return std::to_string(text.size()) + ":" + text; }

std::string Bencode::integer(int64_t value)
{
  std::string out(1, 'i');
  out += std::to_string(value);
  out += 'e';
  return out;
}

// Bencode requires sorted keys, and the map's iteration order provides that. The values must
// already be encoded: key "a" with "i1e" gives "d1:ai1ee".
std::string Bencode::dict(const std::map<std::string, std::string> &encodedValues)
{
  std::string out = "d";
  for (const auto &kv : encodedValues)
    out += str(kv.first) + kv.second;
  return out + "e";
}

// The pieces value is a constant 20 bytes, not computed from any file, and it stays one entry long
// whatever fileLength says.
std::string makeKyp(const std::string &project, const std::string &version, const std::string &fileName, int64_t fileLength)
{
  const std::string info = Bencode::dict({{"length", Bencode::integer(fileLength)}, {"name", Bencode::str(fileName)},
    {"piece length", Bencode::integer(16384)}, {"pieces", Bencode::str(std::string(20, '\x11'))}});
  const std::string kyp = Bencode::dict(
    {{"folder", Bencode::str(project)}, {"project", Bencode::str(project)}, {"version", Bencode::str(version)}});
  return Bencode::dict({{"info", info}, {"kyp", kyp}});
}

// Gives 32 lowercase digits, or an empty string when the digest fails.
std::string md5Hex(const std::string &data)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr))
    return std::string();
  std::string out;
  char hex[3];
  for (unsigned int i = 0; i < len; i++)
  {
    snprintf(hex, sizeof(hex), "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// The result has two characters per byte, leading zeros kept: a byte of 10 gives "0a". It is empty
// when the generator fails, so a caller must not take it for a token unchecked.
std::string randomHex(size_t bytes)
{
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), int(raw.size())) != 1)
    return std::string();
  std::string out;
  char hex[3];
  for (unsigned char c : raw)
  {
    snprintf(hex, sizeof(hex), "%02x", c);
    out += hex;
  }
  return out;
}
} // namespace demo
