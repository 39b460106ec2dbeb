#pragma once
// Everything the library asks of libtorrent goes through this boundary; no other file
// includes its headers. Today: building a package description with the library's torrent
// creator (the kypMaker tool) and the library's own metadata reader, a yardstick for ours.
// The session, torrents and alerts of the download join it here, in types of our own
// (KydEndpoint for peers), so the actions never see a libtorrent type.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KydTorrent
{
struct TagMasks
{
  std::string name;
  std::string platform = "mac"; // the key of the platform table the masks go under
  std::vector<std::string> masks;
};

struct KypOptions
{
  std::string folder; // the package's files; its name becomes the torrent's name
  std::string project;
  std::string version;
  std::string kypFolder; // the "folder" of the package dictionary; the folder's name when empty
  std::vector<TagMasks> tags;
  int pieceLength = 0; // a power of two from 16 KiB; 0 lets the library choose
  bool padFiles = true;
  int kypVersion = 2;
  int64_t creationDate = -1; // -1: now, 0: none
};

// Regular files below the folder, sorted by path; empty files and links are left out
// (reported in skipped), since a description cannot list them.
struct FileList
{
  struct File
  {
    std::string path; // relative, '/' separated
    int64_t size = 0;
    int64_t mtime = 0;
    bool executable = false;
  };
  std::vector<File> files;
  std::vector<std::string> skipped;
};
bool listPackageFiles(const std::string &folder, FileList &list, std::string &error);

// Bencoded metainfo of the folder's files (v1, per-file "sha1", "mtime" and attributes,
// optional pad files) with the package dictionary under "kyp".
bool makeKyp(const KypOptions &options, std::vector<uint8_t> &out, std::string &error, FileList *files = nullptr);

// libtorrent's own reading of metainfo bytes: its file count, or false with its message.
bool readMetainfo(const std::vector<uint8_t> &bytes, size_t &fileCount, std::string &error);
} // namespace KydTorrent
