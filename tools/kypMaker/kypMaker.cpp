// kypMaker: the package description (.kyp) of a folder: BitTorrent metainfo made by
// libtorrent's torrent creator with each file's SHA-1, time and attributes, and the package
// dictionary ("kyp": project, version, folder, kyp_version, tags).
//
//   kypMaker --folder DIR --project NAME --version TEXT --out FILE.kyp
//            [--tag TAG=MASK[,MASK...]] [--tag TAG@PLATFORM=MASK...] [--no-pad]
//            [--piece-length BYTES] [--kyp-folder TEXT] [--kyp-version N] [--creation-date SECONDS]
//
// Tags go under the platform key "mac" unless one is given after '@' ("" is the key that
// other platforms fall back to). Empty files and links cannot be described and are skipped.

#include <packages/KydTorrent.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace
{
const char usageText[] =
  "usage: kypMaker --folder DIR --project NAME --version TEXT --out FILE [--tag TAG[@PLATFORM]=MASK,...]"
  " [--no-pad] [--piece-length BYTES] [--kyp-folder TEXT] [--kyp-version N] [--creation-date SECONDS]\n"
  "       kypMaker --help\n";

int usage(const char *why)
{
  fprintf(stderr, "kypMaker: %s\n", why);
  fputs(usageText, stderr);
  return 2;
}

bool parseInt(const char *text, long long &out)
{
  char *end = nullptr;
  errno = 0;
  out = strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == 0;
}

bool parseTag(const std::string &arg, KydTorrent::TagMasks &tag)
{
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  std::string name = arg.substr(0, eq);
  const size_t at = name.find('@');
  if (at != std::string::npos)
  {
    tag.platform = name.substr(at + 1);
    name.resize(at);
  }
  tag.name = name;
  tag.masks = KyStr::split(arg.substr(eq + 1), ',');
  return !tag.name.empty() && !tag.masks.empty();
}
} // namespace

int main(int argc, char **argv)
{
  // the library's messages go to the terminal, not to the system log
  KyLog::setPrimaryCallback([](const char *text) { fputs(text, stderr); });
  KydTorrent::KypOptions options;
  std::string out;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    long long n = 0;
    static const std::set<std::string> withValue = {"--folder", "--project", "--version", "--out", "--kyp-folder", "--tag",
      "--piece-length", "--kyp-version", "--creation-date"};
    if (a == "--help" || a == "-h")
      return fputs(usageText, stdout), 0;
    if (a == "--no-pad")
      options.padFiles = false;
    else if (!withValue.count(a))
      return usage(("unknown option " + a).c_str());
    else if (!hasValue)
      return usage(("missing value after " + a).c_str());
    else if (a == "--folder")
      options.folder = argv[++i];
    else if (a == "--project")
      options.project = argv[++i];
    else if (a == "--version")
      options.version = argv[++i];
    else if (a == "--out")
      out = argv[++i];
    else if (a == "--kyp-folder")
      options.kypFolder = argv[++i];
    else if (a == "--tag")
    {
      KydTorrent::TagMasks tag;
      if (!parseTag(argv[++i], tag))
        return usage("a tag is written TAG=MASK[,MASK...] or TAG@PLATFORM=MASK[,MASK...]");
      options.tags.push_back(tag);
    }
    else if (a == "--piece-length" || a == "--kyp-version" || a == "--creation-date")
    {
      if (!parseInt(argv[++i], n) || n < 0 || n > 0x7fffffff)
        return usage(("bad number after " + a).c_str());
      if (a == "--piece-length")
        options.pieceLength = int(n);
      else if (a == "--kyp-version")
        options.kypVersion = int(n);
      else
        options.creationDate = n;
    }
  }
  if (options.folder.empty() || options.project.empty() || options.version.empty() || out.empty())
    return usage("--folder, --project, --version and --out are required");

  std::vector<uint8_t> bytes;
  std::string error;
  KydTorrent::FileList files;
  if (!KydTorrent::makeKyp(options, bytes, error, &files))
  {
    fprintf(stderr, "kypMaker: %s\n", error.c_str());
    return 1;
  }
  for (const std::string &s : files.skipped)
    fprintf(stderr, "kypMaker: skipped %s (empty or not a regular file)\n", s.c_str());
  // Saved beside the target and renamed over it when whole, so a failed write leaves no partial
  // file and an existing one as it was.
  if (!KyFile::saveBuffer(out, bytes))
  {
    const int err = errno;
    fprintf(stderr, "kypMaker: cannot write %s: %s\n", out.c_str(), strerror(err ? err : EIO));
    return 1;
  }
  printf("%s: %zu files\n", out.c_str(), files.files.size());
  return 0;
}
