// kyvaneCli: drives the account session from the command line and prints each operation's
// result code and result, for tests and for people.
//
//   kyvaneCli [options] COMMAND [ARGS...] [then COMMAND [ARGS...]]...
//
// Secrets (passwords, tokens, codes) are read one line each from standard input, never taken
// from the command line; results that hold secrets print as their size unless --show-secrets.

#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KyUrl.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{
const char usageText[] =
  "usage: kyvaneCli [options] COMMAND [ARGS...] [then COMMAND [ARGS...]]...\n"
  "options:\n"
  "  --services HOST[:PORT]    every service host (login, API, package master, SSO, store)\n"
  "  --login-host, --api-host, --kypmaster-host, --sso-host, --store-host HOST[:PORT]\n"
  "  --failback HOST[:PORT], --kypmaster-failback HOST[:PORT]\n"
  "  --option KIND=TEXT        a string option; --int-option KIND=VALUE an integer option\n"
  "  --ca FILE                 trust this CA for localhost, 127.0.0.1 and every host named above\n"
  "  --timeout SECONDS         total time limit of every request\n"
  "  --async                   use the asynchronous form where there is one and print its report\n"
  "  --show-secrets            print tokens and logged-in addresses in full\n"
  "  --log                     the library's log on standard error\n"
  "  --help                    this text\n"
  "commands (secrets: one line each on standard input):\n"
  "  getVersion PROJECT [TAG] | checkVersion FOLDER PROJECT [TAG] | getKypVersion FOLDER PROJECT\n"
  "  getKyp PROJECT [TAG] [--out FILE] | checkNewerKyp FOLDER PROJECT [TAG] [--out FILE]\n"
  "  login LOGIN [--declient] (password) | twoStepLogin LOGIN (password, code) | getTwoStepCode\n"
  "  tokenLogin | stokenLogin | ssoStokenLogin (token) | psnLogin GAME ISSUER [LANG] (code)\n"
  "  nswitchLogin GAME NICK (token) | steamLogin TICKETFILE APPID NICK LANG [--link] [--known]\n"
  "  rqxLogin RQXID APPID [--link] (RQX token) | xboxLogin GAME (token) | xboxLink LOGIN GAME (token)\n"
  "  steamLinkToken TICKETFILE APPID | sarnothLogin | renewToken | getStoken\n"
  "  getLoggedUrl RETURL [HOST] | getSsoLoggedUrl RETURL [SERVICE] | state | token\n"
  "  userinfo | tagUser TAG... | purchCount ITEM | multiPurchCount ITEM... | purchase ITEM [PAYKIND]\n"
  "  itemInfo ITEM | multiItemInfo ITEM... | openItemPage ITEM | sarnothBuyGold AMOUNT | sarnothPaymentConf\n";

bool showSecrets = false;
bool useAsync = false;

void logToStderr(const char *text) { fputs(text, stderr); }
void logNowhere(const char *) {}

std::string secretText(const char *text)
{
  if (showSecrets || !text)
    return text ? text : "";
  return "[" + std::to_string(strlen(text)) + " bytes]";
}

