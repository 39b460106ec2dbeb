// The request object and the encodings that make its body; nothing here touches the network.
#include <KyHttpTestEnv.h>
#include <KyLogCapture.h>

#include <foundation/KyHttpBody.h>
#include <foundation/KyHttpReq.h>

using KyHttp::Bytes;
using KyHttp::FormPart;
using KyHttp::HttpReq;
using KyHttp::PartMap;
using KyHttp::StringMap;

// Bytes are encoded one by one, so the two bytes of a UTF-8 letter give two escapes. Letters and
// digits alone pass unchanged, a space becomes "+", and the hex digits are lower case: "-" gives
// "%2d", although many encoders leave it as it is.
TEST(HttpBody, FormEncode)
{
  const struct
  {
    std::string in, out;
  } cases[] = {
    {"a b&c", "a+b%26c"},
    {"x+y", "x%2by"},
    {"\xc3\xa9", "%c3%a9"},
    {"%", "%25"},
    {"~", "%7e"},
    {"\xff", "%ff"},
    {"-._", "%2d%2e%5f"},
    {std::string("\0a", 2), "%00a"},
    {"AZaz09", "AZaz09"},
    {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(toText(KyHttp::formEncode(c.in)), c.out) << c.in;
}

TEST(HttpBody, EncodeFormKeepsKeysAndEncodesValues)
{
  const struct
  {
    StringMap fields;
    std::string body;
  } cases[] = {
    {{{"b", "2 3"}, {"a", "x"}}, "a=x&b=2+3"}, {{}, ""}, {{{"k", ""}}, "k="},
    // keys are our own names and go out byte for byte; values are encoded
    {{{"app_id", "a_b"}, {"guids[0]", "x-y"}}, "app_id=a%5fb&guids[0]=x%2dy"},
    {{{"a&b", "v"}, {"c=d", "="}}, "a&b=v&c=d=%3d"}, {{{"Z", "1"}, {"a", "2"}}, "Z=1&a=2"}, // byte order: upper case first
  };
  for (const auto &c : cases)
  {
    // The request is only built and never run, so the address is not contacted.
    HttpReq req("http://127.0.0.1:1/", c.fields, KyHttp::POST, 1, 1, nullptr);
    EXPECT_EQ(toText(KyHttp::encodeForm(req)), c.body);
  }
}

TEST(HttpBody, ArrayFields)
{
  StringMap fields{{"guid", "scalar"}, {"guid[0]", "old"}, {"other", "x"}};
  // The values come out sorted, so b, a, c are numbered a=0, b=1, c=2. The old "guid[0]" is
  // overwritten, while the plain "guid" is another key and stays.
  KyHttp::addArrayField(fields, "guid", {"b", "a", "c"});
  const StringMap expected{{"guid", "scalar"}, {"guid[0]", "a"}, {"guid[1]", "b"}, {"guid[2]", "c"}, {"other", "x"}};
  EXPECT_EQ(fields, expected);
  KyHttp::addArrayField(fields, "none", {});
  EXPECT_EQ(fields, expected);
}

TEST(HttpBody, MultipartLayout)
{
  PartMap parts;
  parts["b"] = {"", toBytes("two")};
  // A zero byte and a line end inside the data: the part must carry them unescaped, and its length
  // must not depend on a terminator.
  parts["a"] = {"file.bin", toBytes(std::string("\0\r\n", 3))};
  parts["c"] = {"", {}};
  Bytes body = toBytes("old");
  std::string boundary;
  KyHttp::buildMultipart(parts, body, boundary);
  ASSERT_EQ(boundary.size(), 24u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const std::string b = boundary;
  // Parts follow the order of the map's keys, not of their insertion. Only a part with a filename
  // gets the filename, type and transfer-encoding lines. A line end follows every part's data, the
  // empty one of "c" too, and the last boundary ends in two more dashes.
  const std::string expected = "--" + b +
                               "\r\nContent-Disposition: form-data; name=\"a\"; filename=\"file.bin\"\r\n"
                               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                               std::string("\0\r\n", 3) + "\r\n--" + b +
                               "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n--" + b +
                               "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n\r\n--" + b + "--\r\n";
  EXPECT_EQ(toText(body), expected);

  // random, not derived from addresses or time: a second body gets another boundary
  std::string again;
  Bytes body2;
  KyHttp::buildMultipart(parts, body2, again);
  EXPECT_NE(again, boundary);

  // an empty map leaves both alone
  Bytes untouched = toBytes("keep");
  std::string keep = "same";
  KyHttp::buildMultipart({}, untouched, keep);
  EXPECT_EQ(toText(untouched), "keep");
  EXPECT_EQ(keep, "same");
}

TEST(HttpBody, MultipartNamesCannotBreakTheirQuotes)
{
  PartMap parts;
  // Both the key and the filename try to end their quoted value and begin a header line of their
  // own.
  parts["x\"; filename=\"evil\r\nX-Injected: 1"] = {"a\"b\r\n.txt", toBytes("v")};
  Bytes body;
  std::string boundary;
  KyHttp::buildMultipart(parts, body, boundary);
  const std::string text = toText(body);
  // A quote becomes %22 and a line end %0D%0A, in upper case, unlike formEncode. Other characters
  // such as the semicolon and the space stay, as they are harmless inside quotes.
  EXPECT_NE(text.find("name=\"x%22; filename=%22evil%0D%0AX-Injected: 1\"; filename=\"a%22b%0D%0A.txt\"\r\n"),
    std::string::npos)
    << text;
  EXPECT_EQ(text.find("\r\nX-Injected"), std::string::npos);
}

TEST(HttpBody, LoadFilePart)
{
  KyTempDir dir;
  // Eight bytes with the zero in the middle: 4 + 1 + 3. The part takes the last piece of the path
  // as its filename and drops "sub/".
  const std::string path = dir.write("sub/report.log", std::string("line\0two", 8));
  FormPart part;
  EXPECT_EQ(&KyHttp::loadFilePart(part, path), &part);
  EXPECT_EQ(part.filename, "report.log");
  EXPECT_EQ(toText(part.data), std::string("line\0two", 8));

  KyLogCapture log;
  FormPart kept{"before.txt", toBytes("x")};
  KyHttp::loadFilePart(kept, dir / "missing.txt");
  // A file that cannot be read does not replace the filename the part already had.
  EXPECT_EQ(kept.filename, "before.txt");
}

TEST(HttpReq, HeaderNamesIgnoreCase)
{
  // The map itself tells upper from lower case, so both spellings of Content-Type are held as
  // separate entries, three in all. Removing the name in a third spelling must erase both and
  // leave X-A.
  HttpReq req("http://127.0.0.1:1/", StringMap{}, StringMap{{"Content-Type", "a"}, {"content-type", "b"}, {"X-A", "c"}},
    KyHttp::POST, 1, 1, nullptr);
  EXPECT_TRUE(req.hasHeader("content-type"));
  EXPECT_TRUE(req.hasHeader("CONTENT-TYPE"));
  // One letter less here and one more below: the whole name is compared, not a common start.
  EXPECT_FALSE(req.hasHeader("Content-Typ"));
  EXPECT_FALSE(req.hasHeader("Content-Types"));
  req.removeHeader("X-B");
  EXPECT_EQ(req.headers.size(), 3u);
  req.removeHeader("CONTENT-TYPE");
  EXPECT_EQ(req.headers, (StringMap{{"X-A", "c"}}));
}

TEST(HttpReq, ConstructorsFillTheirKind)
{
  IHttpCallback *cb = nullptr;
  const StringMap fields{{"f", "1"}}, headers{{"H", "2"}};
  const PartMap parts{{"p", {"", toBytes("3")}}};
  const Bytes body = toBytes("4");
  HttpReq plain("u", KyHttp::HEAD, 3, 4, cb);
  EXPECT_EQ(plain.method, KyHttp::HEAD);
  EXPECT_EQ(plain.connectTimeout, 3);
  EXPECT_EQ(plain.totalTimeout, 4);
  // This constructor takes no low-speed time, so the default of 10 applies; the next one takes it
  // after the two timeouts.
  EXPECT_EQ(plain.lowSpeedTime, 10);
  HttpReq slow("u", fields, KyHttp::GET, 3, 4, 7, cb);
  EXPECT_EQ(slow.lowSpeedTime, 7);
  EXPECT_EQ(slow.fields, fields);
  HttpReq multi("u", parts, headers, 3, 4, cb);
  // Multipart and binary requests are given no method: their constructors settle on POST.
  EXPECT_EQ(multi.method, KyHttp::POST);
  EXPECT_EQ(multi.parts.size(), 1u);
  EXPECT_EQ(multi.headers, headers);
  HttpReq bin("u", body, 3, 4, cb);
  EXPECT_EQ(bin.method, KyHttp::POST);
  EXPECT_EQ(bin.body, body);
  EXPECT_TRUE(bin.fields.empty() && bin.headers.empty() && bin.clientCert.empty() && bin.replyBody.empty());
  EXPECT_STREQ(KyHttp::methodName(KyHttp::POST), "POST");
  EXPECT_STREQ(KyHttp::methodName(KyHttp::GET), "GET");
  EXPECT_STREQ(KyHttp::methodName(KyHttp::HEAD), "HEAD");
  // A value outside the enumeration gives an empty string and not a null pointer.
  EXPECT_STREQ(KyHttp::methodName(KyHttp::Method(9)), "");
}

namespace
{
// A request that reports itself cancelled from the outset, so that run() meets the cancellation
// before it has sent anything.
class CancelledReq : public HttpReq
{
public:
  using HttpReq::HttpReq;
  bool isCancelled() const override { return true; }
};
} // namespace

TEST(HttpReq, CancelledBeforeSendingNeverConnects)
{
  KyLogCapture log;
  RecordingCb cb;
  CancelledReq req("https://127.0.0.1:1/never", KyHttp::GET, 1, 1, &cb);
  // run() is called directly and works on this thread, so its callbacks have returned by the next
  // line.
  req.run();
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"}));
  // 42 is libcurl's code for a transfer aborted by a callback. The same code is thus reported
  // whether a request is cancelled before or during the transfer.
  EXPECT_EQ(cb.code, 42);
  EXPECT_TRUE(log.has("Download of https://127.0.0.1:1/never terminated"));
  EXPECT_FALSE(log.has("Sending GET request to https://127.0.0.1:1/never"));
}

TEST(HttpSimpleCallbacks, RecordOutcome)
{
  std::vector<uint8_t> out = toBytes("old");
  KyHttpSimpleCb cb(&out);
  EXPECT_FALSE(cb.ok);
  EXPECT_EQ(cb.code, 0u);
  // Set beforehand to show that onStart resets it; otherwise an object used twice would report the
  // second request finished at once.
  cb.done.set();
  EXPECT_TRUE(cb.onStart("u"));
  EXPECT_FALSE(cb.done.isSet());
  cb.onError("u", 60);
  EXPECT_FALSE(cb.ok);
  EXPECT_EQ(cb.code, 60u);
  // An error keeps the caller's buffer as it was. onData then replaces the contents and does not
  // append to them, and turns ok to true.
  EXPECT_EQ(toText(out), "old");
  cb.onData("u", toBytes("new"));
  EXPECT_TRUE(cb.ok);
  EXPECT_EQ(toText(out), "new");
  cb.onFinished("u");
  // A timeout of 0 only looks at the event, so onFinished must already have set it.
  EXPECT_TRUE(cb.done.wait(0));

  std::string text = "old";
  KyHttpSimpleCbString scb(&text);
  EXPECT_TRUE(scb.onStart("u"));
  scb.onData("u", toBytes(std::string("a\0b", 3)));
  EXPECT_TRUE(scb.ok);
  EXPECT_EQ(text, std::string("a\0b", 3));
  // An error after data takes the success back.
  scb.onError("u", 7);
  EXPECT_FALSE(scb.ok);
  scb.onFinished("u");
  EXPECT_TRUE(scb.done.isSet());
  // the defaults of the optional slots
  EXPECT_TRUE(scb.onHeaders("u", {}));
  scb.onProgress("u", 50);
}
