/*
 * Builds the bencoded v1 description of a package folder with libtorrent, and reads the file count
 * back from such bytes. makeKyp() lists the folder through walk(), has libtorrent hash the pieces,
 * then adds a SHA-1 per file and the "kyp" dictionary to the generated tree before encoding it.
 * The folder is gone through separately for the listing, the piece hashes and the file digests, so
 * its files must stay unchanged during the call. Failures come back as false with a message in
 * error.
 */
#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include <packages/KydTorrent.h>

#include <foundation/KyDigest.h>
#include <foundation/KyPath.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool walk(const std::string &root, const std::string &rel, KydTorrent::FileList &list, std::string &error, int depth)
{
  const std::string dirPath = rel.empty() ? root : root + "/" + rel;
  DIR *dir = opendir(dirPath.c_str());
  if (!dir)
  {
    error = "cannot read folder " + dirPath + ": " + strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  closedir(dir);
  // readdir() promises no order, and the file order decides the piece hashes. Names are sorted
  // within each folder, so a/x comes before a.txt.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names)
  {
    const std::string childRel = rel.empty() ? n : rel + "/" + n;
    const std::string full = root + "/" + childRel;
    struct stat st;
    // lstat() does not follow links: a link ends up in skipped, and a link to a parent folder
    // cannot send the walk round in circles.
    if (lstat(full.c_str(), &st) != 0)
    {
      error = "cannot read " + full + ": " + strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode))
    {
      // The package folder runs at depth 0, so 128 levels below it are walked; a folder on the
      // 129th fails the whole listing.
      if (depth >= 128)
      {
        error = "folders nested too deep at " + full;
        return false;
      }
      if (!walk(root, childRel, list, error, depth + 1))
        return false;
    }
    else if (S_ISREG(st.st_mode) && st.st_size > 0)
      list.files.push_back({childRel, int64_t(st.st_size), int64_t(st.st_mtime), (st.st_mode & S_IXUSR) != 0});
    else
      list.skipped.push_back(childRel);
  }
  return true;
}

bool fileSha1(const std::string &path, std::string &digest, std::string &error)
{
  KyDigest d(KyDigest::Algo::Sha1);
  uint8_t out[KyDigest::sha1Size];
  if (!KydFiles::readChunks(path, [&](const uint8_t *p, size_t n) { d.update(p, n); }) || !d.finish(out))
  {
    error = "cannot hash " + path;
    return false;
  }
  // The 20 raw bytes, not hex digits; a bencoded string can hold them.
  digest.assign(reinterpret_cast<const char *>(out), sizeof(out));
  return true;
}

void addPackageDictionary(lt::entry &root, const KydTorrent::KypOptions &o, const std::string &folderName)
{
  lt::entry &kyp = root["kyp"];
  kyp["project"] = o.project;
  kyp["version"] = o.version;
  kyp["folder"] = o.kypFolder.empty() ? folderName : o.kypFolder;
  kyp["kyp_version"] = lt::entry::integer_type(o.kypVersion);
  if (o.tags.empty())
    return;
  lt::entry &tags = kyp["tags"];
  tags = lt::entry::dictionary_type();
  for (const KydTorrent::TagMasks &t : o.tags)
  {
    lt::entry &list = tags[t.name][t.platform];
    // Made a list only on first use, so a second entry with the same name and platform adds its
    // masks to those already there.
    if (list.type() != lt::entry::list_t)
      list = lt::entry::list_type();
    for (const std::string &m : t.masks)
      list.list().push_back(m);
  }
}
} // namespace

namespace KydTorrent
{
bool listPackageFiles(const std::string &folder, FileList &list, std::string &error)
{
  list = FileList();
  return walk(folder, "", list, error, 0);
}

bool makeKyp(const KypOptions &o, std::vector<uint8_t> &out, std::string &error, FileList *listed)
{
  const KyPath folder(o.folder);
  const std::string name = folder.getFileName().str();
  if (name.empty() || !KydFiles::isPlainName(name))
  {
    error = "the package folder needs a plain name: " + o.folder;
    return false;
  }
  FileList list;
  if (!listPackageFiles(folder, list, error))
    return false;
  if (list.files.empty())
  {
    error = "no files to describe in " + o.folder;
    return false;
  }
  try
  {
    lt::file_storage fs;
    fs.set_name(name);
    // The leading folder name makes libtorrent write a "files" list even for a single file; the
    // digest loop below relies on that list.
    for (const FileList::File &f : list.files)
      fs.add_file(name + "/" + f.path, f.size, f.executable ? lt::file_storage::flag_executable : lt::file_flags_t{},
        std::time_t(f.mtime));
    lt::create_flags_t flags = lt::create_torrent::v1_only | lt::create_torrent::modification_time;
    if (o.padFiles)
      flags |= lt::create_torrent::canonical_files;
    lt::create_torrent ct(fs, o.pieceLength, flags);
    ct.set_creator("kypMaker");
    if (o.creationDate >= 0)
      ct.set_creation_date(std::time_t(o.creationDate));
    lt::error_code ec;
    // The stored paths begin with the package's name, so hashing starts from its parent folder:
    // for out/pkg, pkg/x is looked up in out.
    lt::set_piece_hashes(ct, folder.getFolder().empty() ? std::string(".") : folder.getFolder().str(), ec);
    if (ec)
    {
      error = "cannot hash the pieces: " + ec.message();
      return false;
    }
    lt::entry root = ct.generate();
    for (lt::entry &f : root["info"]["files"].list())
    {
      // A pad file, marked by 'p' in its attributes, exists only in the torrent; there is nothing
      // on disk to hash.
      const lt::entry *attr = f.find_key("attr");
      if (attr && attr->type() == lt::entry::string_t && attr->string().find('p') != std::string::npos)
        continue;
      std::string rel;
      for (const lt::entry &part : f["path"].list())
        rel += (rel.empty() ? "" : "/") + part.string();
      std::string digest;
      if (!fileSha1(folder.str() + "/" + rel, digest, error))
        return false;
      // Written inside "info", so the digests take part in the info hash.
      f["sha1"] = digest;
    }
    // Goes beside "info", not into it: project, version and tags leave the info hash as it is.
    addPackageDictionary(root, o, name);
    out.clear();
    lt::bencode(std::back_inserter(out), root);
  }
  catch (const std::exception &e)
  {
    error = std::string("libtorrent: ") + e.what();
    return false;
  }
  // Filled on success only; after a failure the caller's list is untouched.
  if (listed)
    *listed = std::move(list);
  return true;
}

bool readMetainfo(const std::vector<uint8_t> &bytes, size_t &fileCount, std::string &error)
{
  lt::error_code ec;
  lt::torrent_info ti(lt::span<const char>(reinterpret_cast<const char *>(bytes.data()), std::ptrdiff_t(bytes.size())), ec,
    lt::from_span);
  if (ec)
  {
    error = ec.message();
    return false;
  }
  // Pad files are included in this count; on failure fileCount keeps its value.
  fileCount = size_t(ti.num_files());
  return true;
}
} // namespace KydTorrent
