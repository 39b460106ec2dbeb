#pragma once
// The game resource patcher: rebuilds the game's resource and texture packs in place from a new
// version's header cache, so the download that follows fetches only what changed. The patcher
// itself comes with the texture packs; until then every run finds nothing to patch.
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

// The reuse percentage of a completed run, 0 when there is nothing to patch (no old header
// cache), -1 on failure or cancellation.
int patch_update_game_resources(const char *root, const void *cache_data, uint32_t cache_size, const char *mount,
  IGameResPatchProgressBar *progress, bool dry_run, const char *cache_fn, const char *res_list_fn);

inline constexpr const char *GAME_RES_CACHE_NAME = "grp_hdr.vromfs.bin";
inline constexpr const char *GAME_RES_LIST_NAME = "resPacks.blk";
