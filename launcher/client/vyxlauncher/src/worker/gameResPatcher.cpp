// The game resource patcher's run: the old and new pack lists are read with their cache
// images mounted, then every new pack is rebuilt from the old packs into "<pack>.1" and
// renamed over the pack. Files are only ever written below the game folder: pack names are
// checked when the lists are read, and the folder of every pack written must resolve inside
// the game folder (a symbolic link leading out is refused).
#include <worker/gameResPatcher.h>
#include "internal/gameResPacks.h"

#include <3d/vx_texMetaData.h>
#include <debug/vx_log.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_fileReplace.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_fileName.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace gameres;

namespace
{
constexpr int COPY_CHUNK = 32768;
constexpr int64_t MAX_CACHE_FILE = 134217728;

// Cancelled is the one value that ends a phase. Skipped covers a pack already in place as well as
// one that could not be written, and in both cases the run goes on to the next pack.
enum class Status
{
  Done,
  Skipped,
  Cancelled,
};

// Byte counts of one phase. What is left to download is total - reused - ident: with 1000 total,
// 600 reused and 300 ident, 100 bytes remain. done drives the progress bar and is not part of that
// sum.
struct Totals
{
  int64_t total = 0, reused = 0, ident = 0, done = 0;
};

// pwrite may take fewer bytes than asked, so the loop advances by what was written and goes on. A
// result of 0 counts as failure, as retrying it could loop forever.
bool write_all_at(int fd, const void *data, int64_t n, int64_t at)
{
  const char *p = static_cast<const char *>(data);
  while (n > 0)
  {
    ssize_t w = pwrite(fd, p, size_t(n), off_t(at));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w, n -= w, at += w;
  }
  return true;
}

// The new pack's file while it is written: "<pack>.1", made afresh (a leftover of that name
// is removed first, and a link there is never followed).
class TempPack
{
public:
  // Every early return in processPack relies on this: unless commit ran, leaving the scope closes
  // and deletes the unfinished file.
  ~TempPack() { discard(); }

