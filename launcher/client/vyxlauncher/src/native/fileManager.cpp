#include <native/fileManager.h>

#include <debug/vx_log.h>
#include <foundation/KyFileUtils.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_vromfs.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The image read ahead of its mount. The thread is joined before the record is read or changed.
struct Prefetch
{
  std::mutex lock;
  std::string path; // empty: nothing read ahead
  std::thread reader;
  VromfsImage *image = nullptr;

  // Lock held.
  void joinLocked()
  {
    if (reader.joinable())
      reader.join();
  }
  // Lock held: an image nobody mounted is freed.
  void dropLocked()
  {
    joinLocked();
    if (image)
      default_allocator->free(image);
    image = nullptr;
    path.clear();
  }
  // At the process's end only the thread is waited for: what it read stays held here, for
  // the allocator may already be gone.
  ~Prefetch()
  {
    std::lock_guard<std::mutex> g(lock);
    joinLocked();
  }
} prefetch;

// The image of path: the one read ahead when it was for path, else read now.
VromfsImage *load_image(const std::string &path)
{
  {
    std::lock_guard<std::mutex> g(prefetch.lock);
    if (!prefetch.path.empty() && prefetch.path == path)
    {
      prefetch.joinLocked();
      VromfsImage *img = prefetch.image;
      prefetch.image = nullptr;
      prefetch.dropLocked();
      return img;
    }
    prefetch.dropLocked();
  }
  return path.empty() ? nullptr : load_vromfs_dump(path.c_str(), default_allocator);
}
} // namespace

void prefetch_launcher_assets(const char *path)
{
  std::lock_guard<std::mutex> g(prefetch.lock);
  prefetch.dropLocked();
  if (!path || !*path)
    return;
  prefetch.path = path;
  try
  {
    prefetch.reader = std::thread([p = prefetch.path] {
      // Digests on this thread: it runs while the GL driver's libraries load, when a thread
      // start would wait for the loader's lock.
      VromfsImage *img = load_vromfs_dump(p.c_str(), default_allocator, nullptr, nullptr, 0, false);
      // Read only once the thread is joined, under the lock.
      prefetch.image = img;
    });
  }
  catch (const std::system_error &)
  {
    // No thread to spare: the mount reads the image itself.
    prefetch.path.clear();
  }
}

