#pragma once
// Where the game goes (the download folder beside or inside the launcher's bundle), decided
// for the worker before it starts; the script's "determine_download_folder".
class DownloaderProject;

// It only ever replaces the worker's download folder, and never one that holds the running
// executable.
void determine_download_folder(DownloaderProject &worker);