std::string readSecret(const char *what)
{
  std::string line;
  if (!std::getline(std::cin, line))
    fprintf(stderr, "kyvaneCli: no %s on standard input\n", what);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// Waits for the one report of an asynchronous call.
class Waiter : public IKyvane2SessionCB
{
public:
  virtual ~Waiter() = default;
  void onActionDone(int32_t id, void *, uint32_t c, void *r) override
  {
    std::lock_guard<std::mutex> g(lock);
    callbackId = id;
    code = c;
    if (onResult)
      text = onResult(c, r); // results are read (and released) during the report
    done = true;
    cond.notify_all();
  }
  void wait()
  {
    std::unique_lock<std::mutex> g(lock);
    cond.wait(g, [&] { return done; });
  }
  std::function<std::string(uint32_t, void *)> onResult;
  std::string text;
  int32_t callbackId = 0;
  uint32_t code = Kyvane2::codeNoResult;

private:
  std::mutex lock;
  std::condition_variable cond;
  bool done = false;
};

struct Command
{
  std::string name;
  std::vector<std::string> args; // positional
  std::set<std::string> flags;   // --link, --known, --declient
  std::string out;               // --out FILE
};

class Cli
{
public:
  explicit Cli(IKyvane2Session *s) : session(s), items(s->getItemProc()), user(s->getUserProc()) {}

  // False for an unknown command or wrong arguments (usage).
  bool run(const Command &c, uint32_t &code);

private:
  uint32_t report(const Command &c, uint32_t code)
  {
    printf("%s: code %u %s\n", c.name.c_str(), code, Kyvane2::codeName(code));
    return code;
  }
  // The lines that show a result; result objects are released.
  static std::string showBinary(const Command &c, IKyvane2Binary *b, bool isVersion)
  {
    if (!b)
      return std::string();
    std::string out =
      isVersion ? "  version: " + std::string(reinterpret_cast<const char *>(b->getData()), size_t(b->getSize())) + "\n"
                : "  size: " + std::to_string(b->getSize()) + "\n";
    if (!c.out.empty())
    {
      const bool saved = KyFile::saveBuffer(c.out, b->getData(), size_t(b->getSize()));
      const int err = errno;
      out += (saved ? "  saved: " + c.out : "  not saved: " + c.out + ": " + strerror(err ? err : EIO)) + "\n";
    }
    b->release();
    return out;
  }
  static std::string showString(const char *label, IKyvane2String *s, bool secret)
  {
    if (!s)
      return std::string();
    const std::string out = std::string("  ") + label + ": " + (secret ? secretText(s->getText()) : s->getText()) + "\n";
    s->release();
    return out;
  }
  static std::string showItem(const IKyvane2ItemInfo *i)
  {
    char price[32];
    snprintf(price, sizeof(price), "%g", double(i->getPrice()));
    return std::string("  item ") + i->getId() + ": title \"" + i->getTitle() + "\" price " + price + " flags " +
           std::to_string(i->getFlags()) + " url " + i->getUrl() + "\n";
  }
  // Runs the asynchronous form, waits for its report and prints it.
  template <class Start>
  uint32_t async(const Command &c, Start start, std::function<std::string(uint32_t, void *)> onResult)
  {
    Waiter w;
    w.onResult = onResult;
    Kyvane2AsyncCall call;
    call.callback = &w;
    const uint32_t started = start(&call);
    if (started != Kyvane2::codeOk)
      return report(c, started);
    w.wait();
    report(c, w.code);
    printf("  report: callback %d\n%s", w.callbackId, w.text.c_str());
    return w.code;
  }

  IKyvane2Session *session;
  IKyvane2ItemProc *items;
  IKyvane2UserProc *user;
};

std::vector<const char *> cstrings(const std::vector<std::string> &v)
{
  std::vector<const char *> out;
  for (const std::string &s : v)
    out.push_back(s.c_str());
  return out;
}

bool Cli::run(const Command &c, uint32_t &code)
{
  const auto &a = c.args;
  const size_t n = a.size();
  auto arg = [&](size_t i) { return i < n ? a[i].c_str() : nullptr; };
  const std::string &name = c.name;
  code = Kyvane2::codeOk;

  // ---- the game update road
  if (name == "getVersion" && (n == 1 || n == 2))
  {
    auto show = [&](uint32_t rc, void *r) {
      return rc == 0 ? showString("version", static_cast<IKyvane2String *>(r), false) : std::string();
    };
    if (useAsync)
      code = async(
        c, [&](Kyvane2AsyncCall *call) { return items->getVersionAsync(arg(0), arg(1), call); }, show);
    else
    {
      IKyvane2String *v = nullptr;
      code = report(c, items->getVersion(arg(0), arg(1), &v));
      fputs(show(code, v).c_str(), stdout);
    }
  }
  else if (name == "checkVersion" && (n == 2 || n == 3))
  {
    if (useAsync)
      code = async(
        c,
        [&](Kyvane2AsyncCall *call) {
          return n == 3 ? items->checkVersionAsync(arg(0), arg(1), arg(2), call)
                        : items->checkVersionAsync(arg(0), arg(1), call);
        },
        [](uint32_t rc, void *r) {
          return rc == 0 ? std::string("  differs: ") + (r ? "yes" : "no") + "\n" : std::string();
        });
    else
    {
      bool differs = false;
      code = report(c,
        n == 3 ? items->checkVersion(arg(0), arg(1), arg(2), &differs) : items->checkVersion(arg(0), arg(1), &differs));
      if (code == 0)
        printf("  differs: %s\n", differs ? "yes" : "no");
    }
  }
  else if (name == "getKypVersion" && n == 2)
  {
    auto show = [&](uint32_t rc, void *r) {
      return rc == 0 ? showBinary(c, static_cast<IKyvane2Binary *>(r), true) : std::string();
    };
    if (useAsync)
      code = async(
        c, [&](Kyvane2AsyncCall *call) { return items->getKypVersionAsync(arg(0), arg(1), call); }, show);
    else
    {
      IKyvane2Binary *v = nullptr;
      code = report(c, items->getKypVersion(arg(0), arg(1), &v));
      fputs(show(code, v).c_str(), stdout);
    }
  }
  else if ((name == "getKyp" && (n == 1 || n == 2)) || (name == "checkNewerKyp" && (n == 2 || n == 3)))
  {
    const bool newer = name == "checkNewerKyp";
    auto show = [&](uint32_t rc, void *r) {
      return rc == 0 ? showBinary(c, static_cast<IKyvane2Binary *>(r), false) : std::string();
    };
    if (useAsync)
      code = async(
        c,
        [&](Kyvane2AsyncCall *call) {
          if (newer)
            return items->checkNewerKypAsync(arg(0), arg(1), arg(2), call);
          return n == 2 ? items->getKypAsync(arg(0), arg(1), call) : items->getKypAsync(arg(0), call);
        },
        show);
    else
    {
      IKyvane2Binary *k = nullptr;
      code = report(c, newer ? items->checkNewerKyp(arg(0), arg(1), arg(2), &k)
                             : (n == 2 ? items->getKyp(arg(0), arg(1), &k) : items->getKyp(arg(0), &k)));
      fputs(show(code, k).c_str(), stdout);
    }
  }
  // ---- sign-in
  else if (name == "login" && n == 1)
  {
    const std::string password = readSecret("password");
    const bool client = !c.flags.count("--declient");
    if (useAsync)
      code = async(
        c, [&](Kyvane2AsyncCall *call) { return session->loginAsync(arg(0), password.c_str(), client, call); },
        [](uint32_t, void *) { return std::string(); });
    else
      code = report(c, session->login(arg(0), password.c_str(), client));
  }
  else if (name == "twoStepLogin" && n == 1)
  {
    const std::string password = readSecret("password"), twoStep = readSecret("two-step code");
    code = report(c, session->twoStepLogin(arg(0), password.c_str(), twoStep.c_str(), true));
  }
  else if (name == "getTwoStepCode" && n == 0)
  {
    IKyvane2String *m = nullptr;
    code = report(c, session->getTwoStepCode(&m));
    fputs(showString("message", m, false).c_str(), stdout);
  }
  else if ((name == "tokenLogin" || name == "stokenLogin" || name == "ssoStokenLogin") && n == 0)
  {
    const std::string t = readSecret("token");
    code = report(c, name == "tokenLogin"    ? session->tokenLogin(t.c_str())
                     : name == "stokenLogin" ? session->stokenLogin(t.c_str())
                                             : session->ssoStokenLogin(t.c_str()));
  }
  else if (name == "psnLogin" && (n == 2 || n == 3))
  {
    const std::string authCode = readSecret("authorization code");
    code = report(c, session->psnLogin(authCode.c_str(), arg(0), atoi(arg(1)), arg(2)));
  }
  else if (name == "nswitchLogin" && n == 2)
  {
    const std::string t = readSecret("Nintendo token");
    code = report(c, session->nswitchLogin(t.c_str(), arg(1), arg(0)));
  }
  else if ((name == "steamLogin" && n == 4) || (name == "steamLinkToken" && n == 2))
  {
    std::vector<uint8_t> ticket;
    if (!KyFile::readFile(a[0], ticket))
      fprintf(stderr, "kyvaneCli: cannot read %s\n", a[0].c_str());
    if (name == "steamLogin")
      code = report(c, session->steamLogin(c.flags.count("--link") > 0, ticket.data(), uint32_t(ticket.size()), atoi(arg(1)),
                         arg(2), arg(3), c.flags.count("--known") > 0));
    else
    {
      IKyvane2String *t = nullptr;
      code = report(c, session->steamLinkToken(ticket.data(), uint32_t(ticket.size()), atoi(arg(1)), &t));
      fputs(showString("token", t, true).c_str(), stdout);
    }
  }
  else if (name == "rqxLogin" && n == 2)
  {
    const std::string t = readSecret("RQX token");
    code = report(c, session->rqxLogin(c.flags.count("--link") > 0, arg(0), t.c_str(), arg(1)));
  }
  else if (name == "xboxLogin" && n == 1)
  {
    const std::string t = readSecret("Xbox Live token");
    code = report(c, session->xboxLogin(t.c_str(), arg(0)));
  }
  else if (name == "xboxLink" && n == 2)
  {
    const std::string t = readSecret("Xbox Live token");
    code = report(c, session->xboxLink(arg(0), t.c_str(), arg(1)));
  }
  else if (name == "sarnothLogin" && n == 0)
    code = report(c, session->sarnothLogin());
  // ---- tokens
  else if (name == "renewToken" && n == 0)
    code = report(c, session->renewToken());
  else if (name == "getStoken" && n == 0)
  {
    IKyvane2String *t = nullptr;
    code = report(c, session->getStoken(&t));
    fputs(showString("stoken", t, true).c_str(), stdout);
  }
  else if (name == "getLoggedUrl" && (n == 1 || n == 2))
  {
    IKyvane2String *u = nullptr;
    code = report(c, session->getLoggedUrl(arg(0), &u, arg(1)));
    fputs(showString("url", u, true).c_str(), stdout);
  }
  else if (name == "getSsoLoggedUrl" && (n == 1 || n == 2))
  {
    IKyvane2String *u = nullptr;
    code = report(c, session->getSsoLoggedUrl(arg(0), &u, nullptr, arg(1)));
    fputs(showString("url", u, true).c_str(), stdout);
  }
  else if (name == "state" && n == 0)
    printf("state: %u\n", session->getState());
  else if (name == "token" && n == 0)
  {
    fputs(showString("token", session->getToken(), true).c_str(), stdout);
    printf("  lifetime: %lld\n", static_cast<long long>(session->getTokenLifetime()));
  }
  // ---- user and items
  else if (name == "userinfo" && n == 0)
  {
    IKyvane2UserInfo *u = nullptr;
    code = report(c, user->getBasicUserinfo(&u));
    if (u)
    {
      IKyvane2Strings *tags = u->getTags();
      std::string list;
      for (uint32_t i = 0; i < tags->getCount(); i++)
        list += (i ? "," : "") + std::string(tags->getAt(i));
      tags->release();
      printf("  user: id %lld nick %s tags %s autopay %u\n", static_cast<long long>(u->getUserId()), u->getNick(),
        list.c_str(), u->getAutopayFlags());
      u->release();
    }
  }
  else if (name == "tagUser" && n >= 1)
  {
    const std::vector<const char *> list = cstrings(a);
    code = report(c, user->tagUser(list.data(), uint32_t(list.size())));
  }
  else if (name == "purchCount" && n == 1)
  {
    int32_t count = 0;
    code = report(c, items->purchCount(arg(0), &count));
    if (code == 0)
      printf("  count: %d\n", count);
  }
  else if (name == "multiPurchCount" && n >= 1)
  {
    const std::vector<const char *> list = cstrings(a);
    IKyvane2ItemPurchases *p = nullptr;
    code = report(c, items->multiPurchCount(list.data(), uint32_t(list.size()), &p));
    if (p)
    {
      for (uint32_t i = 0; i < p->getCount(); i++)
        printf("  count %s: %d\n", p->getIdAt(int32_t(i)), p->getPurchCount(p->getIdAt(int32_t(i))));
      p->release();
    }
  }
  else if (name == "purchase" && (n == 1 || n == 2))
    code = report(c, items->purchase(arg(0), n == 2 ? uint32_t(strtoul(arg(1), nullptr, 10)) : 0));
  else if (name == "itemInfo" && n == 1)
  {
    auto show = [&](uint32_t rc, void *r) {
      if (rc != 0 || !r)
        return std::string();
      IKyvane2ItemInfo *i = static_cast<IKyvane2ItemInfo *>(r);
      const std::string out = showItem(i);
      i->release();
      return out;
    };
    if (useAsync)
      code = async(
        c, [&](Kyvane2AsyncCall *call) { return items->itemInfoAsync(arg(0), call); }, show);
    else
    {
      IKyvane2ItemInfo *i = nullptr;
      code = report(c, items->itemInfo(arg(0), &i));
      fputs(show(code, i).c_str(), stdout);
    }
  }
  else if (name == "multiItemInfo" && n >= 1)
  {
    const std::vector<const char *> list = cstrings(a);
    IKyvane2ItemsInfo *infos = nullptr;
    code = report(c, items->multiItemInfo(list.data(), uint32_t(list.size()), &infos));
    if (infos)
    {
      for (uint32_t i = 0; i < infos->getCount(); i++)
        fputs(showItem(infos->getItem(infos->getIdAt(int32_t(i)))).c_str(), stdout);
      infos->release();
    }
  }
  else if (name == "openItemPage" && n == 1)
    code = async(
      c, [&](Kyvane2AsyncCall *call) { return items->openItemPageAsync(arg(0), call); },
      [&](uint32_t rc, void *r) {
        return rc == 0 ? showString("page", static_cast<IKyvane2String *>(r), true) : std::string();
      });
  else if (name == "sarnothBuyGold" && n == 1)
    code = report(c, items->sarnothBuyGold(uint32_t(strtoul(arg(0), nullptr, 10))));
  else if (name == "sarnothPaymentConf" && n == 0)
  {
    float value = 0;
    code = report(c, items->sarnothPaymentConf(&value));
    if (code == 0)
      printf("  value: %g\n", double(value));
  }
  else
    return false;
  return true;
}

bool splitPair(const std::string &text, uint32_t &kind, std::string &value)
{
  const size_t eq = text.find('=');
  if (eq == std::string::npos)
    return false;
  kind = uint32_t(strtoul(text.substr(0, eq).c_str(), nullptr, 10));
  value = text.substr(eq + 1);
  return true;
}
} // namespace

