// Loaders of virtual file system image files: dumps (whole image in one block, unpacked and
// checked with MD5), dumps from memory, and packs (directory only). Every size, count and
// offset the file gives is checked against the data before it is allocated or relocated.
#include <ioSys/vx_vromfsLoad.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <hash/vx_md5.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>

#include "internal/zstdBoundary.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <system_error>
#include <thread>

using namespace vromfs_format;

bool vromfs_format::is_known_header(const Header &h)
{
  return (h.magic == MAGIC_VRFS || h.magic == MAGIC_VRFX) &&
         (h.platform == PLATFORM_PC || h.platform == PLATFORM_AND || h.platform == PLATFORM_IOS);
}

void vromfs_format::scramble_zstd_payload(uint8_t *data, size_t packed_size)
{
  if (packed_size >= 16)
    for (int i = 0; i < 16; i++)
      data[i] ^= ZSTD_MASK_HEAD[i];
  if (packed_size >= 32)
  {
    uint8_t *tail = data + (packed_size & ~size_t(3)) - 16;
    for (int i = 0; i < 16; i++)
      tail[i] ^= ZSTD_MASK_TAIL[i];
  }
}

namespace
{
constexpr size_t HEAD_SIZE = offsetof(VromfsImage, dir);
constexpr uint32_t ROOT_SIZE = 32;     // the two table descriptors
constexpr uint32_t ROOT_EXT_SIZE = 48; // with dirSize, tag and packInfo
// Neither codec can produce more than this many bytes per packed byte (deflate: 1032; zstd:
// an RLE block of 128 KiB in 4 bytes).
constexpr uint64_t ZLIB_MAX_RATIO = 1032;
constexpr uint64_t ZSTD_MAX_RATIO = 32768;
constexpr int IO_CHUNK = 1 << 30;
// Lookups cut names at 515 characters, so no longer name can ever be found; the bound also
// keeps the check linear when many entries share one long string.
constexpr uint64_t MAX_NAME_SCAN = 4096;

inline uint32_t rd32(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

VromfsImage *image_of(void *block) { return static_cast<VromfsImage *>(block); }
uint8_t *payload_of(VromfsImage *img) { return reinterpret_cast<uint8_t *>(&img->dir); }

void init_head(VromfsImage *img, int64_t mtime, const ExtHeader *ext)
{
  img->mtime = mtime;
  img->extValue = ext ? ext->extValue : 0;
  img->extWord = ext ? ext->extWord : 0;
  img->preferImage = 1;
  img->reserved = 0;
}

void refuse(const char *loader, const char *name, const char *why) { logerr("%s <%s>: %s", loader, name ? name : "", why); }

bool read_exact(file_ptr_t h, void *ptr, uint64_t n)
{
  uint8_t *p = static_cast<uint8_t *>(ptr);
  while (n)
  {
    int part = n > uint64_t(IO_CHUNK) ? IO_CHUNK : int(n);
    if (df_read(h, p, part) != part)
      return false;
    p += part, n -= uint64_t(part);
  }
  return true;
}

void md5_append_big(md5_state_t *st, const void *data, uint64_t n)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (; n > uint64_t(IO_CHUNK); p += IO_CHUNK, n -= uint64_t(IO_CHUNK))
    md5_append(st, p, IO_CHUNK);
  md5_append(st, p, int(n));
}

// Names come from outside: an absolute name, a ".." component or a leading '~' would point
// elsewhere once a name is used as a path.
bool is_unsafe_name(const char *name)
{
  if (name[0] == '/' || name[0] == '\\' || name[0] == '~')
    return true;
  for (const char *p = name; *p;)
  {
    const char *e = p;
    while (*e && *e != '/' && *e != '\\')
      e++;
    if (e - p == 2 && p[0] == '.' && p[1] == '.')
      return true;
    p = *e ? e + 1 : e;
  }
  return false;
}

// Checks the directory of dir_len bytes as stored: tables and names inside it, every data
// entry inside the data it points into. Returns null when sound, else the reason.
// Packs: entries lie in the pack file at base + offset, up to file_size.
const char *check_directory(const uint8_t *dir, uint64_t dir_len, bool pack, uint64_t data_len, uint64_t base,
  uint64_t file_size)
{
  if (dir_len < ROOT_SIZE)
    return "directory smaller than its root";
  uint32_t namesOfs = rd32(dir + 0), namesCount = rd32(dir + 4);
  uint32_t dataOfs = rd32(dir + 16), dataCount = rd32(dir + 20);
  if (namesOfs >= ROOT_EXT_SIZE && dir_len < ROOT_EXT_SIZE)
    return "directory smaller than its root";
  if (pack && namesOfs < ROOT_EXT_SIZE)
    return "pack without root extension";

  // Relocation rewrites the root and both tables in place: they must not overlap each
  // other or the names, or a table would be read after it was overwritten.
  uint32_t rootSize = namesOfs >= ROOT_EXT_SIZE ? ROOT_EXT_SIZE : ROOT_SIZE;
  uint32_t entries = (dataCount != 0 || namesCount == 0) ? dataCount : namesCount;
  uint64_t namesEnd = uint64_t(namesOfs) + uint64_t(namesCount) * 8;
  uint64_t dataEnd = uint64_t(dataOfs) + uint64_t(entries) * 16;
  auto overlapsTables = [&](uint64_t a, uint64_t b) {
    return a < rootSize || (namesCount && a < namesEnd && namesOfs < b) || (entries && a < dataEnd && dataOfs < b);
  };
  if (namesCount && (namesOfs % 8 || namesOfs < rootSize || namesEnd > dir_len))
    return "names table outside the directory";
  if (entries && (dataOfs % 8 || dataOfs < rootSize || dataEnd > dir_len))
    return "data table outside the directory";
  if (namesCount && entries && namesOfs < dataEnd && dataOfs < namesEnd)
    return "names and data tables overlap";

  for (uint32_t i = 0; i < namesCount; i++)
  {
    uint32_t ofs = rd32(dir + namesOfs + uint64_t(i) * 8);
    if (ofs & 0x80000000u)
      continue; // an absent name
    if (ofs >= dir_len)
      return "file name outside the directory";
    uint64_t scan = dir_len - ofs < MAX_NAME_SCAN ? dir_len - ofs : MAX_NAME_SCAN;
    const void *z = memchr(dir + ofs, 0, size_t(scan));
    if (!z)
      return scan == MAX_NAME_SCAN ? "file name too long" : "file name outside the directory";
    if (overlapsTables(ofs, uint64_t(static_cast<const uint8_t *>(z) - dir) + 1))
      return "file name inside the directory tables";
    if (is_unsafe_name(reinterpret_cast<const char *>(dir + ofs)))
      return "file name absolute, with a \"..\" component or starting with '~'";
  }
  for (uint32_t i = 0; i < entries; i++)
  {
    const uint8_t *e = dir + dataOfs + uint64_t(i) * 16;
    uint64_t ofs = rd32(e), size = rd32(e + 4);
    if (size == 0)
      continue;
    if (pack ? base + ofs + size > file_size : ofs + size > data_len)
      return "file contents outside the image";
  }
  return nullptr;
}

// Turns the checked directory into pointers and counts in place. base < 0: locations are
// addresses in the block; otherwise absolute file offsets base + offset.
void relocate_vromfs_image(VromfsImage *img, int64_t base)
{
  uint8_t *dir = payload_of(img);
  uint32_t namesOfs = rd32(dir + 0), namesCount = rd32(dir + 4);
  uint32_t dataOfs = rd32(dir + 16), dataCount = rd32(dir + 20);
  VromfsDirectory &d = img->dir;

  const char **names = namesCount ? reinterpret_cast<const char **>(dir + namesOfs) : nullptr;
  for (uint32_t i = 0; i < namesCount; i++)
  {
    uint32_t ofs = rd32(dir + namesOfs + uint64_t(i) * 8);
    names[i] = (ofs & 0x80000000u) ? nullptr : reinterpret_cast<const char *>(dir + ofs);
  }
  // Stored data offsets are file contents offsets; even the table without its own count
  // gets real locations, so a lookup never hands out a raw offset as a pointer.
  uint32_t entries = (dataCount != 0 || namesCount == 0) ? dataCount : namesCount;
  VromfsFileData *data = entries ? reinterpret_cast<VromfsFileData *>(dir + dataOfs) : nullptr;
  for (uint32_t i = 0; i < entries; i++)
  {
    uint8_t *e = dir + dataOfs + uint64_t(i) * 16;
    uint32_t ofs = rd32(e), size = rd32(e + 4);
    intptr_t loc = base < 0 ? reinterpret_cast<intptr_t>(dir + ofs) : intptr_t(base + int64_t(ofs));
    data[i] = size ? VromfsFileData{loc, int64_t(size)} : VromfsFileData{1, 0};
  }
  d.names = names;
  d.namesCount = namesCount;
  d.data = data;
  d.dataCount = dataCount;
}

// Dumps hold pointers into their own block: a packInfo in the file must not make one look
// like a pack.
void clear_dump_pack_marker(VromfsImage *img)
{
  if (img->hasRootExtension())
    img->dir.packInfo = nullptr;
}

struct FileCloser
{
  file_ptr_t h;
  ~FileCloser()
  {
    if (h)
      df_close(h);
  }
};

struct BlockOwner
{
  IMemAlloc *allocator;
  void *p = nullptr;
  ~BlockOwner()
  {
    if (p)
      allocator->free(p);
  }
  void *take()
  {
    void *r = p;
    p = nullptr;
    return r;
  }
};

// Where the payload starts (16 + extSize for "VRFx"); false when the extended header is cut.
bool payload_start(const Header &h, const uint8_t *ext_bytes, uint64_t avail, uint64_t &start, ExtHeader &ext, bool &has_ext)
{
  has_ext = false;
  start = HEADER_SIZE;
  if (h.magic != MAGIC_VRFX)
    return true;
  if (avail < EXT_HEADER_MIN)
    return false;
  memcpy(&ext, ext_bytes, sizeof(ext));
  has_ext = ext.size >= EXT_HEADER_MIN;
  start = HEADER_SIZE + uint64_t(ext.size);
  return true;
}

// Size checks shared by both dump loaders; null when the sizes fit the data.
const char *check_dump_sizes(const Header &h, uint64_t start, uint64_t total)
{
  uint64_t packed = h.packedSize();
  uint64_t stored = packed ? packed : h.fullSize;
  if (h.fullSize < ROOT_SIZE)
    return "payload smaller than a directory";
  if (start > total || stored > total - start)
    return "payload cut short";
  if (packed && uint64_t(h.fullSize) > packed * (h.zstdPacked() ? ZSTD_MAX_RATIO : ZLIB_MAX_RATIO))
    return "unpacked size impossible for the packed size";
  return nullptr;
}

// The digest of data that is still being written: a worker hashes each part as soon as the
// writer says it is there, so hashing and writing (a payload's unpacking) take the time of the
// longer of the two instead of both.
class FollowingMd5
{
public:
  explicit FollowingMd5(const uint8_t *d) : data(d) { md5_init(&st); }
  // False when no thread could be started (the caller hashes the data itself then).
  bool start()
  {
    try
    {
      worker = std::thread([this] { run(); });
    }
    catch (const std::system_error &)
    {
      return false;
    }
    return true;
  }
  ~FollowingMd5()
  {
    if (!worker.joinable())
      return;
    {
      std::lock_guard<std::mutex> g(lock);
      cancelled = true;
    }
    wake.notify_one();
    worker.join();
  }
  // The first n bytes are written.
  void advance(size_t n)
  {
    {
      std::lock_guard<std::mutex> g(lock);
      ready = n;
    }
    wake.notify_one();
  }
  // All that advance() announced is hashed; the digest of it.
  void finish(uint8_t out[DIGEST_SIZE])
  {
    {
      std::lock_guard<std::mutex> g(lock);
      ended = true;
    }
    wake.notify_one();
    worker.join();
    md5_finish(&st, out);
  }

private:
  void run()
  {
    size_t hashed = 0;
    for (;;)
    {
      size_t upto;
      {
        std::unique_lock<std::mutex> g(lock);
        wake.wait(g, [&] { return cancelled || ended || ready > hashed; });
        if (cancelled || (ended && ready == hashed))
          return;
        upto = ready;
      }
      md5_append_big(&st, data + hashed, upto - hashed);
      hashed = upto;
    }
  }

