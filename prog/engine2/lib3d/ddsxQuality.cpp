// DDSx quality caps. The lists hold record indices, so the quality bit of an id never hides
// it; a lock lets creation on other threads read them while they change.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_texMemHooks.h>
#include <generic/vx_tab.h>

#include <mutex>

namespace
{
std::mutex caps_mutex;
Tab<int> medium_quality_recs, low_quality_recs;

// The position of the first entry not below key.
int64_t lower_bound(const Tab<int> &t, int key)
{
  int64_t lo = 0, hi = t.size();
  while (lo < hi)
  {
    int64_t mid = (lo + hi) / 2;
    if (t[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool contains(const Tab<int> &t, int key)
{
  if (t.size() <= 4)
  {
    for (int v : t)
      if (v == key)
        return true;
    return false;
  }
  int64_t i = lower_bound(t, key);
  return i < t.size() && t[i] == key;
}

void insert(Tab<int> &t, TextureId id)
{
  if (id < 0)
    return;
  int key = id >> 1;
  std::lock_guard<std::mutex> g(caps_mutex);
  int64_t i = lower_bound(t, key);
  if (i < t.size() && t[i] == key)
    return;
  t.insert(i, key);
}
} // namespace

void ddsx::add_medium_quality_tex_id(TextureId id) { insert(medium_quality_recs, id); }
void ddsx::add_low_quality_tex_id(TextureId id) { insert(low_quality_recs, id); }

void ddsx::clear_medium_quality_tex_ids()
{
  std::lock_guard<std::mutex> g(caps_mutex);
  medium_quality_recs.clear();
}

void ddsx::clear_low_quality_tex_ids()
{
  std::lock_guard<std::mutex> g(caps_mutex);
  low_quality_recs.clear();
}

int ddsx::get_capped_tex_quality(TextureId id)
{
  int q = tex_quality;
  std::lock_guard<std::mutex> g(caps_mutex);
  if ((medium_quality_recs.empty() && low_quality_recs.empty()) || q >= 2 || id < 0)
    return q;
  int key = id >> 1;
  if (contains(low_quality_recs, key))
    return 2;
  if (q == 0 && contains(medium_quality_recs, key))
    return 1;
  return q;
}
