#pragma once
// Secrets never reach logs or the command lines of other programs in the clear. An option
// whose name is a secret (a password, a token of any kind, jwt, stoken, a login name) keeps
// its name and shows its value as asterisks of the same length; an option written without
// a value hides the argument that follows it.
#include <string>
#include <vector>

// A name holding "token", "password", "login", "jwt" ... (as the distribution library's log
// judges keys), without regard to case.
bool is_secret_option_name(const std::string &name);

// The text as asterisks, one per character.
std::string mask_text(const std::string &text);

// The arguments with secret values masked: "/onetime_token=abc" -> "/onetime_token=***",
// "-token:abc" -> "-token:***", "-rqx_token" "abc" -> "-rqx_token" "***". Other arguments
// stay as they are.
std::vector<std::string> mask_secret_arguments(const std::vector<std::string> &args);
// One argument alone; previous_hides is true when the argument before it was a secret
// option without a value. Returns whether this argument hides the next one.
bool mask_secret_argument(std::string &arg, bool previous_hides);
