// Dynamic TrueType glyphs: faces loaded on demand, glyphs rendered into staging textures and
// copied on the GPU into skyline-packed atlases, once per frame within a time budget.
#include <gui/vx_dynFonts.h>
#include <gui/vx_fontFile.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_files.h>
#include <perfMon/vx_perfTimer.h>
#include <shaders/vx_shaderVars.h>
#include <util/vx_nameIdTables.h>

#include "internal/fontsInternal.h"
#include "internal/ttfBoundary.h"

#include <algorithm>
#include <vector>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace StdGuiRender
{
// A null hook counts as permission. When this one refuses, update_font_dyn_glyphs empties the
// font's queue without rendering, so the codes must be requested again.
bool (*dynGenAllowedHook)() = nullptr;
// A refusal here postpones only faces whose file is in a vromfs image and larger than 1 MiB; other
// faces are still loaded on the spot.
bool (*dynLoadAllowedHook)() = nullptr;

namespace
{
// The face is opened over the bytes in data, so data must stay unchanged until done_face has run.
// Growing the faces vector moves the records, which keeps each buffer at its address.
struct TtfFaceRecord
{
  ttf::Face *face = nullptr;
  // A face in state -2 is skipped by both sized_face and the update, so a failed file is not
  // opened again until term_dyn_fonts drops the records. A fresh load leaves 0, which differs from
  // any real height and so forces the first size call.
  int state = -1; // -1 not loaded, -2 failed, else the pixel height last set
  std::vector<uint8_t> data;
};

constexpr uint32_t STAGING_FLAGS = 0x10300u;
constexpr uint32_t ATLAS_FLAGS = 0x800u;
constexpr uint32_t STUB_DRIVER_CODE = 0x42555453u; // "STUB"
constexpr uint32_t DX9_DRIVER_CODE = 0x00395844u;  // "DX9"

ttf::Library *ft_lib = nullptr;
std::string face_prefix = ".";
std::vector<TtfFaceRecord> faces;
std::vector<DynFontAtlas> atlases;
StagingTex staging[3];
// staging_cur is the texture that served the last rectangle and is tried first. Textures are
// created in index order, so the valid ones are 0 to staging_created - 1.
int staging_cur = -1, staging_created = 0;
int staging_w = 1, staging_h = 1;
// gen_requested makes update_dyn_fonts_if_requested do work. out_of_area is raised when no atlas
// can take a glyph, and makes update_dyn_fonts reset all atlases.
bool gen_requested = false, out_of_area = false;

// The staging texture locked by the running update, with its pointer.
int locked_staging = -1;
uint8_t *locked_ptr = nullptr;
int locked_stride = 0;
// Copies wait here while their staging texture is locked, and are issued once it has been
// unlocked.
std::vector<DynCopyEntry> copies;

// Callers pass the start of the whole update, so face loading and rasterization of all fonts draw
// on one budget.
bool over_time(uint64_t start) { return get_time_usec_since(start) > DYN_UPDATE_BUDGET_USEC; }

// Call it with the source staging texture unlocked. Entries whose atlas or staging texture is
// missing are skipped, and the queue is emptied either way.
void perform_copies()
{
  for (const DynCopyEntry &e : copies)
  {
    if (e.atlasIndex >= atlases.size() || e.stagingIndex >= 3)
      continue;
    DynFontAtlas &a = atlases[e.atlasIndex];
    StagingTex &s = staging[e.stagingIndex];
    if (a.tex && s.tex)
      a.tex->updateSubRegion(s.tex, 0, e.x, e.y, 0, e.w, e.h, 1, 0, e.dstX, e.dstY, 0);
  }
  copies.clear();
}

// Does nothing harmful when no texture is locked, so callers use it without checking first.
void unlock_staging()
{
  if (locked_staging >= 0 && staging[locked_staging].tex)
    staging[locked_staging].tex->unlockimg();
  locked_staging = -1;
  locked_ptr = nullptr;
}

// Only one lock is tracked, so unlock_staging must come before locking another index. The lock is
// for reading as well as writing because or_bitmap merges with the bytes already there. On failure
// the tracked lock state is left untouched.
bool lock_staging(int index)
{
  void *p = nullptr;
  int stride = 0;
  BaseTexture *t = staging[index].tex;
  if (!t || !t->lockimg(&p, stride, 0, TEXLOCK_READWRITE) || !p)
  {
    if (t)
      t->unlockimg();
    return false;
  }
  locked_staging = index;
  locked_ptr = static_cast<uint8_t *>(p);
  locked_stride = stride;
  return true;
}

BaseTexture *create_staging_tex()
{
  BaseTexture *t = d3d::create_tex(nullptr, staging_w, staging_h, TEXFMT_L8 | STAGING_FLAGS, 1, "upd-sysTex");
  if (!t)
  {
    logerr("cannot create staging texture %dx%d: %s", staging_w, staging_h, d3d::get_last_error());
    return nullptr;
  }
  // A new texture's texels are undefined; start from zeros.
  void *p = nullptr;
  int stride = 0;
  // Rows are cleared one at a time because the stride may be larger than the width; an L8 texel is
  // one byte, so staging_w is also the byte count.
  if (t->lockimg(&p, stride, 0, TEXLOCK_WRITE) && p)
    for (int y = 0; y < staging_h; y++)
      memset(static_cast<uint8_t *>(p) + ptrdiff_t(y) * stride, 0, size_t(staging_w));
  t->unlockimg();
  return t;
}

// ORs a rendered bitmap into a w x h rectangle of the locked staging texture at (x, y), the
// bitmap's top-left corner placed at (bx, by) of the rectangle; clipped to the rectangle and
// the texture on every side.
void or_bitmap(const ttf::Bitmap &bm, int x, int y, int w, int h, int bx, int by)
{
  if (!locked_ptr || !bm.buffer)
    return;
  for (int r = 0; r < bm.rows; r++)
  {
    int ry = by + r;
    if (ry < 0 || ry >= h || y + ry < 0 || y + ry >= staging_h)
      continue;
    const uint8_t *src = bm.buffer + ptrdiff_t(r) * bm.pitch;
    uint8_t *dst = locked_ptr + ptrdiff_t(y + ry) * locked_stride;
    // c0 and c1 bound the source columns that land inside both the rectangle and the texture. With
    // x = 0, w = 10, bx = -2 and a 15-wide bitmap in a large texture, c runs from 2 to 11 and
    // writes columns 0 to 9.
    int c0 = std::max({0, -bx, -(x + bx)});
    int c1 = std::min({bm.width, w - bx, staging_w - (x + bx)});
    for (int c = c0; c < c1; c++)
      dst[x + bx + c] |= src[c];
  }
}

// Creates records on demand, up to id 4095. The returned pointer is good only until a call with a
// higher id, which may reallocate the vector.
TtfFaceRecord *face_rec(uint32_t face_id)
{
  if (face_id >= 4096)
    return nullptr;
  if (faces.size() <= face_id)
    faces.resize(face_id + 1);
  return &faces[face_id];
}

std::string face_path(uint32_t face_id)
{
  const char *n = dyn_face_names().getName(int(face_id));
  return face_prefix + "/" + (n ? n : "");
}

// Replaces whatever face the record held. A file that is absent, empty, unreadable or not
// parseable is reported through note_font_error and puts the record in state -2.
bool load_ttf_face(TtfFaceRecord &r, const char *path)
{
  uint64_t t0 = ref_time_ticks();
  if (r.face)
  {
    // The face goes before its bytes are cleared, since it was opened over them.
    ttf::done_face(r.face);
    r.face = nullptr;
    r.state = -1;
    r.data.clear();
  }
  file_ptr_t h = df_open(path, DF_READ | DF_IGNORE_MISSING);
  int len = h ? df_length(h) : -1;
  if (!h || len <= 0)
  {
    if (h)
      df_close(h);
    logerr("failed to load font: %s", path);
    LoadError e;
    // The handle is closed by now, but its value still tells a file that was not found from one
    // that opened with no content.
    e.set(h ? LOAD_ERR_DAMAGED : LOAD_ERR_NOT_FOUND,
      h ? "failed to load font: %s: the file is empty" : "failed to load font: %s", path);
    note_font_error(e);
    r.state = -2;
    return false;
  }
  r.data.resize(size_t(len));
  bool ok = df_read(h, r.data.data(), len) == len;
  df_close(h);
  LoadError why;
  if (!ok)
    why.set(LOAD_ERR_READ, "the file cannot be read");
  r.face = ok ? ttf::new_memory_face(ft_lib, r.data.data(), len, &why) : nullptr;
  if (!r.face)
  {
    logerr("failed to open font: %s", path);
    // The copy keeps the error code, and lets why.text be read while the text of e is being
    // rewritten.
    LoadError e = why;
    e.text.printf(0, "failed to open font: %s: %s", path, why.text.str());
    note_font_error(e);
    r.data.clear();
    r.state = -2;
    return false;
  }
  if (!ttf::set_char_size(r.face, 2048, 300, &why))
  {
    LoadError e = why;
    e.text.printf(0, "failed to open font: %s: %s", path, why.text.str());
    note_font_error(e);
    return false;
  }
  r.state = 0;
  logdbg("loaded font file <%s> for %.2f ms", path, get_time_usec_since(t0) / 1000.0);
  return true;
}

// The face of a dynamic group, loaded and sized to pixel_ht; null when it cannot be.
ttf::Face *sized_face(uint32_t face_id, int pixel_ht)
{
  TtfFaceRecord *r = face_rec(face_id);
  if (!r || r->state == -2)
    return nullptr;
  if (!r->face && !load_ttf_face(*r, face_path(face_id).c_str()))
    return nullptr;
  // The size call is made only when the height changes. If it fails, state keeps the former
  // height, so the next call tries again. A height of 0 or less leaves the face at its current
  // size.
  if (pixel_ht > 0 && pixel_ht != r->state && ttf::set_pixel_sizes(r->face, pixel_ht))
    r->state = pixel_ht;
  return r->face;
}

// Tells the update which faces are worth postponing. A file that cannot be opened gives false, so
// it goes on to load_ttf_face, where the failure is recorded.
bool in_image_and_large(const char *path)
{
  file_ptr_t h = df_open(path, DF_READ | DF_IGNORE_MISSING);
  if (!h)
    return false;
  bool r = df_is_vromfs_handle(h) && df_length(h) > 1048576;
  df_close(h);
  return r;
}

// Keeps the list ascending and free of duplicates: lo ends at the first element not below v. For
// {3, 7, 9}, inserting 5 stops at index 1 and gives {3, 5, 7, 9}, while inserting 7 stops at the
// same index and changes nothing.
void sorted_insert(Tab<uint32_t> &t, uint32_t v)
{
  int64_t lo = 0, hi = t.size();
  if (t.size() <= 4)
  {
    while (lo < hi && t[lo] < v)
      lo++;
  }
  else
    while (lo < hi)
    {
      int64_t mid = (lo + hi) / 2;
      if (t[mid] < v)
        lo = mid + 1;
      else
        hi = mid;
    }
  if (lo < t.size() && t[lo] == v)
    return;
  t.insert(lo, v);
}
} // namespace

ttf::Face *dyn_group_face(const FontRecord &f, int group, float scale, int *pixel_ht_out)
{
  if (group < 0 || group >= f.dynGroups.size() || !ft_lib)
    return nullptr;
  const DynGroupRecord &g = f.dynGroups[group];
  // The height is truncated: 18 at scale 1.25 is 22.5 and becomes 22. This resizes a face that the
  // update also uses, which is why the update compares state with its own height before each
  // glyph.
  int ht = int(float(g.pixelHt) * scale);
  if (pixel_ht_out)
    *pixel_ht_out = ht;
  return sized_face(g.faceNameId, ht);
}

std::vector<DynFontAtlas> &dyn_atlases() { return atlases; }
int dyn_atlas_count() { return int(atlases.size()); }
bool dyn_gen_requested() { return gen_requested; }
bool dyn_out_of_area() { return out_of_area; }
void clear_dyn_out_of_area() { out_of_area = false; }

// Creation, packing and clipping all read this one size, so call release_staging_textures before
// changing it if staging textures exist.
void set_staging_size(int w, int h)
{
  staging_w = w > 0 ? w : 1;
  staging_h = h > 0 ? h : 1;
}
void get_staging_size(int &w, int &h) { w = staging_w, h = staging_h; }
StagingTex *staging_tex(int index) { return index >= 0 && index < staging_created ? &staging[index] : nullptr; }
int staging_tex_count() { return staging_created; }

// Resetting the count to 0 makes the next alloc_staging_rect start again with a newly created
// texture 0.
void release_staging_textures()
{
  if (locked_staging >= 0)
    unlock_staging();
  for (StagingTex &s : staging)
  {
    if (s.tex)
      s.tex->destroy();
    s.tex = nullptr;
    s.packer.init(1, 1, false);
    s.lastUsedFrame = 0;
  }
  staging_cur = -1;
  staging_created = 0;
}

void init_dyn_fonts(int count, int side, const char *prefix)
{
  if (count < 0)
    count = 0;
  if (count > 64)
    count = 64;
  if (side < 16)
    side = 16;
  if (side > 8192)
    side = 8192;
  // Surplus atlases give up their textures before resize drops the records that point to them.
  for (size_t i = size_t(count); i < atlases.size(); i++)
    release_dyn_atlas(atlases[i]);
  atlases.resize(size_t(count));
  // Only atlases without a texture take the new side; one already holding glyphs keeps its size
  // and skyline. The textures themselves are created when the first glyph lands in them.
  for (DynFontAtlas &a : atlases)
    if (!a.tex)
    {
      a.size = side;
      a.colHeights.assign(size_t(side), 0);
    }
  if (!ft_lib)
    ft_lib = ttf::init_library();
  face_prefix = prefix ? prefix : ".";
}

// Faces are closed before the library they were opened with. Staging textures are not touched
// here; release_staging_textures handles them.
void term_dyn_fonts()
{
  for (DynFontAtlas &a : atlases)
    release_dyn_atlas(a);
  atlases.clear();
  for (TtfFaceRecord &r : faces)
    if (r.face)
      ttf::done_face(r.face);
  faces.clear();
  ttf::done_library(ft_lib);
  ft_lib = nullptr;
  gen_requested = out_of_area = false;
}

// Only queues the code; rendering waits for the next update. Repeated requests for one code
// collapse into a single entry, and a font without dynamic groups ignores the call.
void request_dyn_char(FontRecord &f, uint32_t code)
{
  if (f.dynGroups.empty())
    return;
  if (!f.reqChars)
    f.reqChars = new Tab<uint32_t>;
  sorted_insert(*f.reqChars, code);
  gen_requested = true;
}

namespace
{
std::vector<int> place_window_scratch;
} // namespace

// Reserves a spot and writes the glyph's texture coordinates; on failure neither the skyline nor
// the glyph changes. With N = 16 and two 3x4 glyphs on an empty atlas, the first lands at column 0
// and raises columns 0 to 3 to height 5; the second finds height 5 there, skips to column 4 and
// lands at height 0, leaving column 3 as a gap.
bool place_in_dyn_atlas(DynFontAtlas &a, GlyphRecord &g, int w, int h)
{
  int N = a.size;
  // The skyline check also turns away a released atlas, whose colHeights is empty.
  if (w <= 0 || h <= 0 || w >= N || h >= N || int(a.colHeights.size()) != N)
    return false;
  int limit = N - h;
  int best_x = -1, best_y = N;
  // The height of the window of start x is the largest column height in x .. x + w + 1 (in
  // x .. x + w for the last start), or N when a column there passes the limit. Only a window
  // lower than the best so far matters, so a column at or above the best height rules out
  // every start up to it, and the scan moves past it at once. The leftmost lowest window
  // starts at column 0 or where the skyline steps (a start one column to the left of it takes
  // in a higher column as well), so starts inside a flat run are passed over.
  const uint16_t *heights = a.colHeights.data();
  const int last_x = N - w - 1;
  int x = 0;
  while (x <= last_x)
  {
    if (x > 0)
    {
      // Four columns at a time while the run goes on.
      while (x + 4 <= last_x)
      {
        // Eight bytes hold four 16-bit heights. Equality with the same block shifted one column
        // left means that all four columns continue the flat run. memcpy avoids any alignment
        // demand, and the loop condition keeps the reads inside the array.
        uint64_t here, before;
        memcpy(&here, heights + x, sizeof(here));
        memcpy(&before, heights + x - 1, sizeof(before));
        if (here != before)
          break;
        x += 4;
      }
      while (x < last_x && heights[x] == heights[x - 1])
        x++;
    }
    // The last start has x + w = N - 1, the final column, so looking one further would read past
    // the array.
    int end = x == last_x ? x + w : x + w + 1, y = 0, c = x;
    for (; c <= end; c++)
    {
      // A column above the limit counts as N, which is never below best_y, so it always ends the
      // window.
      int ch = heights[c] > limit ? N : int(heights[c]);
      if (ch >= best_y)
        break;
      y = std::max(y, ch);
    }
    if (c <= end)
    {
      x = c + 1;
      continue;
    }
    best_y = y, best_x = x;
    if (best_y == 0)
      break;
    x++;
  }
  // The strict comparison leaves room for the gap row below the glyph. With N = 16 and h = 4,
  // height 12 is refused, while 11 gives a top of exactly 16.
  if (best_x < 0 || best_y >= limit)
    return false;
  int top = best_y + h + 1;
  // One column on each side is raised as well, to keep neighbours a texel apart. Heights are only
  // raised: the column to the left was not part of the window and may already be higher.
  for (int c = std::max(best_x - 1, 0); c <= std::min(best_x + w, N - 1); c++)
    if (a.colHeights[size_t(c)] < top)
      a.colHeights[size_t(c)] = uint16_t(top);
  // The bias is 1/32 of a texel, so that multiplying by N and truncating gives back the whole
  // position. For column 4 of 16, 0.25 + 1/512 times 16 is 4.03125, which the update turns into 4.
  float inv = 1.0f / float(N), bias = 1.0f / (32.0f * float(N));
  g.uLeft = float(best_x) * inv + bias;
  g.vTop = float(best_y) * inv + bias;
  g.uRight = float(best_x + w) * inv + bias;
  g.vBottom = float(best_y + h) * inv + bias;
  return true;
}

// The first atlas with room wins, in index order. Success has already reserved the area in that
// atlas and written the coordinates into g.
int find_dyn_atlas(GlyphRecord &g, int w, int h)
{
  for (size_t i = 0; i < atlases.size(); i++)
    if (place_in_dyn_atlas(atlases[i], g, w, h))
      return int(i);
  return -1;
}

// Does nothing once the texture exists. When creation fails, tex stays null and texId stays
// invalid, so a later glyph for this atlas tries again.
void create_dyn_atlas_tex(DynFontAtlas &a, int index)
{
  if (a.tex)
    return;
  uint32_t flags = TEXFMT_L8 | (d3d::get_driver_code() == DX9_DRIVER_CODE ? 0x100u : ATLAS_FLAGS);
  a.tex = d3d::create_tex(nullptr, a.size, a.size, flags, 1, "dynFontAtlas");
  if (!a.tex)
  {
    logerr("cannot create dynFontAtlas %dx%d: %s", a.size, a.size, d3d::get_last_error());
    return;
  }
  char name[32];
  snprintf(name, sizeof(name), "dynFontAtlas%d", index);
  a.texId = register_managed_texture(name, a.tex);
  if (d3d::get_driver_code() != STUB_DRIVER_CODE)
  {
    void *p = nullptr;
    int stride = 0;
    if (a.tex->lockimg(&p, stride, 0, TEXLOCK_WRITE) && p)
      for (int y = 0; y < a.size; y++)
        memset(static_cast<uint8_t *>(p) + ptrdiff_t(y) * stride, 0, size_t(a.size));
    a.tex->unlockimg();
  }
}

// References go first, then the registration, then the texture, so nothing registered points to a
// destroyed one. The emptied skyline makes placement refuse this atlas until colHeights is
// assigned again.
void release_dyn_atlas(DynFontAtlas &a)
{
  if (a.tex)
  {
    if (a.texId != BAD_TEXTUREID)
    {
      if (clear_shader_tex_refs_hook)
        clear_shader_tex_refs_hook(a.texId);
      unregister_managed_texture(a.texId);
    }
    a.tex->destroy();
  }
  a.tex = nullptr;
  a.texId = BAD_TEXTUREID;
  a.colHeights.clear();
}

// Every atlas restarts empty with the side of atlas 0. Run drop_dyn_glyphs on all fonts
// beforehand, as update_dyn_fonts does, or their glyphs and slots keep naming released textures.
void reinit_dyn_atlases()
{
  if (atlases.empty())
    return;
  int n = int(atlases.size()), side = atlases[0].size;
  for (DynFontAtlas &a : atlases)
    release_dyn_atlas(a);
  refresh_global_shader_textures(true);
  logdbg("reiniting dynFonts for %d tex %dx%d", n, side, side);
  atlases.assign(size_t(n), DynFontAtlas());
  for (DynFontAtlas &a : atlases)
  {
    a.size = side;
    a.colHeights.assign(size_t(side), 0);
  }
}

void log_dyn_atlas_stats()
{
  for (size_t i = 0; i < atlases.size(); i++)
  {
    const DynFontAtlas &a = atlases[i];
    if (!a.tex)
      continue;
    int64_t sum = 0;
    for (uint16_t c : a.colHeights)
      sum += c;
    // Everything under the skyline counts as used, gaps included. A 256 atlas with all columns at
    // 64 gives 16384 * 100 / 256 / 256 = 25%. The sum is 64-bit because a full 8192 atlas times
    // 100 exceeds 32 bits.
    logdbg("dynFontAtlas[%d] %dx%d, %d%% used", int(i), a.size, a.size, int(sum * 100 / a.size / a.size));
  }
}

void drop_dyn_glyphs(FontRecord &f)
{
  if (!f.glyphs)
    return;
  for (int64_t i = 0; i < f.glyphCount; i++)
  {
    GlyphRecord &g = f.glyphs[i];
    // 255 means no texture: with at most 255 slots it fails the texIndex < texSlotCount test in
    // update_font_dyn_glyphs, so the glyph is rendered again on its next request. Glyphs in static
    // slots are left alone.
    if (g.dynGroup() >= 0 && g.texIndex >= f.staticTexSlotCount && g.texIndex < f.texSlotCount)
      g.texIndex = 255;
  }
  for (int64_t s = f.staticTexSlotCount; s < f.texSlotCount; s++)
    f.texSlots[s] = FontTexSlot{nullptr, BAD_TEXTUREID, 0};
}

// Tries the current texture, then repacks one that has been idle long enough, then creates a new
// one, up to three. It fills only the staging half of e; the caller sets the atlas index and
// destination.
StagingTex *alloc_staging_rect(int w, int h, DynCopyEntry &e)
{
  if (w <= 0 || h <= 0 || w > staging_w || h > staging_h)
    return nullptr;
  uint32_t frame = gui_frame_no();
  auto try_one = [&](int i) -> StagingTex * {
    StagingTex &s = staging[i];
    if (!s.tex)
      return nullptr;
    PackRect r = s.packer.insert(w, h, SKYLINE_BOTTOM_LEFT, false);
    if (r.width <= 0 || r.height <= 0)
      return nullptr;
    e.stagingIndex = uint16_t(i), e.x = uint16_t(r.x), e.y = uint16_t(r.y), e.w = uint16_t(w), e.h = uint16_t(h);
    s.lastUsedFrame = frame;
    staging_cur = i;
    return &s;
  };
  if (staging_created == 0)
  {
    staging[0].tex = create_staging_tex();
    if (!staging[0].tex)
      return nullptr;
    staging[0].packer.init(staging_w, staging_h, false);
    staging_created = 1;
    staging_cur = 0;
  }
  if (StagingTex *s = try_one(staging_cur))
    return s;
  for (int k = 1; k <= staging_created; k++)
  {
    int i = (staging_cur + k) % staging_created;
    // The locked texture may hold rectangles that queued copies still refer to, so it must not be
    // repacked.
    if (i == locked_staging)
      continue;
    // A texture last used in frame 10 can be repacked from frame 13 on. The unsigned difference
    // stays right when the frame counter wraps.
    if (frame - staging[i].lastUsedFrame >= 3)
    {
      // Repacking does not clear old texels; update_font_dyn_glyphs zeroes each rectangle before
      // drawing into it.
      staging[i].packer.init(staging_w, staging_h, false);
      void *p = nullptr;
      int stride = 0;
      if (staging[i].tex && staging[i].tex->lockimg(&p, stride, 0, TEXLOCK_WRITE))
        staging[i].tex->unlockimg();
      if (StagingTex *s = try_one(i))
        return s;
    }
  }
  if (staging_created >= 3)
    return nullptr;
  int i = staging_created;
  staging[i].tex = create_staging_tex();
  if (!staging[i].tex)
    return nullptr;
  staging[i].packer.init(staging_w, staging_h, false);
  staging[i].lastUsedFrame = 0;
  staging_created++;
  staging_cur = i;
  return try_one(i);
}

// Renders the queued codes of one font and returns true if a glyph was added or the atlases ran
// full. In the second case out_of_area is set and the caller must reset the cache.
bool update_font_dyn_glyphs(FontRecord &f, uint64_t start, bool gen, bool load)
{
  if (!f.reqChars || f.reqChars->empty() || !f.glyphs)
    return false;
  if (!gen)
  {
    f.reqChars->clear();
    return false;
  }
  if (f.pendingFaces && load)
  {
    // Going backwards lets erase remove the current entry without shifting those still to visit.
    for (int64_t i = f.pendingFaces->size() - 1; i >= 0; i--)
    {
      uint32_t id = (*f.pendingFaces)[i];
      TtfFaceRecord *r = face_rec(id);
      if (r && r->state == -1)
      {
        logdbg("load pending font: %d %s", int(id), dyn_face_names().getName(int(id)));
        load_ttf_face(*r, face_path(id).c_str());
      }
      // The entry goes whether or not the load succeeded, and before the time check, so each call
      // gets through at least one face even when over budget.
      f.pendingFaces->erase(i);
      if (over_time(start))
      {
        logwarn("font load takes too long, %d msec, interrupt", get_time_usec_since(start) / 1000);
        break;
      }
    }
  }
  if (load)
    logdbg("font %p requires %d chars", (void *)&f, int(f.reqChars->size()));

  bool worked = false;
  copies.clear();
  for (int64_t k = 0; k < f.reqChars->size(); k++)
  {
    uint32_t code = (*f.reqChars)[k];
    GlyphRecord &g = f.getGlyphMutable(code);
    int grp = g.dynGroup();
    // A texIndex inside the slot range means that the glyph already has a texture.
    if (grp < 0 || grp >= f.dynGroups.size() || g.texIndex < f.texSlotCount)
      continue;
    const DynGroupRecord &dg = f.dynGroups[grp];
    TtfFaceRecord *r = face_rec(dg.faceNameId);
    if (!r || r->state == -2)
      continue;
    if (over_time(start))
    {
      logwarn("rasterization takes too long, %d msec, interrupt", get_time_usec_since(start) / 1000);
      break;
    }
    if (!r->face)
    {
      std::string path = face_path(dg.faceNameId);
      if (!load && in_image_and_large(path.c_str()))
      {
        if (!f.pendingFaces)
          f.pendingFaces = new Tab<uint32_t>;
        int64_t before = f.pendingFaces->size();
        sorted_insert(*f.pendingFaces, dg.faceNameId);
        if (f.pendingFaces->size() != before)
          logdbg("delayed ttf load: %s", path.c_str());
        // The code leaves the queue undrawn. Once the pending face is loaded, a new request for it
        // renders normally.
        continue;
      }
      if (!load_ttf_face(*r, path.c_str()))
      {
        g.flags |= GlyphRecord::KIND_EMPTY;
        continue;
      }
    }
    // Checked again because loading the face may have used up the budget.
    if (over_time(start))
    {
      logwarn("rasterization takes too long, %d msec, interrupt", get_time_usec_since(start) / 1000);
      break;
    }
    // Groups of different heights can share one face, so its size is matched to the group before
    // rendering.
    if (dg.pixelHt != r->state && ttf::set_pixel_sizes(r->face, dg.pixelHt))
      r->state = dg.pixelHt;
    if (atlases.empty())
      continue;
    int w = int(g.x1) - int(g.x0), h = int(g.y1) - int(g.y0);
    if (w <= 0 || h <= 0)
      continue;
    int ai = find_dyn_atlas(g, w, h);
    if (ai < 0)
    {
      logdbg("  no area left, resetting cache");
      out_of_area = true;
      unlock_staging();
      // The queued copies are pointless now: update_dyn_fonts drops every dynamic glyph and
      // recreates the atlases.
      copies.clear();
      return true;
    }
    DynCopyEntry e{};
    StagingTex *st = alloc_staging_rect(w, h, e);
    if (!st)
      continue;
    // Successive glyphs in one staging texture share a single lock. On a switch, the old texture
    // is unlocked and its copies are issued before the new one is locked.
    if (int(e.stagingIndex) != locked_staging)
    {
      unlock_staging();
      if (!copies.empty())
        perform_copies();
      if (!lock_staging(e.stagingIndex))
        continue;
    }
    // or_bitmap only adds bits, so leftovers from an earlier use of this rectangle would show
    // through the glyph.
    for (int y = 0; y < h; y++)
      if (e.y + y < staging_h)
        memset(locked_ptr + ptrdiff_t(e.y + y) * locked_stride + e.x, 0, size_t(std::min(w, staging_w - e.x)));
    ttf::Bitmap bm;
    // If rendering fails, the rectangle stays zero and is still copied, so the glyph appears blank
    // and is not retried.
    if (ttf::load_render(r->face, ttf::char_index(r->face, code), dg.flags & 1, bm))
      or_bitmap(bm, e.x, e.y, w, h, 0, 0);
    DynFontAtlas &a = atlases[size_t(ai)];
    create_dyn_atlas_tex(a, ai);
    int slot = -1;
    // The font reuses the slot that already holds this atlas, else takes the first free dynamic
    // one, so all its glyphs in one atlas share a slot.
    for (int64_t s = f.staticTexSlotCount; s < f.texSlotCount; s++)
      if (a.texId != BAD_TEXTUREID && f.texSlots[s].texId == a.texId)
      {
        slot = int(s);
        break;
      }
    if (slot < 0)
      for (int64_t s = f.staticTexSlotCount; s < f.texSlotCount; s++)
        if (f.texSlots[s].texId == BAD_TEXTUREID)
        {
          slot = int(s);
          f.texSlots[s] = FontTexSlot{a.tex, a.texId, 0};
          break;
        }
    if (slot < 0 || !a.tex)
      continue;
    // From here on the glyph counts as rendered, though its texels reach the atlas only when
    // perform_copies runs.
    g.texIndex = uint8_t(slot);
    e.atlasIndex = uint16_t(ai);
    e.dstX = int16_t(g.uLeft * float(a.size));
    e.dstY = int16_t(g.vTop * float(a.size));
    copies.push_back(e);
    worked = true;
  }
  // Codes left over after a time interrupt are dropped too, and return when they are requested
  // again.
  f.reqChars->clear();
  unlock_staging();
  perform_copies();
  return worked;
}

// Passes over the fonts in order until the budget is spent or the atlases run full; fonts not
// reached keep their queues. A reset, if needed, comes after the loop, when no staging texture is
// locked.
void update_dyn_fonts()
{
  uint64_t start = ref_time_ticks();
  int start_ms = get_time_msec();
  bool gen = !dynGenAllowedHook || dynGenAllowedHook();
  bool load = !dynLoadAllowedHook || dynLoadAllowedHook();
  if (gen && load)
    logdbg("reqCharGenChanged");
  bool worked = false;
  if (!fonts.empty() && !out_of_area)
    for (FontRecord &f : fonts)
    {
      if (update_font_dyn_glyphs(f, start, gen, load))
        worked = true;
      if (get_time_usec_since(start) >= DYN_UPDATE_BUDGET_USEC + 1 || out_of_area)
        break;
    }
  // Stays set only when the budget was exceeded, so the next update_dyn_fonts_if_requested runs
  // another pass.
  gen_requested = get_time_usec_since(start) > DYN_UPDATE_BUDGET_USEC;
  if (gen)
  {
    if (out_of_area)
    {
      logwarn("out of area, trying to reset font cache");
      out_of_area = false;
      // The codes still queued are dropped too: they are requested again when next drawn, so
      // a frame whose text does not fit the atlases never resets them over and over.
      for (FontRecord &f : fonts)
      {
        // All fonts are cleaned, not just the one that ran out, because they share the atlases
        // about to be released.
        drop_dyn_glyphs(f);
        if (f.reqChars)
          f.reqChars->clear();
      }
      reinit_dyn_atlases();
    }
    if (worked)
      log_dyn_atlas_stats();
  }
  int ms = get_time_msec() - start_ms;
  if (ms >= 20)
    logdbg("%s %d ms", "update_dyn_fonts", ms);
}

// With no request pending this costs one flag test, which suits a call on every frame.
void update_dyn_fonts_if_requested()
{
  if (gen_requested)
    update_dyn_fonts();
}
} // namespace StdGuiRender
