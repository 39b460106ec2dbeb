// Image files: built by an independent python script and by the packer tool, loaded by the
// three loaders, mounted and read through the file layer; damaged and lying files refused.
#include <ioSys/vx_vromfsLoad.h>
#include <hash/vx_md5.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>

#include "streamTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vromfs_format;

namespace
{
// Already a command with its script path quoted, whereas PACKER is a bare path that callers put in
// quotes themselves.
const std::string MAKE_VROMFS = std::string("python3 '") + VX_TEST_DATA_DIR "/make_vromfs.py'";
const std::string PACKER = VX_BINARY_ROOT "/tools/vromfsPacker/vromfsPacker";

// Error lines (or the lines of another level) logged while in scope.
class ErrorLines
{
public:
  explicit ErrorLines(uint32_t level = LOGLEVEL_ERR) : level(level)
  {
    // The object has to be in place before the hook is installed, since the hook looks it up from
    // its first call on. The destructor undoes the two in reverse order.
    self() = this;
    prev = set_log_filter_hook(&hook);
  }
  ~ErrorLines()
  {
    set_log_filter_hook(prev);
    self() = nullptr;
  }
  std::string all()
  {
    std::lock_guard<std::mutex> g(m);
    std::string s;
    for (const std::string &l : lines)
      s += l + "\n";
    return s;
  }
  // Searches everything logged since construction or the last clear. A test that expects the same
  // reason twice must call clear in between, or the older line would satisfy the check.
  bool has(const std::string &part) { return all().find(part) != std::string::npos; }
  void clear()
  {
    std::lock_guard<std::mutex> g(m);
    lines.clear();
  }

private:
  uint32_t level;
  std::mutex m;
  std::vector<std::string> lines;
  log_filter_hook_t prev;
  // The hook is a plain function without an object pointer, so it finds its object here. There is
  // one slot: a newer instance takes over, and an older one keeps the lines it has but records no
  // more.
  static ErrorLines *&self()
  {
    static ErrorLines *p = nullptr;
    return p;
  }
  static int hook(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
  {
    // The level must match exactly: an instance for debug lines does not pick up errors.
    if (ErrorLines *s = self(); s && count >= 0 && value == s->level)
    {
      char buf[1024];
      format_to_buffer(buf, sizeof(buf), format, args, count);
      // Lines may be logged from threads other than the test's own, so each access to the list
      // takes the lock.
      std::lock_guard<std::mutex> g(s->m);
      s->lines.push_back(buf);
    }
    return 1;
  }
};

typedef std::map<std::string, Bytes> Files; // lower-case names as the image holds them

struct ImageFolder
{
  // Must stay ahead of src, which is initialised from it: members are set up in the order they are
  // declared.
  TempFolder tmp;
  std::string src;
  Files files;
  // The set covers the odd cases: upper-case letters, folders, an empty file, one of 300000 bytes,
  // and a name without an extension.
  ImageFolder() : src(tmp.file("src"))
  {
    add("Config/Main.blk", text_bytes("main { value:i=1 }\n"));
    add("gui/a.txt", text_bytes("gui text"));
    add("empty.txt", {});
    add("data/big.bin", sample_data(300000, 5));
    add("readme", text_bytes("r"));
  }
  void add(const std::string &name, const Bytes &b)
  {
    std::string path = src + "/" + name;
    // Creates the parent folders through the shell, and with the first file also src itself.
    EXPECT_TRUE(run_command("mkdir -p \"$(dirname '" + path + "')\""));
    write_bytes(path, b);
    std::string lower = name;
    // The folder on disk keeps the case of the name, but the expected list is keyed in lower case,
    // as lookups in the image are.
    for (char &c : lower)
      c = char(tolower(c));
    files[lower] = b;
  }
  std::string python(const std::string &out, const std::string &opts = "")
  {
    std::string path = tmp.file(out);
    // Paths are quoted but opts is not, so the shell splits it into separate options. A failed
    // command is recorded and the path returned all the same, so the load that follows fails too.
    EXPECT_TRUE(run_command(MAKE_VROMFS + " " + opts + " '" + src + "' '" + path + "'"));
    return path;
  }
  std::string packer(const std::string &out, const std::string &opts = "")
  {
    std::string path = tmp.file(out);
    EXPECT_TRUE(run_command("'" + PACKER + "' " + opts + " '" + src + "' '" + path + "' > /dev/null")) << opts;
    return path;
  }
};

Bytes read_through_file_layer(const std::string &name)
{
  file_ptr_t h = df_open(name.c_str(), DF_READ);
  // A marker that differs from empty content, so a file that can't be opened is not mistaken for
  // an empty one.
  if (!h)
    return {'<', 'n', 'o', 'n', 'e', '>'};
  int len = df_length(h);
  Bytes b(size_t(len > 0 ? len : 0));
  int got = len > 0 ? df_read(h, b.data(), len) : 0;
  char extra;
  // One byte more must yield nothing: the handle has to end at the file's own length and not run
  // on into whatever follows it in the image.
  EXPECT_EQ(df_read(h, &extra, 1), 0) << name;
  df_close(h);
  // After a short read only the bytes received are kept, so the comparison fails instead of seeing
  // zeros as content.
  b.resize(size_t(got > 0 ? got : 0));
  return b;
}

// Mounts img (at the root, or under prefix) and reads every file back through df_open.
void expect_mounted_files(VromfsImage *img, const Files &files, const char *prefix = nullptr)
{
  std::string mount = prefix ? prefix : "";
  // The image keeps this very pointer while it is mounted, and remove_vromfs hands it back. So the
  // string has to live until then and is freed here afterwards.
  char *mp = prefix ? strdup(prefix) : nullptr;
  add_vromfs(img, true, mp);
  for (const auto &[name, bytes] : files)
  {
    std::string full = mount + name;
    EXPECT_TRUE(file_exists(full.c_str())) << full;
    EXPECT_EQ(read_through_file_layer(full), bytes) << full;
  }
  // Lookups ignore case: the image holds config/main.blk, so files must contain that name for
  // every caller.
  std::string upper = mount + "CONFIG/main.BLK";
  EXPECT_TRUE(file_exists(upper.c_str()));
  EXPECT_FALSE(file_exists((mount + "config/missing.blk").c_str()));
  EXPECT_EQ(remove_vromfs(img), mp);
  free(mp);
  // Once unmounted, the name must be gone. This needs no other mount that holds gui/a.txt at the
  // same place.
  EXPECT_FALSE(file_exists((mount + "gui/a.txt").c_str()));
}

struct DumpDeleter
{
  // For dumps only, which are freed straight through their allocator. A pack goes to
  // close_vromfs_dump instead. unique_ptr doesn't call this for null, so a refused image needs no
  // extra check.
  void operator()(VromfsImage *img) const { default_allocator->free(img); }
};
typedef std::unique_ptr<VromfsImage, DumpDeleter> Dump;

Dump load(const std::string &path, bool helper_threads = true)
{
  // No check hook is passed. helper_threads chooses whether digests run on threads of their own or
  // on the caller's.
  return Dump(load_vromfs_dump(path.c_str(), default_allocator, nullptr, nullptr, 0, helper_threads));
}
Dump load_mem(const Bytes &b) { return Dump(load_vromfs_dump_from_mem(b.data(), int64_t(b.size()), default_allocator)); }

uint32_t get32(const Bytes &b, size_t at)
{
  // memcpy works at any offset, aligned or not. The value is taken in the host's byte order, and
  // the caller makes sure that four bytes exist at that place.
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(Bytes &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

// Recomputes the digest of a stored "VRFs" image after its payload was edited.
void redigest(Bytes &b)
{
  // A stored image is a 16-byte header, the payload and a 16-byte digest over the payload alone.
  // The full size at offset 8 gives the payload's length, so this doesn't suit packed payloads,
  // and that field must not have been edited before.
  uint32_t full = get32(b, 8);
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, b.data() + 16, int(full));
  md5_finish(&st, b.data() + 16 + full);
}
} // namespace

TEST(VromfsLoad, PythonImageLoadsAndMounts)
{
  ImageFolder f;
  std::string path = f.python("py.vromfs.bin");
  Dump img = load(path);
  ASSERT_TRUE(img);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(img->mtime, int64_t(st.st_mtime));
  EXPECT_EQ(img->preferImage, 1);
  EXPECT_EQ(img->dir.namesCount, f.files.size());
  EXPECT_FALSE(img->isPack());

  // Mounting the same image twice, at the root and then under a prefix, also shows that unmounting
  // leaves it fit for use.
  expect_mounted_files(img.get(), f.files);
  expect_mounted_files(img.get(), f.files, "res/");

  // An empty file is found: location 1, size 0.
  add_vromfs(img.get());
  VromfsImage *where = nullptr;
  VromfsFileData d = vromfs_find_mounted_file("empty.txt", &where);
  EXPECT_EQ(d.data, 1);
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(where, img.get());
  remove_vromfs(img.get());
}

TEST(VromfsLoad, PythonFormsLoadFromFileAndMemory)
{
  ImageFolder f;
  struct Case
  {
    const char *opts;
    uint16_t extWord;
    uint32_t extValue;
  };
  // Each row pairs the script's options with the extension values the loader must report; they are
  // 0 when the header has none. 2882400001 is above the signed 32-bit range, so it would come back
  // wrong from a signed conversion.
  const Case cases[] = {
    {"", 0, 0},
    {"--no-digest", 0, 0},
    {"--zlib", 0, 0},
    {"--zlib --vrfx --ext-word 7 --ext-value 2882400001", 7, 2882400001u},
    {"--vrfx --ext-size 12 --ext-word 3 --ext-value 9", 3, 9},
    {"--vrfx --ext-size 4 --ext-word 3 --ext-value 9", 0, 0}, // too short to hold the values
    {"--platform and", 0, 0},
    {"--platform ios --zlib", 0, 0},
    {"--pack", 0, 0},
  };
  // Gives each form a file name of its own.
  int n = 0;
  for (const Case &c : cases)
  {
    std::string path = f.python("form" + std::to_string(n++) + ".bin", c.opts);
    Bytes bytes = read_bytes(path);
    for (int fromMem = 0; fromMem < 2; fromMem++)
    {
      Dump img = fromMem ? load_mem(bytes) : load(path);
      ASSERT_TRUE(img) << c.opts << (fromMem ? " from memory" : " from file");
      EXPECT_EQ(img->extWord, c.extWord) << c.opts;
      EXPECT_EQ(img->extValue, c.extValue) << c.opts;
      // An image from memory has no file time and reports -1, and only such an image may do so.
      EXPECT_EQ(img->mtime == -1, fromMem == 1) << c.opts;
      expect_mounted_files(img.get(), f.files);
    }
    bool ext = strstr(c.opts, "--ext-size 4") == nullptr && c.extValue;
    EXPECT_EQ(read_vromfs_dump_ext_value(path.c_str()), ext ? c.extValue : 0u) << c.opts;
    uint8_t md5[16];
    bool hasDigest = strstr(c.opts, "--no-digest") == nullptr;
    EXPECT_EQ(read_vromfs_dump_md5(path.c_str(), md5), hasDigest) << c.opts;
    if (hasDigest)
    {
      // Without a signature behind it, the digest is the last 16 bytes of the file, packed or not.
      EXPECT_EQ(0, memcmp(md5, bytes.data() + bytes.size() - 16, 16)) << c.opts;
    }
  }
  // A missing file gives 0, just like a file without an extension value, so the result can't tell
  // the two apart.
  EXPECT_EQ(read_vromfs_dump_ext_value(f.tmp.file("missing.bin").c_str()), 0u);
}

TEST(VromfsLoad, PackerReplacesItsOutputKeepingItsPermissions)
{
  ImageFolder f;
  const std::string out = f.tmp.file("perm.bin");
  write_bytes(out, text_bytes("old"));
  // An unusual mode is set on the old file, so that the check below can tell kept permissions from
  // those of a newly created file.
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  f.packer("perm.bin", "-zstd");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
  Dump img = load(out);
  ASSERT_TRUE(img);
  expect_mounted_files(img.get(), f.files);
  // a relative output name is the current folder's, as before
  EXPECT_TRUE(run_command("cd \"$(dirname '" + out + "')\" && '" + PACKER + "' '" + f.src + "' rel.bin > /dev/null"));
  Dump rel = load(f.tmp.file("rel.bin"));
  EXPECT_TRUE(rel);
}

TEST(VromfsLoad, PackerOutOfMemorySaysWhy)
{
  ImageFolder f;
  // a sparse file the packer reads whole, under a memory limit it cannot hold
  ASSERT_TRUE(run_command("truncate -s 128M '" + f.src + "/data/huge.bin'"));
#if defined(__SANITIZE_ADDRESS__)
  // the sanitizer reserves far more address space than any limit: cap its allocations instead
  const std::string limit = "export ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=8\"; ";
#else
  // ulimit counts in units of 1024 bytes, so this allows 64 MB of address space, half of what the
  // sparse file alone would take.
  const std::string limit = "ulimit -v 65536; ";
#endif
  const std::string err = f.tmp.file("err.txt");
  // The parentheses keep the limit inside a subshell, and exec puts the packer in the shell's
  // place, so the status is the packer's own. The expected 1 is an orderly exit: death by a signal
  // would give another value.
  const int st = system(
    ("(" + limit + "exec '" + PACKER + "' -zstd '" + f.src + "' '" + f.tmp.file("oom.bin") + "') 2>'" + err + "'").c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const Bytes text = read_bytes(err);
  EXPECT_NE(std::string(text.begin(), text.end()).find("vromfsPacker: Not enough memory to alloc "), std::string::npos)
    << std::string(text.begin(), text.end());
  // A failed run must not leave an output file behind, not even a partial one.
  EXPECT_FALSE(run_command("test -e '" + f.tmp.file("oom.bin") + "'"));
}

TEST(VromfsLoad, PackerImagesLoadInEveryForm)
{
  ImageFolder f;
  f.add("gui/More/Upper.TXT", text_bytes("mixed case"));
  size_t storedSize = 0;
  // The empty option string has to come first, because its size is what the packed forms are
  // compared with.
  for (const char *opts : {"", "-zlib", "-zstd", "-zstd -level:3", "-zlib -ext:77 -platform:and", "-zstd -ext:5"})
  {
    std::string path = f.packer(std::string("packed") + opts + ".bin", opts);
    Bytes bytes = read_bytes(path);
    if (!*opts)
      storedSize = bytes.size();
    else
      EXPECT_LT(bytes.size(), storedSize) << opts;
    Header h;
    // The file starts with the plain header, so it can be copied out before anything is unpacked.
    memcpy(&h, bytes.data(), sizeof(h));
    EXPECT_EQ(h.zstdPacked(), strstr(opts, "zstd") != nullptr) << opts;

    Dump img = load(path);
    ASSERT_TRUE(img) << opts;
    EXPECT_EQ(img->extValue, strstr(opts, "-ext:77") ? 77u : strstr(opts, "-ext:5") ? 5u : 0u);
    expect_mounted_files(img.get(), f.files);
    // The digest follows the packed bytes; from memory only the packed bytes are unpacked.
    Dump mem = load_mem(bytes);
    ASSERT_TRUE(mem) << opts;
    expect_mounted_files(mem.get(), f.files, "mem/");
  }
}

TEST(VromfsLoad, PacksReadTheirContentsFromTheFile)
{
  ImageFolder f;
  for (int python = 0; python < 2; python++)
  {
    // Both producers must agree on the pack format. Only the script's pack carries an extended
    // header, so the expected value is 11 for it and 0 for the tool's.
    std::string path = python ? f.python("py.pack", "--pack --vrfx --ext-value 11") : f.packer("tool.pack", "-pack");
    VromfsImage *pack = open_vromfs_pack(path.c_str(), default_allocator);
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->isPack());
    EXPECT_EQ(pack->dir.tag, 0);
    EXPECT_EQ(pack->extValue, python ? 11u : 0u);
    EXPECT_STREQ(pack->packFilePath(), path.c_str());
    expect_mounted_files(pack, f.files, "pk/");

    // Callers that want bytes in memory get nothing for a file in a pack.
    add_vromfs(pack);
    EXPECT_FALSE(vromfs_find_mounted_file("gui/a.txt"));
    VromfsImage *where = nullptr;
    VromfsFileData d = vromfs_find_mounted_file("empty.txt", &where);
    // An empty file has no bytes to fetch, so it is found even in a pack, with the same location 1
    // as in a dump.
    EXPECT_EQ(d.data, 1);
    EXPECT_EQ(where, pack);
    remove_vromfs(pack);
    close_vromfs_dump(pack, default_allocator); // the leak checker sees it freed
  }

  // A dump is not freed by close_vromfs_dump (its owner frees it).
  Dump dump = load(f.packer("dump.bin"));
  ASSERT_TRUE(dump);
  // The image stays valid after this call, and Dump still frees it at the end of the scope. Were
  // it freed here, that would be a second time.
  close_vromfs_dump(dump.get(), default_allocator);
  close_vromfs_dump(nullptr, default_allocator);
}

TEST(VromfsLoad, PackRefusals)
{
  ImageFolder f;
  ErrorLines log;
  // Missing: the failure line, unless a failure is expected.
  std::string missing = f.tmp.file("missing.pack");
  EXPECT_EQ(open_vromfs_pack(missing.c_str(), default_allocator), nullptr);
  EXPECT_TRUE(log.has("open_vromfs_pack <" + missing + ">  failed"));
  std::string quiet = f.tmp.file("quiet.pack");
  EXPECT_EQ(open_vromfs_pack(quiet.c_str(), default_allocator, DF_IGNORE_MISSING), nullptr);
  // The log still holds the earlier failure, so this looks for the second file's own name and not
  // for the general text.
  EXPECT_FALSE(log.has(quiet));

  // Packed payloads and short extended headers are no packs; the dump loader still reads them.
  std::string zlib = f.python("z.pack", "--pack --zlib");
  EXPECT_EQ(open_vromfs_pack(zlib.c_str(), default_allocator), nullptr);
  EXPECT_TRUE(log.has("a pack must not be packed"));
  std::string shortExt = f.python("short.pack", "--pack --vrfx --ext-size 4");
  EXPECT_EQ(open_vromfs_pack(shortExt.c_str(), default_allocator), nullptr);
  EXPECT_TRUE(log.has("extended header too small"));
  // The same file is fine as a dump, where the extension values simply count as absent.
  EXPECT_TRUE(load(shortExt));
  std::string dump = f.python("dump.bin");
  EXPECT_EQ(open_vromfs_pack(dump.c_str(), default_allocator), nullptr);
  EXPECT_TRUE(log.has("pack without root extension"));

  // A directory entry pointing behind the end of the pack file.
  Bytes b = read_bytes(f.packer("lying.pack", "-pack"));
  // Offset 16 of the payload holds the place of the data table, counted from the payload's start,
  // which itself lies 16 bytes into the file. Four bytes into the first entry is the file's size,
  // so the entry now claims almost 2 GB.
  uint32_t dataOfs = get32(b, 16 + 16);
  put32(b, 16 + dataOfs + 4, 0x7FFFFFF0);
  std::string lying = f.tmp.file("lying2.pack");
  write_bytes(lying, b);
  EXPECT_EQ(open_vromfs_pack(lying.c_str(), default_allocator), nullptr);
  EXPECT_TRUE(log.has("file contents outside the image"));
}

TEST(VromfsLoad, PackRefusalsOfDamagedFiles)
{
  // A good pack, damaged in one way each: refused with the reason (the leak checker sees
  // nothing kept).
  ImageFolder f;
  const Bytes good = read_bytes(f.packer("good.pack", "-pack"));
  const Bytes goodExt = read_bytes(f.python("goodx.pack", "--pack --vrfx --ext-value 3"));
  // The first two bytes behind the 16-byte header give the extended header's own size, low byte
  // first. The last case needs it to cut the file 8 bytes into the directory, past the whole
  // extended header.
  const uint32_t extSize = uint32_t(goodExt[16] | (goodExt[17] << 8));
  struct Case
  {
    // make returns the complete damaged file, built from one of the good packs, and why is a part
    // of the logged reason.
    const char *name;
    std::function<Bytes()> make;
    const char *why;
  } cases[] = {
    {"empty", [] { return Bytes(); }, "file smaller than its header"},
    {"cut in the header", [&] { return Bytes(good.begin(), good.begin() + 10); }, "file smaller than its header"},
    {"unknown magic",
      [&] {
        Bytes b = good;
        b[0] ^= 0x40;
        return b;
      },
      "not an image file (unknown magic or platform)"},
    {"unknown platform",
      [&] {
        Bytes b = good;
        put32(b, 4, 0x12345678);
        return b;
      },
      "not an image file (unknown magic or platform)"},
    {"extended header cut", [&] { return Bytes(goodExt.begin(), goodExt.begin() + 18); }, "extended header cut short"},
    {"root cut", [&] { return Bytes(good.begin(), good.begin() + 16 + 20); }, "directory cut short"},
    {"directory larger than the file",
      [&] {
        Bytes b = good;
        // The directory size sits 32 bytes into the payload. The file's whole length is just too
        // much, as the directory starts 16 bytes into the file and would end 16 bytes behind it.
        put32(b, 16 + 32, uint32_t(b.size()));
        return b;
      },
      "directory size outside the file"},
    {"directory smaller than its root",
      [&] {
        Bytes b = good;
        // 16 bytes can't even hold the root, whose size field alone lies at offset 32.
        put32(b, 16 + 32, 16);
        return b;
      },
      "directory size outside the file"},
    {"names table outside",
      [&] {
        Bytes b = good;
        put32(b, 16, 0x7FFFFF00);
        return b;
      },
      "names table outside the directory"},
    {"extended header with a cut directory", [&] { return Bytes(goodExt.begin(), goodExt.begin() + 16 + extSize + 8); },
      "directory cut short"},
  };
  ErrorLines log;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = f.tmp.file("bad.pack");
    write_bytes(path, c.make());
    EXPECT_EQ(open_vromfs_pack(path.c_str(), default_allocator), nullptr);
    EXPECT_TRUE(log.has(c.why)) << log.all();
    // Besides the reason, each refusal logs the general failure line with the path.
    EXPECT_TRUE(log.has("open_vromfs_pack <" + path + ">  failed"));
    // Several cases share a reason, so lines from one must not satisfy the next.
    log.clear();
  }
  // a pack inside a mounted image has no file of its own to read the contents from
  ImageFolder outer;
  // The pack itself is good and can be opened by name through the mounted image. Only its place
  // inside another image makes it unfit.
  outer.add("inner.pack", good);
  Dump img = load(outer.packer("outer.bin"));
  ASSERT_TRUE(img);
  add_vromfs(img.get());
  EXPECT_EQ(open_vromfs_pack("inner.pack", default_allocator), nullptr);
  remove_vromfs(img.get());
  EXPECT_TRUE(log.has("pack is not a real file")) << log.all();
}

TEST(VromfsLoad, FlippedPayloadByteFailsTheDigest)
{
  ImageFolder f;
  ErrorLines log;
  for (const char *opts : {"", "-zlib", "-zstd"})
  {
    Bytes b = read_bytes(f.packer("flip.bin", opts));
    Header h;
    memcpy(&h, b.data(), sizeof(h));
    // A packed size of 0 means the payload is stored as it is, so its length in the file is then
    // the full size.
    uint32_t stored = h.packedSize() ? h.packedSize() : h.fullSize;
    // The last byte of the big file when stored; a byte in the middle of the packed data.
    size_t at = h.packedSize() ? 16 + stored / 2 : 16 + stored - 100;
    // One flipped bit. In the stored form it hits only file contents: the directory stays valid
    // and nothing but the digest can notice. In the packed forms unpacking may fail as well, so no
    // reason is checked for those.
    b[at] ^= 0x20;
    std::string path = f.tmp.file(std::string("flipped") + opts + ".bin");
    write_bytes(path, b);
    EXPECT_FALSE(load(path)) << opts;
    if (!h.packedSize())
    {
      EXPECT_TRUE(log.has("MD5 digest does not match the payload"));
      // The memory loader checks no digest.
      EXPECT_TRUE(load_mem(b));
    }
  }
}

// With its digests on threads of their own or on the caller's, alike.
TEST(VromfsLoad, ZstdPayloadIsCheckedAgainstItsDigestAsItUnpacks)
{
  // The payload spans several of the parts the digest follows.
  ImageFolder f;
  // Together with the 300000 bytes of data/big.bin this takes the unpacked size well past the
  // 524288 bytes demanded below.
  f.add("data/bigger.bin", sample_data(900000, 7));
  const Bytes good = read_bytes(f.packer("z.bin", "-zstd"));
  Header h;
  memcpy(&h, good.data(), sizeof(h));
  ASSERT_TRUE(h.zstdPacked());
  ASSERT_GT(h.fullSize, 2u * (256u << 10));
  // The digest follows the packed bytes, so its place comes from the packed size and not from the
  // full size.
  const size_t digestAt = 16 + h.packedSize();
  struct Case
  {
    const char *what;
    std::function<void(Bytes &)> edit;
    const char *reason; // null: loads
  } cases[] = {
    {"intact", [](Bytes &) {}, nullptr},
    {"first digest byte flipped", [&](Bytes &b) { b[digestAt] ^= 1; }, "MD5 digest does not match the payload"},
    {"last digest byte flipped", [&](Bytes &b) { b[digestAt + 15] ^= 0x80; }, "MD5 digest does not match the payload"},
    {"full size beyond what the frame gives", [](Bytes &b) { put32(b, 8, get32(b, 8) + 1); },
      "zstd payload does not unpack to its size"},
    // zstd writes straight into the payload's room: a frame longer than the room is refused,
    // never written past it
    {"full size short of what the frame gives", [](Bytes &b) { put32(b, 8, get32(b, 8) - 1); },
      "zstd payload does not unpack to its size"},
    {"full size a part short of what the frame gives", [](Bytes &b) { put32(b, 8, get32(b, 8) - (64u << 10)); },
      "zstd payload does not unpack to its size"},
  };
  // Each edit runs in both thread modes, and the outcome and the reason must be the same.
  for (const bool helpers : {true, false})
    for (const Case &c : cases)
    {
      const std::string what = std::string(c.what) + (helpers ? "" : " (digests on the caller's thread)");
      Bytes b = good;
      c.edit(b);
      const std::string path = f.tmp.file("edited.bin");
      write_bytes(path, b);
      {
        // The scope ends this instance before the debug one below is made, as only one can receive
        // lines at a time.
        ErrorLines errors;
        Dump img = load(path, helpers);
        if (!c.reason)
        {
          ASSERT_TRUE(img) << what << ": " << errors.all();
          expect_mounted_files(img.get(), f.files);
        }
        else
        {
          EXPECT_FALSE(img) << what;
          EXPECT_TRUE(errors.has(c.reason)) << what << ": " << errors.all();
        }
      }
      // Only an image that loads is reported as loaded.
      ErrorLines debug(LOGLEVEL_DEBUG);
      // A second load is needed because one instance records a single level, and the success line
      // is a debug line.
      Dump again = load(path, helpers);
      EXPECT_EQ(debug.has("loaded vromfs dump <" + path + "> MD5="), !c.reason) << what << ": " << debug.all();
    }
}

TEST(VromfsLoad, DebugLineGivesTheDigestOfTheImageAsStored)
{
  ImageFolder f;
  // MD5 of the first n bytes as upper-case hex, the way the loader prints it.
  auto hex = [](const Bytes &b, size_t n) {
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, b.data(), int(n));
    uint8_t d[16];
    md5_finish(&st, d);
    std::string s;
    char two[3];
    for (uint8_t c : d)
      snprintf(two, sizeof(two), "%02X", c), s += two;
    return s;
  };
  for (const char *opts : {"", "-zstd"})
  {
    std::string path = f.packer("logged.bin", opts);
    Bytes b = read_bytes(path);
    ErrorLines debug(LOGLEVEL_DEBUG);
    ASSERT_TRUE(load(path)) << opts;
    ASSERT_TRUE(load_mem(b)) << opts;
    // The file loader's digest covers the whole file (header, payload as stored, digest);
    // the memory loader's the header and the payload as stored.
    EXPECT_TRUE(debug.has("loaded vromfs dump <" + path + "> MD5=" + hex(b, b.size()))) << debug.all();
    {
      // This inner instance receives the lines of the load without helper threads, so they can't
      // stand in for the line of the first load, which debug has to have recorded itself.
      ErrorLines serial(LOGLEVEL_DEBUG);
      ASSERT_TRUE(load(path, false)) << opts;
      EXPECT_TRUE(serial.has("loaded vromfs dump <" + path + "> MD5=" + hex(b, b.size()))) << serial.all();
    }
    // Leaving off the last 16 bytes excludes the digest, which the memory loader does not include
    // in what it logs.
    EXPECT_TRUE(debug.has("loaded vromfs dump <mem://> MD5=" + hex(b, b.size() - 16))) << debug.all();
  }
}

