#pragma once
// Torrent metadata as the library reads it from a package description, with its file list
// and piece geometry in our own types (part of the libtorrent boundary, KydTorrentMeta.cpp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KydTorrent
{
class Metadata
{
public:
  struct File
  {
    std::string path; // as the torrent names it: top folder, '/', path inside the package
    int64_t size = 0;
    int64_t offset = 0; // of its first byte in the torrent
    int64_t mtime = 0;
    bool pad = false;
    bool hidden = false;
    bool executable = false;
    bool symlink = false;
  };
  // Bytes of a piece that lie in one file.
  struct Slice
  {
    int32_t file = 0;
    int64_t offset = 0; // inside the file
    int64_t size = 0;
  };

  Metadata();
  ~Metadata();
  Metadata(const Metadata &) = delete;
  Metadata &operator=(const Metadata &) = delete;

  // False with the library's message in error.
  bool load(const std::vector<uint8_t> &bytes, std::string &error);
  bool isLoaded() const;
  // Every file is taken from the list the description gave (before any earlier renaming) and
  // gets topFolder in place of its first path component; sizes, times, attributes and piece
  // geometry stay.
  void renameTopFolder(const std::string &topFolder);

  int32_t numFiles() const { return int32_t(files.size()); }
  const File &file(int32_t index) const { return files[size_t(index)]; }
  int32_t numPieces() const { return pieces; }
  int32_t pieceLength() const { return length; }
  int32_t pieceSize(int32_t piece) const;
  int64_t totalSize() const { return total; }
  // The piece holding byte offset of a file.
  int32_t pieceOf(int32_t file, int64_t offset) const;
  // The slices of bytes [offset, offset + size) of a piece, in file order; empty for a piece
  // outside the torrent.
  std::vector<Slice> mapBlock(int32_t piece, int64_t offset, int64_t size) const;
  // 20 bytes per piece.
  const std::string &pieceHashes() const { return hashes; }
  const std::string &infoHash() const { return infoHashBytes; }

  struct Impl;
  Impl *getImpl() const { return impl.get(); }

private:
  void readFiles();

  std::unique_ptr<Impl> impl;
  std::vector<File> files;
  int32_t pieces = 0;
  int32_t length = 0;
  int64_t total = 0;
  std::string hashes;
  std::string infoHashBytes;
};
} // namespace KydTorrent
