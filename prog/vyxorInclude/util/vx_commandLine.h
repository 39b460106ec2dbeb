#pragma once
// The process's command line: a private copy kept for option lookup and restart, and the
// process title area (the memory the original arguments occupied).

// Copies the arguments and the environment (the process then uses the environment copy),
// records the title area and blanks argv[1..] of the array it was given. Also hands the copy
// to the fatal path for a restart. Calling it again with the copy itself is allowed.
void store_command_line(int argc, char **argv);
int get_command_line_argc();
// The copy: argc entries and a terminating null.
char **get_command_line_argv();

// The value of the next option called name at or after position ("-name", "--name" or
// "/name", the value after ':' or '=' or in the next argument), or def when there is none.
// position moves past the match, so passing it again finds repeated options.
const char *find_command_line_arg(const char *name, int &position, const char *def = nullptr);
// Whether an argument is an option, and where its text (after the dashes or slash) starts.
const char *command_line_option_text(const char *arg);

// Writes text into the title area (at most its size - 1 characters), clears what the previous
// title left behind and returns the new length.
int set_process_title(const char *text);
const char *get_process_title();
int get_process_title_size();
