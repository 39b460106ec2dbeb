#pragma once
// The sign-in natives of the launcher's script: a password sign-in over the run's account
// session, its state and localized error text, the signed-in user's name, sign-out, and the
// login name kept for the next start. Main thread only.
//
// sign_in starts the session's asynchronous password login; the session reports on its own
// thread, and the report is carried to the main thread as a delayed action, which reads the
// user's id, name and login token from the session, hands id and token over to the game start
// and the restart (set_login_handover), and calls the script function "onSignInDone". Neither
// password, token nor login name is ever written to the log.
#include <stdint.h>

namespace script
{
// get_sign_in_state values; the script reads them by the names of SIGN_IN_STATE_NAMES.
inline constexpr int32_t SIGN_IN_SIGNED_OUT = 0;
inline constexpr int32_t SIGN_IN_RUNNING = 1;
inline constexpr int32_t SIGN_IN_SIGNED_IN = 2;
inline constexpr int32_t SIGN_IN_FAILED = 3;

// The root-table names the states are bound under, in the order of their values.
inline constexpr const char *SIGN_IN_STATE_NAMES[] = {"SIGNED_OUT", "SIGNING_IN", "SIGNED_IN", "SIGN_IN_FAILED"};

// The script function called on the main thread when a sign-in ends, either way.
inline constexpr const char *SIGN_IN_DONE_FUNCTION = "onSignInDone";
// Localization keys of the error texts.
inline constexpr const char *SIGN_IN_ERR_CREDENTIALS = "signin/err_credentials";
inline constexpr const char *SIGN_IN_ERR_NETWORK = "signin/err_network";
inline constexpr const char *SIGN_IN_ERR_FAILED = "signin/err_failed";
// The registry value (under the launcher's key) that keeps the remembered login name.
inline constexpr const char *REMEMBERED_LOGIN_VALUE = "remembered_login";

// False (nothing started) when a sign-in runs already, an argument is empty, the run has no
// account session or the session is still busy with an abandoned one. A sign-in that starts
// clears the hand-over values until it succeeds.
bool sign_in(const char *login, const char *password);
// Signed out: the hand-over values are cleared; a running sign-in is abandoned (its report is
// dropped and onSignInDone is not called for it).
void sign_out();
int32_t get_sign_in_state();
// The localized text of the last failure; "" unless the state is SIGN_IN_FAILED.
const char *get_sign_in_error();
// A nick is shown with at most this many characters (the account service's reply is outside
// input: a longer one is cut at a character boundary, and the log says so).
inline constexpr int USER_NAME_MAX_CHARS = 32;
// The account's nick; with the command-line hand-over (no nick known) the viewer id.
const char *get_user_name();
// Applied when a sign-in succeeds: on keeps its login name, off forgets a kept one. Starts on
// when a login name is kept from an earlier run.
void set_remember_login(bool on);
const char *get_remembered_login();

// The localization key of a failed sign-in's session result code.
const char *sign_in_error_key(uint32_t session_code);

// Called by the script machine: binding resets the state (signed in when the command line
// handed over both a viewer id and a token) and binds the natives; shutdown abandons a running
// sign-in, so no late report reaches a closed machine.
void bind_account_natives();
void shutdown_account_natives();
} // namespace script
