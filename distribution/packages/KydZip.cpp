/*
 * Read-only access to zip archives through libzip, whose handles are kept as void pointers and
 * cast back here. An Archive is opened, its entries are looked up by index, and openEntry gives a
 * stream that is usable only while the archive stays open.
 */
#include "internal/KydZip.h"

#include <zip.h>

namespace
{
zip_t *za(void *p) { return static_cast<zip_t *>(p); }
zip_file_t *zf(void *p) { return static_cast<zip_file_t *>(p); }
} // namespace

namespace KydZip
{
Entry::~Entry()
{
  if (file)
    zip_fclose(zf(file));
}

// Returns the number of bytes read, 0 at the end of the entry and -1 on an error.
int64_t Entry::read(void *buf, uint64_t len) { return zip_fread(zf(file), buf, len); }

const char *Entry::errorText() { return zip_file_strerror(zf(file)); }

bool Archive::open(const std::string &path, int &errorCode)
{
  close();
  errorCode = 0;
  // After a failure there is no archive to ask, so the reason is found only in this output
  // parameter; the errorCode method then returns 0.
  archive = zip_open(path.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &errorCode);
  return archive != nullptr;
}

void Archive::close()
{
  if (archive)
    zip_discard(za(archive));
  archive = nullptr;
}

int64_t Archive::count() const { return archive ? zip_get_num_entries(za(archive), 0) : 0; }

bool Archive::stat(uint64_t index, EntryInfo &info) const
{
  info = EntryInfo();
  zip_stat_t st;
  zip_stat_init(&st);
  if (!archive || zip_stat_index(za(archive), index, 0, &st) != 0)
    return false;
  // libzip may leave fields unknown, so each value counts only when its has flag is set.
  info.hasName = (st.valid & ZIP_STAT_NAME) && st.name;
  if (info.hasName)
    info.name = st.name;
  info.hasSize = st.valid & ZIP_STAT_SIZE;
  info.size = st.size;
  info.hasTime = st.valid & ZIP_STAT_MTIME;
  info.mtime = int64_t(st.mtime);
  info.hasCrc = st.valid & ZIP_STAT_CRC;
  info.crc = st.crc;
  return true;
}

std::unique_ptr<Entry> Archive::openEntry(uint64_t index)
{
  zip_file_t *f = archive ? zip_fopen_index(za(archive), index, 0) : nullptr;
  if (!f)
    return nullptr;
  return std::unique_ptr<Entry>(new Entry(f));
}

int Archive::errorCode() const { return archive ? zip_error_code_zip(zip_get_error(za(archive))) : 0; }

const char *Archive::errorText() const { return archive ? zip_strerror(za(archive)) : ""; }
} // namespace KydZip
