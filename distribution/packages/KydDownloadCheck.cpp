// The Download's own check of the installed files, and the resume data built from it.

#include "internal/KydDownload.h"
#include <packages/KydFiles.h>
#include <packages/KydLoader.h>
#include "internal/KydPieceChecker.h"

#include <foundation/KyBencode.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
// An index outside the set is ignored and the set never grows, so callers may pass sets that are
// short or empty.
void setBit(std::vector<bool> &bits, int64_t index, bool value)
{
  if (index >= 0 && size_t(index) < bits.size())
    bits[size_t(index)] = value;
}
} // namespace

// Turns an index into the description's files into an index into the torrent's files, which also
// holds pads. An index that cannot be mapped is logged and answered with 0.
size_t KydProject::Download::torrentFileIndex(size_t d) const
{
  if (d == 0)
    return 0;
  if (d > project->description.files.size())
  {
    KyLog::print("Wrong torrent file index %zu", d);
    return 0;
  }
  // The prepared map is used only when it covers every torrent file; otherwise the loop below
  // counts the files that are not pads. With torrent files a, pad, b, index 1 passes a, skips the
  // pad and returns 2.
  if (entryOfFile.size() == size_t(metadata->numFiles()))
  {
    if (d < fileOfEntry.size())
      return size_t(fileOfEntry[d]);
    KyLog::print("End of storage files list reached");
    return 0;
  }
  size_t seen = 0;
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    if (metadata->file(i).pad)
      continue;
    if (seen == d)
      return size_t(i);
    seen++;
  }
  KyLog::print("End of storage files list reached");
  return 0;
}

// Tells whether each given piece also holds bytes of a skipped file and none of another wanted
// file. An empty list gives false.
bool KydProject::Download::sharedOnlyWithSkipped(int32_t file, const std::vector<int32_t> &pieces,
  const Selection &files) const
{
  const size_t total = project->description.files.size();
  // The other files in piece p on one side of this file: counts the skipped ones; false when a
  // wanted one is there.
  auto side = [&](int32_t p, int32_t step, int &skipped) {
    // Walks away from the file until a neighbour no longer touches the piece: going back, the
    // neighbour's last byte must lie in it, going forward, its first byte. Empty files and pads
    // are passed over without being counted.
    for (int32_t j = file + step; j >= 0 && j < metadata->numFiles(); j += step)
    {
      const KydTorrent::Metadata::File &o = metadata->file(j);
      if (o.size <= 0)
        continue;
      if (metadata->pieceOf(j, step < 0 ? o.size - 1 : 0) != p)
        break;
      if (o.pad)
        continue;
      const size_t d = descriptionIndex(j);
      if (d < total && isSelected(files, d))
        return false;
      skipped++;
    }
    return true;
  };
  for (int32_t p : pieces)
  {
    int skipped = 0;
    // A piece with no skipped neighbour failed on this file's own bytes. With 100-byte pieces and
    // a wanted file of 150 bytes followed by a skipped one, piece 1 passes, while piece 0 leaves
    // skipped at 0 and ends the test.
    if (!side(p, -1, skipped) || !side(p, 1, skipped) || skipped == 0)
      return false;
  }
  return !pieces.empty();
}

// Hashes the pieces of the selected files and records the outcome per file in complete and
// partlyPresent, per piece in verified. False means only that it was stopped; bits set by then
// stay.
bool KydProject::Download::checkFiles(const Selection &files, BitSet &complete, BitSet &partlyPresent, BitSet &verified)
{
  const size_t total = project->description.files.size();
  size_t n = 0;
  for (size_t d = 0; d < total; d++)
    n += isSelected(files, d) ? 1 : 0;
  KyLog::print("Checking %zu of %zu files...", n, total);
  const uint64_t startMs = KySys::monotonicMs();
  KydPieceChecker checker(*metadata, project->folder);
  const KyPath root = savePath();

  auto selected = [&](int32_t i, size_t &d) {
    if (metadata->file(i).pad)
      return false;
    d = descriptionIndex(i);
    return d < total && isSelected(files, d);
  };
  int64_t all = 0;
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    size_t d;
    if (selected(i, d))
      all += metadata->file(i).size;
  }
  int64_t done = 0;
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    size_t d;
    if (!selected(i, d))
      continue;
    const KydTorrent::Metadata::File &f = metadata->file(i);
    // Progress counts bytes and is reported before a file is read: files of 30 and 70 bytes give
    // 0, then 30. When every selected file is empty, the division by 0 is skipped.
    if (all > 0)
      project->reportProgress(float(double(done) / double(all) * 100.0));
    done += f.size;
    const KyPath path = root / f.path;
    const int32_t first = metadata->pieceOf(i, 0);
    // An empty file gets last = first - 1, so its piece loop does not run: allGood stays true and
    // anyGood false.
    const int32_t last = f.size > 0 ? metadata->pieceOf(i, f.size - 1) : first - 1;
    if (!KyFile::exists(path))
    {
      setBit(complete, int64_t(d), false);
      setBit(partlyPresent, int64_t(d), false);
      for (int32_t p = first; p <= last; p++)
        setBit(verified, p, false);
      continue;
    }
    bool allGood = true, anyGood = false;
    std::vector<int32_t> failed;
    for (int32_t p = first; p <= last; p++)
    {
      if (stopEvent.isSet())
        return false;
      const bool ok = checker.checkPiece(p);
      setBit(verified, p, ok);
      allGood = allGood && ok;
      anyGood = anyGood || ok;
      if (!ok)
        failed.push_back(p);
    }
    // A piece this file shares with files the install leaves out (a pack not asked for) cannot
    // be hashed: those files are not on disk. When only such pieces failed and the file's own
    // SHA-1 is the description's, the file is whole, and downloading the shared piece again
    // would fetch nothing this install keeps.
    if (!allGood && sharedOnlyWithSkipped(i, failed, files))
    {
      const std::string &hash = project->description.files[d].hash;
      if (KydFiles::isSha1Hex(hash) && KydFiles::fileSha1Is(path, hash))
      {
        KyLog::print("File %s is whole by its SHA-1; %zu pieces it shares with skipped files taken as present",
          f.path.c_str(), failed.size());
        for (int32_t p : failed)
          setBit(verified, p, true);
        allGood = true;
        anyGood = true;
      }
    }
    if (!allGood)
    {
      setBit(complete, int64_t(d), false);
      setBit(partlyPresent, int64_t(d), anyGood);
      continue;
    }
    // The pieces cover only the torrent's f.size bytes, so a file with extra bytes at its end can
    // pass them. It counts as complete only once truncateFile succeeds, and the checker closes its
    // file before that.
    checker.closeFile();
    if (KydFiles::truncateFile(path, f.size))
    {
      setBit(complete, int64_t(d), true);
      setBit(partlyPresent, int64_t(d), anyGood);
    }
    else
    {
      setBit(complete, int64_t(d), false);
      setBit(partlyPresent, int64_t(d), first != last);
      setBit(verified, last, false);
    }
  }
  const uint64_t ms = KySys::monotonicMs() - startMs;
  KyLog::print("Files checked for %u.%03u seconds", unsigned(ms / 1000), unsigned(ms % 1000));
  project->reportProgress(100.f);
  return true;
}

