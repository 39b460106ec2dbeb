#include <foundation/KyLog.h>
#include <KyLogCapture.h>

#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> secondTexts;
void secondSink(const char *t) { secondTexts.push_back(t); }
void otherSink(const char *) {}

std::vector<std::string> order;
void firstOrder(const char *t) { order.push_back(std::string("1:") + t); }
void secondOrder(const char *t) { order.push_back(std::string("2:") + t); }

// A callback that logs again on the same thread must not deadlock (the log mutex is recursive).
int reentries = 0;
void reentrantSink(const char *t)
{
  if (std::string(t) == "outer" && reentries++ == 0)
    KyLog::print("inner");
}
} // namespace

TEST(KyLog, LineGoesToEachCallbackThenLineEnd)
{
  KyLogCapture cap;
  KyLog::print("abc");
  EXPECT_EQ(cap.all(), (std::vector<std::string>{"abc", "\n"}));

  secondTexts.clear();
  EXPECT_EQ(KyLog::setCallback(&secondSink), nullptr);
  KyLog::print("value %d of %s", 42, "x");
  EXPECT_EQ(secondTexts, (std::vector<std::string>{"value 42 of x", "\n"}));
  EXPECT_EQ(KyLog::setCallback(&otherSink), &secondSink);
  EXPECT_EQ(KyLog::setCallback(nullptr), &otherSink);
}

TEST(KyLog, PrimaryRunsBeforeSecond)
{
  KyLogCapture cap;
  order.clear();
  KyLog::setPrimaryCallback(&firstOrder);
  KyLog::setCallback(&secondOrder);
  KyLog::printUnlocked("x");
  EXPECT_EQ(order, (std::vector<std::string>{"1:x", "1:\n", "2:x", "2:\n"}));
}

TEST(KyLog, EmptyTextsReachNoCallback)
{
  KyLogCapture cap;
  KyLog::print("%s", "");
  KyLog::printUnlocked("%s", "");
  KyLog::emit(nullptr);
  KyLog::emit("");
  EXPECT_TRUE(cap.all().empty());
}

TEST(KyLog, NoCallbackInstalledDoesNothing)
{
  KyLogCapture cap;
  KyLog::setPrimaryCallback(nullptr);
  KyLog::print("nobody hears this");
  KyLog::dumpRaw("abc", 3);
  SUCCEED();
}

TEST(KyLog, LongLineIsWhole)
{
  KyLogCapture cap;
  const std::string big(100000, 'q');
  KyLog::print("<%s>", big.c_str());
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "<" + big + ">");
}

TEST(KyLog, VaListForms)
{
  KyLogCapture cap;
  auto viaV = [](bool locked, const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    if (locked)
      KyLog::printV(fmt, a);
    else
      KyLog::printVUnlocked(fmt, a);
    va_end(a);
  };
  viaV(true, "%u-%s", 7u, "a");
  viaV(false, "%05.1f", 2.5);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"7-a", "002.5"}));
}

TEST(KyLog, CallbackMayLogOnSameThread)
{
  KyLogCapture cap;
  KyLog::setCallback(&reentrantSink);
  reentries = 0;
  KyLog::print("outer");
  KyLog::setCallback(nullptr);
  EXPECT_TRUE(cap.has("inner"));
}

// The launcher installs its callback while other threads may already log unlocked: each line
// then reaches the old callback or the new one, whole (a thread sanitizer build checks the race).
TEST(KyLog, CallbackReplacedWhileUnlockedLinesRun)
{
  static std::atomic<int> seenA{0}, seenB{0};
  struct Sinks
  {
    static void a(const char *t) { seenA += t[0] == 'x'; }
    static void b(const char *t) { seenB += t[0] == 'x'; }
  };
  KyLogCapture cap;
  KyLog::Callback old = KyLog::setPrimaryCallback(&Sinks::a);
  std::atomic<bool> done{false};
  std::thread logger([&] {
    for (int i = 0; i < 2000; i++)
      KyLog::printUnlocked("x%d", i);
    done = true;
  });
  for (int i = 0; !done; i++)
    KyLog::setPrimaryCallback(i % 2 ? &Sinks::a : &Sinks::b);
  logger.join();
  KyLog::setPrimaryCallback(old);
  EXPECT_EQ(seenA + seenB, 2000);
}

