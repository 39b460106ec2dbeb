// The sign-in natives against the fake account services on 127.0.0.1: the session comes from the
// application layer's start_account_session with a "loginHost" setting and the fake's CA as the
// launcher's bundle; reports reach the script on the main thread through the delayed actions
// this test performs, as the main loop does. Every log line is captured and searched for the
// secrets.
#include <scriptKit.h>

#include <script/accountNatives.h>

#include <app/appLayer.h>
#include <app/appServices.h>
#include <native/launcherAddresses.h>

#include <DemoServices.h>

#include <foundation/KyHttpManager.h>
#include <session/Kyvane2Session.h>
#include <util/vx_delayedAction.h>
#include <util/vx_localization.h>
#include <ioSys/vx_memIo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

using namespace scripttest;

namespace
{
const char *const LOGIN = "pilot-q7x3";
const char *const PASSWORD = "pw-Zk81-secret";
const char *const NICK = "Demo Pilot";

// onSignInDone counts its calls and records what the natives say at that moment, and the
// thread it ran on (through a native of this test).
const char *const HANDLERS = R"(
::done <- 0
::stateAtDone <- -1
::errorAtDone <- ""
function onSignInDone() {
  ::done++
  ::stateAtDone = ::get_sign_in_state()
  ::errorAtDone = ::get_sign_in_error()
  ::record_thread()
}
)";

std::thread::id handler_thread;
void record_thread() { handler_thread = std::this_thread::get_id(); }

demo::Services &fake()
{
  static demo::Services *services = [] {
    // loopback only: no proxy of the environment is asked
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    static TempDir dir;
    auto *s = new demo::Services;
    EXPECT_TRUE(s->start(dir.path() + "/services")) << s->error();
    return s;
  }();
  return *services;
}

