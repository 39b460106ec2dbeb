#include <guiTestRenderElem.h>
#include <vxGuiObject.h>

#include <stdlib.h>

namespace vxgui_test
{
using namespace vxgui;

int TestElem::live = 0;

TestElem::TestElem() { live++; }
TestElem::~TestElem() { live--; }

int TestElem::count(const std::string &op) const
{
  int n = 0;
  for (const std::string &c : calls)
    n += c == op;
  return n;
}

void TestElem::pin(int px, int py, int pw, int ph)
{
  pinned = true;
  x = px;
  y = py;
  w = pw;
  h = ph;
}

bool TestElem::calcSize(Object *obj)
{
  calls.push_back("calcSize");
  if (pinned)
    return false;
  flags &= ~uint32_t(RE_WIDTH_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_FIXED | RE_HEIGHT_AUTO);
  const char *ws = obj->finalProps.getStr(PROP_WIDTH), *hs = obj->finalProps.getStr(PROP_HEIGHT);
  int wv = ws ? atoi(ws) : 0, hv = hs ? atoi(hs) : 0;
  w = wv > 0 ? wv : 0;
  h = hv > 0 ? hv : 0;
  flags |= wv > 0 ? RE_WIDTH_FIXED : RE_WIDTH_AUTO;
  flags |= hv > 0 ? RE_HEIGHT_FIXED : RE_HEIGHT_AUTO;
  int m = obj->finalProps.getInt(PROP_MARGIN, 0), p = obj->finalProps.getInt(PROP_PADDING, 0);
  for (int i = 0; i < 4; i++)
  {
    margin[i] = int16_t(m);
    padding[i] = int16_t(p);
  }
  return false;
}

void TestElem::updateProps(Object *obj)
{
  calls.push_back("updateProps");
  IRenderElem::updateProps(obj);
}

void TestElem::attach(Object *obj)
{
  calls.push_back("attach");
  IRenderElem::attach(obj);
}

void TestElem::sizeChanged(Object *) { calls.push_back("sizeChanged"); }

bool TestElem::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  calls.push_back("updatePos");
  if (pinned)
    return false;
  return IRenderElem::updatePos(origin, obj, margin_x, margin_y);
}

void TestElem::drawBackground(int opacity)
{
  calls.push_back("drawBackground");
  lastOpacity = opacity;
}
void TestElem::drawContent(int) { calls.push_back("drawContent"); }
void TestElem::drawForeground(int) { calls.push_back("drawForeground"); }

TestElemFactory &TestElemFactory::install()
{
  static TestElemFactory factory;
  add_create_gui_factory(&factory);
  return factory;
}

void TestElemFactory::registerTypes()
{
  rootType = add_rend_elem_type_name("root");
  boxType = add_rend_elem_type_name("box");
  labelType = add_rend_elem_type_name("label");
}

IRenderElem *TestElemFactory::createElem(int type_id)
{
  if (type_id != rootType && type_id != boxType && type_id != labelType)
    return nullptr;
  TestElem *e = new TestElem;
  e->typeId = type_id;
  e->addRef();
  created++;
  return e;
}
} // namespace vxgui_test
