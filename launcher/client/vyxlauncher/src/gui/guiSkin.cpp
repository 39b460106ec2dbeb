#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiSkin.h"
#include <gui/guiDump.h>

#include <app/appLayer.h>
#include <native/fileManager.h>
#include <native/launcherPlatform.h>
#include <native/launcherState.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <startup/vx_settings.h>
#include <util/vx_locMarkers.h>

#include <memory>
#include <string>

namespace
{
constexpr int SKIN_STRING_TABLE_SIZE = 0x200000;
constexpr const char *CSS_FILE_NAME = "css.css";

// The skin's text into blk, its places into places (which forgets an earlier try first).
bool parse_skin(DataBlock &blk, MemGeneralLoadCB &stream, const char *name, vxgui::BlkSourceMap &places)
{
  stream.seekTo(0);
  places.clear();
  vxgui::BlkSourceMap::Scope listen(places);
  // Room for the whole text and the reader's last 64 KiB step: the buffer never grows.
  return blk.loadFromStream(stream, name, unsigned(stream.getSize()) + 65536u);
}

// A skin that cannot be used: the author is told where, and the start-up goes on to end with
// the failure code.
void skin_failed(const char *file, int line, int column, const std::string &what)
{
  report_content_error(file, line, column, what.c_str());
  app_exit_code = LAUNCHER_EXIT_FAILED;
}
} // namespace

void load_gui_skin(GuiViewer &viewer)
{
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);

  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *gui_settings = settings ? settings->getBlockByName("gui-settings") : nullptr;
  auto *scene = new vxgui::ObjScene(gui_settings, SKIN_STRING_TABLE_SIZE);
  // Only objects that say "mouse-focusable" "yes" take the focus from the mouse.
  scene->mouseFocusableDefault = 0;
  scene->errorHandler = &viewer;
  set_launcher_gui_scene(scene);
  viewer.clearLoadedFiles();

  const char *skin_name = viewer.skinFile() ? viewer.skinFile() : "";
  MemGeneralLoadCB *skin = load_launcher_file(skin_name);
  if (!skin)
  {
    logdbg("Error: GUI skin file not found: %s", skin_name);
    skin_failed(skin_name, 0, 0, "the file is missing");
    return;
  }
  // The shared stream is rewound by the next request of its name: take a copy of its text now.
  const MemGeneralLoadCB original(skin->getData(), skin->getSize());
  const bool localized = application_services().properties.localizationLoaded;
  std::unique_ptr<MemGeneralLoadCB> expanded;
  if (localized)
    expanded.reset(load_text_with_loc_markers(original, false));

  std::string css;
  if (MemGeneralLoadCB *sheet = load_launcher_file(CSS_FILE_NAME))
    css.assign(reinterpret_cast<const char *>(sheet->getData()), size_t(sheet->getSize() > 0 ? sheet->getSize() : 0));
  css = css.c_str(); // the text ends at its first zero
  // The scene's reader reports what it refuses instead of failing: a refusal counts as failure.
  const int errors_before = viewer.errorReports();
  viewer.clearFirstError();
  if (!scene->loadCssText(css.c_str(), &viewer, CSS_FILE_NAME) || viewer.errorReports() != errors_before)
  {
    logdbg("Error: failed to load CSS");
    const GuiViewer::Report &e = viewer.firstError();
    skin_failed(e.file.empty() ? CSS_FILE_NAME : e.file.c_str(), e.line, e.column, e.text);
    return;
  }

  DataBlock blk;
  vxgui::BlkSourceMap places;
  DataBlock::IFileNotify *old_notify = DataBlock::fileNotify;
  DataBlock::setFileNotify(&viewer);
  InPlaceMemLoadCB copy(original.getData(), original.getSize()); // reads the copy taken above
  bool parsed = parse_skin(blk, expanded ? *expanded : copy, skin_name, places);
  // The place of the first failure: a second try in safe mode has the same lines.
  vxgui::BlkSourceMap::SyntaxError failure;
  if (!parsed && places.syntaxError())
    failure = *places.syntaxError();
  if (!parsed)
  {
    logerr("Error: failed to create datablock from GUI skin file");
    if (localized)
    {
      std::unique_ptr<MemGeneralLoadCB> safe(load_text_with_loc_markers(original, true));
      blk.clearData();
      parsed = safe && parse_skin(blk, *safe, skin_name, places);
    }
  }
  DataBlock::setFileNotify(old_notify);
  if (!parsed)
  {
    logerr("Error: failed to create datablock from GUI skin file, localization safe mode didn't help");
    skin_failed(failure.file.empty() ? skin_name : failure.file.c_str(), failure.line, failure.column,
      failure.message.empty() ? std::string("it is not a data block") : failure.message);
    return;
  }

  scene->loadScene(blk, &viewer, nullptr, &places);
  scene->applyCssToTree();
  scene->userEventNotify = &viewer;
  scene->inputCallback = &viewer;
  scene->applyRootProps(true);
  scene->recalcRoot();
  if (get_gui_dump_after_load() >= 0)
    dump_gui_scene(get_gui_dump_after_load());
}
