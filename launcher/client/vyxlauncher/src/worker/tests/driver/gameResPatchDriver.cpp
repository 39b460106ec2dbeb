// Runs the resource patcher once on a game folder, for the tests that kill it midway:
//   gameResPatchDriver <game folder> <new header cache file> [<hook>]
// Every call the patcher makes into its progress object is a hook, counted from 1. Given a
// hook number, the driver kills itself (SIGKILL) inside that call, so a kill lands at the same
// point of the patch however fast or loaded the machine is. It prints the hook each stage
// begins at, the kill, and the result with the number of hooks the patch made.
#include <worker/gameResPatcher.h>

#include <ioSys/vx_dataBlock.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

namespace
{
class HookCounter final : public IGameResPatchProgressBar
{
public:
  explicit HookCounter(long kill_at) : killAt(kill_at) {}
  void setStage(int stage) override
  {
    hooks++;
    printf("patch: stage %d from hook %ld\n", stage, hooks);
    killHere();
  }
  void setProgress(int) override
  {
    hooks++;
    killHere();
  }
  bool isCancelled() override
  {
    hooks++;
    killHere();
    return false;
  }
  bool shouldSkipPack(const char *) override
  {
    hooks++;
    killHere();
    return false;
  }
  long count() const { return hooks; }

private:
  void killHere()
  {
    if (hooks != killAt)
      return;
    printf("patch: killed at hook %ld\n", hooks);
    fflush(stdout);
    raise(SIGKILL);
  }

  long killAt, hooks = 0;
};
} // namespace

int main(int argc, char **argv)
{
  if (argc != 3 && argc != 4)
  {
    fprintf(stderr, "usage: gameResPatchDriver <game folder> <new header cache> [<hook to be killed at>]\n");
    return 2;
  }
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  HookCounter progress(argc == 4 ? atol(argv[3]) : 0);
  printf("patch: start\n");
  int r = patch_update_game_resources_from_vromfs(argv[1], argv[2], "res", &progress, false, GAME_RES_CACHE_NAME,
    GAME_RES_LIST_NAME);
  printf("patch: result %d after hook %ld\n", r, progress.count());
  return r < 0 ? 1 : 0;
}