TEST(VromfsLoad, SignatureCheckHook)
{
  ImageFolder f;
  std::string path = f.python("signed.bin");
  // Static, because the lambda is passed as a plain function and can't capture. Reset both before
  // each round.
  static int calls;
  static bool answer;
  auto check = [](const uint8_t **pieces, const int *sizes, const uint8_t *sig, int sigSize) {
    calls++;
    // A null signature means the file has none. The hook is then called without pieces and its
    // answer decides whether the image is accepted.
    if (!sig)
    {
      EXPECT_EQ(pieces, nullptr);
      EXPECT_EQ(sigSize, 0);
      return answer;
    }
    // Header as read, payload as stored, digest, extra block (none), end.
    EXPECT_EQ(std::string((const char *)sig, size_t(sigSize)), "SIG!");
    EXPECT_TRUE(pieces[0] && pieces[1] && pieces[2]);
    EXPECT_EQ(pieces[3], nullptr);
    // The null pointer ends the list. Its size slot isn't 0 but repeats the signature's size.
    EXPECT_EQ(pieces[4], nullptr);
    EXPECT_EQ(sizes[0], 16);
    EXPECT_EQ(sizes[2], 16);
    EXPECT_EQ(sizes[3], 0);
    EXPECT_EQ(sizes[4], sigSize);
    EXPECT_EQ(0, memcmp(pieces[0], "VRFs", 4));
    return answer;
  };
  // Without a signature the hook is asked whether that is acceptable.
  calls = 0, answer = false;
  // A refusal returns null, so there is nothing to free and no Dump is needed.
  EXPECT_EQ(load_vromfs_dump(path.c_str(), default_allocator, check), nullptr);
  EXPECT_EQ(calls, 1);
  answer = true;
  Dump ok(load_vromfs_dump(path.c_str(), default_allocator, check));
  EXPECT_TRUE(ok);

  // With a signature behind the digest, the hook decides and the digest is not compared.
  Bytes b = read_bytes(path);
  // Has to happen before the signature is appended, while the last byte still belongs to the
  // digest. The load then succeeds only if the digest is not compared.
  b[b.size() - 1] ^= 1;
  Bytes sig = text_bytes("SIG!");
  b.insert(b.end(), sig.begin(), sig.end());
  write_bytes(path, b);
  calls = 0, answer = true;
  Dump signedImg(load_vromfs_dump(path.c_str(), default_allocator, check));
  EXPECT_TRUE(signedImg);
  // A signed image asks the hook once, with the signature, and not a second time about a missing
  // one.
  EXPECT_EQ(calls, 1);
  answer = false;
  EXPECT_EQ(load_vromfs_dump(path.c_str(), default_allocator, check), nullptr);
  // Without a hook the damaged digest counts.
  EXPECT_FALSE(load(path));
}