// A port on 127.0.0.1 with nothing listening while the object lives.
struct ClosedPort
{
  ClosedPort()
  {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~ClosedPort() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

struct AccountNatives : ScriptTest
{
  DataBlock appProperties;
  IKyvane2Session *session = nullptr;
  std::string mainCsv;

  void SetUp() override
  {
    ScriptTest::SetUp();
    ASSERT_FALSE(fake().error().size()) << fake().error();
    fake().clearAnswers();
    fake().clearRequests();
    fake().addAccount(LOGIN, PASSWORD).nick = NICK;
    set_login_handover("", "");
    // The launcher's layout: the executable's folder and the CA bundle in ../Resources.
    dir.write("Resources/ca-bundle.crt", read_file(fake().caFile()));
    application_services().properties.baseFolder = (dir.path() + "/MacOS").c_str();
    application_services().appPropertiesBlk = &appProperties;
    mainCsv = read_file(LAUNCHER_CONTENT "/main.csv");
    loadTexts("English");
  }
  void TearDown() override
  {
    close();
    releaseSession();
    perform_delayed_actions(); // whatever a released session left is dropped
    application_services().appPropertiesBlk = nullptr;
    application_services().properties.baseFolder.clear();
    set_login_handover("", "");
    shutdown_localization();
    ScriptTest::TearDown();
  }

  void loadTexts(const char *language)
  {
    shutdown_localization();
    InPlaceMemLoadCB csv(mainCsv.data(), int(mainCsv.size()));
    ASSERT_TRUE(load_localization_csv(csv, language));
  }
  // The application layer's session, its account service at host.
  void startSession(const std::string &host)
  {
    releaseSession();
    appProperties.addBlock(SERVICES_BLOCK)->setStr("loginHost", host.c_str());
    session = start_account_session();
    ASSERT_NE(session, nullptr);
    services.session = session;
  }
  void releaseSession()
  {
    services.session = nullptr;
    release_account_session(session);
    session = nullptr;
  }
  bool openMachine()
  {
    if (!open(HANDLERS))
      return false;
    script::bind_native("record_thread", record_thread);
    handler_thread = std::thread::id();
    return true;
  }
  // Performs the main thread's delayed actions until onSignInDone ran count times in all (or
  // 10 s passed).
  bool pumpUntilDone(int count = 1)
  {
    return wait_until(
      [&] {
        perform_delayed_actions();
        return eval("::done") == std::to_string(count);
      },
      10000);
  }
  void pumpFor(int ms)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      perform_delayed_actions();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string signIn(const std::string &login, const std::string &password)
  {
    return eval("::sign_in(" + quoted(login) + ", " + quoted(password) + ")");
  }
  // Whether the fake issued this login token to the account.
  static bool issuedToAccount(const std::string &token)
  {
    return fake().edit([&](demo::Data &d) {
      auto t = d.tokens.find(token);
      return t != d.tokens.end() && t->second == LOGIN;
    });
  }
  // The fake's sign-in reply, sent after a delay.
  static testhttp::Reply slowSignInReply(int ms)
  {
    testhttp::Reply r = fake().edit([](demo::Data &d) { return fake().signedIn(d.accounts[LOGIN]); });
    r.delayMs = ms;
    return r;
  }
  std::string userId() const
  {
    return fake().edit([](demo::Data &d) { return d.accounts[LOGIN].userId; });
  }
  // No captured line holds any of the texts.
  void expectNotLogged(const std::vector<std::string> &secrets)
  {
    const std::vector<std::string> lines = logged();
    EXPECT_FALSE(lines.empty());
    for (const std::string &secret : secrets)
    {
      ASSERT_FALSE(secret.empty());
      for (const std::string &l : lines)
        EXPECT_EQ(l.find(secret), std::string::npos) << "\"" << secret << "\" logged: " << l;
    }
  }
};
} // namespace

// The nick comes from the account service: a long one is cut to the characters the window
// shows, at a character boundary, and the log says so without the nick itself.
TEST_F(AccountNatives, ALongNickIsCutAtACharacterBoundary)
{
  auto repeat = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
      out += s;
    return out;
  };
  struct Case
  {
    std::string nick, shown;
    bool cut;
  } cases[] = {
    {"Pilot", "Pilot", false},
    {std::string(32, 'n'), std::string(32, 'n'), false},
    {std::string(33, 'n'), std::string(32, 'n'), true},
    {repeat("\xD0\x96", 40), repeat("\xD0\x96", 32), true},
    {"a" + repeat("\xE2\x88\x9E", 40), "a" + repeat("\xE2\x88\x9E", 31), true},
    {std::string(1 << 20, 'w'), std::string(32, 'w'), true},
  };
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  int done = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.nick.substr(0, 40));
    const std::string login = "nick" + std::to_string(done);
    fake().addAccount(login, PASSWORD).nick = c.nick;
    const int before = count_logged("nick of");
    ASSERT_EQ(signIn(login, PASSWORD), "true");
    ASSERT_TRUE(pumpUntilDone(++done));
    ASSERT_EQ(eval("::get_sign_in_state()"), "2");
    EXPECT_EQ(eval("::get_user_name()"), quoted(c.shown));
    EXPECT_EQ(count_logged("nick of"), before + (c.cut ? 1 : 0));
  }
}

TEST_F(AccountNatives, TheRightPasswordSignsInAndHandsOverIdAndToken)
{
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  EXPECT_EQ(signIn(LOGIN, PASSWORD), "true");
  EXPECT_EQ(eval("::get_sign_in_state()"), "1");
  EXPECT_EQ(signIn(LOGIN, PASSWORD), "false") << "a second sign-in while one runs";
  EXPECT_EQ(signIn("other", "pw"), "false");

  ASSERT_TRUE(pumpUntilDone());
  EXPECT_EQ(eval("::stateAtDone"), "2");
  EXPECT_EQ(eval("::errorAtDone"), "\"\"");
  EXPECT_EQ(handler_thread, std::this_thread::get_id()) << "onSignInDone runs on the main thread";
  EXPECT_EQ(eval("::get_user_name()"), "\"" + std::string(NICK) + "\"");
  EXPECT_EQ(get_viewer_id(), userId());
  const std::string token = get_onetime_token();
  EXPECT_TRUE(issuedToAccount(token)) << "the account's login token";
  EXPECT_EQ(fake().requestsTo("/login.php").size(), 1u) << "one sign-in reached the service";

  pumpFor(200);
  EXPECT_EQ(eval("::done"), "1") << "onSignInDone is called once";

  // Signing in again drops the earlier user's values at once; a failure leaves none.
  EXPECT_EQ(signIn(LOGIN, "wrong-pw-4411"), "true");
  EXPECT_EQ(get_viewer_id(), "");
  EXPECT_EQ(get_onetime_token(), "");
  ASSERT_TRUE(pumpUntilDone(2));
  EXPECT_EQ(eval("::get_sign_in_state()"), "3");
  EXPECT_EQ(get_onetime_token(), "");
  EXPECT_EQ(eval("::get_user_name()"), "\"\"");

  // The game start gets the two values from the application layer as before; the launcher's
  // own log lines and the session's never show the secrets.
  expectNotLogged({PASSWORD, "wrong-pw-4411", token, LOGIN});
}

