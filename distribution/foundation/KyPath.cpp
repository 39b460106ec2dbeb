#include <foundation/KyPath.h>

#include <fnmatch.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
bool fnmatchFolded(const char *mask, const char *text) { return fnmatch(mask, text, FNM_NOESCAPE | FNM_CASEFOLD) == 0; }

const char *fileNamePart(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void appendComponent(std::string &path, const std::string &component)
{
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += component;
}
} // namespace

// The launcher's process has one home folder: the engine's folders follow the same rule (HOME
// when set and not empty, else the user database's entry of the real user).
std::string KyPath::homeFolder()
{
  if (const char *home = getenv("HOME"); home && *home)
    return home;
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(bufSize > 0 ? size_t(bufSize) : 16384);
  passwd pw, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
    return std::string();
  return found->pw_dir;
}

KyPath &KyPath::operator=(const std::string &text)
{
  path = text;
  normalize();
  return *this;
}

KyPath &KyPath::operator=(const char *text) { return *this = std::string(text ? text : ""); }

KyPath &KyPath::normalize()
{
  normalizeImpl(true);
  return *this;
}

void KyPath::normalizeImpl(bool expandHome)
{
  if (path.empty())
    return;
  if (expandHome && path[0] == '~')
  {
    const std::string home = homeFolder();
    // without a user entry there is nothing to expand to; the path is kept as given
    if (!home.empty())
    {
      KyPath joined;
      joined.path = home;
      joined.normalizeImpl(false);
      const std::string rest = path.substr(1);
      if (!rest.empty())
      {
        appendComponent(joined.path, rest);
        joined.normalizeImpl(false);
      }
      path = joined.path;
    }
  }
  for (char &c : path)
    if (c == '\\')
      c = '/';
  if (path.size() >= 2 && path.back() == '/')
    path.pop_back();
  if (path.size() >= 3 && path[0] == '.' && path[1] == '/')
    path.erase(0, 2);
}

KyPath &KyPath::operator/=(const std::string &component)
{
  if (component.empty())
    return *this;
  appendComponent(path, component);
  normalize();
  return *this;
}

KyPath KyPath::operator/(const std::string &component) const
{
  KyPath out(*this);
  out /= component;
  return out;
}

KyPath &KyPath::prepend(const std::string &folder)
{
  KyPath joined(folder);
  joined /= path;
  path = joined.path;
  return *this;
}

KyPath KyPath::resolve(const KyPath &base, const std::string &other)
{
  if (!other.empty() && other[0] == '/')
  {
    KyPath out;
    out.path = other;
    return out;
  }
  return base / other;
}

KyPath KyPath::root() { return KyPath("/"); }

KyPath &KyPath::removeTrailingSlash()
{
  if (!path.empty() && path.back() == '/')
    path.pop_back();
  return *this;
}

KyPath KyPath::getFileName() const
{
  if (path.empty())
    return KyPath();
  return KyPath(fileNamePart(path));
}

KyPath KyPath::getFolder() const
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return KyPath();
  if (slash == 0)
    return KyPath("/");
  return KyPath(path.substr(0, slash));
}

KyPath KyPath::removeFirstComponent() const
{
  const size_t slash = path.find('/');
  if (slash == std::string::npos)
    return KyPath();
  return KyPath(path.substr(slash + 1));
}

namespace
{
// Index of the extension's dot, or npos when the path has no extension.
size_t extensionDot(const std::string &path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0 || path.find('/', dot) != std::string::npos)
    return std::string::npos;
  return dot;
}
} // namespace

