#pragma once
// A picture loader for tests, installed for its lifetime. A name loads when it is in `sizes`
// (with that size) or when it has the vector form "path:W:H:K" (W x H); names in `failing` and
// all others fail. Loads give texture and picture ids 100, 101 ... in turn; the draw mode becomes
// 2 for names starting with "!". Every load and release is recorded.
#include <vxGUI/vxGuiRenderElem.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vxgui_test
{
class TestPictureLoader : public vxgui::IGuiPictureLoader
{
public:
  TestPictureLoader();
  ~TestPictureLoader();
  TestPictureLoader(const TestPictureLoader &) = delete;
  TestPictureLoader &operator=(const TestPictureLoader &) = delete;

  bool loadPicture(const char *name, vxgui::GuiPicture &out, int &draw_mode, int &extra) override;
  void releasePicture(vxgui::GuiPicture &pic) override;

  std::map<std::string, std::pair<float, float>> sizes;
  std::set<std::string> failing;
  std::vector<std::string> loads;    // every name asked, loaded or not
  std::vector<int> releasedPictures; // picture ids released
  int nextId = 100;
  int live = 0;

private:
  vxgui::IGuiPictureLoader *prev;
};
} // namespace vxgui_test
