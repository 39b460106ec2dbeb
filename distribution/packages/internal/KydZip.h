#pragma once
// Zip packs read through libzip; nothing else in the library includes its header.
// An archive is opened read-only with its directory checked for consistency, and entries are
// read in chunks.

#include <cstdint>
#include <memory>
#include <string>

namespace KydZip
{
// What the archive's directory says of one entry; the has* flags tell which fields it gave.
struct EntryInfo
{
  std::string name;
  uint64_t size = 0;
  int64_t mtime = 0;
  uint32_t crc = 0;
  bool hasName = false;
  bool hasSize = false;
  bool hasTime = false;
  bool hasCrc = false;
};

class Entry
{
public:
  ~Entry();
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;

  // Bytes read (0 at the end), or -1 when the data is cut, corrupt or fails its CRC.
  int64_t read(void *buf, uint64_t len);
  const char *errorText();

private:
  friend class Archive;
  explicit Entry(void *f) : file(f) {}
  void *file;
};

class Archive
{
public:
  Archive() = default;
  ~Archive() { close(); }
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  // False with libzip's error code when the file is missing or not a consistent archive.
  bool open(const std::string &path, int &errorCode);
  void close();
  bool isOpen() const { return archive != nullptr; }

  int64_t count() const;
  bool stat(uint64_t index, EntryInfo &info) const;
  // Null on failure (see errorCode and errorText).
  std::unique_ptr<Entry> openEntry(uint64_t index);
  int errorCode() const;
  const char *errorText() const;

private:
  void *archive = nullptr;
};
} // namespace KydZip
