#include <script/accountNatives.h>
#include <script/launcherNatives.h>
#include <script/scriptMachine.h>
#include <script/scriptNatives.h>

#include <native/launcherServices.h>
#include <native/launcherState.h>
#include <native/registry.h>

#include <debug/vx_log.h>
#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>
#include <util/vx_delayedAction.h>
#include <util/vx_localization.h>

#include <atomic>
#include <string.h>
#include <string>

namespace
{
// Main-thread state of the natives.
int32_t state = script::SIGN_IN_SIGNED_OUT;
const char *error_key = nullptr;
std::string user_name;
std::string signed_in_viewer; // the viewer id the last sign-in of this process handed over
std::string pending_login;    // the login name of the running sign-in, kept only to remember it
bool remember = false;

// Each sign-in gets a number; abandoning one (sign-out, machine shutdown) moves current_attempt
// on, so its report, which may still be on its way, is recognised as stale and dropped.
std::atomic<uint64_t> current_attempt{0};
// The attempt whose session login is running, read by the report on the session's thread.
std::atomic<uint64_t> reporting_attempt{0};

LauncherServices *services() { return script::native_services(); }

IKyvane2Session *session()
{
  LauncherServices *s = services();
  return s ? s->session : nullptr;
}

std::string registry_key()
{
  LauncherServices *s = services();
  return s ? s->registryKey() : std::string(DEFAULT_REGISTRY_KEY);
}

void finish_failed(const char *key)
{
  state = script::SIGN_IN_FAILED;
  error_key = key;
  user_name.clear();
}

// The nick as the window shows it: at most USER_NAME_MAX_CHARS characters.
std::string bounded_nick(const std::string &nick)
{
  size_t end = 0;
  int chars = 0;
  while (end < nick.size() && chars < script::USER_NAME_MAX_CHARS)
  {
    end++;
    while (end < nick.size() && (static_cast<unsigned char>(nick[end]) & 0xC0) == 0x80)
      end++;
    chars++;
  }
  if (end < nick.size())
    logdbg("Sign-in: the account's nick of %d bytes is shown cut to %d characters", int(nick.size()),
      script::USER_NAME_MAX_CHARS);
  return nick.substr(0, end);
}

// Reads the user's id, nick and login token from the session that has just signed in.
bool take_signed_in_user(IKyvane2Session &s)
{
  IKyvane2UserProc *proc = s.getUserProc();
  IKyvane2UserInfo *info = nullptr;
  if (!proc || proc->getBasicUserinfo(&info) != Kyvane2::codeOk || !info)
    return false;
  const std::string viewer_id = std::to_string(info->getUserId());
  const std::string token = info->getToken() ? info->getToken() : "";
  const std::string nick = info->getNick() ? info->getNick() : "";
  info->release();
  if (token.empty())
    return false;
  set_login_handover(viewer_id, token);
  signed_in_viewer = viewer_id;
  user_name = nick.empty() ? viewer_id : bounded_nick(nick);
  return true;
}

void keep_or_forget_login()
{
  const std::string key = registry_key();
  if (remember)
    registry_set_string(key.c_str(), script::REMEMBERED_LOGIN_VALUE, pending_login.c_str());
  else if (registry_value_exists(key.c_str(), script::REMEMBERED_LOGIN_VALUE))
    registry_remove_value(key.c_str(), script::REMEMBERED_LOGIN_VALUE);
}

// The end of one sign-in, on the main thread.
class SignInDone final : public DelayedAction
{
public:
  SignInDone(uint64_t attempt, uint32_t code) : attempt(attempt), code(code) {}

  void performAction() override
  {
    if (attempt != current_attempt.load() || state != script::SIGN_IN_RUNNING || !is_script_machine_open() ||
        app_closing_event.isSet())
      return; // abandoned: signed out, or the machine or the launcher is closing
    IKyvane2Session *s = session();
    if (code == Kyvane2::codeOk && s && take_signed_in_user(*s))
    {
      state = script::SIGN_IN_SIGNED_IN;
      error_key = nullptr;
      keep_or_forget_login();
      logdbg("Sign-in succeeded");
    }
    else
    {
      // A login the service accepted but whose user the session cannot give is no network fault.
      finish_failed(code == Kyvane2::codeOk ? script::SIGN_IN_ERR_FAILED : script::sign_in_error_key(code));
      logdbg("Sign-in failed: %s", Kyvane2::codeName(code));
    }
    pending_login.clear();
    script::run_function(script::SIGN_IN_DONE_FUNCTION);
  }

private:
  uint64_t attempt;
  uint32_t code;
};

// Made once and never freed: a session left running at exit may still report into it.
class LoginReport final : public IKyvane2SessionCB
{
public:
  void onActionDone(int32_t callbackId, void *, uint32_t code, void *result) override
  {
    if (callbackId != Kyvane2::cbLogin)
      return;
    (void)result; // a password login hands no result object
    add_delayed_action(new SignInDone(reporting_attempt.load(), code), "signIn::SignInDone");
  }
};

LoginReport &login_report()
{
  static LoginReport *report = new LoginReport;
  return *report;
}

void abandon_running_sign_in()
{
  current_attempt++;
  pending_login.clear();
}
} // namespace