// The script compares get_sign_in_state with the states by name: each name is the native's
// own number, they follow a sign-in and a failure, and a misspelt name is an error.
TEST_F(AccountNatives, TheScriptReadsTheStatesByName)
{
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  const std::pair<const char *, int> states[] = {{"SIGNED_OUT", script::SIGN_IN_SIGNED_OUT},
    {"SIGNING_IN", script::SIGN_IN_RUNNING}, {"SIGNED_IN", script::SIGN_IN_SIGNED_IN},
    {"SIGN_IN_FAILED", script::SIGN_IN_FAILED}};
  for (const auto &[name, value] : states)
    EXPECT_EQ(eval(std::string("::") + name), std::to_string(value)) << name;
  EXPECT_EQ(eval("::get_sign_in_state() == ::SIGNED_OUT"), "true");
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  EXPECT_EQ(eval("::get_sign_in_state() == ::SIGNING_IN"), "true");
  ASSERT_TRUE(pumpUntilDone());
  EXPECT_EQ(eval("::get_sign_in_state() == ::SIGNED_IN"), "true");
  ASSERT_EQ(signIn(LOGIN, "wrong-pw-5120"), "true");
  ASSERT_TRUE(pumpUntilDone(2));
  EXPECT_EQ(eval("::get_sign_in_state() == ::SIGN_IN_FAILED"), "true");
  EXPECT_EQ(eval("::SIGNED_INN").rfind("error: ", 0), 0u) << eval("::SIGNED_INN");
}

TEST_F(AccountNatives, FailuresGiveTheirLocalizedText)
{
  ClosedPort closed;
  ASSERT_NE(closed.port, 0);
  const struct
  {
    const char *name;
    bool listening;
    const char *password;
    const char *frozen; // the account's "FROZEN" error, when set
    const char *language;
    const char *text;
  } cases[] = {
    {"wrong password", true, "wrong-pw-4411", nullptr, "English", "The login or password is wrong."},
    {"wrong password, Russian", true, "wrong-pw-4411", nullptr, "Russian", "Неверный логин или пароль."},
    {"wrong password, German", true, "wrong-pw-4411", nullptr, "German", "Benutzername oder Passwort ist falsch."},
    {"nothing listening", false, PASSWORD, nullptr, "English",
      "Could not connect to the account service. Check your connection and try again."},
    {"nothing listening, Russian", false, PASSWORD, nullptr, "Russian",
      "Не удалось подключиться к сервису аккаунтов. Проверьте подключение и повторите попытку."},
    {"nothing listening, German", false, PASSWORD, nullptr, "German",
      "Keine Verbindung zum Kontodienst. Prüfen Sie die Verbindung und versuchen Sie es erneut."},
    {"account frozen", true, PASSWORD, "frozen for a while", "English", "Sign-in failed. Please try again later."},
    {"account frozen, German", true, PASSWORD, "frozen for a while", "German",
      "Die Anmeldung ist fehlgeschlagen. Bitte versuchen Sie es später erneut."},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    fake().addAccount(LOGIN, PASSWORD).frozenError = c.frozen ? c.frozen : "";
    loadTexts(c.language);
    startSession(c.listening ? fake().host() : "127.0.0.1:" + std::to_string(closed.port));
    ASSERT_TRUE(openMachine());
    EXPECT_EQ(signIn(LOGIN, c.password), "true");
    ASSERT_TRUE(pumpUntilDone());
    EXPECT_EQ(eval("::done"), "1");
    EXPECT_EQ(eval("::stateAtDone"), "3");
    EXPECT_EQ(eval("::get_sign_in_state()"), "3");
    EXPECT_EQ(eval("::errorAtDone"), "\"" + std::string(c.text) + "\"");
    EXPECT_EQ(eval("::get_sign_in_error()"), "\"" + std::string(c.text) + "\"");
    EXPECT_EQ(eval("::get_user_name()"), "\"\"");
    EXPECT_EQ(get_viewer_id(), "");
    EXPECT_EQ(get_onetime_token(), "");
    // a failed sign-in may be tried again
    EXPECT_EQ(signIn(LOGIN, c.password), "true");
    ASSERT_TRUE(pumpUntilDone(2));
    close();
  }
  expectNotLogged({PASSWORD, "wrong-pw-4411", LOGIN});
}

