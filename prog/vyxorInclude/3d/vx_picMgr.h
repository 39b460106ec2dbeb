#pragma once
// The picture manager: picture names into a texture, a rectangle of texture coordinates and a
// size, for the 2D GUI. A picture is a whole managed texture ("name") or a rectangle of an atlas
// ("atlas#picture"). Static atlases come from descriptions (a BLK file or the head of a ".ta.bin"
// file); dynamic atlases (a description with dynAtlas:b=yes, or a realtime name
// "NAME::X:Y[:{MPLR}*]") are filled on demand from the pictures' source files or by picture
// render factories, through load jobs on a job manager (requests with a callback) or inline.
//
// PictureId: the record index in bits 0-15, the picture index inside the atlas in bits 16-29
// (0x3FFF when not valid, 0 for a plain texture), bit 30 for pictures of dynamic atlases; -1 none.
// A picture id handed out carries one reference of the requester on its record, given back with
// free_picture.
//
// Threads: every call may come from any thread (the GUI calls from the main thread); callbacks
// of queued requests run on the job manager's thread, without the manager's lock.
#include <3d/vx_texMgr.h>
#include <math/vx_point.h>
#include <util/vx_loadError.h>

#include <stdint.h>

class DataBlock;
class String;

typedef int PictureId;
inline constexpr PictureId BAD_PICTUREID = -1;

namespace PictureManager
{
// Settings (all optional): asyncLoadJobMgr:i (-1), debugAsyncSleep:i (-1),
// fatalOnPicLoadFailed:b, searchBlkBeforeTaBin:b, dynAtlasLazyAllocDef:b,
// createAsyncLoadJobMgr:b, stubPixelColor:c. Null: defaults. Once initialised, does nothing.
void init(const DataBlock *params);
void release();
// Stops factory rendering and waits for the queued and running load jobs.
void prepare_to_release();
void cancel_async_loads();
// Once a frame: frees trailing records nobody uses and gives back plain textures nobody uses.
void discard_unused_pictures();
// After a device reset: every picture of a dynamic atlas loads again on its next use.
void after_d3d_reset();

// tex stays the caller's; the manager registers it under name. -1 when the name is in use.
PictureId add_picture(BaseTexture *tex, const char *name, bool add_ref);
void free_picture(PictureId pid);
void add_ref_picture(PictureId pid);

TextureId get_picture_tex_and_uv(PictureId pid, Point2 &uv0, Point2 &uv1);
bool get_picture_size(PictureId pid, Point2 &tex_size, Point2 &pic_size);
Point2 get_picture_pix_size(PictureId pid);

// Called when a queued request ends: with the results, or (-1, -1, null, null, null, arg).
typedef void (
  *async_load_done_cb_t)(PictureId pid, TextureId tid, const Point2 *uv0, const Point2 *uv1, const Point2 *size, void *arg);

// True when the outputs are final (no callback follows); false for a failed request without a
// callback, or for one whose result comes through cb (pid -1, tid the stub texture with one
// reference for the requester). Null or empty name: true with both ids -1.
bool get_picture(const char *name, PictureId &pid, TextureId &tid, Point2 *uv0 = nullptr, Point2 *uv1 = nullptr,
  Point2 *size = nullptr, async_load_done_cb_t cb = nullptr, void *cb_arg = nullptr);

struct PicDesc
{
  PictureId pic = BAD_PICTUREID;
  TextureId tex = BAD_TEXTUREID;
  Point2 uv0, uv1;
};
bool get_picture_desc(const char *name, PicDesc &out);
// Whether the atlas of "atlas#picture" is a dynamic one (it is not initialised here).
bool is_picture_in_dynamic_atlas(const char *name, bool *premul_alpha = nullptr);
// Reads an atlas description (realtime name, BLK file or ".ta.bin" head) and its texture name;
// err (when given) says why it was refused (LOAD_ERR_NOT_FOUND, LOAD_ERR_DAMAGED,
// LOAD_ERR_BAD_ARGUMENT for a bad realtime name), or why a ".ta.bin" file whose magic is wrong
// gave an empty description (true all the same).
bool load_atlas_desc(const char *atlas_name, DataBlock &desc, String &tex_name, LoadError *err = nullptr);

// The last failure of an atlas or picture load, for the one who supplied the data: an atlas
// description missing or damaged, a picture missing from a static atlas, a texture that did not
// load, a picture too big for or of another format than its dynamic atlas. Loads on the job
// manager's thread report here too. It stays until the next failure, clear_last_load_error or
// release; every failure is also logged as before.
LoadError get_last_load_error();
void clear_last_load_error();

// Renderers of pictures without a source file: a picture named "render{...}.render" (BLK text
// up to the extension; its first "render" block) is measured and drawn by the first factory
// that matches it, on the main thread into an atlas with rtTex:b=yes.
class PicFactory
{
public:
  virtual ~PicFactory() = default;
  virtual void init() {}
  virtual void term() {}
  // True when this factory renders the picture; its size (the low 16 bits count).
  virtual bool match(const DataBlock &render_blk, int &w, int &h) = 0;
  // Draws into the rectangle of the atlas texture; false retries at least 10 frames later.
  virtual bool render(BaseTexture *to, int x, int y, int w, int h, const DataBlock &render_blk, PictureId pid) = 0;

  // The static registration list that init registers.
  PicFactory *nextStatic = nullptr;
  static PicFactory *staticList;
  // Adds this factory to the static list (call before init).
  void addToStaticList();
};
void add_factory(PicFactory *f);
void remove_factory(PicFactory *f);
} // namespace PictureManager