TEST(KyLog, LockedLinesNeverInterleave)
{
  KyLogCapture cap;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([t] {
      for (int i = 0; i < 200; i++)
        KyLog::print("t%d-%d", t, i);
    });
  for (auto &t : ts)
    t.join();
  const std::vector<std::string> all = cap.all();
  ASSERT_EQ(all.size(), 4u * 200u * 2u);
  for (size_t i = 0; i < all.size(); i += 2)
  {
    EXPECT_EQ(all[i][0], 't');
    EXPECT_EQ(all[i + 1], "\n");
  }
}

TEST(KyLog, DumpRawLayout)
{
  KyLogCapture cap;
  const unsigned char mixed[] = {0x61, 0x09, 0xC3, 0x62, 0x7F, 0x00, 0x20};
  KyLog::dumpRaw(mixed, sizeof(mixed));
  EXPECT_EQ(cap.all(), (std::vector<std::string>{"a  b\x7f  \n"}));

  cap.clear();
  std::string big(2000, 'z');
  big[1023] = 'E';
  big[1024] = 'N';
  KyLog::dumpRaw(big.data(), uint32_t(big.size()));
  EXPECT_EQ(cap.all(), (std::vector<std::string>{std::string(1023, 'z') + "E", "\n"}));

  cap.clear();
  KyLog::dumpRaw(big.data(), 1023);
  EXPECT_EQ(cap.all(), (std::vector<std::string>{std::string(1023, 'z') + "\n"}));

  cap.clear();
  KyLog::dumpRaw(nullptr, 10);
  KyLog::dumpRaw("abc", 0);
  EXPECT_TRUE(cap.all().empty());
}

TEST(KyLog, SecretKeyNames)
{
  struct Row
  {
    const char *key;
    bool secret;
  } rows[] = {{"password", true}, {"token", true}, {"jwt", true}, {"stoken", true}, {"short_token", true},
    {"onetime_token", true}, {"login", true}, {"Password", true}, {"JWT", true}, {"secret", true},
    // every name that holds one of them
    {"access_token", true}, {"refresh_token", true}, {"user_password", true}, {"tokens", true}, {"client_secret", true},
    {"jwtPayload", true}, {"LoginName", true}, {"x-auth-TOKEN", true}, {"status", false}, {"log", false}, {"pass", false},
    {"jw", false}, {"", false}, {nullptr, false}};
  for (const Row &r : rows)
    EXPECT_EQ(KyLog::isSecretKey(r.key), r.secret) << (r.key ? r.key : "(null)");
}

