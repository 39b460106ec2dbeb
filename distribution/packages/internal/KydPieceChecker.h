#pragma once
// Verifies installed files against the torrent: reads the bytes of one torrent piece at a time
// from disk and compares their SHA-1 with the digest the torrent metadata holds for it. One file
// is open at a time and consecutive reads need no seek; the read buffer and the zero bytes that
// stand for the part of a piece that lies in a pad file belong to this checker alone.

#include "internal/KydFileReader.h"
#include <packages/KydFiles.h>
#include <packages/KydTorrentMeta.h>

#include <foundation/KyPath.h>

#include <cstdint>
#include <string>
#include <vector>

class KydPieceChecker
{
public:
  // installFolder is the folder the torrent's top-level folder names; file paths are taken
  // below it.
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
