#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <climits>
#include <cstring>

namespace
{
using Entry = KydKypDescription::Entry;
using NameSet = KydKypDescription::NameSet;
// Tag masks of one parse, each with the tags it gives.
using MaskTags = std::map<std::string, NameSet, KyStr::LessNoCase>;

const char *const packPrefix = "pack_";
constexpr size_t packPrefixLen = 5;

bool isPackTag(const std::string &tag)
{
  return tag.size() >= packPrefixLen && KyStr::equalNoCase(tag.substr(0, packPrefixLen), packPrefix);
}

std::string text(const KyParserVal &v)
{
  const KyParserVal::Bytes &b = v.getString();
  return v.isString() ? std::string(b.begin(), b.end()) : v.toString();
}

// An entry name from the file, or an empty path when it may not become a path below the
// package folder. The raw text is checked before normalising, which would expand a '~'.
KyPath entryName(const std::string &raw)
{
  if (!KyPath::isSafeName(raw))
    return KyPath();
  KyPath name(raw);
  // "." alone (or only "." parts) would name the package folder itself
  bool real = false;
  for (const std::string &part : KyStr::split(name.str(), '/'))
    if (!part.empty() && part != ".")
      real = true;
  return real ? name : KyPath();
}

void gatherMasks(const KyParserVal &tags, MaskTags &masks, NameSet &packs)
{
  for (const auto &tag : tags.getDict())
  {
    const KyParserVal &byPlatform = tag.second;
    const char *key = nullptr;
    if (byPlatform.hasKey(KydFiles::platformKey))
      key = KydFiles::platformKey;
    else if (byPlatform.hasKey(""))
      key = "";
    if (!key)
      continue;
    // a pack's name becomes its version file's name in the pack folder
    const std::string pack = isPackTag(tag.first) ? tag.first.substr(packPrefixLen) : std::string();
    if (!pack.empty() && !KydFiles::isSafePackName(pack))
    {
      KyLog::print("Tag %s refused: its pack name would lead out of the pack folder", tag.first.c_str());
      continue;
    }
    for (const KyParserVal &m : byPlatform.findChild(key).getArray())
    {
      masks[KyPath(text(m)).str()].insert(tag.first);
      if (isPackTag(tag.first))
        packs.insert(tag.first.substr(packPrefixLen));
    }
  }
}

void tagEntry(KydKypDescription &d, Entry &e, const MaskTags &masks)
{
  const int64_t index = int64_t(d.files.size());
  for (const auto &m : masks)
  {
    if (!KyPath::fnmatchNoCase(e.name, m.first) && !e.name.matchFileNameMask(m.first))
      continue;
    for (const std::string &tag : m.second)
    {
      e.tags.insert(tag);
      d.tagFiles[tag].push_back(index);
    }
  }
  for (const std::string &tag : e.tags)
  {
    if (KyStr::equalNoCase(tag, "bin"))
      e.unpackKind = KydKypDescription::unpackBin;
    else if (KyStr::equalNoCase(tag, "exe"))
      e.unpackKind = KydKypDescription::unpackExe;
    else if (KyStr::equalNoCase(tag, "sign"))
      e.unpackKind = KydKypDescription::unpackSign;
    else if (isPackTag(tag))
      e.inPack = true;
    else if (KyStr::equalNoCase(tag, "ignorable"))
      e.ignorable = true;
  }
  e.unpack = e.unpackKind != KydKypDescription::noUnpack;
}

// A file's size must be positive; the download sums them, so a total that overflows is refused.
bool takeSize(Entry &e, int64_t size, int64_t &total, size_t index)
{
  e.size = size;
  if (size <= 0)
  {
    KyLog::print("No file size found for file #%zu %s", index, e.name.c_str());
    return false;
  }
  if (size > INT64_MAX - total)
  {
    KyLog::print("File size overflow for file #%zu %s", index, e.name.c_str());
    return false;
  }
  total += size;
  return true;
}

bool readTorrentFiles(KydKypDescription &d, const KyParserVal &info, const MaskTags &masks)
{
  const KyParserVal::Array &list = info.findChild("files").getArray();
  d.files.reserve(list.size() / 2);
  int64_t total = 0;
  for (size_t j = 0; j < list.size(); j++)
  {
    const KyParserVal &f = list[j];
    const KyParserVal::Bytes &attr = f.findChild("attr").getString();
    if (!attr.empty() && memchr(attr.data(), 'p', attr.size()))
    {
      d.hasPadding = true;
      continue;
    }
    std::string raw;
    for (const KyParserVal &part : f.findChild("path").getArray())
    {
      const std::string component = text(part);
      if (component.empty())
        continue;
      if (!raw.empty())
        raw += '/';
      raw += component;
    }
    Entry e;
    e.name = entryName(raw);
    if (e.name.empty())
    {
      KyLog::print("No file name found for file #%zu", j);
      return false;
    }
    tagEntry(d, e, masks);
    const KyParserVal::Bytes &sha1 = f.findChild("sha1").getString();
    if (sha1.size() != 20)
    {
      KyLog::print("Wrong hash entry size %zu for file #%zu %s", sha1.size(), j, e.name.c_str());
      return false;
    }
    e.hash = KydFiles::toHex(sha1.data(), sha1.size());
    if (!takeSize(e, f.findChild("length").getInt(), total, j))
      return false;
    e.mtime = f.findChild("mtime").getInt();
    d.files.push_back(std::move(e));
  }
  return true;
}

bool readLegacyFiles(KydKypDescription &d, const KyParserVal &kyp)
{
  const KyParserVal::Array &list = kyp.findChild("files").getArray();
  if (list.empty())
  {
    KyLog::print("No files node found");
    return false;
  }
  d.files.reserve(list.size());
  int64_t total = 0;
  for (size_t i = 0; i < list.size(); i++)
  {
    const KyParserVal &f = list[i];
    Entry e;
    e.name = entryName(text(f.findChild("path")));
    if (e.name.empty())
    {
      KyLog::print("No file name found for file #%zu", i);
      return false;
    }
    e.hash = text(f.findChild("hash"));
    if (e.hash.empty())
    {
      KyLog::print("No hash found for file #%zu %s", i, e.name.c_str());
      return false;
    }
    if (!takeSize(e, f.findChild("size").getInt(), total, i))
      return false;
    d.files.push_back(std::move(e));
  }
  return true;
}
} // namespace

