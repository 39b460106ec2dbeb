#pragma once
// A package description (.kyp): BitTorrent metainfo whose top-level "kyp" dictionary names
// the project, its version, its folder and, from "kyp_version" 2 on, tags given as path masks
// per platform. The reader turns the file into the entries the actions work on.
//
// Files come from info "files" (with "kyp_version" 2 or more: "path", "length", a 20-byte
// "sha1", optional "mtime", padding entries marked by a 'p' in "attr") or from the legacy
// kyp "files" list ("path", "hash", "size"). Names from the file are checked before they
// become paths: never empty, absolute, starting with '~' or holding "..".

#include <foundation/KyPath.h>
#include <foundation/KyStringUtils.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class KydKypDescription
{
public:
  using NameSet = std::set<std::string, KyStr::LessNoCase>;
  using Bytes = std::vector<uint8_t>;

  enum UnpackKind : int32_t
  {
    noUnpack = 0,
    unpackBin = 1,
    unpackExe = 2,
    unpackSign = 3
  };

  struct Entry
  {
    KyPath name; // relative to the package folder, '/' separated
    int64_t size = 0;
    int64_t mtime = 0; // seconds, 0 when the description gives none
    std::string hash;  // SHA-1 as 40 lowercase hex digits (legacy: as given)
    NameSet tags;
    bool unpack = false;
    bool inPack = false;
    bool ignorable = false;
    int32_t unpackKind = noUnpack;
    int32_t status = 0; // set by the checks: 1 valid, 2 not handled here, 3 to download

    // Some tag of the set is one of the entry's tags, ignoring case.
    bool hasAnyTag(const NameSet &set) const;
  };

  std::string project;
  std::string version;
  std::string name; // info "name"
  NameSet packs;
  int32_t pieceLength = 0;
  bool hasPadding = false;
  std::vector<Entry> files;
  std::map<std::string, std::vector<int64_t>, KyStr::LessNoCase> tagFiles;
  Bytes infoHash; // SHA-1 of the raw info dictionary
  Bytes pieces;
  std::map<std::string, Bytes> extraKeys;
  KyPath folder;

  void reset();
};

namespace KydFiles
{
// Options of the reader.
enum : uint32_t
{
  kypKeepPieces = 1,
  kypKeepExtraKeys = 2
};

// The platform key of this build in description tag tables.
extern const char *const platformKey;

bool loadKyp(const std::string &path, KydKypDescription &description, uint32_t options);
// True when the whole description was read; on false it is unusable.
bool parseKyp(const std::vector<uint8_t> &bytes, KydKypDescription &description, uint32_t options);

// A single path component of our own naming: not empty, no '/' or '\', not starting with '.'
// or '~', no zero byte. Project names and the description's info name must be one.
bool isPlainName(const std::string &name);
} // namespace KydFiles