TEST(KyLog, DumpJsonMaskedTable)
{
  const KyLog::MaskedKey transportKeys[] = {{"jwt", 0}, {"login", 0}, {"token", 2}};
  const KyLog::MaskedKey nickHalf[] = {{"nick", 2}};
  const KyLog::MaskedKey nickThird[] = {{"nick", 3}};
  const KyLog::MaskedKey nickWhole[] = {{"nick", 1}};
  const KyLog::MaskedKey emptyKeys[] = {{"", 0}, {nullptr, 0}};
  struct Row
  {
    const char *name;
    std::string in;
    const KyLog::MaskedKey *keys;
    uint32_t count;
    std::string out;
  } rows[] = {
    // credentials are replaced whole by their size, even when the caller asks to reveal a part
    {"transport keys", R"({"login":"abc","token":"abcdefgh","status":"OK"})", transportKeys, 3,
      R"({"login":[3 bytes],"token":[8 bytes],"status":"OK"})"},
    {"odd token", R"({"token":"abcdefg"})", transportKeys, 3, R"({"token":[7 bytes]})"},
    {"jwt", R"({"jwt":"e.y.z","a":1})", transportKeys, 3, R"({"jwt":[5 bytes],"a":1})"},
    // credentials nobody listed are hidden too
    {"unlisted password", R"({"password":"hunter2","x":"y"})", nullptr, 0, R"({"password":[7 bytes],"x":"y"})"},
    {"credential keys in any case", R"({"Password":"x1","TOKEN":"y22"})", nullptr, 0,
      R"({"Password":[2 bytes],"TOKEN":[3 bytes]})"},
    {"unlisted stoken", R"({"stoken":"s1","short_token":"s22","onetime_token":"s333"})", nickHalf, 1,
      R"({"stoken":[2 bytes],"short_token":[3 bytes],"onetime_token":[4 bytes]})"},
    // other keys reveal their first part
    {"half of even", R"({"nick":"abcdefgh"})", nickHalf, 1, R"({"nick":"abcd****"})"},
    {"half of odd", R"({"nick":"abcdefg"})", nickHalf, 1, R"({"nick":"abcd***"})"},
    {"third", R"({"nick":"abcdefghi"})", nickThird, 1, R"({"nick":"abcd*****"})"},
    {"divisor 1 hides", R"({"nick":"abc"})", nickWhole, 1, R"({"nick":[3 bytes]})"},
    {"empty value", R"({"nick":"","login":""})", nickHalf, 1, R"({"nick":"","login":[0 bytes]})"},
    // a blank between colon and quote is not the key's pattern
    {"blank after colon", R"({"nick": "abcdefgh"})", nickHalf, 1, R"({"nick": "abcdefgh"})"},
    {"value without closing quote", R"({"login":"abc)", nullptr, 0, R"({"login":[3 bytes])"},
    // a credential is found however the JSON around it is laid out, and hidden to its real end
    {"credential with blanks", R"({"password" : "hunter2", "x":"y"})", nullptr, 0, R"({"password":[7 bytes], "x":"y"})"},
    {"pretty printed", "{\n  \"token\":\n    \"abc\"\n}", nullptr, 0, "{   \"token\":[3 bytes] }"},
    {"escaped quote in a credential", R"({"login":"ab\"cd","x":1})", nullptr, 0, R"({"login":[6 bytes],"x":1})"},
    {"escaped quote, listed key", R"({"jwt":"a\"b"})", transportKeys, 3, R"({"jwt":[4 bytes]})"},
    {"numeric one-time code", R"({"onetime_token": 123456,"a":2})", nullptr, 0, R"({"onetime_token":[6 bytes],"a":2})"},
    {"credential name as a value", R"(["login","abc"])", nullptr, 0, R"(["login","abc"])"},
    {"null and empty keys", R"({"":"abc"})", emptyKeys, 2, R"({"":"abc"})"},
    {"control bytes", "{\"a\":\"x\ty\"}", nullptr, 0, "{\"a\":\"x y\"}"},
    {"too short to match", R"("jwt")", nullptr, 0, R"("jwt")"},
    // names that hold a credential word, escaped key names, and values of any kind
    {"access and refresh tokens", R"({"access_token":"at1","refresh_token":"rt22","a":1})", transportKeys, 3,
      R"({"access_token":[3 bytes],"refresh_token":[4 bytes],"a":1})"},
    {"escaped key name", R"({"\u0070assword":"hunter2","x":"y"})", nullptr, 0, R"({"password":[7 bytes],"x":"y"})"},
    {"escaped letters in a key", R"({"TOK\u0045N":"abc"})", nullptr, 0, R"({"TOKEN":[3 bytes]})"},
    {"object value", R"({"secret":{"k":"v","n":[1,2]},"a":1})", nullptr, 0, R"({"secret":[19 bytes],"a":1})"},
    {"array value", R"({"tokens":["a","b"],"a":1})", nullptr, 0, R"({"tokens":[9 bytes],"a":1})"},
    // credentials in form and URL text, in a body or inside a JSON value
    {"form body", "a=1&access_token=abc%20def&user_password=p&b=2", nullptr, 0,
      "a=1&access_token=[9 bytes]&user_password=[1 bytes]&b=2"},
    {"form key with escapes", "pass%77ord=hunter2&x=1", nullptr, 0, "pass%77ord=[7 bytes]&x=1"},
    {"URL in a value", R"({"next":"https://u:pw@h/x?a=1&token=abc#f"})", nullptr, 0,
      R"({"next":"https://[4 bytes]@h/x?a=1&token=[3 bytes]#f"})"},
  };
  for (const Row &r : rows)
  {
    KyLogCapture cap;
    KyLog::dumpJsonMasked(r.in.data(), uint32_t(r.in.size()), r.keys, r.count);
    EXPECT_EQ(cap.all(), (std::vector<std::string>{r.out + "\n"})) << r.name;
  }
}