TEST_F(AccountNatives, ArgumentsAndAMissingSessionStartNothing)
{
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  for (const char *call : {"::sign_in(\"\", \"pw\")", "::sign_in(\"x\", \"\")", "::sign_in(\"\", \"\")"})
    EXPECT_EQ(eval(call), "false") << call;
  EXPECT_EQ(eval("::sign_in(\"x\")"), "error: Incorrect function argument");
  EXPECT_EQ(eval("::sign_in(1, \"pw\")"), "error: Incorrect function argument");
  releaseSession();
  EXPECT_EQ(signIn(LOGIN, PASSWORD), "false") << "no account session";
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  pumpFor(100);
  EXPECT_EQ(eval("::done"), "0");
  EXPECT_EQ(fake().requestsTo("/login.php").size(), 0u);
}

TEST_F(AccountNatives, SignOutClearsTheHandOverAndAbandonsARunningSignIn)
{
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  ASSERT_TRUE(pumpUntilDone());
  ASSERT_EQ(eval("::get_sign_in_state()"), "2");
  ASSERT_NE(get_onetime_token(), "");
  EXPECT_EQ(eval("::sign_out()"), "null");
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  EXPECT_EQ(eval("::get_user_name()"), "\"\"");
  EXPECT_EQ(get_viewer_id(), "");
  EXPECT_EQ(get_onetime_token(), "");

  // Signed out while the service is still answering: the late report is dropped.
  fake().answer("/login.php", slowSignInReply(400), 1);
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  EXPECT_EQ(eval("::sign_out()"), "null");
  pumpFor(1200);
  EXPECT_EQ(eval("::done"), "1") << "no onSignInDone for the abandoned sign-in";
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  EXPECT_EQ(get_viewer_id(), "");
  EXPECT_EQ(get_onetime_token(), "");
  EXPECT_EQ(fake().requestsTo("/login.php").size(), 2u);

  // and a new sign-in works once the session is free again
  ASSERT_TRUE(wait_until([&] { return signIn(LOGIN, PASSWORD) == "true"; }, 5000));
  ASSERT_TRUE(pumpUntilDone(2));
  EXPECT_EQ(eval("::get_sign_in_state()"), "2");
  EXPECT_TRUE(issuedToAccount(get_onetime_token()));
}

