// Text area formatting benchmark (offscreen Mesa llvmpipe for the 2D renderer, the launcher's
// fonts): a marked-up text of 25, 50 and 100 KB (words of 2 to 10 letters, every 20th bold,
// every 30th coloured, every 50th a link, a paragraph every 80 words) formatted by the text
// area's formatter into an object 600 px wide (markup read, runs measured, lines broken, handed
// to the element, the object sized), against measuring the same pieces (the words and blanks
// the formatter measures, in their fonts) with the renderer's string metrics alone. Goal: the
// formatting takes at most twice the measuring (a speed ratio of 0.5). 20 runs a side,
// alternated, after 2 warm-up runs.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include "internal/guiTextMarkup.h"

#include <benchCompare.h>
#include <vxTestVideo.h>

#include "guiBenchSetup.h"
#include "guiBenchVideo.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace vxgui;

namespace
{
volatile float sink;

bool start(std::string &err)
{
  if (!guibench::start_video("gui text area bench", err) || !guibench::load_launcher_fonts(GUI_LAUNCHER_IMAGE, err))
    return false;
  guibench::register_gui();
  return true;
}

// About `bytes` of marked-up text from a fixed seed.
std::string make_text(size_t bytes)
{
  std::string s;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int w = 0; s.size() < bytes; w++)
  {
    std::string word;
    int n = 2 + int(next() % 9);
    for (int i = 0; i < n; i++)
      word += char('a' + next() % 26);
    if (w % 20 == 0)
      word = "<b>" + word + "</b>";
    else if (w % 30 == 0)
      word = "<color=#FF8000>" + word + "</color>";
    else if (w % 50 == 0)
      word = "<link=target" + std::to_string(w) + ">" + word + "</link>";
    s += word;
    s += w % 80 == 79 ? "\n" : " ";
  }
  return s;
}
} // namespace

int main()
{
  std::string err;
  if (!start(err))
  {
    fprintf(stderr, "cannot start: %s\n", err.c_str());
    return 1;
  }
  DataBlock settings;
  settings.setInt("rootW", 1280);
  settings.setInt("rootH", 720);
  ObjScene *scene = new ObjScene(&settings, 8 << 20);
  scene->resetRoot();
  Object *o = scene->createObject(scene->root);
  o->setPropText(PROP_RE_TYPE, "TextArea");
  o->setPropText(PROP_BEHAVIOUR, "textarea");
  o->setPropText(PROP_WIDTH, "600");
  o->setPropText(PROP_FONT, "small");
  o->setPropText(get_name_id("font-bold"), "normal");
  o->setPropText(PROP_TEXT, "x");
  scene->insertChild(scene->root, o, -1);
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  if (!dynamic_cast<RendElemTextArea *>(o->re))
  {
    fprintf(stderr, "no text area element\n");
    return 1;
  }

  bench::Goals goals;
  for (size_t kb : bench::sizes<size_t>({25, 50, 100}))
  {
    std::string text = make_text(kb * 1024);
    // The pieces the formatter measures, in their fonts.
    TextMarkupFonts fonts;
    fonts.normal.fontId = gui_renderer().get_font_id("small");
    fonts.bold = fonts.normal;
    fonts.bold.fontId = gui_renderer().get_font_id("normal");
    if (fonts.normal.fontId < 0 || fonts.bold.fontId < 0)
    {
      fprintf(stderr, "the fonts \"small\" and \"normal\" are not in the launcher's set\n");
      return 1;
    }
    Tab<TextAreaRun *> runs;
    read_text_markup(text.c_str(), true, fonts, nullptr, nullptr, runs);
    struct Piece
    {
      std::string text;
      int font;
    };
    std::vector<Piece> pieces;
    for (TextAreaRun *r : runs)
    {
      pieces.push_back({r->text ? r->text : "", r->font.fontId});
      free_text_area_run(r);
    }
    runs.reset();

    TextAreaLines none;
    auto ours = [&] {
      o->re->elemCommand(TEXTAREA_SET_LINES, &none, o); // the old lines' freeing stays out
      return bench::time_ms([&] { format_text_area(o, text.c_str(), 0, false); });
    };
    auto metrics = [&] {
      return bench::time_ms([&] {
        IGuiRenderer &r = gui_renderer();
        float box[4], acc = 0;
        for (const Piece &p : pieces)
        {
          r.get_str_bbox(p.text.c_str(), -1, p.font, 0, 0, false, box);
          acc += box[2] - box[0] + box[3] - box[1] + float(r.get_font_line_height(p.font));
        }
        sink = acc;
      });
    };
    bench::Pair p = bench::compare_self_timed(20, bench::Order::ALTERNATE, ours, metrics, 2);
    TextAreaLines *lines = nullptr;
    o->re->elemCommand(TEXTAREA_GET_LINES, nullptr, &lines);
    printf("%zu KB of markup: %zu pieces, %lld lines of 600 px\n", kb, pieces.size(),
      lines ? (long long)lines->size() : 0LL);
    char what[96];
    snprintf(what, sizeof(what), "formatting %zu KB wrapped to 600 px", kb);
    goals.ratioWithRuns(what, "formatter", "string metrics alone", p, 0.5);
  }
  goals.summary();
  delete scene;
  return 0;
}