TEST(KyLog, DumpJsonMaskedBounds)
{
  KyLogCapture cap;
  KyLog::dumpJsonMasked(nullptr, 5, nullptr, 0);
  KyLog::dumpJsonMasked("{}", 0, nullptr, 0);
  EXPECT_TRUE(cap.all().empty());

  // A replacement that does not fit into the rest of the line starts a new buffer, and the walk
  // ends once 1024 characters (copied and replaced) have been produced.
  const std::string repl = R"("login":[12 bytes])";
  const std::string body = std::string(1010, ' ') + R"("login":"secretsecret")" + std::string(2000, 'x');
  KyLog::dumpJsonMasked(body.data(), uint32_t(body.size()), nullptr, 0);
  std::vector<std::string> all = cap.all();
  EXPECT_EQ(all, (std::vector<std::string>{std::string(1010, ' '), repl + "\n"}));

  cap.clear();
  const std::string body2 = std::string(900, ' ') + R"("login":"secretsecret")" + std::string(2000, 'x');
  KyLog::dumpJsonMasked(body2.data(), uint32_t(body2.size()), nullptr, 0);
  all = cap.all();
  EXPECT_EQ(all,
    (std::vector<std::string>{std::string(900, ' ') + repl + std::string(1024 - 900 - repl.size(), 'x'), "\n"}));
  for (const std::string &t : all)
    EXPECT_EQ(t.find("secret"), std::string::npos);
}

TEST(KyLog, MaskSecretsInUrlsAndForms)
{
  struct Row
  {
    const char *in, *out;
  } rows[] = {
    {"https://h/x?a=1", "https://h/x?a=1"},
    {"https://user:pass@host:8443/p?x=1", "https://[9 bytes]@host:8443/p?x=1"},
    {"https://user@host", "https://[4 bytes]@host"},
    {"https://host/p@x", "https://host/p@x"}, // an '@' in the path is no user part
    {"https://h/login?login=me&password=pw&stoken=s1&short_token=s22&onetime_token=o&jwt=j",
      "https://h/login?login=[2 bytes]&password=[2 bytes]&stoken=[2 bytes]&short_token=[3 bytes]&onetime_token=[1 bytes]"
      "&jwt=[1 bytes]"},
    {"https://h/?Token=abc&tokens=", "https://h/?Token=[3 bytes]&tokens=[0 bytes]"},
    {"s://h/?access%5Ftoken=abc", "s://h/?access%5Ftoken=[3 bytes]"},
    {"/onetime_token=T0K3N", "/onetime_token=[5 bytes]"},
    {"user_password = plain text", "user_password = plain text"}, // not a form pair
    {"mailto me@example.invalid", "mailto me@example.invalid"},
    {"", ""},
  };
  for (const Row &r : rows)
    EXPECT_EQ(KyLog::maskSecrets(r.in), r.out) << r.in;
  EXPECT_EQ(KyLog::maskSecrets(nullptr, 5), "");
}