std::string KyPath::getExtension() const
{
  const size_t dot = extensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

KyPath KyPath::removeExtension() const
{
  const size_t dot = extensionDot(path);
  return KyPath(dot == std::string::npos ? path : path.substr(0, dot));
}

KyPath &KyPath::replaceExtension(const std::string &ext)
{
  const KyPath stem = removeExtension();
  if (KyStr::differsNoCase(path, stem.path))
    path = stem.path;
  if (ext.empty() || ext[0] != '.')
    path += '.';
  path += ext;
  return *this;
}

bool KyPath::matchMask(const std::string &mask) const { return fnmatchFolded(KyPath(mask).c_str(), path.c_str()); }

bool KyPath::fnmatchNoCase(const std::string &text, const std::string &mask)
{
  return fnmatchFolded(mask.c_str(), text.c_str());
}

bool KyPath::matchFileName(const std::string &mask) const { return fnmatchFolded(KyPath(mask).c_str(), fileNamePart(path)); }

bool KyPath::matchFileNameMask(const std::string &mask) const { return fnmatchFolded(mask.c_str(), fileNamePart(path)); }

std::vector<KyPath> KyPath::getParentChain() const
{
  std::vector<KyPath> chain;
  const KyStr::Strings fields = KyStr::split(path, '/');
  if (fields.empty())
  {
    chain.push_back(*this);
    return chain;
  }
  KyPath current;
  if (isAbsolute())
    current = KyPath("/");
  for (const std::string &f : fields)
  {
    current /= f;
    chain.push_back(current);
  }
  return chain;
}

bool KyPath::isPrefixOf(const KyPath &other) const
{
  const KyStr::Strings mine = KyStr::split(path, '/');
  const KyStr::Strings theirs = KyStr::split(other.path, '/');
  if (mine.empty() || theirs.empty() || mine.size() > theirs.size())
    return false;
  for (size_t i = 0; i < mine.size(); i++)
    if (mine[i] != theirs[i])
      return false;
  return true;
}

KyPath &KyPath::makeRelative(const KyPath &base)
{
  const KyStr::Strings baseFields = KyStr::split(base.path, '/');
  const KyStr::Strings fields = KyStr::split(path, '/');
  size_t common = 0;
  while (common < baseFields.size() && common < fields.size() && baseFields[common] == fields[common])
    common++;
  KyPath out;
  for (size_t i = common; i < baseFields.size(); i++)
    out /= "..";
  for (size_t i = common; i < fields.size(); i++)
    out /= fields[i];
  path = out.path;
  return *this;
}

KyPath KyPath::getRelative(const KyPath &path, const KyPath &base)
{
  KyPath out(path);
  out.makeRelative(base);
  return out;
}

std::string KyPath::toForwardSlashes(const std::string &text) { return KyStr::replaceChar(text, '\\', '/'); }

KyPath &KyPath::resolveDots()
{
  if (path.empty())
    return *this;
  KyStr::Strings kept;
  for (const std::string &f : KyStr::split(path, '/'))
  {
    if (f == "..")
    {
      // a ".." above the start has nothing to remove
      if (!kept.empty())
        kept.pop_back();
    }
    else if (f != ".")
      kept.push_back(f);
  }
  const std::string joined = KyStr::joinWithChar(kept, '/');
  path = isAbsolute() ? "/" + joined : joined;
  return *this;
}

bool KyPath::isSafeName(const std::string &name)
{
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name[0] == '~')
    return false;
  // "./~x" is "~x" once normalised, and that names the home folder when built as a path again
  bool leading = true;
  for (const std::string &f : KyStr::split(toForwardSlashes(name), '/'))
  {
    if (f == "..")
      return false;
    if (leading && (f.empty() || f == "."))
      continue;
    if (leading && f[0] == '~')
      return false;
    leading = false;
  }
  // a zero byte would cut the name short where it reaches the system
  return name.find('\0') == std::string::npos;
}

KyPath KyPath::joinSafe(const KyPath &base, const std::string &name)
{
  if (!isSafeName(name))
    return KyPath();
  return base / name;
}

bool KyStr::differsNoCase(const std::string &a, const std::string &b) { return !equalNoCase(a, KyPath(b).str()); }