FileManager::FileManager(const char *path)
{
  const std::string p = path ? path : "";
  if (VromfsImage *img = load_image(p))
  {
    add_vromfs(img, false, nullptr);
    imageMode = true;
    return;
  }
  logdbg("failed to load vromfs: %s", p);
  const KyPath folder = KyPath::resolve(KyFile::getCurrentFolder(), p);
  if (p.empty() || !KyFile::isFolder(folder))
  {
    logdbg("failed to open directory: %s", folder.str());
    return;
  }
  logdbg("Using assets directory: %s", folder.str());
  // Listed with the file system's own walk, so characters of the folder's name are never read
  // as a pattern.
  std::error_code ec;
  std::vector<KyPath> files;
  for (fs::recursive_directory_iterator it(folder.str(), fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      files.emplace_back(it->path().string());
  for (const KyPath &f : files)
  {
    KyFile::Bytes bytes;
    if (!KyFile::readFile(f, bytes))
      continue; // the reader logs why
    index[KyPath::getRelative(f, folder)] = std::make_unique<MemGeneralLoadCB>(bytes.data(), int(bytes.size()));
  }
}

FileManager::~FileManager() = default;

MemGeneralLoadCB *FileManager::findLocked(const KyPath &key)
{
  auto it = index.find(key);
  if (it != index.end())
    return it->second.get();
  if (!imageMode)
    return nullptr;
  const std::string inImage = std::string(LAUNCHER_IMAGE_ROOT) + key.str();
  VromfsFileData d = vromfs_get_file_data(inImage.c_str());
  if (!d)
    return nullptr;
  auto stream = std::make_unique<MemGeneralLoadCB>(d.size > 0 ? d.ptr() : nullptr, int(d.size));
  MemGeneralLoadCB *out = stream.get();
  index[key] = std::move(stream);
  return out;
}

MemGeneralLoadCB *FileManager::loadFile(const char *name)
{
  if (!name || !*name)
    return nullptr;
  const KyPath key(name);
  std::lock_guard<std::mutex> g(lock);
  MemGeneralLoadCB *s = findLocked(key);
  if (s)
    s->seekTo(0);
  return s;
}

bool FileManager::readCopy(const char *name, std::string &out)
{
  if (!name || !*name)
    return false;
  const KyPath key(name);
  std::lock_guard<std::mutex> g(lock);
  // The bytes of a stream never change after it was made; only its position does, which
  // belongs to the main thread.
  const MemGeneralLoadCB *s = findLocked(key);
  if (!s)
    return false;
  out.assign(reinterpret_cast<const char *>(s->getData()), size_t(s->getSize() > 0 ? s->getSize() : 0));
  return true;
}

void FileManager::clear()
{
  std::lock_guard<std::mutex> g(lock);
  index.clear();
}

size_t FileManager::indexSize()
{
  std::lock_guard<std::mutex> g(lock);
  return index.size();
}

namespace
{
std::atomic<FileManager *> launcher_files{nullptr};

struct MountedPack
{
  VromfsImage *image = nullptr;
  std::string path;
  char *mountPoint = nullptr; // owned; the mount table keeps a pointer to it

  void release()
  {
    if (image)
    {
      remove_vromfs(image);
      close_vromfs_dump(image, default_allocator);
      image = nullptr;
    }
    if (mountPoint)
      string_allocator->free(mountPoint);
    mountPoint = nullptr;
  }
};

struct PackList
{
  std::mutex lock;
  std::vector<MountedPack> packs;
  ~PackList()
  {
    for (MountedPack &p : packs)
      p.release();
  }
};

PackList &pack_list()
{
  static PackList list;
  return list;
}

std::vector<MountedPack>::iterator find_pack(std::vector<MountedPack> &packs, const char *path)
{
  for (auto it = packs.begin(); it != packs.end(); ++it)
    if (KyStr::equalNoCase(it->path, path))
      return it;
  return packs.end();
}
} // namespace

FileManager *mount_launcher_assets(const char *path) { return new FileManager(path); }
void set_launcher_file_manager(FileManager *manager) { launcher_files = manager; }
FileManager *get_launcher_file_manager() { return launcher_files.load(); }

MemGeneralLoadCB *load_launcher_file(const char *name)
{
  FileManager *m = launcher_files.load();
  return m ? m->loadFile(name) : nullptr;
}

bool read_launcher_file_copy(const char *name, std::string &out)
{
  FileManager *m = launcher_files.load();
  return m && m->readCopy(name, out);
}

bool mount_vromfs_pack(const char *path, const char *mount_point)
{
  if (!path || !file_exists(path))
  {
    logdbg("Vfsrom file not found: %s", path ? path : "");
    return false;
  }
  PackList &list = pack_list();
  std::lock_guard<std::mutex> g(list.lock);
  auto it = find_pack(list.packs, path);
  if (it != list.packs.end())
    it->release();
  else
    it = list.packs.insert(list.packs.end(), MountedPack{});
  it->image = open_vromfs_pack(path, default_allocator);
  if (!it->image)
  {
    it->release();
    list.packs.erase(it);
    logdbg("Could not open vfsrom pack %s", path);
    return false;
  }
  it->path = path;
  // The mount table takes a mount point as the prefix of the names below it: a folder.
  if (mount_point && *mount_point)
  {
    std::string folder(mount_point);
    if (folder.back() != '/')
      folder += '/';
    it->mountPoint = str_dup(folder.c_str(), string_allocator);
  }
  add_vromfs(it->image, false, it->mountPoint);
  logdbg("mounted %s to %s", path, mount_point ? mount_point : "");
  return true;
}

void unmount_vromfs_pack(const char *path)
{
  if (!path)
    return;
  PackList &list = pack_list();
  std::lock_guard<std::mutex> g(list.lock);
  auto it = find_pack(list.packs, path);
  if (it == list.packs.end())
    return;
  it->release();
  list.packs.erase(it);
}

int mounted_vromfs_pack_count()
{
  PackList &list = pack_list();
  std::lock_guard<std::mutex> g(list.lock);
  return int(list.packs.size());
}
