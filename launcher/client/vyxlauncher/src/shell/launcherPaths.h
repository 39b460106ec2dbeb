#pragma once
// Where the launcher looks for its files, from its command line: the base paths ("addpath"
// options) and the root folder ("rootdir", or the game folder inside the application bundle).
#include <string>
#include <vector>

// current_folder ends with "/". Each non-empty addpath value (a relative one below the current
// folder) with "/" appended and simplified, in the order given, then the empty path.
std::vector<std::string> launcher_base_paths(const std::string &current_folder, const std::vector<std::string> &addpaths);

// rootdir when given (not null); otherwise the folder of argv0 (below the current folder when
// relative), followed by "../Resources/game/" inside an application bundle
// (".app/Contents/MacOS/"); simplified.
std::string launcher_root_folder(const char *rootdir, const char *argv0, const std::string &current_folder);
