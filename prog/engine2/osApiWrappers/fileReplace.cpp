// Whole-file replacement through a locked, uniquely named temporary beside the target.
#include <osApiWrappers/vx_fileReplace.h>
#include <osApiWrappers/vx_basePath.h>
#include "filesInternal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr char TEMP_SUFFIX[] = ".~tmp";
constexpr int SUFFIX_LEN = sizeof(TEMP_SUFFIX) - 1;
constexpr int RANDOM_LEN = 6;
constexpr int NAME_MAX_LEN = 255;
constexpr int CREATE_ATTEMPTS = 100;
const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";

void random_chars(char *out, int n)
{
  unsigned char bytes[RANDOM_LEN];
  if (getrandom(bytes, size_t(n), GRND_NONBLOCK) != n)
  {
    // no entropy yet: uniqueness is all the name needs, and O_EXCL checks that anyway
    static uint64_t counter = 0;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 30) ^ (uint64_t(getpid()) << 40) ^
                 __atomic_add_fetch(&counter, 0x9E3779B97F4A7C15ull, __ATOMIC_RELAXED);
    for (int i = 0; i < n; i++, x = x * 6364136223846793005ull + 1442695040888963407ull)
      bytes[i] = uint8_t(x >> 56);
  }
  for (int i = 0; i < n; i++)
    out[i] = ALPHABET[bytes[i] % (sizeof(ALPHABET) - 1)];
}

// The name part of a temporary: the target's own name, or for a name too long to take the
// suffix, a hash of it, so the sweep can still tell whose temporary a file is.
void temp_prefix(const char *name, char *out, size_t out_size)
{
  size_t len = strlen(name);
  if (len + 1 + RANDOM_LEN + SUFFIX_LEN <= NAME_MAX_LEN)
  {
    snprintf(out, out_size, "%s", name);
    return;
  }
  uint64_t h = 14695981039346656037ull;
  for (const char *p = name; *p; p++)
    h = (h ^ uint8_t(*p)) * 1099511628211ull;
  snprintf(out, out_size, "~%016llx", (unsigned long long)h);
}

bool is_temp_name(const char *entry, const char *prefix)
{
  size_t pl = strlen(prefix), el = strlen(entry);
  if (el != pl + 1 + RANDOM_LEN + SUFFIX_LEN || memcmp(entry, prefix, pl) != 0 || entry[pl] != '.')
    return false;
  for (int i = 0; i < RANDOM_LEN; i++)
    if (!strchr(ALPHABET, entry[pl + 1 + i]) || !entry[pl + 1 + i])
      return false;
  return memcmp(entry + pl + 1 + RANDOM_LEN, TEMP_SUFFIX, SUFFIX_LEN) == 0;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Splits path into its folder (with the separator, "" for none) and its last component.
void split_path(const char *path, char *folder, const char *&name)
{
  const char *slash = strrchr(path, '/');
  name = slash ? slash + 1 : path;
  size_t fl = size_t(name - path);
  memcpy(folder, path, fl);
  folder[fl] = 0;
}
} // namespace

FileReplacement::FileReplacement(const char *name)
{
  if (!name || !*name)
    return;
  char path[VX_MAX_PATH + 1];
  if (name[0] == '/')
  {
    vxfiles::copy_limited(path, VX_MAX_PATH, name);
    simplify_file_name(path);
    openBeside(path);
  }
  else
  {
    int idx = 0;
    while (const char *base = get_next_base_path(&idx))
    {
      vxfiles::concat_limited(path, VX_MAX_PATH, base, name);
      simplify_file_name(path);
      if (openBeside(path))
        break;
    }
  }
  if (handle)
    removeStaleTemps(target);
}

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::openBeside(const char *path)
{
  char folder[VX_MAX_PATH + 1], prefix[NAME_MAX_LEN + 1];
  const char *name;
  split_path(path, folder, name);
  if (!*name)
    return false;
  temp_prefix(name, prefix, sizeof(prefix));
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; attempt++)
  {
    char rnd[RANDOM_LEN + 1] = {};
    random_chars(rnd, RANDOM_LEN);
    if (snprintf(temp, sizeof(temp), "%s%s.%s%s", folder, prefix, rnd, TEMP_SUFFIX) >= int(sizeof(temp)))
      return false;
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
      if (errno == EEXIST)
        continue;
      temp[0] = 0;
      return false;
    }
    struct stat made, named;
    if (flock(fd, LOCK_EX) != 0)
    {
      close(fd);
      unlink(temp);
      temp[0] = 0;
      return false;
    }
    // Another save's sweep may have taken the file between its creation and the lock.
    if (fstat(fd, &made) != 0 || lstat(temp, &named) != 0 || !same_file(made, named))
    {
      close(fd);
      continue;
    }
    // an existing file keeps its permissions, as it would when truncated in place
    struct stat old;
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode))
      fchmod(fd, old.st_mode & 07777);
    FILE *f = fdopen(fd, "wb");
    if (!f)
    {
      close(fd);
      unlink(temp);
      temp[0] = 0;
      return false;
    }
    handle = f;
    vxfiles::copy_limited(target, VX_MAX_PATH, path);
    return true;
  }
  temp[0] = 0;
  return false;
}

bool FileReplacement::write(const void *data, int size)
{
  if (!handle || size < 0)
    return false;
  return size == 0 || fwrite(data, 1, size_t(size), (FILE *)handle) == size_t(size);
}

bool FileReplacement::commit()
{
  if (!handle)
    return false;
  FILE *f = (FILE *)handle;
  // Renamed while still open and locked, so no sweep can take the temporary before.
  bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0 && rename(temp, target) == 0;
  committed = ok;
  fclose(f);
  handle = nullptr;
  if (!ok)
    discard();
  return ok;
}

bool FileReplacement::replaceWhole(const char *target, const void *data, size_t size)
{
  FileReplacement file(target);
  if (!file.isOpen())
    return false;
  constexpr size_t chunk = size_t(1) << 30;
  const char *bytes = static_cast<const char *>(data);
  for (size_t at = 0; at < size; at += chunk)
    if (!file.write(bytes + at, int(size - at < chunk ? size - at : chunk)))
      return false;
  return file.commit();
}

void FileReplacement::discard()
{
  if (handle)
    fclose((FILE *)handle);
  handle = nullptr;
  if (!committed && temp[0])
    unlink(temp);
  temp[0] = 0;
}

int FileReplacement::removeStaleTemps(const char *path)
{
  if (!path || !*path)
    return 0;
  char folder[VX_MAX_PATH + 1], prefix[NAME_MAX_LEN + 1];
  const char *name;
  split_path(path, folder, name);
  if (!*name)
    return 0;
  temp_prefix(name, prefix, sizeof(prefix));
  DIR *d = opendir(*folder ? folder : ".");
  if (!d)
    return 0;
  int removed = 0;
  while (dirent *e = readdir(d))
  {
    if (!is_temp_name(e->d_name, prefix))
      continue;
    char full[VX_MAX_PATH + 1];
    vxfiles::concat_limited(full, VX_MAX_PATH, folder, e->d_name);
    int fd = open(full, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
      continue;
    // A live save holds its temporary locked; only an unlocked one is stale.
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(full, &named) == 0 && same_file(opened, named) && unlink(full) == 0)
      removed++;
    close(fd);
  }
  closedir(d);
  return removed;
}
