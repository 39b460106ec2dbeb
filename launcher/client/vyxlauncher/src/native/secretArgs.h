#pragma once
// Secrets never reach logs or the command lines of other programs in the clear. An option
// whose name is a secret (a password, a token of any kind, jwt, stoken, a login name) keeps
// its name and shows its value as asterisks of the same length; an option written without
// a value hides the argument that follows it.
#include <string>
#include <vector>

// A whole option name from the list of secret names ("token", "rqx_token", "onetime_token",
// "password", "login", "jwt", "stoken" ...), without regard to case. A longer name that only
// holds one of them ("-token_dir", "/games/token/bin") is no secret.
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
// A whole command line: argv[0] is the program path, logged as it is and never taken for an
// option; the arguments after it as mask_secret_arguments.
std::vector<std::string> mask_secret_command_line(const std::vector<std::string> &argv);
