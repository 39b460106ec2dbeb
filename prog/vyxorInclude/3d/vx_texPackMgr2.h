#pragma once
// DxP2 texture packs loaded at run time (the pack form: 3d/vx_dxpFormat.h). Adding a pack reads
// its header and directory only (from a "<path>cache.bin" header cache in a mounted image when
// there is one) and registers every texture of it as a managed texture whose factory is the
// pack; a texture is allocated on its first acquire, showing its stub, and its level data is
// read later, in batches in file order, by tex_pack2_perform_delayed_data_loading.
//
// Split textures: "wall*" holds the lower levels and "wall$hq*" (in any pack) the top ones;
// the HQ part loads after its base part when full quality is wanted. A pack added with the
// patch flag replaces textures and HQ parts that earlier packs registered.
//
// Data never ends the process: an unreadable or short pack, a record outside its file or a
// failed allocation is a logged error and the texture keeps its stub.
#include <3d/vx_texMgr.h>
#include <generic/vx_tab.h>
#include <util/vx_loadError.h>

#include <stdint.h>

struct DxpDirectory;

// The unpacked form of a DDSx header.
struct DdsxTexInfo
{
  uint32_t format;
  uint32_t flags;
  uint16_t w, h, depth, bitsPerPixel;
  uint8_t zero[2];
  uint8_t levels, hqPartLevels, blockShift, lqMip, mqMip, uqMip;
};
static_assert(sizeof(DdsxTexInfo) == 24, "DdsxTexInfo layout");

namespace ddsx
{
// The result codes of add_tex_pack and remove_tex_pack (their out_code).
enum AddTexPackResult : int
{
  ADD_TEX_PACK_ADDED = 0,              // read and registered
  ADD_TEX_PACK_NOTHING_REGISTERED = 1, // read, but every texture name was taken: dropped again
  ADD_TEX_PACK_ALREADY_LOADED = 2,     // one more reference
  ADD_TEX_PACK_FAILED = 4,             // an empty path, or the pack could not be read
};
enum RemoveTexPackResult : int
{
  REMOVE_TEX_PACK_UNLOADED = 1,
  REMOVE_TEX_PACK_STILL_REFERENCED = 3, // one reference dropped
  REMOVE_TEX_PACK_NOT_LOADED = 4,       // an empty path, or no such pack loaded
};
// False only for ADD_TEX_PACK_FAILED. Paths are compared simplified and case-insensitively. err
// (when given) says why a pack was not added: LOAD_ERR_BAD_ARGUMENT, LOAD_ERR_NOT_FOUND,
// LOAD_ERR_READ, LOAD_ERR_DAMAGED (a bad header or directory, with the file's name), or
// LOAD_ERR_NOTHING_LOADED with ADD_TEX_PACK_NOTHING_REGISTERED; it is cleared otherwise.
bool add_tex_pack(const char *path, int *out_code = nullptr, bool patch = false, LoadError *err = nullptr);
// False only for REMOVE_TEX_PACK_NOT_LOADED, with LOAD_ERR_BAD_ARGUMENT or LOAD_ERR_NOT_LOADED in
// err (when given).
bool remove_tex_pack(const char *path, int *out_code = nullptr, LoadError *err = nullptr);
// Stops loading and unloads every pack (shut-down).
void release_all_tex_packs();
// The loaded pack whose factory made the texture and still registers it, with its index;
// null and -1 otherwise.
DxpDirectory *find_texture_pack(TextureId id, int &out_index);

// Registration statistics, cumulative over every registration.
struct TexDistribution
{
  struct Sums
  {
    int count;
    uint64_t memSz, diskSz;
  };
  Sums split, genmip, difftex, mip0, other;
  uint64_t splitHqMemSz, splitHqDiskSz;
};
TexDistribution get_tex_distribution();
void dump_tex_distribution();

// The loading priority of HQ parts (0-2, default 0).
extern int hqLoadPrio;
// The job manager of asynchronous loading; -1 (none) by default.
extern int texLoadJobMgr;

// Clears the loading flag of the priority (the running batch stops after its texture); true
// when it was set.
bool stop_tex_loading(int prio);
// Queues one batch of tex_pack2_perform_delayed_data_loading(prio) on a job manager.
void tex_pack2_perform_delayed_data_loading_async(int prio, int job_mgr, bool prepend, int most_jobs);
// Loads the requests of the texture load request ring (single DDSx files) queued when it is
// called; one whose base texture has no system copy yet is queued again for the next call.
void load_queued_ddsx_files();
void free_ddsx_file_queue();
// Retries the quality requests that could not be applied at once.
void flush_scheduled_tex_requests(int attempt = 0);
// Detaches the paired base texture of a difference texture (and releases its reference).
void release_paired_base_tex(BaseTexture *tex, TextureId id, bool release);

// The description and memory size of a pack texture; 0xFFFFFFFF when name is no registered
// pack texture. with_hq: a split texture counts its HQ part.
uint32_t get_pack_tex_info(const char *name, DdsxTexInfo &out, bool with_hq);
// The whole level data of a pack texture, unpacked, in the normal level order; a split
// texture gives its HQ levels followed by its base levels.
bool read_pack_tex_contents(const char *name, Tab<char> &out, DdsxTexInfo &info);

// Queues the data of every referenced pack and array texture again (prio -1 keeps each
// texture's priority).
void reload_active_textures(int prio);
} // namespace ddsx

// One batch per loaded pack of the textures queued at prio (0-2), after the texture load
// request ring and the array texture queue; true when any pack loaded something. A second call
// of the same priority waits for the first one and gives false.
bool tex_pack2_perform_delayed_data_loading(int prio = 0);
// Stops queued and running loading on texLoadJobMgr; true when it did.
bool interrupt_texq_loading();

// An array texture whose slices are DDSx textures: pack textures ("name*" or "name"), ".ddsx"
// files or empty names (empty slices). Every slice must share format, size, HQ levels and the
// linear flag, and have at least the first one's levels. -1 on failure (logged).
TextureId add_managed_array_texture(const char *name, const char *const *slice_names, int count);
