// demoGame: the game that the launcher's demo starts when the player presses Play.
//   demoGame [ARGUMENT]...
// It writes its arguments, one a line, to the file DEMO_GAME_RECORD names (by default
// "demo-game-started.txt" beside the program), prints that it started and, with a display,
// shows a small window for DEMO_GAME_SECONDS seconds (3 by default; 0 shows none). The value
// after "-rqx_token" and the one of "/onetime_token=" are recorded and printed masked whole
// (one "*" a character): a token is a secret even in a demo.
#include <SDL2/SDL.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
const char usage_text[] = "usage: demoGame [ARGUMENT]...\n"
                          "  the launcher demo's game: records its arguments (DEMO_GAME_RECORD, by default\n"
                          "  demo-game-started.txt beside the program) and shows for DEMO_GAME_SECONDS\n"
                          "  seconds (default 3) that it started\n";

std::vector<std::string> masked_arguments(int argc, char **argv)
{
  static const std::string token_prefix = "/onetime_token=";
  std::vector<std::string> out;
  for (int i = 1; i < argc; i++)
  {
    std::string a = argv[i];
    if (i > 1 && strcmp(argv[i - 1], "-rqx_token") == 0)
      a.assign(a.size(), '*');
    else if (a.compare(0, token_prefix.size(), token_prefix) == 0)
      a = token_prefix + std::string(a.size() - token_prefix.size(), '*');
    out.push_back(a);
  }
  return out;
}

std::string default_record_path()
{
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string folder = ".";
  if (n > 0)
  {
    folder.assign(self, size_t(n));
    folder.erase(folder.rfind('/'));
  }
  return folder + "/demo-game-started.txt";
}

// Written beside the target and renamed over it, so a reader never sees half a record.
bool write_record(const std::string &path, const std::vector<std::string> &args)
{
  const std::string temp = path + ".tmp";
  FILE *f = fopen(temp.c_str(), "w");
  if (!f)
    return false;
  bool ok = true;
  for (const std::string &a : args)
    ok = fprintf(f, "%s\n", a.c_str()) >= 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0)
  {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// A plain window in the launcher's colours, up for the given time or until it is closed.
void show_started_window(int seconds)
{
  if (seconds <= 0 || !getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0)
    return;
  SDL_Window *w = SDL_CreateWindow("Kalvorn demo game: started", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480, 200,
    SDL_WINDOW_SHOWN);
  if (w)
  {
    const Uint32 end = SDL_GetTicks() + Uint32(seconds) * 1000u;
    bool open = true;
    while (open && !SDL_TICKS_PASSED(SDL_GetTicks(), end))
    {
      if (SDL_Surface *s = SDL_GetWindowSurface(w))
      {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x1e, 0x8c, 0x4a));
        SDL_Rect band = {0, 150, 480, 50};
        SDL_FillRect(s, &band, SDL_MapRGB(s->format, 0x14, 0x18, 0x20));
        SDL_UpdateWindowSurface(w);
      }
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 100) == 1 &&
          (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)))
        open = false;
    }
    SDL_DestroyWindow(w);
  }
  SDL_Quit();
}
} // namespace

int main(int argc, char **argv)
{
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    return fputs(usage_text, stdout), 0;
  const std::vector<std::string> args = masked_arguments(argc, argv);
  const char *record = getenv("DEMO_GAME_RECORD");
  const std::string path = record && *record ? record : default_record_path();
  if (!write_record(path, args))
  {
    fprintf(stderr, "demoGame: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  std::string shown = args.empty() ? "no arguments" : std::to_string(args.size()) + " arguments:";
  for (const std::string &a : args)
    shown += " " + a;
  printf("demoGame: the Kalvorn demo game started with %s (recorded in %s)\n", shown.c_str(), path.c_str());
  fflush(stdout);
  const char *seconds = getenv("DEMO_GAME_SECONDS");
  show_started_window(seconds && *seconds ? atoi(seconds) : 3);
  return 0;
}
