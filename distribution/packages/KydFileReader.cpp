/*
 * Reads blocks at given offsets from one open file and seeks only when a block doesn't start where
 * the last one ended. A position of -1 matches no real offset and so forces a seek.
 */
#include "internal/KydFileReader.h"

#include <foundation/KyLog.h>

#include <cerrno>

bool KydFileReader::open(const std::string &p)
{
  position = 0;
  path.clear();
  FILE *f = fopen(p.c_str(), "rbe");
  // Kept before close(), whose fclose may change errno.
  const int error = errno;
  close();
  if (!f)
  {
    KyLog::print("Couldn't open file %s, error %d", p.c_str(), error);
    return false;
  }
  file = f;
  path = p;
  position = -1; // the first read always seeks
  return true;
}

bool KydFileReader::read(void *destination, int64_t offset, int64_t length)
{
  if (!file)
    return false;
  if (offset != position)
  {
    if (fseeko(file, off_t(offset), SEEK_SET) != 0)
    {
      KyLog::print("Couldn't move file pointer to offset %lld in %s", (long long)offset, path.c_str());
      return false;
    }
    position = offset;
  }
  if (fread(destination, 1, size_t(length), file) != size_t(length))
  {
    // After a short read the stream's place is uncertain.
    position = -1;
    return false;
  }
  position += length;
  return true;
}

void KydFileReader::close()
{
  if (file)
    fclose(file);
  file = nullptr;
}