TEST_F(AccountNatives, RememberKeepsTheLoginNameOnly)
{
  startSession(fake().host());
  ASSERT_TRUE(openMachine());
  EXPECT_EQ(eval("::get_remembered_login()"), "\"\"");
  const struct
  {
    bool remember;
    const char *password; // a wrong one fails: nothing changes
    const char *kept;
  } steps[] = {
    {true, "wrong-pw-4411", ""},
    {true, PASSWORD, LOGIN},
    {false, "wrong-pw-4411", LOGIN},
    {false, PASSWORD, ""},
  };
  int done = 0;
  for (const auto &s : steps)
  {
    SCOPED_TRACE(std::string(s.remember ? "on, " : "off, ") + s.password);
    ASSERT_TRUE(run(std::string("::set_remember_login(") + (s.remember ? "true" : "false") + ")"));
    ASSERT_EQ(signIn(LOGIN, s.password), "true");
    ASSERT_TRUE(pumpUntilDone(++done));
    EXPECT_EQ(eval("::get_remembered_login()"), "\"" + std::string(s.kept) + "\"");
    EXPECT_EQ(registry_get_string(TEST_KEY, script::REMEMBERED_LOGIN_VALUE, ""), s.kept);
    if (*s.kept)
    {
      // kept for the next start, in the registry's file, which never holds the password
      registry_reset();
      registry_set_file_path(dir.path() + "/registry.blk");
      const std::string file = read_file(dir.path() + "/registry.blk");
      EXPECT_NE(file.find(LOGIN), std::string::npos);
      EXPECT_EQ(file.find(PASSWORD), std::string::npos);
      const std::string token = get_onetime_token(); // empty after a failed step
      if (!token.empty())
      {
        EXPECT_EQ(file.find(token), std::string::npos);
      }
    }
  }

  // A machine opened with a kept login name starts with remember on.
  ASSERT_TRUE(run("::set_remember_login(true)"));
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  ASSERT_TRUE(pumpUntilDone(++done));
  close();
  ASSERT_TRUE(openMachine());
  EXPECT_EQ(eval("::get_remembered_login()"), "\"" + std::string(LOGIN) + "\"");
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  ASSERT_TRUE(pumpUntilDone());
  EXPECT_EQ(registry_get_string(TEST_KEY, script::REMEMBERED_LOGIN_VALUE, ""), LOGIN);
  expectNotLogged({PASSWORD, LOGIN, get_onetime_token()});
}

TEST_F(AccountNatives, TheCommandLineHandOverCountsAsSignedIn)
{
  const struct
  {
    const char *viewer;
    const char *token;
    const char *state;
    const char *name;
  } cases[] = {
    {"4242", "tok-9f8e7d", "2", "\"4242\""},
    {"4242", "", "0", "\"\""},
    {"", "tok-9f8e7d", "0", "\"\""},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.viewer) + "/" + c.token);
    set_login_handover(c.viewer, c.token);
    ASSERT_TRUE(openMachine());
    EXPECT_EQ(eval("::get_sign_in_state()"), c.state);
    EXPECT_EQ(eval("::get_user_name()"), c.name);
    EXPECT_EQ(eval("::get_sign_in_error()"), "\"\"");
    close();
  }
  // signed in by hand-over, then out: the values the restart would pass are gone
  set_login_handover("4242", "tok-9f8e7d");
  ASSERT_TRUE(openMachine());
  ASSERT_TRUE(run("::sign_out()"));
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  EXPECT_EQ(get_viewer_id(), "");
  EXPECT_EQ(get_onetime_token(), "");
}

TEST_F(AccountNatives, ASignInRunningAtCloseIsAbandoned)
{
  startSession(fake().host());
  fake().answer("/login.php", slowSignInReply(300));

  // The machine closes first; the report then waits in the queue and finds it closed.
  ASSERT_TRUE(openMachine());
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  close();
  ASSERT_TRUE(wait_until([] { return get_delayed_actions_count() > 0; }, 5000));
  ASSERT_TRUE(openMachine());
  pumpFor(100);
  EXPECT_EQ(eval("::done"), "0") << "the report of the closed machine reaches no script";
  EXPECT_EQ(eval("::get_sign_in_state()"), "0");
  EXPECT_EQ(get_onetime_token(), "");
  close();

  // The session is released while its request still runs (the launcher's close order): the
  // release waits for it, and whatever it reports is dropped.
  ASSERT_TRUE(openMachine());
  ASSERT_EQ(signIn(LOGIN, PASSWORD), "true");
  close();
  releaseSession();
  pumpFor(500);
  EXPECT_EQ(get_onetime_token(), "");
  EXPECT_EQ(get_viewer_id(), "");
}
