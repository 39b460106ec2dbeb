// Runs the resource patcher once on a game folder, for the tests that kill it midway:
//   gameResPatchDriver <game folder> <new header cache file> <microseconds per progress step>
// Each progress step waits the given time, so a patch of a small folder lasts long enough to
// be interrupted at many points. Prints the stages it reaches and the result.
#include <worker/gameResPatcher.h>

#include <ioSys/vx_dataBlock.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
class SlowProgress final : public IGameResPatchProgressBar
{
public:
  explicit SlowProgress(int us) : stepUs(us) {}
  void setStage(int stage) override
  {
    printf("patch: stage %d\n", stage);
    fflush(stdout);
  }
  void setProgress(int) override { usleep(useconds_t(stepUs)); }
  bool isCancelled() override { return false; }
  bool shouldSkipPack(const char *) override { return false; }

private:
  int stepUs;
};
} // namespace

int main(int argc, char **argv)
{
  if (argc != 4)
  {
    fprintf(stderr, "usage: gameResPatchDriver <game folder> <new header cache> <us per step>\n");
    return 2;
  }
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  SlowProgress progress(atoi(argv[3]));
  printf("patch: start\n");
  fflush(stdout);
  int r = patch_update_game_resources_from_vromfs(argv[1], argv[2], "res", &progress, false, GAME_RES_CACHE_NAME,
    GAME_RES_LIST_NAME);
  printf("patch: result %d\n", r);
  return r < 0 ? 1 : 0;
}
