#pragma once
// A generated game to download: files of pseudo-random content in a few folders, with fixed
// times, and one zip pack whose entries the download unpacks. The same options give the same
// bytes, so a description made of it is the same every time.

#include <cstdint>
#include <string>
#include <vector>

namespace demo
{
struct GameOptions
{
  int files = 300;              // plain files, besides the pack
  int64_t totalBytes = 4 << 20; // their sizes add up to about this
  uint32_t seed = 1;
  bool zipPack = true;            // "packs/ui.zip" with a few entries
  int64_t firstTime = 1700000000; // file i gets firstTime + i
};

struct GameFile
{
  std::string path; // relative to the game folder
  int64_t size = 0;
};

// Writes the game into folder (made when missing); the files written, or false with error.
bool makeDemoGame(const std::string &folder, const GameOptions &options, std::vector<GameFile> &files, std::string &error);
// The entries of the zip pack as the game's folder holds them once unpacked.
std::vector<std::string> demoPackEntries();
} // namespace demo