// Gives the size and time pair for the resume data. A pad is not looked up on disk and keeps the
// torrent's values; a file that statFile cannot report gives 0, 0.
KyParserVal KydProject::Download::sizeAndTime(const KydTorrent::Metadata::File &f, const KyPath &path)
{
  int64_t size = f.size, mtime = f.mtime;
  if (!f.pad && !KydFiles::statFile(path, size, mtime))
    size = mtime = 0;
  KyParserVal pair;
  pair.setArray(KyParserVal::Array(2));
  pair.getArray()[0].setInt(size);
  pair.getArray()[1].setInt(mtime);
  return pair;
}

// The lists of paths, priorities and sizes follow the torrent's file order, pads included: their
// entries carry no index, so leaving one out would shift the rest.
bool KydProject::Download::buildResumeData(Bytes &out, const Selection &files, const BitSet &verifiedIn)
{
  // An empty verifiedIn asks for the files to be taken as complete: the set starts all false and
  // the file loop marks the pieces of each wanted file.
  const bool takeAsComplete = verifiedIn.empty();
  BitSet verified = takeAsComplete ? BitSet(size_t(metadata->numPieces())) : verifiedIn;
  if (stopEvent.isSet())
    return false;
  const KydLoader *l = project->loader;
  KyBencoder writer;
  KyParserVal &r = writer.result;
  r["file-format"].setString("libtorrent resume file");
  r["file-version"].setInt(1);
  r["info-hash"].setString(metadata->infoHash());
  r["libtorrent-version"].setString("1.1.13.0");
  for (const char *key : {"total_uploaded", "total_downloaded", "active_time", "finished_time", "seeding_time", "num_seeds",
         "num_downloaders", "sequential_download", "paused", "auto_managed", "seed_mode", "super_seeding"})
    r[key].setInt(0);
  r["upload_rate_limit"].setInt(l ? l->getUploadLimit() : 0);
  r["download_rate_limit"].setInt(l ? l->getDownloadLimit() : 0);
  r["max_connections"].setInt(2147483647);
  r["max_uploads"].setInt(2147483647);
  r["allocation"].setString("sparse");
  const int32_t pieceLength = metadata->pieceLength();
  // The inner min gives a small piece one block, and the max avoids a division by 0: a length of
  // 262144 gives 16, 8192 gives 1.
  r["blocks per piece"].setInt(pieceLength / std::max(std::min(pieceLength, 16384), 1));
  r["trackers"].setArray(KyParserVal::Array());
  KyParserVal::Array mapped, priorities, sizes;
  const KyPath root = savePath();
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(i);
    KyParserVal path;
    path.setString(f.path);
    mapped.push_back(path);
    const size_t d = descriptionIndex(i);
    const bool wanted = !f.pad && isSelected(files, d);
    KyParserVal prio;
    prio.setInt(wanted ? 1 : 0);
    priorities.push_back(prio);
    sizes.push_back(sizeAndTime(f, root / f.path));
    // taken as complete without reading: every piece of a wanted file
    if (takeAsComplete && wanted && f.size > 0)
      for (int32_t p = metadata->pieceOf(i, 0); p <= metadata->pieceOf(i, f.size - 1); p++)
        setBit(verified, p, true);
  }
  r["mapped_files"].setArray(mapped);
  r["file_priority"].setArray(priorities);
  r["file sizes"].setArray(sizes);
  std::string pieces(size_t(metadata->numPieces()), '\0');
  for (size_t p = 0; p < pieces.size(); p++)
    if (verified[p])
      pieces[p] = 3; // have and verified
  r["pieces"].setString(pieces);
  std::string encoded;
  if (!writer.write(encoded))
    return false;
  out.assign(encoded.begin(), encoded.end());
  return !stopEvent.isSet();
}

// The empty set makes buildResumeData mark the selected files' pieces as present without hashing
// them.
bool KydProject::Download::buildSeedResumeData(Bytes &out, const Selection &files)
{
  return buildResumeData(out, files, BitSet());
}
