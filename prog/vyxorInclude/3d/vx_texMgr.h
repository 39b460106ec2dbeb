#pragma once
// The managed texture table: every texture of the engine has a name (its file string, a file
// name with an optional metadata suffix, 3d/vx_texMetaData.h) and a TextureId, and the driver
// resource behind it is created by its TextureFactory on the first acquire and handed back to
// it when the last reference goes.
//
// TextureId: record index * 2 + quality bit (1 the holder wants full quality, 0 the reduced
// form is enough); any negative value is none. Record 0 is a placeholder, so ids 0 and 1 never
// name a texture. Ids carry no generation: a freed record is reused by the next registration.
//
// Names are looked up by their normalised form: the suffix dropped, the path simplified and
// lower-cased. A name whose suffix is invalid is refused (-1).
//
// Threads: acquire, release, lookups and the queries may come from any thread; registrations
// and unregistrations are serialised among themselves and may run beside them. Factory
// operations are never called with the registry lock held.
#include <3d/vx_baseTexture.h>
#include <generic/vx_tab.h>

#include <atomic>
#include <stdint.h>

typedef int TextureId;
inline constexpr TextureId BAD_TEXTUREID = -1;

struct DdsxHeader;

class TextureFactory
{
public:
  virtual ~TextureFactory() = default;
  // The quality demand of a texture changed: 1 some full-quality reference exists, 0 only
  // reduced ones, -1 none left.
  virtual bool scheduleTexLoading(TextureId, int demand)
  {
    (void)demand;
    return false;
  }
  // Priority 0-2; true when accepted.
  virtual bool setTexLoadPriority(TextureId, int prio)
  {
    (void)prio;
    return false;
  }
  virtual D3dResource *createTexture(TextureId id) = 0;
  // Gives up what createTexture made for id (tex is null for a resource that is no texture).
  virtual void releaseTexture(BaseTexture *tex, TextureId id) = 0;
  virtual void onDefaultFactoryChanged(bool is_default) { (void)is_default; }
  // The whole DDSx data (header and levels) of a texture in memory.
  virtual bool getTextureDDSx(TextureId, Tab<char> &out)
  {
    (void)out;
    return false;
  }
  virtual void onTexRemoved(TextureId) {}
};

// The quality bit used for -1 when the name carries no mark (1 at start).
extern int texmgr_default_quality;

// Registers "fake texture with id == 0" as record 0 (once), makes the file texture factory
// the default and starts the texture loaders.
void init_managed_textures();
void set_default_texture_factory(TextureFactory *f);
TextureFactory *get_default_texture_factory();

// quality -1: from the name's marks (">" 1, "<" 0), else texmgr_default_quality; above 1: -1.
TextureId add_managed_texture(const char *name, TextureFactory *f = nullptr, int quality = -1);
// A texture the caller owns (the manager never creates or destroys it).
TextureId add_managed_texture_basetex(const char *name, BaseTexture *tex, int quality = -1);
TextureId register_managed_texture(const char *name, BaseTexture *tex, int quality = -1);
// Never registers.
TextureId get_managed_texture_id(const char *name, int quality = -1);
// The file string as first registered; null for an invalid, free or removed record.
const char *get_managed_texture_name(TextureId id);
// which >= 2: all references; < 0: those of the id's own quality bit; 0 or 1: that quality's.
// -1 for an invalid id or a free record.
int get_managed_texture_refcount(TextureId id, int which = 2);
int get_managed_texture_quality(TextureId id);
TextureId make_managed_texture_id(TextureId id, int quality);

// Every acquire takes a reference (also when it answers null) that the caller releases.
D3dResource *acquire_managed_res(TextureId id);
BaseTexture *acquire_managed_texture(TextureId id); // null unless a texture
D3dResource *acquire_managed_buffer(TextureId id);  // null unless a buffer
void release_managed_texture(TextureId id);
// Gives an unreferenced resource back to its factory, keeping the registration.
void evict_managed_texture(TextureId id);
// True when the record was freed now; false when deferred until the last release, already
// free or invalid.
bool unregister_managed_texture(TextureId id);
bool change_managed_texture(TextureId id, D3dResource *res, TextureFactory *f);
void unregister_factory_textures(TextureFactory *f);

