// Text area markup: any text formats into lines of runs and sizes its object, never a crash, a
// read past the text, a hang or unbounded memory. The reader's runs stay inside the source
// (offsets in order, no run longer than the text plus its ellipsis), every run the element
// keeps is placed, and appending to a "max-lines" area keeps at most that many lines.
#include <guiBhvScene.h>
#include <vxFuzzKernel.h>
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include "internal/guiTextMarkup.h"

#include <string.h>
#include <string>

namespace
{
struct Fixture
{
  vxgui_test::BhvScene scene{800, 600};
  vxgui::Object *wrapped = nullptr, *unwrapped = nullptr;
  Fixture()
  {
    scene.scene->addCssConstant("red", "#FF0000");
    scene.scene->addCssConstant("plain", "blue");
    wrapped = scene.add({{"behaviour", "textarea"}, {"re-type", "TextArea"}, {"width", "120"}, {"max-lines", "6"},
      {"paragraph-indent", "2"}, {"wrap-indent", "1"}, {"font-bold", "big"}, {"text", "x"}});
    unwrapped = scene.add({{"behaviour", "textarea"}, {"re-type", "TextArea"}, {"max-width", "90"}, {"word-wrap", "no"},
      {"pare-text", "yes"}, {"text", "x"}});
    scene.layout();
    scene.layout();
  }
};

void check_lines(vxgui::Object *o, size_t max_lines)
{
  auto *e = dynamic_cast<vxgui::RendElemTextArea *>(o->re);
  fuzzsupport::check(e != nullptr, "the text area has its element");
  fuzzsupport::check(!max_lines || size_t(e->lines.size()) <= max_lines, "more lines than max-lines");
  for (const vxgui::TextAreaLine *l : e->lines)
    for (const vxgui::TextAreaRun *r : l->runs)
    {
      fuzzsupport::check(r && !r->notPlaced, "a run the element keeps was not placed");
      fuzzsupport::check(!r->text || strlen(r->text) < 2048 + 4, "a run longer than its buffer");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init_kernel();
  (void)ready;
  if (size > (1 << 14))
    return 0;
  static Fixture *f = new Fixture;
  std::string text((const char *)data, size);
  text = text.c_str(); // the formatter reads zero-terminated texts

  for (bool wrap : {true, false})
  {
    Tab<vxgui::TextAreaRun *> runs;
    vxgui::TextMarkupFonts fonts;
    vxgui::read_text_markup(text.c_str(), wrap, fonts, nullptr, nullptr, runs);
    int last = 0;
    for (vxgui::TextAreaRun *r : runs)
    {
      fuzzsupport::check(r->sourceOfs >= last && r->sourceOfs <= int(text.size()), "a run outside its source");
      fuzzsupport::check(!r->text || strlen(r->text) <= text.size() + 1, "a run longer than its source");
      last = r->sourceOfs;
      vxgui::free_text_area_run(r);
    }
  }

  f->wrapped->setValueStr(text.c_str());
  f->wrapped->appendText(text.c_str());
  f->unwrapped->setValueStr(text.c_str());
  f->scene.layout();
  check_lines(f->wrapped, 6);
  check_lines(f->unwrapped, 0);
  f->scene.errors.entries.clear();
  return 0;
}
