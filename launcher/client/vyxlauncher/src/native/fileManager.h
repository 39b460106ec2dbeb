#pragma once
// The launcher's own files (properties, localization table, version text, script, skin,
// style sheet, status pages) come from one file system image, "launcher.vromfs.bin", or during
// development from a plain folder of loose files given in its place. The file manager hides the
// difference and hands out each file as an in-memory stream by name.
#include <foundation/KyPath.h>
#include <foundation/KyStringUtils.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class MemGeneralLoadCB;

inline constexpr const char *LAUNCHER_IMAGE_NAME = "launcher.vromfs.bin";
// The folder of the launcher's files inside its image.
inline constexpr const char *LAUNCHER_IMAGE_ROOT = "rivova/";

class FileManager
{
public:
  // Loads and mounts the image at path (it stays mounted for the process's life, so files
  // read through the engine's file layer keep working); when path is no image, indexes every
  // file below the folder of that name (a relative path is taken from the current folder).
  explicit FileManager(const char *path);
  ~FileManager();
  FileManager(const FileManager &) = delete;
  FileManager &operator=(const FileManager &) = delete;

  // The file's stream, rewound to its start, or null. Names are compared without case, with
  // "\" read as "/". Every caller of a name gets the same stream, owned by the manager: a
  // reader must finish with it before the next request for the name rewinds it.
  MemGeneralLoadCB *loadFile(const char *name);
  // For threads other than the main one: a private copy of the file's bytes; the shared
  // stream is neither handed out nor moved. False for an unknown file.
  bool readCopy(const char *name, std::string &out);
  // Deletes every stream; streams handed out become invalid.
  void clear();

  bool usesImage() const { return imageMode; }
  size_t indexSize();

private:
  // The entry of the name, entered from the image on first use (lock held).
  MemGeneralLoadCB *findLocked(const KyPath &key);

  std::mutex lock; // the status server's threads ask for files beside the main thread
  std::map<KyPath, std::unique_ptr<MemGeneralLoadCB>, KyStr::LessNoCase> index;
  bool imageMode = false;
};

// The process's file manager, made by the application layer at start-up.
FileManager *mount_launcher_assets(const char *path);
// Starts reading the image at path on a thread of its own, while the start-up does other work;
// the next mount_launcher_assets of the same path takes what it read (an image that failed to
// load is met there as if read then). A later prefetch, a mount of another path or the process's
// end waits for the thread and frees what nobody took.
void prefetch_launcher_assets(const char *path);
void set_launcher_file_manager(FileManager *manager);
FileManager *get_launcher_file_manager();
// Through the process's file manager; null without one.
MemGeneralLoadCB *load_launcher_file(const char *name);
// Through the process's file manager's readCopy; false without one.
bool read_launcher_file_copy(const char *name, std::string &out);

// Extra packs mounted under a mount point (their file data stays in their files). Mounting a
// path again replaces its entry. False, with a log line, when the pack is missing or unusable.
bool mount_vromfs_pack(const char *path, const char *mount_point);
void unmount_vromfs_pack(const char *path);
// The number of packs mounted through mount_vromfs_pack.
int mounted_vromfs_pack_count();
