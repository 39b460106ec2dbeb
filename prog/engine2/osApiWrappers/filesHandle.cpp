// Raw read-only descriptors for the sequential reader.
#include <osApiWrappers/vx_files.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

int file_handle_open_read(const char *path, int /*flags*/)
{
  if (!path)
    return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  if (fd == 0)
  {
    // 0 means failure to callers, so a descriptor that landed on 0 moves up.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    return moved < 0 ? 0 : moved;
  }
  return fd;
}

void file_handle_close(int fd)
{
  if (fd > 0)
    close(fd);
}

int file_handle_sector_size(const char * /*path*/) { return 2048; }

int file_handle_size(int fd)
{
  struct stat st;
  if (fd <= 0 || fstat(fd, &st) != 0)
    return 0;
  // Positions are 32-bit: a larger file is refused rather than silently cut.
  if (st.st_size > INT_MAX)
    return 0;
  return int(st.st_size);
}