  bool create(const std::string &pack, int64_t size)
  {
    path = pack + ".1";
    // O_EXCL below fails on an existing name, so a leftover from an interrupted run has to go
    // first.
    unlink(path.c_str());
    struct stat st;
    // The rebuilt pack takes over the permission bits of the one it replaces, or 0644 for a new
    // pack; the process umask still applies to either.
    const mode_t mode = stat(pack.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
      return false;
    // the full length at once: regions nothing is copied to stay zero without being written
    if (ftruncate(fd, off_t(size)) != 0)
    {
      discard();
      return false;
    }
    return true;
  }
  int handle() const { return fd; }
  // Synced and renamed over the pack, so the pack is the old file or the new one, whole.
  bool commit(const std::string &pack)
  {
    // The data is synced before the rename, so the pack's name cannot come to stand for contents
    // that have not reached the disk.
    bool ok = fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even when fsync failed. A
    // failing close also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    // From here discard does nothing, so the destructor neither closes the descriptor twice nor
    // unlinks the path after the rename.
    fd = -1;
    if (ok && rename(path.c_str(), pack.c_str()) == 0)
      return true;
    unlink(path.c_str());
    return false;
  }
  void discard()
  {
    if (fd < 0)
      return;
    ::close(fd);
    fd = -1;
    unlink(path.c_str());
  }

private:
  std::string path;
  int fd = -1;
};

// Resolves symbolic links and ".." through the file system. The path must exist; otherwise the
// result is empty, which insideRoot treats as a refusal.
std::string real_path(const std::string &p)
{
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// "/g/res/a" gives "/g/res", "/a" gives "/" and a bare "a" gives ".", so the result can be passed
// to real_path in each case.
std::string folder_of(const std::string &p)
{
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
}

// Rounds down, so 999 of 1000 gives 99. An empty total gives 100, since there is nothing left to
// fetch, and avoids a division by zero.
int percent(int64_t part, int64_t total) { return total > 0 ? int(part * 100 / total) : 100; }

class Patcher
{
public:
  Patcher(IGameResPatchProgressBar *progress, bool dry_run, std::string root_real) :
    progress(progress), dryRun(dry_run), rootReal(std::move(root_real)), buf(COPY_CHUNK)
  {}

  PackList oldGrp, oldDxp, newGrp, newDxp;

  // The phase of one kind: false when the run must end (cancelled).
  bool runPhase(PackList &fresh, PackList &old, Totals &t)
  {
    // The total has to be complete before the first pack is processed, because report divides by
    // it.
    for (const auto &p : fresh)
      t.total += p->fileSize;
    // Packs replaced before a cancellation stay replaced; the one in progress is dropped by its
    // TempPack. Old packs opened for copying stay open across new packs and are closed at both
    // exits.
    for (const auto &p : fresh)
      if (processPack(*p, old, t) == Status::Cancelled)
      {
        closeAll(old);
        return false;
      }
    closeAll(old);
    return true;
  }

private:
  IGameResPatchProgressBar *progress;
  bool dryRun;
  std::string rootReal;
  // One buffer serves every copy, so a Patcher must not copy from two threads at once.
  std::vector<char> buf;

  static void closeAll(PackList &l)
  {
    for (auto &p : l)
      p->closeFile();
  }

  bool cancelled() { return progress && progress->isCancelled(); }
  void report(const Totals &t)
  {
    if (progress && t.total > 0)
      progress->setProgress(int(t.done * 1000 / t.total));
  }

  // The folder is resolved rather than the pack, which may not exist yet. The added "/" keeps
  // siblings out: with the root "/g/app", "/g/app/res" passes, while "/g/app2" differs at the
  // seventh character. An unresolved root refuses everything.
  bool insideRoot(const std::string &pack)
  {
    const std::string folder = real_path(folder_of(pack));
    return !folder.empty() && !rootReal.empty() &&
           (folder == rootReal || folder.compare(0, rootReal.size() + 1, rootReal + "/") == 0);
  }

  // Whether the pack on disk already begins with the new header image.
  int compareWithDisk(const ResPack &np)
  {
    int fd = ::open(np.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return -1; // missing: written anew
    std::vector<uint8_t> head(np.headerImage.size());
    size_t got = 0;
    while (got < head.size())
    {
      ssize_t r = pread(fd, head.data() + got, head.size() - got, off_t(got));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        break;
      got += size_t(r);
    }
    ::close(fd);
    if (got < head.size())
    {
      logdbg("damaged %s", np.name);
      return -1;
    }
    return memcmp(head.data(), np.headerImage.data(), head.size()) == 0 ? 1 : 0;
  }

  // Copies n bytes; false when a read or write came short (the bytes written so far stay).
  bool copy(int from, int64_t src, int to, int64_t dst, int64_t n)
  {
    while (n > 0)
    {
      const int chunk = int(std::min<int64_t>(n, COPY_CHUNK));
      ssize_t r = pread(from, buf.data(), size_t(chunk), off_t(src));
      if (r < 0 && errno == EINTR)
        continue;
      // A short read means the old pack ends before its directory says it does. The chunk is then
      // not written, but earlier chunks are, which is why the callers follow a failure with
      // zero().
      if (r != chunk || !write_all_at(to, buf.data(), chunk, dst))
        return false;
      src += chunk, dst += chunk, n -= chunk;
    }
    return true;
  }

  // A copy that stopped early leaves zeros, never a part of the data.
  void zero(int to, int64_t at, int64_t n)
  {
    // Sized to the smaller of n and one chunk, so no later k can exceed it.
    std::vector<char> zeros(size_t(std::min<int64_t>(n, COPY_CHUNK)), 0);
    while (n > 0)
    {
      int64_t k = std::min<int64_t>(n, COPY_CHUNK);
      if (!write_all_at(to, zeros.data(), k, at))
        return;
      at += k, n -= k;
    }
  }

  Status processPack(ResPack &np, PackList &old, Totals &t)
  {
    if (cancelled())
      return Status::Cancelled;
    const int same = compareWithDisk(np);
    // This pack's old record stays in the list, as its file is not touched, so later packs may
    // still take data from it.
    if (same == 1)
    {
      logdbg("skipping identical %s", np.name);
      if (!dryRun)
        unlink((np.name + ".1").c_str());
      t.ident += np.fileSize;
      t.done += np.fileSize;
      report(t);
      return Status::Skipped;
    }

    // Names are matched without regard to case, and the search stops at the first match. The index
    // is found anew for each pack because the erase below shifts the list.
    int sameIdx = -1;
    for (size_t i = 0; i < old.size() && sameIdx < 0; i++)
      if (str_icmp(old[i]->name.c_str(), np.name.c_str()) == 0)
        sameIdx = int(i);

    TempPack temp;
    // In a dry run temp stays without a file; the copy calls below are guarded by dryRun too, so
    // its handle of -1 is not used.
    if (!dryRun)
    {
      if (!insideRoot(np.name))
      {
        logerr("refused to write %s: its folder is not inside the game folder", np.name);
        return Status::Skipped;
      }
      if (!temp.create(np.name, np.fileSize))
      {
        logerr("failed to create temp: %s.1", np.name);
        return Status::Skipped;
      }
      if (!write_all_at(temp.handle(), np.headerImage.data(), int64_t(np.headerImage.size()), 0))
      {
        logerr("failed to write temp: %s.1", np.name);
        return Status::Skipped;
      }
    }
    // The header comes from the new header cache, so it needs no download and counts as reused.
    t.reused += int64_t(np.headerImage.size());
    t.done += int64_t(np.headerImage.size());

    const Status s = np.isTex ? copyTextures(np, old, sameIdx, temp, t) : copyResources(np, old, sameIdx, temp, t);
    // Returning here skips both the erase and the commit, so the pack on disk remains as it was.
    if (s == Status::Cancelled)
      return s;

    // its file is being replaced: no later pack may take data from it
    if (sameIdx >= 0)
      old.erase(old.begin() + sameIdx);

    if (!dryRun && !temp.commit(np.name))
    {
      logerr("failed to replace %s", np.name);
      return Status::Skipped;
    }
    return Status::Done;
  }

  Status copyResources(ResPack &np, PackList &old, int sameIdx, TempPack &temp, Totals &t)
  {
    for (const ResEntry &e : np.res)
    {
      if (cancelled())
        return Status::Cancelled;
      int op = -1, oe = -1;
      // On success op is the pack's index in old and oe the entry's index within that pack; both
      // hold only until old is next changed.
      if (find_res_in_old_packs(old, sameIdx, e.name, e.size, op, oe))
      {
        ResPack &from = *old[size_t(op)];
        // Opened in a dry run too, so a pack that cannot be opened is not counted as reused. In a
        // real run the resource's range stays zero.
        if (!from.openFile())
          continue;
        const ResEntry &src = from.res[size_t(oe)];
        bool ok = true;
        if (!dryRun && !copy(from.fd, src.offset, temp.handle(), e.offset, e.size))
        {
          // The whole range is cleared, not just the part copied, because copy does not tell how
          // far it got.
          zero(temp.handle(), e.offset, e.size);
          ok = false;
        }
        if (ok)
          t.reused += e.size;
      }
      // Progress also advances for a resource found nowhere, while reused does not; the difference
      // is what the download must bring.
      t.done += e.size;
      report(t);
    }
    return Status::Done;
  }

  Status copyTextures(ResPack &np, PackList &old, int sameIdx, TempPack &temp, Totals &t)
  {
    const int n = np.tex.count();
    for (int i = 0; i < n; i++)
    {
      if (cancelled())
        return Status::Cancelled;
      const TexEntry &e = np.texData[size_t(i)];
      // Bytes from this texture's end to the next multiple of DATA_ALIGN, which must be a power of
      // two for the mask to work. Were it 16, an end at 100 would give 12, reaching 112. The last
      // texture has no padding.
      const int64_t pad = i + 1 < n ? (-(e.offset + e.size)) & (dxp::DATA_ALIGN - 1) : 0;
      // the name less its metadata; a name whose metadata cannot be read is found nowhere
      TextureMetaData tmd;
      String baseText;
      const char *base = tmd.decode(np.tex.name(i), &baseText);
      if (!base)
      {
        t.done += pad + e.size;
        report(t);
        continue;
      }
      int op = -1, ot = -1;
      if (find_tex_in_old_packs(old, sameIdx, base, np.tex.header(i), e.size, op, ot))
      {
        ResPack &from = *old[size_t(op)];
        if (!from.openFile())
          continue;
        const TexEntry &src = from.texData[size_t(ot)];
        // The sizes may differ. With 900 old bytes for a new size of 1000, 900 are copied, the
        // last 100 stay zero, and the full 1000 plus padding count as reused.
        const int64_t len = std::min(src.size, e.size);
        bool ok = true;
        // what the old texture lacks and the padding are zero already
        if (!dryRun && !copy(from.fd, src.offset, temp.handle(), e.offset, len))
        {
          zero(temp.handle(), e.offset, len);
          ok = false;
        }
        if (ok)
          t.reused += pad + e.size;
      }
      t.done += pad + e.size;
      report(t);
    }
    return Status::Done;
  }
};

// Owns a loaded image and its mounting. An image must be unmounted before it is freed, or the file
// system would still refer to released memory; release keeps that order and can be called
// repeatedly.
struct ImageOwner
{
  VromfsImage *img = nullptr;
  bool mounted = false;
  ~ImageOwner() { release(); }
  void mount(char *point)
  {
    add_vromfs(img, true, point);
    mounted = true;
  }
  void unmount()
  {
    if (mounted)
      remove_vromfs(img);
    mounted = false;
  }
  void release()
  {
    unmount();
    if (img)
      default_allocator->free(img);
    img = nullptr;
  }
};
} // namespace

namespace
{
// Records why a run fails; returns the run's result for failures, -1.
int failure(GameResPatchError *error, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// error may be null. Text longer than the error's buffer is cut and still zero-terminated. The
// attribute above lets the compiler check the arguments against the format.
int failure(GameResPatchError *error, int code, const char *fmt, ...)
{
  if (error)
  {
    error->code = code;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error->text, sizeof(error->text), fmt, ap);
    va_end(ap);
  }
  return -1;
}
} // namespace

int patch_update_game_resources(const char *root, const void *cache_data, uint32_t cache_size, const char *mount,
  IGameResPatchProgressBar *progress, bool dry_run, const char *cache_fn, const char *res_list_fn, GameResPatchError *error)
{
  if (error)
    *error = GameResPatchError();
  root = root ? root : "";
  mount = mount ? mount : "";
  cache_fn = cache_fn ? cache_fn : GAME_RES_CACHE_NAME;
  res_list_fn = res_list_fn ? res_list_fn : GAME_RES_LIST_NAME;
  if (progress)
    progress->setStage(0);
  logdbg("patch_update_game_resources%s\n    root=<%s>\n    new_vfomfs_sz=%d\n    mount=<%s>\n    cache_fn=<%s> "
         "res_list_fn=<%s>\n",
    dry_run ? " [DRY RUN]" : "", root, cache_size, mount, cache_fn, res_list_fn);

  ImageOwner fresh, old;
  // Null cache data takes the same path as data that is no image: both leave img null and fail
  // before anything on disk is touched.
  fresh.img = cache_data ? load_vromfs_dump_from_mem(cache_data, cache_size, default_allocator) : nullptr;
  if (!fresh.img)
  {
    logerr("failed to load new VROMFS ptr=%p sz=%d", cache_data, cache_size);
    return failure(error, GAME_RES_PATCH_BAD_NEW_CACHE, "failed to load new VROMFS sz=%u", cache_size);
  }
  const std::string packFolder = std::string(root) + "/" + mount;
  const std::string cachePath = packFolder + "/" + cache_fn;
  old.img = load_vromfs_dump(cachePath.c_str(), default_allocator);
  if (!old.img)
  {
    logwarn("failed to load old VROMFS %s", cachePath);
    return 0;
  }
  // For "res" the images are mounted at the game folder itself, otherwise at the pack folder: with
  // root "/g", "res" gives "/g/" and "dlc" gives "/g/dlc/". The list path lies in the pack folder
  // either way.
  const std::string point = strcmp(mount, "res") == 0 ? std::string(root) + "/" : packFolder + "/";
  const std::string listPath = packFolder + "/" + res_list_fn;
  std::vector<char> mountPoint(point.begin(), point.end());
  mountPoint.push_back(0);

  Patcher patcher(progress, dry_run, real_path(root));
  old.mount(mountPoint.data());
  // A false result means either a cancelled run or an unreadable list, so isCancelled is asked to
  // choose the error code.
  if (!load_res_pack_list(listPath.c_str(), packFolder.c_str(), patcher.oldGrp, patcher.oldDxp, false, progress))
  {
    logerr("can't load old packs");
    if (progress && progress->isCancelled())
      return failure(error, GAME_RES_PATCH_CANCELLED, "cancelled");
    return failure(error, GAME_RES_PATCH_OLD_PACKS, "can't load old packs from %s", listPath.c_str());
  }
  // Both lists are read through the same listPath, so the old image is unmounted before the new
  // one is mounted; otherwise the two versions' files would be visible together.
  old.unmount();
  // mount takes a writable char pointer, so the buffer is filled again from point rather than
  // trusted to be unchanged.
  mountPoint.assign(point.begin(), point.end());
  mountPoint.push_back(0);
  fresh.mount(mountPoint.data());
  if (!load_res_pack_list(listPath.c_str(), packFolder.c_str(), patcher.newGrp, patcher.newDxp, true, progress))
  {
    logerr("can't load new pack headers");
    if (progress && progress->isCancelled())
      return failure(error, GAME_RES_PATCH_CANCELLED, "cancelled");
    return failure(error, GAME_RES_PATCH_NEW_PACKS, "can't load new pack headers from %s", listPath.c_str());
  }
  // The pack records keep their directories and header images in vectors of their own, so both
  // images can be given back before the long copying starts.
  fresh.release();
  old.release();

  if (progress)
    progress->setStage(1);
  Totals grp, tex;
  // Each kind has its own old list and totals, so resources are sought in old resource packs and
  // textures in old texture packs.
  if (!patcher.runPhase(patcher.newGrp, patcher.oldGrp, grp))
    return failure(error, GAME_RES_PATCH_CANCELLED, "cancelled");
  if (progress)
    progress->setStage(2);
  if (!patcher.runPhase(patcher.newDxp, patcher.oldDxp, tex))
    return failure(error, GAME_RES_PATCH_CANCELLED, "cancelled");

  if (progress)
    progress->setStage(3);
  // the new header cache becomes the old one of the next run, last and whole
  if (!dry_run && !FileReplacement::replaceWhole(cachePath.c_str(), cache_data, cache_size))
    logerr("failed to write %s", cachePath);

  const int64_t all = grp.total + tex.total;
  // The two kinds are weighted by bytes, not averaged: 90 of 100 resource bytes and 100 of 900
  // texture bytes give 190 of 1000, or 19.
  const int overall = percent(grp.reused + grp.ident + tex.reused + tex.ident, all);
  const int64_t dlGrp = grp.total - grp.reused - grp.ident, dlTex = tex.total - tex.reused - tex.ident;
  logdbg("patch_update_game_resources results:\n    GRP (total/reused/ident)  %11lld / %11lld / %11lld\n"
         "    DxP (total/reused/ident)  %11lld / %11lld / %11lld\n    Reuse    (GRP/DxP/total)  %3lld%% / %3lld%% / "
         "%3lld%%\n    Download (GRP+DxP=total)  %11lld + %11lld = %11lld\n    %s\n",
    grp.total, grp.reused, grp.ident, tex.total, tex.reused, tex.ident, int64_t(percent(grp.reused + grp.ident, grp.total)),
    int64_t(percent(tex.reused + tex.ident, tex.total)), int64_t(overall), dlGrp, dlTex, dlGrp + dlTex,
    dry_run ? "NO DATA CHANGED" : "FILES UPDATED");
  return overall;
}

int patch_update_game_resources_from_vromfs(const char *root, const char *new_cache_file, const char *mount,
  IGameResPatchProgressBar *progress, bool dry_run, const char *cache_fn, const char *res_list_fn, GameResPatchError *error)
{
  if (error)
    *error = GameResPatchError();
  file_ptr_t h = new_cache_file ? df_open(new_cache_file, DF_READ | DF_IGNORE_MISSING) : nullptr;
  const int size = h ? df_length(h) : 0;
  logdbg("new_vromfs_fn=%s handle=%d  sz=%d\n", new_cache_file ? new_cache_file : "", h ? 1 : 0, size);
  if (!h || size < 0 || size > MAX_CACHE_FILE)
  {
    df_close(h);
    return failure(error, GAME_RES_PATCH_CACHE_FILE, "cannot read the header cache %s",
      new_cache_file ? new_cache_file : "");
  }
  std::vector<char> bytes(static_cast<size_t>(size));
  // A file that yields fewer bytes than its length is refused here, before the patcher can see a
  // partial image.
  const bool ok = df_read(h, bytes.data(), size) == size;
  df_close(h);
  if (!ok)
    return failure(error, GAME_RES_PATCH_CACHE_FILE, "cannot read the header cache %s", new_cache_file);
  // bytes has to live through the whole call: the image is loaded from it at the start, and the
  // same bytes are written out as the new header cache at the end.
  return patch_update_game_resources(root, bytes.data(), uint32_t(size), mount, progress, dry_run, cache_fn, res_list_fn,
    error);
}