int main(int argc, char **argv)
{
  std::vector<std::pair<uint32_t, std::string>> stringOptions;
  std::vector<std::pair<uint32_t, int32_t>> intOptions;
  std::set<std::string> caHosts = {"localhost", "127.0.0.1"};
  std::string caFile;
  bool log = false;
  int i = 1;
  const std::map<std::string, std::vector<uint32_t>> hostOptions = {
    {"--services",
      {Kyvane2::strLoginHost, Kyvane2::strApiHost, Kyvane2::strKypmasterHost, Kyvane2::strSsoHost, Kyvane2::strStoreHost}},
    {"--login-host", {Kyvane2::strLoginHost}},
    {"--api-host", {Kyvane2::strApiHost}},
    {"--kypmaster-host", {Kyvane2::strKypmasterHost}},
    {"--sso-host", {Kyvane2::strSsoHost}},
    {"--store-host", {Kyvane2::strStoreHost}},
    {"--failback", {Kyvane2::strFailbackAddress}},
    {"--kypmaster-failback", {Kyvane2::strKypmasterFailbackAddress}},
  };
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++)
  {
    const std::string o = argv[i];
    const bool hasValue = i + 1 < argc;
    if (o == "--help")
    {
      fputs(usageText, stdout);
      return 0;
    }
    if (o == "--async")
      useAsync = true;
    else if (o == "--show-secrets")
      showSecrets = true;
    else if (o == "--log")
      log = true;
    else if (!hasValue)
    {
      fputs(usageText, stderr);
      return 2;
    }
    else if (hostOptions.count(o))
    {
      const std::string v = argv[++i];
      for (uint32_t kind : hostOptions.at(o))
        stringOptions.emplace_back(kind, v);
      caHosts.insert(KyUrl::getHost(v));
    }
    else if (o == "--ca")
      caFile = argv[++i];
    else if (o == "--timeout")
      intOptions.emplace_back(Kyvane2::intTotalTimeout, atoi(argv[++i]));
    else if (o == "--option" || o == "--int-option")
    {
      uint32_t kind;
      std::string value;
      if (!splitPair(argv[++i], kind, value))
      {
        fputs(usageText, stderr);
        return 2;
      }
      if (o == "--option")
        stringOptions.emplace_back(kind, value);
      else
        intOptions.emplace_back(kind, atoi(value.c_str()));
    }
    else
    {
      fputs(usageText, stderr);
      return 2;
    }
  }
  // the commands, separated by "then"
  std::vector<Command> commands;
  for (; i < argc; i++)
  {
    const std::string w = argv[i];
    if (w == "then" || commands.empty())
    {
      commands.emplace_back();
      if (w == "then")
        continue;
    }
    Command &c = commands.back();
    if (c.name.empty())
      c.name = w;
    else if (w == "--out" && i + 1 < argc)
      c.out = argv[++i];
    else if (w == "--link" || w == "--known" || w == "--declient")
      c.flags.insert(w);
    else
      c.args.push_back(w);
  }
  if (commands.empty() || commands.back().name.empty())
  {
    fputs(usageText, stderr);
    return 2;
  }

  KyLog::setPrimaryCallback(log ? &logToStderr : &logNowhere);
  IKyvane2Session *session = kyvane2CreateSession(nullptr);
  if (!caFile.empty())
    for (const std::string &h : caHosts)
    {
      const char *pair[] = {h.c_str(), caFile.c_str()};
      session->setListOption(Kyvane2::listCaFile, pair, 2);
    }
  for (const auto &o : stringOptions)
    if (session->setStringOption(o.first, o.second.c_str()) != Kyvane2::codeOk)
      fprintf(stderr, "kyvaneCli: string option %u refused\n", o.first);
  for (const auto &o : intOptions)
    if (session->setIntOption(o.first, o.second) != Kyvane2::codeOk)
      fprintf(stderr, "kyvaneCli: integer option %u refused\n", o.first);

  Cli cli(session);
  int exitCode = 0;
  for (const Command &c : commands)
  {
    uint32_t code = 0;
    if (!cli.run(c, code))
    {
      fprintf(stderr, "kyvaneCli: unknown command or wrong arguments: %s\n", c.name.c_str());
      exitCode = 2;
      break;
    }
    if (code != Kyvane2::codeOk)
      exitCode = 1;
    fflush(stdout);
  }
  session->release();
  return exitCode;
}
