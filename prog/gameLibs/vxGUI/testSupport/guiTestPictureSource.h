#pragma once
// A picture manager for tests, put in the elements' picture-source place for its lifetime.
//
// Pictures are named in advance (addPicture): a name has one picture id (1000, 1001 ... in the
// order they were added) and one texture id (500, 501 ...), a size and corners in its texture.
// A picture marked deferred completes only when the test says (completeNext / completeAll); a
// request for it with a callback gets the stand-in texture STUB_TEX meanwhile (with a
// reference, as the picture manager hands one out). Without a callback, or once one load of it
// has completed, a deferred picture is ready at once. Unknown names fail. Loads still pending
// when the source goes end as failed. Every request is recorded by name.
//
// Managed textures by name (addTexture gives a name a size; an unknown name is registered
// with the next id from 900 and acquires no texture). Reference counts are kept for pictures
// and textures; releasing what is not held is counted in `badReleases`.
#include <vxGUI/vxGuiPictureSource.h>

#include <map>
#include <string>
#include <vector>

namespace vxgui_test
{
class TestPictureSource final : public vxgui::IGuiPictureSource
{
public:
  static constexpr int STUB_TEX = 7;

  TestPictureSource();
  ~TestPictureSource();
  TestPictureSource(const TestPictureSource &) = delete;
  TestPictureSource &operator=(const TestPictureSource &) = delete;

  // A named picture; returns its picture id.
  int addPicture(const std::string &name, float w, float h, bool deferred = false, Point2 uv0 = Point2(0, 0),
    Point2 uv1 = Point2(1, 1));
  // A named texture of a size; returns its texture id.
  int addTexture(const std::string &name, float w, float h);
  // Ends the oldest (every) pending load through its callback; false when none was pending.
  bool completeNext();
  void completeAll();
  // Ends the oldest pending load as failed.
  bool failNext();
  int pendingCount() const { return int(pending.size()); }

  // The references held now: of a picture (by id), of a texture (by id), of all.
  int pictureRefs(int pid) const;
  int textureRefs(int tid) const;
  int liveRefs() const;
  int pictureId(const std::string &name) const;
  int textureId(const std::string &name) const;

  bool get_picture(const char *name, int &pid, int &tid, Point2 *uv0, Point2 *uv1, Point2 *size, done_cb_t cb,
    void *arg) override;
  void free_picture(int pid) override;
  bool get_picture_size(int pid, Point2 &size) override;
  int get_picture_tex_and_uv(int pid, Point2 &uv0, Point2 &uv1) override;
  int get_managed_texture_id(const char *name) override;
  int add_managed_texture(const char *name, TextureFactory *factory) override;
  bool acquire_managed_texture(int tid, Point2 &size) override;
  void release_managed_texture(int tid) override;
  int get_managed_texture_refcount(int tid) override;
  void unregister_managed_texture(int tid) override;

  std::vector<std::string> requests; // every picture name asked for
  std::vector<int> unregistered;     // texture ids unregistered
  int badReleases = 0;

private:
  struct Picture
  {
    std::string name;
    int pid, tid;
    Point2 size, uv0, uv1;
    bool deferred;
    bool loaded = false;
    int refs = 0;
  };
  struct Texture
  {
    std::string name;
    Point2 size;
    bool exists;
    int refs = 0;
  };
  struct Pending
  {
    int pid;
    done_cb_t cb;
    void *arg;
  };
  Picture *byId(int pid);
  std::vector<Picture> pictures;
  std::map<int, Texture> textures;
  std::vector<Pending> pending;
  int nextTexture = 900;
  vxgui::IGuiPictureSource *prev;
};
} // namespace vxgui_test
