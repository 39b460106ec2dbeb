#include <worker/gameResPatcher.h>

#include <debug/vx_log.h>

int patch_update_game_resources(const char *root, const void *, uint32_t cache_size, const char *mount,
  IGameResPatchProgressBar *, bool, const char *, const char *)
{
  logdbg("Resource patcher: nothing to patch in %s/%s (%u bytes of header cache)", root ? root : "", mount ? mount : "",
    cache_size);
  return 0;
}
