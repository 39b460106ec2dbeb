/*
 * Checks pieces on disk against the SHA-1 table of the torrent's metadata: a piece is mapped to
 * file slices, read into a one-piece buffer and hashed. The open file is kept from piece to piece,
 * and the calls share that reader and the buffer, so one object can check only one piece at a
 * time.
 */
#include "internal/KydPieceChecker.h"

#include <foundation/KyLog.h>

#include <algorithm>
#include <cstring>

KydPieceChecker::KydPieceChecker(const KydTorrent::Metadata &m, const KyPath &installFolder) :
  metadata(m), baseFolder(installFolder), buffer(size_t(std::max(m.pieceLength(), 1)), 0)
{}

KydPieceChecker::~KydPieceChecker()
{
  reader.close();
  zeros.release();
}

void KydPieceChecker::closeFile()
{
  reader.close();
  openIndex = -1;
}

KyPath KydPieceChecker::relativePath(int32_t file) const { return KyPath(metadata.file(file).path).removeFirstComponent(); }

bool KydPieceChecker::openFile(int32_t file)
{
  if (file == openIndex)
    return true;
  // A failed open leaves -1, so the next piece of the same file tries again.
  const bool ok = reader.open(baseFolder / relativePath(file).str());
  openIndex = ok ? file : -1;
  return ok;
}

bool KydPieceChecker::checkPiece(int32_t piece)
{
  const int64_t size = metadata.pieceSize(piece);
  const std::vector<KydTorrent::Metadata::Slice> slices = metadata.mapBlock(piece, 0, size);
  if (slices.empty())
  {
    KyLog::print("Wrong piece id %u", unsigned(piece));
    return false;
  }
  if (slices.size() > 2 || (slices.size() == 2 && !metadata.file(slices[1].file).pad))
    return checkSpanningPiece(piece);
  // all the data is in the first file's slice; a second slice can only be a pad file, all zeros
  const KydTorrent::Metadata::Slice &s = slices[0];
  if (metadata.file(s.file).pad || !openFile(s.file))
    return false;
  if (!reader.read(buffer.data(), s.offset, s.size))
    return false;
  // A piece of 1000 bytes with 900 in the file and 100 of padding passes 900 and 1000; compareHash
  // accounts for the missing zeros.
  return compareHash(piece, s.size, size);
}

bool KydPieceChecker::checkSpanningPiece(int32_t piece)
{
  const int64_t size = metadata.pieceSize(piece);
  int64_t at = 0;
  for (const KydTorrent::Metadata::Slice &s : metadata.mapBlock(piece, 0, size))
  {
    // The buffer still holds the piece before, so padding has to be written as zeros.
    if (metadata.file(s.file).pad)
      memset(buffer.data() + at, 0, size_t(s.size));
    else if (!openFile(s.file) || !reader.read(buffer.data() + at, s.offset, s.size))
      return false;
    at += s.size;
  }
  return compareHash(piece, at, size);
}

bool KydPieceChecker::compareHash(int32_t piece, int64_t count, int64_t size)
{
  const std::string &table = metadata.pieceHashes();
  // Each hash takes 20 bytes: piece 3 uses bytes 60 to 79 and needs a table of at least 80.
  if (piece < 0 || size_t(piece) * 20 + 20 > table.size())
  {
    KyLog::print("Piece #%u lays out of %zu bytes piece hash", unsigned(piece), table.size());
    return false;
  }
  const KydFiles::Sha1 digest = count == size ? KydFiles::sha1(buffer.data(), size_t(count))
                                              : zeros.sha1ZeroPadded(buffer.data(), size_t(count), size_t(size));
  return memcmp(digest.data(), table.data() + size_t(piece) * 20, 20) == 0;
}
