#pragma once
// File-system path with '/' separators, brought into one canonical form whenever it is built
// from a string: a leading '~' becomes the user's home folder, backslashes become '/', one
// trailing '/' and one leading "./" go. Nothing here touches the file system.

#include <foundation/KyStringUtils.h>

#include <string>
#include <vector>

class KyPath
{
public:
  KyPath() = default;
  KyPath(const std::string &text) : path(text) { normalize(); }
  KyPath(const char *text) : path(text ? text : "") { normalize(); }
  // Copies between paths keep the bytes as they are.
  KyPath(const KyPath &) = default;
  KyPath(KyPath &&) = default;
  KyPath &operator=(const KyPath &) = default;
  KyPath &operator=(KyPath &&) = default;
  KyPath &operator=(const std::string &text);
  KyPath &operator=(const char *text);

  const std::string &str() const { return path; }
  const char *c_str() const { return path.c_str(); }
  operator const std::string &() const { return path; }
  bool empty() const { return path.empty(); }
  size_t size() const { return path.size(); }
  bool operator==(const KyPath &o) const { return path == o.path; }
  bool operator!=(const KyPath &o) const { return path != o.path; }

  KyPath &normalize();
  // Exactly one '/' between; an empty component changes nothing.
  KyPath &operator/=(const std::string &component);
  KyPath operator/(const std::string &component) const;
  KyPath &prepend(const std::string &folder);
  // other when it is absolute, else base / other.
  static KyPath resolve(const KyPath &base, const std::string &other);
  static KyPath root();

  bool isAbsolute() const { return !path.empty() && path[0] == '/'; }
  KyPath &removeTrailingSlash();
  KyPath getFileName() const;
  KyPath getFolder() const;
  // The path after its first '/' (drops the top folder of a file inside a package).
  KyPath removeFirstComponent() const;
  std::string getExtension() const;
  KyPath removeExtension() const;
  KyPath &replaceExtension(const std::string &ext);

  // Case-insensitive fnmatch without escapes; '*' also matches '/'.
  bool matchMask(const std::string &mask) const;
  static bool fnmatchNoCase(const std::string &text, const std::string &mask);
  bool matchFileName(const std::string &mask) const;
  bool matchFileNameMask(const std::string &mask) const;

  // Every leading part, shortest first: "/a/b" gives "/", "/a", "/a/b".
  std::vector<KyPath> getParentChain() const;
  bool isPrefixOf(const KyPath &other) const;
  KyPath &makeRelative(const KyPath &base);
  static KyPath getRelative(const KyPath &path, const KyPath &base);
  static std::string toForwardSlashes(const std::string &text);
  KyPath &resolveDots();

  // Names that come from outside (package entries, archive members, downloaded names) may only
  // become paths below a folder of ours: refused when empty, absolute, starting with '~' or
  // holding a ".." component (backslashes count as '/').
  static bool isSafeName(const std::string &name);
  // base / name, or an empty path when the name is refused.
  static KyPath joinSafe(const KyPath &base, const std::string &name);

  // The user's home folder: HOME when set and not empty, else the user database's entry of the
  // real user (the engine's folders follow the same rule).
  static std::string homeFolder();

private:
  void normalizeImpl(bool expandHome);

  std::string path;
};