bool KydKypDescription::Entry::hasAnyTag(const NameSet &set) const
{
  const NameSet &small = set.size() < tags.size() ? set : tags;
  const NameSet &large = &small == &set ? tags : set;
  for (const std::string &t : small)
    if (large.count(t))
      return true;
  return false;
}

void KydKypDescription::reset()
{
  project.clear();
  version.clear();
  name.clear();
  packs.clear();
  pieceLength = 0;
  hasPadding = false;
  files.clear();
  tagFiles.clear();
  infoHash.clear();
  pieces.clear();
  extraKeys.clear();
  folder = KyPath();
}

namespace KydFiles
{
const char *const platformKey = "mac";

bool isPlainName(const std::string &name)
{
  if (name.empty() || name[0] == '.' || name[0] == '~')
    return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool loadKyp(const std::string &path, KydKypDescription &description, uint32_t options)
{
  KyFile::Bytes bytes;
  if (!KyFile::readFile(path, bytes))
  {
    KyLog::print("Couldn't load file %s", path.c_str());
    return false;
  }
  KyLog::print("Parsing %s...", path.c_str());
  return parseKyp(bytes, description, options);
}

bool parseKyp(const std::vector<uint8_t> &bytes, KydKypDescription &d, uint32_t options)
{
  const uint64_t startMs = KySys::monotonicMs();
  d.reset();
  KyBencode parser;
  if (!parser.parse(bytes, &d.infoHash))
    return false;
  const KyParserVal &root = parser.result;
  const KyParserVal &info = root.findChild("info");
  const KyParserVal &kyp = root.findChild("kyp");

  d.name = text(info.findChild("name"));
  // the info name is a folder name of ours once the package is installed
  if (!d.name.empty() && !isPlainName(d.name))
  {
    KyLog::print("Wrong package name %s", d.name.c_str());
    return false;
  }
  const int64_t pieceLength = info.findChild("piece length").getInt();
  if (pieceLength < 0 || pieceLength > INT32_MAX)
  {
    KyLog::print("Wrong piece length %lld", (long long)pieceLength);
    return false;
  }
  d.pieceLength = int32_t(pieceLength);
  if (options & kypKeepPieces)
    d.pieces = info.findChild("pieces").getString();
  if (options & kypKeepExtraKeys)
    for (const auto &kv : root.getDict())
      if (kv.first != "kyp" && kv.first != "info" && kv.first != "created by" && kv.first != "creation date")
        d.extraKeys[kv.first] = kv.second.getString();

  d.project = text(kyp.findChild("project"));
  d.version = text(kyp.findChild("version"));
  d.folder = KyPath(text(kyp.findChild("folder")));

  bool ok;
  if (kyp.hasKey("kyp_version") && kyp.findChild("kyp_version").getInt() >= 2)
  {
    MaskTags masks;
    gatherMasks(kyp.findChild("tags"), masks, d.packs);
    d.hasPadding = false;
    ok = readTorrentFiles(d, info, masks);
  }
  else
    ok = readLegacyFiles(d, kyp);
  if (!ok)
    return false;
  const uint64_t ms = KySys::monotonicMs() - startMs;
  KyLog::print(".kyp parsed for %u.%03u seconds", unsigned(ms / 1000), unsigned(ms % 1000));
  return true;
}
} // namespace KydFiles