  const uint8_t *data;
  md5_state_t st;
  std::thread worker;
  std::mutex lock;
  std::condition_variable wake;
  size_t ready = 0;
  bool ended = false, cancelled = false;
};

// The stored payload unpacked into dst in parts, each handed to the digest (if any) as it is
// written. zstd writes straight into dst (the whole payload's room, the same for every step); the
// input is handed over in parts, so the digest follows the unpacking.
// The packed bytes are left as they are (the unpacking reads an unscrambled copy), so another
// thread may read them meanwhile.
bool unpack_zstd_hashing(uint8_t *dst, uint32_t full_size, const uint8_t *packed, uint32_t packed_size, FollowingMd5 *md5)
{
  constexpr size_t PART = 48 << 10;
  uint8_t *copy = static_cast<uint8_t *>(malloc(packed_size ? packed_size : 1));
  zstd_boundary::DStream *ds = copy ? zstd_boundary::dstream_create() : nullptr;
  bool ok = ds != nullptr;
  // Refused, zstd copies through its own window: slower, the same bytes.
  if (ok)
    (void)zstd_boundary::dstream_stable_output(ds);
  if (ok)
  {
    memcpy(copy, packed, packed_size);
    scramble_zstd_payload(copy, packed_size);
    size_t in_pos = 0, out_pos = 0, r = 1;
    while (ok && (in_pos < packed_size || r != 0))
    {
      const size_t in_was = in_pos, out_was = out_pos;
      const size_t in_end = in_pos + PART < packed_size ? in_pos + PART : packed_size;
      r = zstd_boundary::dstream_step(ds, dst, full_size, &out_pos, copy, in_end, &in_pos);
      if (zstd_is_error(r))
        ok = false;
      else if (out_pos != out_was)
      {
        if (md5)
          md5->advance(out_pos);
      }
      else if (in_pos == in_was && r != 0)
        ok = false; // no progress: the output is full or the input ended inside a frame
    }
    ok = ok && out_pos == full_size;
  }
  if (ds)
    zstd_boundary::dstream_free(ds);
  free(copy);
  return ok;
}

void md5_of_pieces(const void *const *pieces, const int *sizes, int count, uint8_t d[DIGEST_SIZE])
{
  md5_state_t st;
  md5_init(&st);
  for (int i = 0; i < count; i++)
    if (pieces[i])
      md5_append(&st, pieces[i], sizes[i]);
  md5_finish(&st, d);
}

void log_dump_md5(const char *name, const uint8_t d[DIGEST_SIZE])
{
  logdbg("loaded vromfs dump <%s> MD5=%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X", name, d[0], d[1],
    d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}

bool unpack_zstd(uint8_t *dst, uint32_t full_size, uint8_t *packed, uint32_t packed_size)
{
  scramble_zstd_payload(packed, packed_size);
  size_t r = zstd_decompress(dst, full_size, packed, packed_size);
  scramble_zstd_payload(packed, packed_size);
  return !zstd_is_error(r) && r == full_size;
}
} // namespace

void log_vromfs_dump_md5(const char *name, const void *const *pieces, const int *sizes, int count)
{
  // The digest exists only for the line: not computed when the line would go nowhere.
  if (!log_line_may_be_written(LOGLEVEL_DEBUG))
    return;
  uint8_t d[DIGEST_SIZE];
  md5_of_pieces(pieces, sizes, count, d);
  log_dump_md5(name, d);
}

VromfsImage *load_vromfs_dump(const char *file_name, IMemAlloc *allocator, vromfs_signature_check_t check,
  const VromfsExtraBlock *extra, int df_flags, bool helper_threads)
{
  static const char *const LOADER = "load_vromfs_dump";
  logdbg("%s <%s>", LOADER, file_name);
  if (!file_name || !allocator)
    return nullptr;
  FileCloser file{df_open(file_name, DF_READ | df_flags)};
  if (!file.h)
    return nullptr;
  DfStat st;
  int64_t mtime = df_fstat(file.h, &st) == 0 ? st.mtime : -1;
  int64_t fileLen = df_length(file.h);
  if (fileLen < 0)
    fileLen = 0;

  Header hdr;
  if (df_read(file.h, &hdr, HEADER_SIZE) != HEADER_SIZE)
  {
    refuse(LOADER, file_name, "file smaller than its header");
    return nullptr;
  }
  if (!is_known_header(hdr))
  {
    refuse(LOADER, file_name, "not an image file (unknown magic or platform)");
    return nullptr;
  }
  uint8_t extBytes[EXT_HEADER_MIN] = {};
  int extGot = hdr.magic == MAGIC_VRFX ? df_read(file.h, extBytes, EXT_HEADER_MIN) : 0;
  uint64_t start;
  ExtHeader ext{};
  bool hasExt;
  if (!payload_start(hdr, extBytes, uint64_t(extGot < 0 ? 0 : extGot), start, ext, hasExt))
  {
    refuse(LOADER, file_name, "extended header cut short");
    return nullptr;
  }
  if (const char *why = check_dump_sizes(hdr, start, uint64_t(fileLen)))
  {
    refuse(LOADER, file_name, why);
    return nullptr;
  }
  uint32_t packed = hdr.packedSize();
  uint64_t stored = packed ? packed : hdr.fullSize;
  uint64_t rest = uint64_t(fileLen) - start - stored;
  if (rest > 0 && rest < uint64_t(DIGEST_SIZE))
  {
    refuse(LOADER, file_name, "digest cut short");
    return nullptr;
  }
  if (df_seek_to(file.h, int(start)) != 0)
  {
    refuse(LOADER, file_name, "cannot seek to the payload");
    return nullptr;
  }

  BlockOwner block{allocator, allocator->tryAlloc(HEAD_SIZE + hdr.fullSize)};
  if (!block.p)
  {
    refuse(LOADER, file_name, "out of memory");
    return nullptr;
  }
  VromfsImage *img = image_of(block.p);
  init_head(img, mtime, hasExt ? &ext : nullptr);
  uint8_t *payload = payload_of(img);
  memset(payload, 0, ROOT_SIZE);

  BlockOwner packedBuf{allocator};
  uint64_t payloadSize = hdr.fullSize;
  if (packed)
  {
    packedBuf.p = allocator->tryAlloc(packed);
    if (!packedBuf.p)
    {
      refuse(LOADER, file_name, "out of memory");
      return nullptr;
    }
    if (!read_exact(file.h, packedBuf.p, packed))
    {
      refuse(LOADER, file_name, "cannot read the packed payload");
      return nullptr;
    }
  }
  else if (!read_exact(file.h, payload, hdr.fullSize))
  {
    refuse(LOADER, file_name, "cannot read the payload");
    return nullptr;
  }

  // The digest and the signature follow the stored payload.
  uint8_t digest[DIGEST_SIZE];
  bool hasDigest = df_read(file.h, digest, DIGEST_SIZE) == DIGEST_SIZE;
  uint8_t signature[MAX_SIGNATURE];
  int sigLen = 0;
  if (hasDigest)
  {
    sigLen = df_read(file.h, signature, MAX_SIGNATURE);
    if (sigLen < 0)
      sigLen = 0;
  }

  // A zstd payload is checked against its digest while it unpacks, and the stored bytes'
  // digest for the log is taken meanwhile on a thread of its own: the image is the start-up's
  // first read, and each of the three passes over it takes milliseconds. Nothing of the image
  // is used before its digest has been compared, as before.
  const bool logWanted = log_line_may_be_written(LOGLEVEL_DEBUG);
  uint8_t logDigest[DIGEST_SIZE];
  bool logDigestTaken = false;
  uint8_t followedDigest[DIGEST_SIZE];
  bool followed = false;
  struct Joiner
  {
    std::thread t;
    ~Joiner()
    {
      if (t.joinable())
        t.join();
    }
  } logWorker;
  if (packed)
  {
    uint8_t *pk = static_cast<uint8_t *>(packedBuf.p);
    if (hdr.zstdPacked())
    {
      // Without a thread to spare (or asked for none), the digests are taken one after the
      // other as before.
      if (logWanted && helper_threads)
        try
        {
          // pk by value: the worker may outlive this block (it is joined at the function's end).
          logWorker.t = std::thread([&, pk] {
            const void *pieces[] = {&hdr, pk, hasDigest ? digest : nullptr, sigLen ? signature : nullptr};
            const int sizes[] = {HEADER_SIZE, int(packed), DIGEST_SIZE, sigLen};
            md5_of_pieces(pieces, sizes, 4, logDigest);
          });
          logDigestTaken = true;
        }
        catch (const std::system_error &)
        {}
      std::unique_ptr<FollowingMd5> md5;
      if (helper_threads && hasDigest && !(check && sigLen > 0))
      {
        md5 = std::make_unique<FollowingMd5>(payload);
        if (!md5->start())
          md5.reset();
      }
      if (!unpack_zstd_hashing(payload, hdr.fullSize, pk, packed, md5.get()))
      {
        refuse(LOADER, file_name, "zstd payload does not unpack to its size");
        return nullptr;
      }
      if (md5)
      {
        md5->finish(followedDigest);
        followed = true;
      }
    }
    else
    {
      unsigned long len = hdr.fullSize;
      if (zlib_uncompress(payload, &len, pk, packed) != 0)
      {
        refuse(LOADER, file_name, "zlib payload does not unpack");
        return nullptr;
      }
      payloadSize = len;
      hdr.fullSize = uint32_t(len);
    }
  }

  const uint8_t *storedPayload = packed ? static_cast<const uint8_t *>(packedBuf.p) : payload;
  const uint8_t *extraData = extra ? static_cast<const uint8_t *>(extra->data) : nullptr;
  int extraLen = extra && extra->data ? extra->size : 0;
  if (check && sigLen > 0)
  {
    bool ok;
    if (hdr.packWord & SIGN_PLAIN_BIT)
    {
      const uint8_t *pieces[] = {payload, extraData, nullptr};
      const int sizes[] = {int(payloadSize), extraLen, 0};
      ok = check(pieces, sizes, signature, sigLen);
    }
    else
    {
      const uint8_t *pieces[] = {reinterpret_cast<const uint8_t *>(&hdr), storedPayload, digest, extraData, nullptr};
      const int sizes[] = {HEADER_SIZE, int(stored), DIGEST_SIZE, extraLen, sigLen};
      ok = check(pieces, sizes, signature, sigLen);
    }
    if (!ok)
    {
      refuse(LOADER, file_name, "signature refused");
      return nullptr;
    }
  }
  else
  {
    if (check && !check(nullptr, nullptr, nullptr, 0))
    {
      refuse(LOADER, file_name, "image without a signature refused");
      return nullptr;
    }
    if (hasDigest)
    {
      uint8_t actual[DIGEST_SIZE];
      if (followed)
        memcpy(actual, followedDigest, DIGEST_SIZE);
      else
      {
        md5_state_t ms;
        md5_init(&ms);
        md5_append_big(&ms, payload, payloadSize);
        md5_finish(&ms, actual);
      }
      if (memcmp(actual, digest, DIGEST_SIZE) != 0)
      {
        refuse(LOADER, file_name, "MD5 digest does not match the payload");
        return nullptr;
      }
    }
  }

  if (const char *why = check_directory(payload, payloadSize, false, payloadSize, 0, 0))
  {
    refuse(LOADER, file_name, why);
    return nullptr;
  }
  if (logDigestTaken)
  {
    logWorker.t.join();
    log_dump_md5(file_name, logDigest);
  }
  else
  {
    const void *pieces[] = {&hdr, storedPayload, hasDigest ? digest : nullptr, sigLen ? signature : nullptr};
    const int sizes[] = {HEADER_SIZE, int(stored), DIGEST_SIZE, sigLen};
    log_vromfs_dump_md5(file_name, pieces, sizes, 4);
  }
  relocate_vromfs_image(img, -1);
  clear_dump_pack_marker(img);
  return image_of(block.take());
}

VromfsImage *load_vromfs_dump_from_mem(const void *data, int64_t size, IMemAlloc *allocator)
{
  static const char *const LOADER = "load_vromfs_dump_from_mem";
  if (!data || size < HEADER_SIZE || !allocator)
    return nullptr;
  const uint8_t *src = static_cast<const uint8_t *>(data);
  Header hdr;
  memcpy(&hdr, src, HEADER_SIZE);
  if (!is_known_header(hdr))
    return nullptr;
  uint64_t start;
  ExtHeader ext{};
  bool hasExt;
  if (!payload_start(hdr, src + HEADER_SIZE, uint64_t(size) - HEADER_SIZE, start, ext, hasExt))
  {
    refuse(LOADER, "mem://", "extended header cut short");
    return nullptr;
  }
  if (const char *why = check_dump_sizes(hdr, start, uint64_t(size)))
  {
    refuse(LOADER, "mem://", why);
    return nullptr;
  }
  uint32_t packed = hdr.packedSize();
  uint64_t stored = packed ? packed : hdr.fullSize;

  BlockOwner block{allocator, allocator->tryAlloc(HEAD_SIZE + hdr.fullSize)};
  if (!block.p)
    return nullptr;
  VromfsImage *img = image_of(block.p);
  init_head(img, -1, hasExt ? &ext : nullptr);
  uint8_t *payload = payload_of(img);
  memset(payload, 0, ROOT_SIZE);
  {
    const void *pieces[] = {src, src + start};
    const int sizes[] = {HEADER_SIZE, int(stored)};
    log_vromfs_dump_md5("mem://", pieces, sizes, 2);
  }

  uint64_t payloadSize = hdr.fullSize;
  if (packed && hdr.zstdPacked())
  {
    // Only the packed bytes: the digest and signature behind them are no zstd data.
    uint8_t *scratch = static_cast<uint8_t *>(general_allocator->tryAlloc(packed));
    if (!scratch)
      return nullptr;
    memcpy(scratch, src + start, packed);
    bool ok = unpack_zstd(payload, hdr.fullSize, scratch, packed);
    general_allocator->free(scratch);
    if (!ok)
    {
      refuse(LOADER, "mem://", "zstd payload does not unpack to its size");
      return nullptr;
    }
  }
  else if (packed)
  {
    unsigned long len = hdr.fullSize;
    if (zlib_uncompress(payload, &len, src + start, packed) != 0)
    {
      refuse(LOADER, "mem://", "zlib payload does not unpack");
      return nullptr;
    }
    payloadSize = len;
  }
  else
    memcpy(payload, src + start, hdr.fullSize);

  if (const char *why = check_directory(payload, payloadSize, false, payloadSize, 0, 0))
  {
    refuse(LOADER, "mem://", why);
    return nullptr;
  }
  relocate_vromfs_image(img, -1);
  clear_dump_pack_marker(img);
  return image_of(block.take());
}

VromfsImage *open_vromfs_pack(const char *file_name, IMemAlloc *allocator, int df_flags)
{
  static const char *const LOADER = "open_vromfs_pack";
  logdbg("%s <%s>", LOADER, file_name);
  const char *why = nullptr;
  BlockOwner block{allocator};
  {
    FileCloser file{file_name && allocator ? df_open(file_name, DF_READ | df_flags) : nullptr};
    Header hdr;
    ExtHeader ext{};
    uint8_t root[ROOT_EXT_SIZE];
    int64_t fileLen = file.h ? df_length(file.h) : 0;
    DfStat st;
    int64_t mtime = file.h && df_fstat(file.h, &st) == 0 ? st.mtime : -1;
    if (!file.h)
      why = nullptr; // a missing file: only the failure line
    else if (df_read(file.h, &hdr, HEADER_SIZE) != HEADER_SIZE)
      why = "file smaller than its header";
    else if (!is_known_header(hdr))
      why = "not an image file (unknown magic or platform)";
    else if (hdr.magic == MAGIC_VRFX && df_read(file.h, &ext, EXT_HEADER_MIN) != EXT_HEADER_MIN)
      why = "extended header cut short";
    else if (hdr.magic == MAGIC_VRFX && ext.size < EXT_HEADER_MIN)
      why = "extended header too small";
    else
    {
      uint64_t start = HEADER_SIZE + (hdr.magic == MAGIC_VRFX ? uint64_t(ext.size) : 0);
      int32_t dirSize = 0;
      const char *real = nullptr;
      if (df_seek_to(file.h, int(start)) != 0 || df_read(file.h, root, ROOT_EXT_SIZE) != int(ROOT_EXT_SIZE))
        why = "directory cut short";
      else if (hdr.packedSize() != 0)
        why = "a pack must not be packed";
      else if (rd32(root) < ROOT_EXT_SIZE)
        why = "pack without root extension";
      else if (memcpy(&dirSize, root + 32, 4),
        dirSize < int32_t(ROOT_EXT_SIZE) || uint64_t(dirSize) > uint64_t(fileLen) - start)
        why = "directory size outside the file";
      else if (!(real = resolve_file_path(file_name, true)))
        why = "pack is not a real file";
      else
      {
        size_t pathLen = strlen(real);
        block.p = allocator->tryAlloc(HEAD_SIZE + size_t(dirSize) + pathLen + 1);
        if (!block.p)
          why = "out of memory";
        else
        {
          VromfsImage *img = image_of(block.p);
          init_head(img, mtime, hdr.magic == MAGIC_VRFX ? &ext : nullptr);
          uint8_t *dir = payload_of(img);
          memcpy(dir + dirSize, real, pathLen + 1); // before anything else uses the thread's buffer
          if (df_seek_to(file.h, int(start)) != 0 || !read_exact(file.h, dir, uint64_t(dirSize)))
            why = "directory cut short";
          else if ((why = check_directory(dir, uint64_t(dirSize), true, 0, start, uint64_t(fileLen))) == nullptr)
          {
            uint64_t info;
            memcpy(&info, dir + 40, 8);
            uint32_t namesOfs = rd32(dir);
            relocate_vromfs_image(img, int64_t(start));
            // An empty pack still points at its (empty) names table, so it is known as a
            // pack and close_vromfs_dump frees it.
            if (!img->dir.names)
              img->dir.names = reinterpret_cast<const char **>(dir + namesOfs);
            img->dir.tag = 0;
            img->dir.packInfo = info && info < uint64_t(dirSize) ? static_cast<const void *>(dir + info)
                                                                 : reinterpret_cast<const void *>(uintptr_t(1));
            return image_of(block.take());
          }
        }
      }
    }
  }
  if (why)
    refuse(LOADER, file_name, why);
  if (!(df_flags & DF_IGNORE_MISSING))
    logerr("%s <%s>  failed", LOADER, file_name);
  return nullptr;
}

void close_vromfs_dump(VromfsImage *img, IMemAlloc *allocator)
{
  if (img && allocator && img->hasRootExtension() && img->dir.packInfo)
    allocator->free(img);
}

bool read_vromfs_dump_md5(const char *file_name, uint8_t out[16])
{
  FileCloser file{file_name ? df_open(file_name, DF_READ) : nullptr};
  if (!file.h)
    return false;
  Header hdr;
  if (df_read(file.h, &hdr, HEADER_SIZE) != HEADER_SIZE || !is_known_header(hdr))
    return false;
  uint64_t start = HEADER_SIZE;
  if (hdr.magic == MAGIC_VRFX)
  {
    ExtHeader ext;
    if (df_read(file.h, &ext, EXT_HEADER_MIN) != EXT_HEADER_MIN)
      return false;
    start += ext.size;
  }
  uint64_t pos = start + (hdr.packedSize() ? hdr.packedSize() : hdr.fullSize);
  if (pos > uint64_t(INT32_MAX) || df_seek_to(file.h, int(pos)) != 0)
    return false;
  return df_read(file.h, out, DIGEST_SIZE) == DIGEST_SIZE;
}

uint32_t read_vromfs_dump_ext_value(const char *file_name)
{
  FileCloser file{file_name ? df_open(file_name, DF_READ) : nullptr};
  if (!file.h)
    return 0;
  Header hdr;
  if (df_read(file.h, &hdr, HEADER_SIZE) != HEADER_SIZE || !is_known_header(hdr) || hdr.magic != MAGIC_VRFX)
    return 0;
  ExtHeader ext;
  if (df_read(file.h, &ext, EXT_HEADER_MIN) != EXT_HEADER_MIN || ext.size < EXT_HEADER_MIN)
    return 0;
  return ext.extValue;
}
