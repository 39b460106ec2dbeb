#pragma once
// Wildcard folder search along the base paths: "*" matches any run, "?" one character, every
// other character only itself (case matters). Up to 32 searches run at once; a caller that
// stops before the search is exhausted calls find_close.
#include <stdint.h>

enum
{
  FIND_ATTR_FILE = 0x01,
  FIND_ATTR_DIR = 0x10, // in attrFilter: include folders; in attr: the entry is a folder
};

struct FindFileData
{
  int32_t basePathIndex; // base path searched now; -1 none, -2 an absolute mask
  uint8_t attrFilter;
  void *state;
  char mask[468];
  char name[516];              // entry name without its folder
  int64_t atime, mtime, ctime; // -1 when the entry could not be examined
  int32_t size;                // 0 when the entry could not be examined
  uint32_t attr;               // 0x11 for a folder, 0x01 otherwise
};

bool find_first_file(const char *mask, int attr_filter, FindFileData *data);
bool find_next_file(FindFileData *data);
// Gives the search state back; true when there was one.
bool find_close(FindFileData *data);