namespace script
{
const char *sign_in_error_key(uint32_t code)
{
  switch (code)
  {
    case Kyvane2::codeLoginError: return SIGN_IN_ERR_CREDENTIALS;
    // No reply at all (refused, reset, nothing said) or one that never got through.
    case Kyvane2::codeNoResult:
    case Kyvane2::codeTimeout:
    case Kyvane2::codeHostUnresolved:
    case Kyvane2::codeCertUnknownCa:
    case Kyvane2::codeCaFileBad:
    case Kyvane2::codeTlsFailed: return SIGN_IN_ERR_NETWORK;
  }
  return SIGN_IN_ERR_FAILED;
}

bool sign_in(const char *login, const char *password)
{
  if (state == SIGN_IN_RUNNING || !*login || !*password)
    return false;
  IKyvane2Session *s = session();
  if (!s)
  {
    logdbg("Sign-in: no account session");
    return false;
  }
  const uint64_t attempt = ++current_attempt;
  // Set before the call: a report may come during it.
  reporting_attempt = attempt;
  Kyvane2AsyncCall call;
  call.callback = &login_report();
  const uint32_t code = s->loginAsync(login, password, true, &call);
  if (code != Kyvane2::codeOk)
  {
    current_attempt++; // a report of an earlier, abandoned login is not taken for this one
    logdbg("Sign-in not started: %s", Kyvane2::codeName(code));
    return false;
  }
  state = SIGN_IN_RUNNING;
  error_key = nullptr;
  user_name.clear();
  // Until this one succeeds nobody is signed in: a game start or restart meanwhile passes no
  // earlier user's values.
  set_login_handover("", "");
  pending_login = login;
  logdbg("Sign-in started");
  return true;
}

void sign_out()
{
  abandon_running_sign_in();
  state = SIGN_IN_SIGNED_OUT;
  error_key = nullptr;
  user_name.clear();
  set_login_handover("", "");
  logdbg("Signed out");
}

int32_t get_sign_in_state() { return state; }

const char *get_sign_in_error()
{
  if (state != SIGN_IN_FAILED || !error_key)
    return "";
  const char *t = ::get_localized_text(error_key);
  return result_text(t, t ? strlen(t) : 0);
}

const char *get_user_name() { return result_text(user_name.c_str(), user_name.size()); }

void set_remember_login(bool on) { remember = on; }

const char *get_remembered_login()
{
  const std::string kept = registry_get_string(registry_key().c_str(), REMEMBERED_LOGIN_VALUE, "");
  return result_text(kept.c_str(), kept.size());
}

void bind_account_natives()
{
  abandon_running_sign_in();
  const std::string viewer_id = get_viewer_id();
  const bool handed_over = !viewer_id.empty() && !get_onetime_token().empty();
  if (handed_over)
  {
    // The nick stays across a machine restart after our own sign-in; the command line names
    // none.
    if (state != SIGN_IN_SIGNED_IN || viewer_id != signed_in_viewer || user_name.empty())
      user_name = viewer_id;
    state = SIGN_IN_SIGNED_IN;
  }
  else
  {
    state = SIGN_IN_SIGNED_OUT;
    user_name.clear();
  }
  error_key = nullptr;
  remember = !registry_get_string(registry_key().c_str(), REMEMBERED_LOGIN_VALUE, "").empty();

  bind_native("sign_in", sign_in);
  bind_native("sign_out", sign_out);
  bind_native("get_sign_in_state", get_sign_in_state);
  bind_native("get_sign_in_error", get_sign_in_error);
  bind_native("get_user_name", get_user_name);
  bind_native("set_remember_login", set_remember_login);
  bind_native("get_remembered_login", get_remembered_login);
  // The states by name, so the script keeps no copy of the numbers.
  for (int32_t value = SIGN_IN_SIGNED_OUT; value <= SIGN_IN_FAILED; value++)
    bind_integer(SIGN_IN_STATE_NAMES[value], value);
}

void shutdown_account_natives()
{
  abandon_running_sign_in();
  if (state == SIGN_IN_RUNNING)
    state = SIGN_IN_SIGNED_OUT;
}
} // namespace script
