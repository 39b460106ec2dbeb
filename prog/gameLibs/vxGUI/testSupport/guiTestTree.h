#pragma once
// A scene tree from a compact text, for layout and drawing tests:
//
//   box id=p width=300 padding=5 { box id=a width=pw-20 ; label id=b text='two words' }
//
// An object is its tag followed by key=value words and, optionally, its children in braces.
// Objects are separated by blanks or ";". A value holding blanks, braces or ";" is written in
// single quotes. The keys "lineN" and "colN" set the object's flow numbers; every other key is
// an own property set by name (as a scene file sets it). Objects are appended in order
// (insertChild, as add_child does).
#include <vxGUI/vxGuiScene.h>

#include <map>
#include <string>
#include <vector>

namespace vxgui_test
{
struct TestTree
{
  // The objects that have an "id", by it.
  std::map<std::string, vxgui::Object *> byId;
  // Every object made, in text order.
  std::vector<vxgui::Object *> all;
  // Empty when the text was read whole; otherwise what was wrong and where.
  std::string error;

  vxgui::Object *operator[](const std::string &id) const
  {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
};

TestTree build_tree(vxgui::ObjScene &scene, vxgui::Object *parent, const char *text);
} // namespace vxgui_test
