// Wildcard folder search along the base paths.
#include <osApiWrappers/vx_findFile.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_fileName.h>
#include "filesInternal.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

namespace
{
struct SearchState
{
  bool used;
  DIR *dir;
  struct dirent *entry;
  const char *nameMask;
  char folder[VX_MAX_PATH + 1]; // ends in "/", or "" for the current folder
  bool includeFolders;
  int statResult;
};

constexpr int MAX_SEARCHES = 32;
SearchState states[MAX_SEARCHES];

CriticalSection &states_lock()
{
  // Never destroyed: static destructors elsewhere may still use it at exit.
  static CriticalSection *cs = new CriticalSection("find file");
  return *cs;
}

SearchState *take_state()
{
  WinAutoLock lock(states_lock());
  for (SearchState &s : states)
    if (!s.used)
    {
      memset(&s, 0, sizeof(s));
      s.used = true;
      return &s;
    }
  return nullptr;
}

void give_back(FindFileData *data)
{
  auto *s = static_cast<SearchState *>(data->state);
  data->state = nullptr;
  if (!s)
    return;
  if (s->dir)
    closedir(s->dir);
  WinAutoLock lock(states_lock());
  memset(s, 0, sizeof(*s));
}
} // namespace

// "*" any run, "?" one character, anything else itself (case matters); the whole name must match.
static bool mask_matches(const char *mask, const char *name)
{
  const char *star = nullptr, *resume = nullptr;
  while (*name)
  {
    if (*mask == '*')
    {
      star = mask++;
      resume = name;
    }
    else if (*mask && (*mask == '?' || *mask == *name))
    {
      mask++;
      name++;
    }
    else if (star)
    {
      mask = star + 1;
      name = ++resume;
    }
    else
      return false;
  }
  while (*mask == '*')
    mask++;
  return *mask == 0;
}

namespace
{
// Reads on in the current folder; true with data filled at the next match.
bool next_match(FindFileData *data)
{
  auto *s = static_cast<SearchState *>(data->state);
  while ((s->entry = readdir(s->dir)) != nullptr)
  {
    const char *n = s->entry->d_name;
    if (!strcmp(n, ".") || !strcmp(n, ".."))
      continue;
    if (!mask_matches(s->nameMask, n))
      continue;
    char path[VX_MAX_PATH + 1];
    vxfiles::concat_limited(path, VX_MAX_PATH, s->folder, n);
    struct stat st;
    s->statResult = stat(path, &st);
    // A link is reported as what it is (not a folder), so walkers never descend through it.
    bool isFolder =
      s->entry->d_type == DT_DIR || (s->entry->d_type == DT_UNKNOWN && s->statResult == 0 && S_ISDIR(st.st_mode));
    if (isFolder && !s->includeFolders)
      continue;

    vxfiles::copy_limited(data->name, sizeof(data->name) - 1, n);
    data->attr = isFolder ? (FIND_ATTR_DIR | FIND_ATTR_FILE) : FIND_ATTR_FILE;
    if (s->statResult == 0)
    {
      data->size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(st.st_size);
      data->atime = st.st_atime;
      data->mtime = st.st_mtime;
      data->ctime = st.st_ctime;
    }
    else
    {
      data->size = 0;
      data->atime = data->mtime = data->ctime = -1;
    }
    return true;
  }
  return false;
}

// Starts the search in one base path; the state goes back when it yields nothing.
bool search_base(FindFileData *data, const char *base, int index)
{
  char path[VX_MAX_PATH + 1], folder[VX_MAX_PATH + 1];
  vxfiles::concat_limited(path, VX_MAX_PATH, base, data->mask);
  simplify_file_name(path);
  get_file_location(folder, path);
  const char *nameMask = get_file_name(data->mask);
  if (!nameMask)
    return false;

  DIR *dir = opendir(*folder ? folder : ".");
  if (!dir)
    return false;
  SearchState *s = take_state();
  if (!s)
  {
    closedir(dir);
    return false;
  }
  s->dir = dir;
  s->nameMask = nameMask;
  memcpy(s->folder, folder, sizeof(folder));
  s->includeFolders = (data->attrFilter & FIND_ATTR_DIR) != 0;
  data->state = s;
  if (next_match(data))
  {
    data->basePathIndex = index;
    return true;
  }
  give_back(data);
  return false;
}

// Tries the base paths from index on.
bool search_from(FindFileData *data, int index)
{
  for (;;)
  {
    int at = index;
    const char *base = get_next_base_path(&index);
    if (!base)
      break;
    if (search_base(data, base, at))
      return true;
  }
  data->basePathIndex = -1;
  return false;
}
} // namespace

bool find_first_file(const char *mask, int attr_filter, FindFileData *data)
{
  if (!data)
    return false;
  memset(data, 0, sizeof(*data));
  data->basePathIndex = -1;
  data->attrFilter = uint8_t(attr_filter);
  if (!mask)
    return false;
  vxfiles::copy_limited(data->mask, sizeof(data->mask) - 1, mask);

  if (data->mask[0] == '/')
  {
    if (search_base(data, "", -2))
      return true;
    data->basePathIndex = -1;
    return false;
  }
  return search_from(data, 0);
}

bool find_next_file(FindFileData *data)
{
  if (!data || !data->state)
    return false;
  if (next_match(data))
    return true;
  give_back(data);
  if (data->basePathIndex < 0)
  {
    data->basePathIndex = -1;
    return false;
  }
  return search_from(data, data->basePathIndex + 1);
}

bool find_close(FindFileData *data)
{
  if (!data || !data->state)
    return false;
  give_back(data);
  return true;
}
