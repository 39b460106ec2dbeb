/*
 * Loads pictures for tests at a size registered by the test or read out of the name, and puts the
 * previous loader back when destroyed.
 */
#include <guiTestPictures.h>

#include <stdio.h>

namespace vxgui_test
{
TestPictureLoader::TestPictureLoader() : prev(vxgui::set_gui_picture_loader(this)) {}
TestPictureLoader::~TestPictureLoader() { vxgui::set_gui_picture_loader(prev); }

bool TestPictureLoader::loadPicture(const char *name, vxgui::GuiPicture &out, int &draw_mode, int &)
{
  std::string n = name;
  loads.push_back(n);
  // Checked first, so a name that also has a size still fails.
  if (failing.count(n))
    return false;
  float w = 0, h = 0;
  auto it = sizes.find(n);
  if (it != sizes.end())
  {
    w = it->second.first;
    h = it->second.second;
  }
  else
  {
    // "path:W:H:K"
    size_t k = n.rfind(":K");
    int iw = 0, ih = 0;
    // Searched from the end, so the path may hold colons: in "a:b:30:20:K" c2 is the colon before
    // 20, c1 the one before 30.
    size_t c2 = k == std::string::npos ? k : n.rfind(':', k - 1);
    size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : n.rfind(':', c2 - 1);
    if (k == std::string::npos || k + 2 != n.size() || c1 == std::string::npos ||
        sscanf(n.c_str() + c1 + 1, "%d:%d", &iw, &ih) != 2)
      return false;
    w = float(iw);
    h = float(ih);
  }
  out.texId = nextId;
  out.picId = nextId++;
  out.size[0] = w;
  out.size[1] = h;
  if (!n.empty() && n[0] == '!')
    draw_mode = 2;
  live++;
  return true;
}

void TestPictureLoader::releasePicture(vxgui::GuiPicture &pic)
{
  releasedPictures.push_back(pic.picId);
  live--;
}
} // namespace vxgui_test
