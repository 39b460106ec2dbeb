#pragma once
// Replacing a file whole. The new contents go into a temporary file beside the target, made
// exclusively under a unique name ("<name>.XXXXXX.~tmp") with the target's permissions (a new
// file gets the usual ones) and locked while it is open; commit syncs it and renames it over
// the target, so the old file stays whole until the new one is complete, and two saves of one
// file never share a temporary. A temporary that nobody holds locked was left by a save that
// died: the next save of the same target removes it.
#include <osApiWrappers/vx_files.h>
#include <util/vx_fileName.h>

class FileReplacement
{
public:
  // A relative name goes along the base paths, as df_open's writes do: the first folder in
  // which the temporary can be made decides where the target is.
  explicit FileReplacement(const char *target);
  // Removes the temporary unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  bool isOpen() const { return handle != nullptr; }
  // The temporary as a df_ handle (a stdio stream); null when it could not be made.
  file_ptr_t getHandle() const { return handle; }
  const char *getTargetPath() const { return target; }
  const char *getTempPath() const { return temp; }

  // All size bytes or false.
  bool write(const void *data, int size);
  // Flushes, syncs and renames the temporary over the target; false when a step fails, and
  // then the temporary is gone and the target untouched.
  bool commit();

  // The whole file in one call: size bytes (written in pieces of at most 1 GiB), then commit.
  static bool replaceWhole(const char *target, const void *data, size_t size);

  // Removes the stale temporaries of target (none is open by a live save); the constructor
  // does this first. Returns how many it removed.
  static int removeStaleTemps(const char *target);

private:
  bool openBeside(const char *path);
  void discard();

  file_ptr_t handle = nullptr;
  bool committed = false;
  char target[VX_MAX_PATH + 1] = {};
  char temp[VX_MAX_PATH + 32] = {};
};
