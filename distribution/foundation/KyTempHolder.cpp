#include <foundation/KyTempHolder.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

KyTempHolder::~KyTempHolder()
{
  if (!path.empty() && !KyFile::deleteFile(path.str()))
    KyLog::print("Couldn't remove temp holder %s", path.c_str());
}

bool KyTempHolder::create(const std::vector<uint8_t> &bytes) { return create(bytes.data(), bytes.size()); }

bool KyTempHolder::create(const void *data, size_t len)
{
  if (!path.empty())
  {
    KyLog::print("Temp holder already created");
    return false;
  }
  // O_EXCL on a fresh random name: nobody can have placed a file or link there first.
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; attempt++)
  {
    path = KyFile::makeTempFileName();
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
  {
    // The name was never ours: holding it would have the destructor delete a stranger's file.
    path = KyPath();
    return false;
  }
  const char *p = (const char *)data;
  size_t left = len;
  bool ok = true;
  while (left > 0)
  {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      ok = false;
      break;
    }
    p += n, left -= (size_t)n;
  }
  if (close(fd) != 0)
    ok = false;
  return ok;
}
