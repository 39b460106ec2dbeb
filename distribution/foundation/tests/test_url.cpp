#include <foundation/KyUrl.h>
#include <foundation/KyStringUtils.h>

#include <KyTempDir.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::string fromHex(const std::string &hex)
{
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Runs a python3 script over hex-encoded input lines and returns its output lines.
std::vector<std::string> runPython(const std::string &script, const std::vector<std::string> &inputs)
{
  KyTempDir tmp;
  std::string lines;
  for (const std::string &in : inputs)
    lines += KyStr::toHex(in.data(), in.size()) + "\n";
  const std::string inputFile = tmp.write("in.txt", lines);
  const std::string scriptFile = tmp.write("check.py", script);
  std::vector<std::string> out;
  FILE *p = popen(("python3 " + scriptFile + " " + inputFile).c_str(), "r");
  if (!p)
    return out;
  char buf[65536];
  while (fgets(buf, sizeof(buf), p))
  {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    out.push_back(line);
  }
  pclose(p);
  return out;
}

std::string edited(std::string url, std::string &(*op)(std::string &, const std::string &), const std::string &arg)
{
  op(url, arg);
  return url;
}
} // namespace

TEST(KyUrlParts, SchemeHostAndTail)
{
  struct Case
  {
    std::string url, scheme, host, schemeAndHost, afterHost, noScheme;
  } cases[] = {
    {"s://a/b", "s", "a", "s://a", "/b", "a/b"},
    {"a/b", "", "a", "a", "/b", "a/b"},
    {"h:8080/x", "h", "h", "h", ":8080/x", "h:8080/x"},
    {"s://h:8080/x", "s", "h", "s://h", ":8080/x", "h:8080/x"},
    {"s://h", "s", "h", "s://h", "", "h"},
    {"s://", "s", "", "s://", "", ""},
    {"", "", "", "", "", ""},
    // a ':' in the path is not a port: the host ends at the first '/'
    {"s://h/a:b", "s", "h", "s://h", "/a:b", "h/a:b"},
    {"https://cdn.example.com/a/b?c=d:e", "https", "cdn.example.com", "https://cdn.example.com", "/a/b?c=d:e",
      "cdn.example.com/a/b?c=d:e"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyUrl::getScheme(c.url), c.scheme) << c.url;
    EXPECT_EQ(KyUrl::getHost(c.url), c.host) << c.url;
    EXPECT_EQ(KyUrl::getSchemeAndHost(c.url), c.schemeAndHost) << c.url;
    EXPECT_EQ(KyUrl::getAfterHost(c.url), c.afterHost) << c.url;
    EXPECT_EQ(KyUrl::removeScheme(c.url), c.noScheme) << c.url;
  }
  EXPECT_FALSE(KyUrl::findHost("").found());
  const KyUrl::Span h = KyUrl::findHost("s://h:1/x");
  EXPECT_EQ(h.start, 4);
  EXPECT_EQ(h.end, 5);
}

