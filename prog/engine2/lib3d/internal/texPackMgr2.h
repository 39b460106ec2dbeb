#pragma once
// Loaded DxP2 texture packs, shared by the files of the pack loader: the pack list and its
// lock, each pack's directory in memory, its texture factory and the per-texture load state.
//
// Locks, outermost first: the pack list's SpinRWLock; a pack's load lock (another pack's load
// lock is only ever tried while one is held); the texture registry lock.
#include <3d/vx_ddsxTex.h>
#include <3d/vx_texPackMgr2.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_rwLock.h>
#include <generic/vx_tab.h>
#include <util/vx_string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdint.h>
#include <vector>

namespace DDSxTexturePack2
{
class File;
}

// A texture's data record in memory.
struct DxpTexRecord
{
  BaseTexture *texture = nullptr; // created for this entry
  int managedId = -1;             // registered id; -1 none
  int dataOffset = 0;             // from the start of the pack file
  int dataSize = 0;
};

// A loaded pack's directory: entry i of the three tables describes texture i; names are sorted
// byte-wise.
struct DxpDirectory
{
  int count = 0;
  const char **names = nullptr;
  DdsxHeader *headers = nullptr;
  DxpTexRecord *records = nullptr;
  DDSxTexturePack2::File *owner = nullptr;

  // Binary search; -1 when absent.
  int find(const char *name) const;
};

enum : uint8_t
{
  PTS_LD_QUEUED = 0,
  PTS_LD_LOADED = 1,
  PTS_LD_BLOCKED = 255,

  PTS_QUALITY_MASK = 0x1F,
  PTS_HQ_NEEDED_L1 = 0x20,
  PTS_HQ_NEEDED_L0 = 0x40,
  PTS_IS_HQ_PART = 0x80,
};

struct PackTexState
{
  DDSxTexturePack2::File *hqPack = nullptr;
  int hqIndex = 0;
  uint8_t prio = 0;
  std::atomic<uint8_t> ldState{0}; // also set by the base's pack when the base part loaded
  uint8_t hqPartLevels = 0;        // as read from the pack
  uint8_t qualFlags = 0;
};

namespace DDSxTexturePack2
{
class Factory : public TextureFactory
{
public:
  struct ScheduledReq
  {
    int tid;
    int level;
  };

  DxpDirectory dir;
  Tab<DxpTexRecord *> pending;
  std::vector<PackTexState> states;
  CriticalSection loadLock;
  const char *name = nullptr; // the pack path; null once registration found nothing
  int biasGroup = 0;
  CriticalSection scheduleLock;
  Tab<ScheduledReq> scheduled;
  // Releases that could not take the load lock in time, finished later under it.
  struct DeferredRelease
  {
    BaseTexture *tex;
    int tid;
  };
  std::mutex deferredMutex;
  std::vector<DeferredRelease> deferred;

  Factory();
  ~Factory() override;

  bool scheduleTexLoading(TextureId tid, int level) override;
  bool setTexLoadPriority(TextureId tid, int prio) override;
  D3dResource *createTexture(TextureId tid) override;
  void releaseTexture(BaseTexture *tex, TextureId tid) override;

  // Index of the managed texture's entry; -1 when the name is not in this pack.
  int indexOf(TextureId tid) const;
  bool updateTexQuality(TextureId tid, int level, bool &changed);
  void scheduleHqRefLoading(int index, BaseTexture *tex);
  void processScheduledRequests();
  void requeueLoadedTextures(int prio);
  // Under the load lock: queues record i for loading at its priority.
  void enqueue(int i);
  // Finishes the releases deferred so far when the load lock is free (or held by the caller);
  // with wait, waits for it.
  void finishDeferredReleases(bool wait = false);
  // The second half of a release, under this pack's load lock (held by the caller).
  void completeRelease(BaseTexture *tex, TextureId tid, int idx, bool check_record);
};

class File final : public Factory
{
public:
  int fd = 0;       // 0 = closed
  int fileSize = 0; // 0 = not yet known
  int sectorSize = 0;
  String path;
  std::vector<uint8_t> dirBytes; // the directory as read (names point into it)
  std::vector<const char *> nameTable;
  std::vector<DdsxHeader> headerTable;
  std::vector<DxpTexRecord> recordTable;

  ~File() override;
  void closeFile();
};
} // namespace DDSxTexturePack2

struct TexPackEntry
{
  String name; // as given to add_tex_pack
  DDSxTexturePack2::File *pack;
  std::atomic<int> refs;
};

namespace texpack
{
// The loaded pack list and its lock.
SpinRWLock &list_lock();
extern Tab<TexPackEntry *> packs;

// Under the list's write lock (held by the caller).
DDSxTexturePack2::File *read_dxp_pack(const char *path, bool patch, LoadError *err = nullptr);
void register_pack_textures(DDSxTexturePack2::File &f, bool patch);
// Unregisters what the pack still registers and deletes it.
void drop_pack(DDSxTexturePack2::File *f);

// The shared per-priority state of the delayed loader.
extern std::atomic<int> perform_calls_running;
extern std::atomic<int> scheduled_total;
extern bool close_after_load;
// Raises the open-file soft limit to min(10240, hard), keeping the hard one; false when it
// could not (then each batch closes its pack file afterwards).
bool raise_open_file_limit();
// "%s*" of a base name, or the managed id of name itself when it ends in '*'.
TextureId find_base_tex_id(const char *base_name);

// Deletes the loader's per-priority read streams and range arrays (no loading may run).
void release_loader_streams();

// The "defBT" placeholder base texture (created on first use).
BaseTexture *placeholder_base_tex();
void release_placeholder_base_tex();

// Applies the header adjustments of linking HQ part h to base b (and their reverse).
void link_hq_headers(DdsxHeader &h, DdsxHeader &b);
void unlink_hq_headers(const DdsxHeader &h, DdsxHeader &b, uint8_t saved_hq_levels);

// The array texture factory's queue step: false when it had nothing to do.
bool process_one_array_queue_item();
void release_array_queue();
void reload_array_textures();

// Main-thread check used where the main thread must not wait.
bool on_main_thread();
} // namespace texpack
