#pragma once
// Reads installed files piece by piece and compares each piece with its hash in the torrent
// metadata. One file is open at a time and consecutive reads need no seek; the piece buffer
// and the zero bytes for a short piece belong to the checker alone.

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
