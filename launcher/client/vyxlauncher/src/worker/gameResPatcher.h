#pragma once
// The game resource patcher: before a new game version is downloaded, rebuilds the game's
// resource packs (GRP2) and texture packs (DxP2) in place from the new version's header cache,
// so the download that follows fetches only what changed. Each new pack gets its new header
// and directory, every resource or texture an old pack already holds copied to its new place
// (resources matched by name and size, textures by name, size and format) and zeros
// elsewhere. A pack is written to "<pack>.1" beside it and renamed over it once complete, and
// the header cache is replaced last, so an interrupted run leaves every pack old or new and
// whole, and running again finishes the work.
#include <stdint.h>

// What the patcher reports while it runs (stages 0 start, 1 resource packs, 2 texture packs,
// 3 finishing; progress in tenths of a percent).
class IGameResPatchProgressBar
{
public:
  virtual void setStage(int stage) = 0;
  virtual void setProgress(int tenthsOfPercent) = 0;
  virtual bool isCancelled() = 0;
  virtual bool shouldSkipPack(const char *name) = 0;

protected:
  ~IGameResPatchProgressBar() = default;
};

// Why a run failed (a run returns -1): the code and the text its caller logs.
enum GameResPatchFailure
{
  GAME_RES_PATCH_OK = 0,
  GAME_RES_PATCH_BAD_NEW_CACHE = 1, // the new header cache is no image
  GAME_RES_PATCH_OLD_PACKS = 2,     // the old pack list could not be loaded
  GAME_RES_PATCH_NEW_PACKS = 3,     // the new pack headers could not be loaded
  GAME_RES_PATCH_CANCELLED = 4,
  GAME_RES_PATCH_CACHE_FILE = 5, // the header cache file given could not be read
};
struct GameResPatchError
{
  int code = GAME_RES_PATCH_OK;
  char text[256] = "";
};

// root: the game folder; cache_data/cache_size: the new header cache image; mount: the packs'
// folder below root ("res"); dry_run: compare only, write nothing; cache_fn and res_list_fn:
// the header cache's and the pack list's file names. Returns the percentage of the new packs'
// bytes that were reused or already in place (0-100), 0 when there is no old header cache
// (nothing is changed then), -1 on failure or cancellation, with the cause in error when given
// (left at code 0 otherwise).
int patch_update_game_resources(const char *root, const void *cache_data, uint32_t cache_size, const char *mount,
  IGameResPatchProgressBar *progress, bool dry_run, const char *cache_fn, const char *res_list_fn,
  GameResPatchError *error = nullptr);

// The same with the new header cache given as a file (at most 128 MiB); -1 when it cannot be
// read.
int patch_update_game_resources_from_vromfs(const char *root, const char *new_cache_file, const char *mount,
  IGameResPatchProgressBar *progress, bool dry_run, const char *cache_fn, const char *res_list_fn,
  GameResPatchError *error = nullptr);

inline constexpr const char *GAME_RES_CACHE_NAME = "grp_hdr.vromfs.bin";
inline constexpr const char *GAME_RES_LIST_NAME = "resPacks.blk";
