#pragma once
// Reads installed files piece by piece and compares each piece with its hash in the torrent
// metadata. One file is open at a time and consecutive reads need no seek; the piece buffer
// and the zero bytes for a short piece belong to the checker alone.

#include <packages/KydFiles.h>
#include <packages/KydTorrentMeta.h>

#include <foundation/KyPath.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A read-only file with a known position.
class KydFileReader
{
public:
  KydFileReader() = default;
  ~KydFileReader() { close(); }
  KydFileReader(const KydFileReader &) = delete;
  KydFileReader &operator=(const KydFileReader &) = delete;

  bool open(const std::string &path);
  bool read(void *destination, int64_t offset, int64_t length);
  void close();

private:
  FILE *file = nullptr;
  std::string path;
  int64_t position = -1;
};

class KydPieceChecker
{
public:
  // installFolder holds the files below the metadata's top folder.
  KydPieceChecker(const KydTorrent::Metadata &metadata, const KyPath &installFolder);
  ~KydPieceChecker();
  KydPieceChecker(const KydPieceChecker &) = delete;
  KydPieceChecker &operator=(const KydPieceChecker &) = delete;

  bool checkPiece(int32_t piece);
  bool checkSpanningPiece(int32_t piece);
  bool compareHash(int32_t piece, int64_t count, int64_t size);
  bool openFile(int32_t file);
  KyPath relativePath(int32_t file) const;
  void closeFile();

private:
  const KydTorrent::Metadata &metadata;
  KyPath baseFolder;
  KydFileReader reader;
  int32_t openIndex = -1;
  std::vector<uint8_t> buffer;
  KydFiles::ZeroBuffer zeros;
};