// Hooks (built-in defaults): whether a texture whose last reference went is released at once
// (true); the bias group of a pack (0); the top level kept of an HQ part (16); the fix-up of an
// HQ part's header (lqMip raised to at least the header's level count).
extern bool (*release_unref_tex_hook)(D3dResource *res);
extern int (*pack_bias_group_hook)(const char *pack_name, bool patch);
extern int (*hq_top_level_hook)(const DdsxHeader &hdr, int quality);
extern void (*hq_header_fixup_hook)(DdsxHeader &hdr);

// Tags 0-15: while a tag is pushed, every texture the thread looks up carries it.
struct TexTagCounters
{
  int count; // records carrying the tag
  int loads; // raises of the load state of such records
};
void push_tex_tag(int tag);
void pop_tex_tag();
uint32_t mark_tex_with_cur_tags(int record_index);
void clear_tex_tag(int tag);
TexTagCounters get_tex_tag_counters(int tag);
void get_tex_ids_by_tag(int tag, Tab<TextureId> &out, bool only_referenced);

// Load states (the quality level whose data is loaded, -1 none) and priorities (0-2).
void set_managed_texture_ld_state(int record_index, int level);
bool set_managed_texture_load_prio(TextureId id, int prio);
int get_managed_texture_load_prio(TextureId id);
bool check_managed_texture_loaded(TextureId id, int level = 1);
bool check_managed_textures_loaded(const TextureId *ids, int count, int level = 1, bool only_referenced = false);
void dump_managed_textures(bool skip_free = true);
void refresh_managed_textures_anisotropy();
void adjust_managed_textures_lod_bias(const char *pattern, float bias);
// Moves every name into one block (kept until exit).
void pack_managed_texture_names();
// Kept by the pack loader, per priority 0-2.
extern std::atomic<int> pendingTexCount[3];
extern std::atomic<int> texLoadActive[3];
int get_pending_tex_load_count(int prio);
bool is_tex_load_waiting(int prio);

// What the factories read and change of a record (by record index). Each call is safe alone;
// a factory that reads and then changes a record holds the registry lock around both.
namespace texmgr
{
// The registry lock ("texMgrRex"), for a factory's short reads and writes of a record; never
// held around a factory call, not re-entrant.
void lock_registry();
void unlock_registry();
int table_size(); // records, free ones included
D3dResource *get_res(int record_index);
int get_ld_state(int record_index);
bool get_ld_pending(int record_index);
void set_ld_pending(int record_index, bool pending);
int get_quality_refs(int record_index, int quality);
// Clears the record's resource when it is still res and nothing references the record; true
// when cleared. A concurrent acquire either keeps the resource or creates it anew.
bool clear_res_if_unreferenced(int record_index, D3dResource *res);
} // namespace texmgr

// Device reset procedures: nodes (static objects of their owner) on the before-reset and
// after-reset lists, newest first.
struct DeviceResetProc
{
  DeviceResetProc *next;
  void (*proc)(bool full);
  const char *name;
};
// Puts node at the head of the before-reset or the after-reset list; remove_reset_proc takes it
// off whichever list holds it.
void add_before_reset_proc(DeviceResetProc &node);
void add_after_reset_proc(DeviceResetProc &node);
void remove_reset_proc(DeviceResetProc &node);
class IDeviceResetListener
{
public:
  virtual ~IDeviceResetListener() = default;
  virtual void beforeReset(bool full) = 0;
  virtual void afterReset(bool full) = 0;
};
void perform_reset_procs(DeviceResetProc *first, bool full);
void perform_before_reset_procs(bool full);
void perform_after_reset_procs(bool full);
void set_reset_listener(IDeviceResetListener *l);
// The texture manager's own: forgets the load state of managed textures on a full reset.
extern DeviceResetProc texmgr_before_device_reset;
// Logs "<message>:\n<last driver error> (device reset)" at error level.
void log_driver_error_during_reset(const char *message);

void set_display_gamma(float gamma);
float get_display_gamma();
