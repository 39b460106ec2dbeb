#pragma once
// Where the game goes. Normally into the download folder inside the launcher's bundle; when the
// bundle was placed beside an installed game (its package description lies next to the bundle)
// or inside a folder named after the game, the download folder becomes a symbolic link leading
// out of the bundle ("../../../../..", five steps up), so the download lands beside it.
#include <worker/downloadFolder.h>

#include <foundation/KyPath.h>

#include <string>

class DownloaderProject;

// The game's one-word name and its name as players see it; a bundle parent of either name
// (without regard to case) is the game's folder.
inline constexpr const char *GAME_SHORT_NAME = "Kalvorn";
inline constexpr const char *GAME_DISPLAY_NAME = "Kalvorn Online";
inline constexpr const char *GAME_SYMLINK_TARGET = "../../../../..";

// The same with the running executable given (tests place it where they like).
void determine_download_folder(DownloaderProject &worker, const KyPath &executable);
// Makes path a symbolic link to GAME_SYMLINK_TARGET, creating its folder first.
bool create_game_symlink(const KyPath &path);