TEST(KyUrlParts, Rewriting)
{
  struct Case
  {
    std::string &(*op)(std::string &, const std::string &);
    std::string url, arg, expected;
  } cases[] = {
    {KyUrl::setScheme, "s://a/b", "t", "t://a/b"},
    {KyUrl::setScheme, "a/b", "t://", "t://a/b"},
    {KyUrl::setScheme, "", "t", "t://"},
    {KyUrl::setScheme, "h/x", "t", "t://h/x"},
    {KyUrl::appendPath, "s://a", "login.php", "s://a/login.php"},
    {KyUrl::appendPath, "s://a/", "/x", "s://a//x"},
    {KyUrl::appendPath, "s://a", "", "s://a"},
    {KyUrl::appendPath, "", "p", "p"},
    {KyUrl::appendPath, "s://a", "/p", "s://a/p"},
    {KyUrl::replaceHost, "s://old:8080/x", "new", "s://new:8080/x"},
    {KyUrl::replaceHost, "old/x", "new", "new/x"},
    {KyUrl::replaceHost, "", "new", ""},
    {KyUrl::replaceHost, "s://old/a:b", "new", "s://new/a:b"},
    {KyUrl::replaceSchemeAndHost, "s://old:1/x", "t://new", "t://new:1/x"},
    {KyUrl::replaceSchemeAndHost, "", "t://new", ""},
    {KyUrl::replaceAfterHost, "s://h:8080/x", "/y", "s://h/y"},
    {KyUrl::replaceAfterHost, "s://h", ":1/z", "s://h:1/z"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(edited(c.url, c.op, c.arg), c.expected) << c.url << " " << c.arg;
  EXPECT_EQ(KyUrl::joinPath("s://a", "b"), "s://a/b");
}

TEST(KyUrlParts, UserPartRemoved)
{
  struct Case
  {
    std::string url, expected;
  } cases[] = {
    {"s://user:pw@h:8443/x?y=1", "s://h:8443/x?y=1"},
    {"s://user@h", "s://h"},
    {"s://a@b@h/x", "s://h/x"}, // the last '@' before the path ends the user part
    {"s://h/x@y", "s://h/x@y"},
    {"s://h?x=a@b", "s://h?x=a@b"},
    {"user@h/x", "h/x"},
    {"s://h", "s://h"},
    {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyUrl::removeUserPart(c.url), c.expected) << c.url;
  // so the host, which keys the certificate table, is the host and not the user name
  EXPECT_EQ(KyUrl::getHost("s://user:pw@h:1/"), "user");
  EXPECT_EQ(KyUrl::getHost(KyUrl::removeUserPart("s://user:pw@h:1/")), "h");
}

TEST(KyUrlParts, Ports)
{
  struct Case
  {
    std::string url;
    unsigned port;
    std::string withPort81;
  } cases[] = {
    {"s://h:8080/x", 8080, "s://h:81/x"},
    {"s://h/x", 443, "s://h:81/x"},
    {"s://h:/x", 443, "s://h:81:/x"},
    {"s://h:80a", 80, "s://h:81a"},
    {"s://h:", 0, "s://h:81"},
    {"s://h", 443, "s://h:81"},
    {"s://h:80/x", 80, "s://h:81/x"},
    {"s://h/a:9", 443, "s://h:81/a:9"},
    // digits past any port saturate instead of wrapping round to a small, valid-looking port
    {"s://h:4294967376/x", 4294967295u, "s://h:81/x"},
    {"s://h:99999999999999999999999", 4294967295u, "s://h:81"},
    {"s://h:65535", 65535, "s://h:81"},
    {"h:99", 99, "h:81"},
    {"", 443, ""},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyUrl::getPort(c.url, 443), c.port) << c.url;
    std::string u = c.url;
    EXPECT_EQ(KyUrl::setPort(u, 81), c.withPort81) << c.url;
  }
  const KyUrl::Span empty = KyUrl::findPort("s://h:");
  EXPECT_EQ(empty.start, 6);
  EXPECT_EQ(empty.end, 6);
  EXPECT_FALSE(KyUrl::findPort("s://h:/x").found());
}

TEST(KyUrlPython, HostAndPortAgreeWithUrllib)
{
  const std::vector<std::string> urls = {
    "https://h/x",
    "https://h:8443/x",
    "http://h.example.com:80/a/b?q=1",
    "http://h/a:9",
    "http://h/a:b/c",
    "https://127.0.0.1:5000",
    "s://h",
    "http://h:/x",
  };
  const std::string script = R"(import sys, urllib.parse
for line in open(sys.argv[1]):
    u = urllib.parse.urlsplit(bytes.fromhex(line.strip()).decode('latin-1'))
    print('%s %d' % (u.hostname or '', u.port or 0))
)";
  const std::vector<std::string> out = runPython(script, urls);
  ASSERT_EQ(out.size(), urls.size()) << "python3 did not answer";
  for (size_t i = 0; i < urls.size(); i++)
    EXPECT_EQ(KyUrl::getHost(urls[i]) + " " + std::to_string(KyUrl::getPort(urls[i], 0)), out[i]) << urls[i];
}

TEST(KyUrlEncode, Table)
{
  struct Case
  {
    std::string text, expected;
  } cases[] = {
    {"a b.c/d", "a+b.c%2fd"},
    {"", ""},
    {"-_~", "%2d%5f%7e"},
    {"\xe9", "%e9"},
    {std::string("\0%+", 3), "%00%25%2b"},
    {"AZaz09.", "AZaz09."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyUrl::encode(c.text), c.expected);
}

TEST(KyUrlEncode, DecodedBackByUrllib)
{
  std::string every;
  for (int b = 0; b < 256; b++)
    every += char(b);
  const std::vector<std::string> values = {every, "a b+c", "key=v&x=y", "100% sure", "\xff\xfe", "."};
  std::vector<std::string> encoded;
  for (const std::string &v : values)
    encoded.push_back(KyUrl::encode(v));
  const std::string unquote = R"(import sys, urllib.parse
for line in open(sys.argv[1]):
    s = bytes.fromhex(line.strip()).decode('latin-1')
    print(urllib.parse.unquote_plus(s, encoding='latin-1').encode('latin-1').hex())
)";
  const std::vector<std::string> out = runPython(unquote, encoded);
  ASSERT_EQ(out.size(), values.size()) << "python3 did not answer";
  for (size_t i = 0; i < values.size(); i++)
    EXPECT_EQ(fromHex(out[i]), values[i]) << encoded[i];

  // a form body whose keys are encoded too survives '&' and '=' in keys and values
  const std::vector<std::pair<std::string, std::string>> fields = {{"a&b", "1=2"}, {"name", "J\xf6rg M"}, {"x=y", ""},
    {"tilde~", "~/p"}};
  std::string form;
  for (const auto &[k, v] : fields)
    form += (form.empty() ? "" : "&") + KyUrl::encode(k) + "=" + KyUrl::encode(v);
  const std::string parse = R"(import sys, urllib.parse
for line in open(sys.argv[1]):
    s = bytes.fromhex(line.strip()).decode('latin-1')
    for k, v in urllib.parse.parse_qsl(s, keep_blank_values=True, strict_parsing=True, encoding='latin-1'):
        print(k.encode('latin-1').hex() + ' ' + v.encode('latin-1').hex())
)";
  const std::vector<std::string> pairs = runPython(parse, {form});
  ASSERT_EQ(pairs.size(), fields.size()) << form;
  for (size_t i = 0; i < fields.size(); i++)
  {
    const size_t sp = pairs[i].find(' ');
    ASSERT_NE(sp, std::string::npos);
    EXPECT_EQ(fromHex(pairs[i].substr(0, sp)), fields[i].first);
    EXPECT_EQ(fromHex(pairs[i].substr(sp + 1)), fields[i].second);
  }
}
