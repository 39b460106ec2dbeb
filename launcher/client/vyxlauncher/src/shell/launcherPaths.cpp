/*
 * Builds the launcher's search folders and root folder by joining text, then passing it through
 * one path simplifier.
 */
#include <shell/launcherPaths.h>

#include <util/vx_fileName.h>

#include <string.h>

namespace
{
std::string simplified(const std::string &path)
{
  // The simplifier edits a C string in place, so it gets a writable, null-terminated copy.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back(0);
  simplify_file_name(buf.data());
  return buf.data();
}
} // namespace

std::vector<std::string> launcher_base_paths(const std::string &current_folder, const std::vector<std::string> &addpaths)
{
  std::vector<std::string> out;
  for (const std::string &a : addpaths)
  {
    if (a.empty())
      continue;
    std::string p = a[0] == '/' ? a : current_folder + a;
    out.push_back(simplified(p + "/"));
  }
  out.push_back("");
  return out;
}

std::string launcher_root_folder(const char *rootdir, const char *argv0, const std::string &current_folder)
{
  if (rootdir)
    return simplified(rootdir);
  std::string exe = argv0 ? argv0 : "";
  if (exe.empty() || exe[0] != '/')
    exe = current_folder + "/" + exe;
  const size_t slash = exe.rfind('/');
  // A slash is always found, since exe is absolute or was just joined with one; keeping it turns
  // "/opt/l/run" into "/opt/l/" and lets the bundle test below match.
  std::string folder = exe.substr(0, slash + 1);
  if (folder.find(".app/Contents/MacOS/") != std::string::npos)
    folder += "../Resources/game/";
  return simplified(folder);
}
