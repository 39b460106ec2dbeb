#include <foundation/KyHttpBody.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyPath.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/random.h>

namespace KyHttp
{
namespace
{
void append(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

void appendEncoded(Bytes &out, const std::string &value)
{
  static const char hex[] = "0123456789abcdef";
  for (unsigned char c : value)
  {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out.push_back(c);
    else if (c == ' ')
      out.push_back('+');
    else
    {
      out.push_back('%');
      out.push_back(uint8_t(hex[c >> 4]));
      out.push_back(uint8_t(hex[c & 15]));
    }
  }
}

std::string quotedName(const std::string &name)
{
  std::string out;
  out.reserve(name.size());
  for (char c : name)
  {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string randomBoundary()
{
  uint32_t v[3];
  size_t got = 0;
  while (got < sizeof(v))
  {
    ssize_t n = getrandom(reinterpret_cast<uint8_t *>(v) + got, sizeof(v) - got, 0);
    if (n <= 0)
      break;
    got += size_t(n);
  }
  if (got < sizeof(v))
  {
    // no random source: the clock still makes boundaries differ; the content check below
    // keeps them out of the data
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    v[0] = uint32_t(time(nullptr));
    v[1] = uint32_t(ts.tv_nsec) ^ v[1];
    v[2] = uint32_t(ts.tv_sec) * 2654435761u ^ v[2];
  }
  char text[32];
  snprintf(text, sizeof(text), "%08X%08X%08X", v[0], v[1], v[2]);
  return text;
}

bool occursIn(const Bytes &data, const std::string &needle)
{
  return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

bool occursInParts(const PartMap &parts, const std::string &boundary)
{
  for (const auto &p : parts)
    if (occursIn(p.second.data, boundary))
      return true;
  return false;
}
} // namespace

Bytes formEncode(const std::string &value)
{
  Bytes out;
  appendEncoded(out, value);
  return out;
}

Bytes encodeForm(const HttpReq &req)
{
  Bytes out;
  for (const auto &f : req.fields)
  {
    if (!out.empty())
      out.push_back('&');
    out.insert(out.end(), f.first.begin(), f.first.end()); // keys go out as they are
    out.push_back('=');
    appendEncoded(out, f.second);
  }
  return out;
}

void buildMultipart(const PartMap &parts, Bytes &body, std::string &boundary)
{
  if (parts.empty())
    return;
  body.clear();
  boundary = randomBoundary();
  for (int tries = 0; tries < 16 && occursInParts(parts, boundary); tries++)
    boundary = randomBoundary();

  size_t total = 0;
  for (const auto &p : parts)
    total += p.first.size() + p.second.filename.size() + p.second.data.size() + 200;
  body.reserve(total + 64);
  for (const auto &p : parts)
  {
    const std::string name = quotedName(p.first);
    if (!p.second.filename.empty())
      append(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
                     quotedName(p.second.filename) +
                     "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n");
    else
      append(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n");
    body.insert(body.end(), p.second.data.begin(), p.second.data.end());
    append(body, "\r\n");
  }
  append(body, "--" + boundary + "--\r\n");
}

void addArrayField(StringMap &fields, const std::string &name, const std::set<std::string> &values)
{
  unsigned i = 0;
  char index[16];
  for (const std::string &v : values)
  {
    snprintf(index, sizeof(index), "[%u]", i++);
    fields[name + index] = v;
  }
}

FormPart &loadFilePart(FormPart &part, const std::string &path)
{
  if (!KyFile::readFile(path, part.data))
    return part;
  part.filename = KyPath(path).getFileName().str();
  return part;
}
} // namespace KyHttp
