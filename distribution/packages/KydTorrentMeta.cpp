/*
 * Keeps a parsed torrent description and answers questions about its files and pieces from plain
 * copies. load() has libtorrent parse the bytes and copies out geometry and hashes, and
 * readFiles() fills the file list; renameTopFolder() changes the library's object and reads the
 * list again. The piece arithmetic uses the copies alone and needs a successful load() first.
 * Session::addTorrent() passes on the same impl->info, not a copy, so renaming belongs before it.
 */
#include <packages/KydTorrentMeta.h>
#include "internal/KydTorrentMetaImpl.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <climits>
#include <exception>

namespace KydTorrent
{
Metadata::Metadata() : impl(std::make_unique<Impl>()) {}

Metadata::~Metadata() = default;

bool Metadata::isLoaded() const { return impl->info != nullptr; }

bool Metadata::load(const std::vector<uint8_t> &bytes, std::string &error)
{
  // Dropped before parsing, so after a failure isLoaded() is false and the file list is empty.
  impl->info.reset();
  files.clear();
  try
  {
    // The library's default token limit (3,000,000) refuses a description of some 200,000 files;
    // our own reader has checked the bytes already, so the limit follows their size.
    lt::load_torrent_limits limits;
    limits.max_buffer_size = std::max<int>(limits.max_buffer_size, int(std::min<size_t>(bytes.size(), INT32_MAX)));
    // 20,000,000 bytes allow 10,000,016 tokens; small input keeps the library's default.
    limits.max_decode_tokens =
      std::max<int>(limits.max_decode_tokens, int(std::min<size_t>(bytes.size() / 2 + 16, INT32_MAX)));
    impl->info = std::make_shared<lt::torrent_info>(
      lt::span<const char>(reinterpret_cast<const char *>(bytes.data()), std::ptrdiff_t(bytes.size())), limits,
      lt::from_span);
  }
  catch (const std::exception &e)
  {
    error = e.what();
    return false;
  }
  const lt::file_storage &fs = impl->info->files();
  pieces = fs.num_pieces();
  length = fs.piece_length();
  total = fs.total_size();
  hashes.clear();
  hashes.reserve(size_t(pieces) * 20);
  for (int32_t p = 0; p < pieces; p++)
  {
    const lt::sha1_hash h = impl->info->hash_for_piece(lt::piece_index_t(p));
    hashes.append(h.data(), h.size());
  }
  const lt::sha1_hash ih = impl->info->info_hashes().v1;
  infoHashBytes.assign(ih.data(), ih.size());
  readFiles();
  return true;
}

void Metadata::readFiles()
{
  const lt::file_storage &fs = impl->info->files();
  files.clear();
  files.reserve(size_t(fs.num_files()));
  // An entry's place equals libtorrent's file index, so pad files are flagged, not left out.
  for (lt::file_index_t i : fs.file_range())
  {
    File f;
    f.path = fs.file_path(i);
    f.size = fs.file_size(i);
    f.offset = fs.file_offset(i);
    f.mtime = int64_t(fs.mtime(i));
    const lt::file_flags_t flags = fs.file_flags(i);
    f.pad = bool(flags & lt::file_storage::flag_pad_file);
    f.hidden = bool(flags & lt::file_storage::flag_hidden);
    f.executable = bool(flags & lt::file_storage::flag_executable);
    f.symlink = bool(flags & lt::file_storage::flag_symlink);
    files.push_back(std::move(f));
  }
}

void Metadata::renameTopFolder(const std::string &topFolder)
{
  if (!impl->info)
    return;
  const lt::file_storage &source = impl->info->orig_files();
  lt::file_storage storage;
  storage.set_piece_length(source.piece_length());
  storage.set_num_pieces(source.num_pieces());
  storage.set_name(topFolder);
  for (lt::file_index_t i : source.file_range())
  {
    const std::string path = source.file_path(i);
    const size_t slash = path.find('/');
    // With topFolder "new", old/bin/tool gives bin/tool here and is added as new/bin/tool. Order
    // and sizes stay, so each byte keeps its piece and the hashes still hold.
    const std::string inner = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const lt::file_flags_t flags = source.file_flags(i);
    const std::string link = (flags & lt::file_storage::flag_symlink) ? source.symlink(i) : std::string();
    storage.add_file(topFolder + "/" + inner, source.file_size(i), flags, source.mtime(i), link);
  }
  impl->info->remap_files(storage);
  readFiles();
}

int32_t Metadata::pieceSize(int32_t piece) const
{
  if (piece < 0 || piece >= pieces)
    return 0;
  if (piece < pieces - 1)
    return length;
  // The last piece takes the rest: of 2500 bytes in pieces of 1000, piece 2 has 500. The product
  // needs 64 bits for large torrents.
  return int32_t(total - int64_t(piece) * length);
}

// A bad file index gives 0, which is also a real piece. The offset must lie within the file.
int32_t Metadata::pieceOf(int32_t file, int64_t offset) const
{
  if (length <= 0 || file < 0 || file >= numFiles())
    return 0;
  return int32_t((files[size_t(file)].offset + offset) / length);
}

// With files of 1000 and 500 bytes, 200 bytes from offset 900 of piece 0 give 100 at 900 of the
// first and 100 at 0 of the second. A size reaching past the piece is cut only at the torrent's
// end.
std::vector<Metadata::Slice> Metadata::mapBlock(int32_t piece, int64_t offset, int64_t size) const
{
  std::vector<Slice> out;
  if (piece < 0 || piece >= pieces || offset < 0 || size <= 0)
    return out;
  int64_t start = int64_t(piece) * length + offset;
  const int64_t end = std::min(start + size, total);
  // the first file that ends after start
  auto it =
    std::upper_bound(files.begin(), files.end(), start, [](int64_t pos, const File &f) { return pos < f.offset + f.size; });
  for (; it != files.end() && start < end; ++it)
  {
    // An empty file between two others would otherwise add a slice of 0 bytes.
    if (it->size == 0)
      continue;
    const int64_t inFile = start - it->offset;
    const int64_t n = std::min(it->size - inFile, end - start);
    out.push_back({int32_t(it - files.begin()), inFile, n});
    start += n;
  }
  return out;
}
} // namespace KydTorrent