TEST(VromfsLoad, TruncatedAndLyingImagesAreRefused)
{
  ImageFolder f;
  const Bytes good = read_bytes(f.python("good.bin"));
  const uint32_t full = get32(good, 8);
  const size_t P = 16; // payload start of a "VRFs" file
  // All offsets in the directory count from the payload's start. The root holds the names table's
  // offset at 0, the number of names at 4, the data table's offset at 16 and its count at 20. A
  // names entry takes 8 bytes and a data entry 16, which the edits below rely on.
  const uint32_t n = get32(good, P + 4);
  const uint32_t namesOfs = get32(good, P + 0), dataOfs = get32(good, P + 16);
  ASSERT_EQ(n, f.files.size());
  // Overwrites the first name ("config/main.blk") with another of the same length.
  auto rename_first = [&](Bytes &b, const char *name) {
    // An equal length keeps the terminator and all later names in place, so the new text is the
    // only thing that changes.
    ASSERT_EQ(strlen(name), strlen("config/main.blk"));
    memcpy(b.data() + P + get32(b, P + namesOfs), name, strlen(name));
  };

  struct Case
  {
    const char *what;
    std::function<void(Bytes &)> edit;
    bool digestAgain; // the lie is in the directory: give it a matching digest
    const char *reason;
    // False only for the cut digest: the payload is whole there, and the memory loader doesn't
    // look at the digest.
    bool memRefused;
  };
  const Case cases[] = {
    {"header cut", [](Bytes &b) { b.resize(10); }, false, "file smaller than its header", true},
    {"cut inside the digest", [](Bytes &b) { b.erase(b.end() - 5, b.end()); }, false, "digest cut short", false},
    {"cut inside the payload", [](Bytes &b) { b.resize(16 + 100); }, false, "payload cut short", true},
    {"full size beyond the file", [](Bytes &b) { put32(b, 8, 0xFFFFFF00u); }, false, "payload cut short", true},
    {"full size below a directory", [](Bytes &b) { put32(b, 8, 16); }, false, "payload smaller than a directory", true},
    {"packed size beyond the file", [](Bytes &b) { put32(b, 12, 0x03000000u); }, false, "payload cut short", true},
    {"unknown magic", [](Bytes &b) { b[3] = 'z'; }, false, "unknown magic or platform", true},
    {"unknown platform", [](Bytes &b) { put32(b, 4, 0x12345678u); }, false, "unknown magic or platform", true},
    {"names count lie", [&](Bytes &b) { put32(b, P + 4, 0x10000000u); }, true, "names table outside", true},
    {"names offset lie", [&](Bytes &b) { put32(b, P + 0, full - 4); }, true, "names table outside", true},
    {"names table on the root", [&](Bytes &b) { put32(b, P + 0, 8); }, true, "names table outside", true},
    {"name offset lie", [&](Bytes &b) { put32(b, P + namesOfs + 8, full + 100); }, true, "file name outside", true},
    {"name without end",
      [&](Bytes &b) {
        // Points the last name at the payload's final three bytes and fills them with 'x', so no
        // terminator comes before the payload ends.
        put32(b, P + namesOfs + 8 * (n - 1), full - 3);
        memset(b.data() + P + full - 3, 'x', 3);
      },
      true, "file name outside", true},
    {"name longer than any lookup",
      [&](Bytes &b) {
        // Overwrites everything from the last name to the payload's end, big file included, so the
        // name runs on far beyond the length limit.
        uint32_t last = get32(b, P + namesOfs + 8 * (n - 1));
        memset(b.data() + P + last, 'x', full - last);
      },
      true, "file name too long", true},
    {"name going up", [&](Bytes &b) { rename_first(b, "../fig/main.blk"); }, true, "file name absolute", true},
    {"name going up inside", [&](Bytes &b) { rename_first(b, "config/../n.blk"); }, true, "file name absolute", true},
    {"absolute name", [&](Bytes &b) { rename_first(b, "/onfig/main.blk"); }, true, "file name absolute", true},
    {"name from home", [&](Bytes &b) { rename_first(b, "~onfig/main.blk"); }, true, "file name absolute", true},
    {"data count lie", [&](Bytes &b) { put32(b, P + 20, 0x7FFFFFFFu); }, true, "data table outside", true},
    {"data size lie", [&](Bytes &b) { put32(b, P + dataOfs + 4, full); }, true, "file contents outside", true},
    {"data offset lie", [&](Bytes &b) { put32(b, P + dataOfs + 16, 0xFFFFFFF0u); }, true, "file contents outside", true},
    {"tables overlap", [&](Bytes &b) { put32(b, P + 16, namesOfs); }, true, "names and data tables overlap", true},
  };
  for (const Case &c : cases)
  {
    Bytes b = good;
    c.edit(b);
    // Without a matching digest the file loader would stop there and never reach the directory
    // check under test. These edits leave the header alone, because redigest takes the payload's
    // length from it.
    if (c.digestAgain)
      redigest(b);
    std::string path = f.tmp.file("bad.bin");
    write_bytes(path, b);
    // A new log for each case, as many of them share a reason.
    ErrorLines log;
    EXPECT_FALSE(load(path)) << c.what;
    EXPECT_TRUE(log.has(c.reason)) << c.what << ": " << log.all();
    // The memory loader gets the same bytes, which shows that the directory checks don't depend on
    // the digest.
    EXPECT_EQ(!load_mem(b), c.memRefused) << c.what;
  }

  // zstd: an unpacked size that the frame does not produce.
  Bytes z = read_bytes(f.packer("z.bin", "-zstd"));
  // No new digest is needed, since it covers the packed bytes and these stay as they were. Only
  // the header's claim is now one byte short of what the frame gives.
  put32(z, 8, get32(z, 8) - 1);
  write_bytes(f.tmp.file("z2.bin"), z);
  ErrorLines log;
  EXPECT_FALSE(load(f.tmp.file("z2.bin")));
  EXPECT_TRUE(log.has("zstd payload does not unpack to its size"));
  EXPECT_FALSE(load_mem(z));
  // A missing file is no image, silently.
  EXPECT_FALSE(load(f.tmp.file("none.bin")));
}
