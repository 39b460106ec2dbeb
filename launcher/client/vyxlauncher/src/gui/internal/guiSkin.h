#pragma once
// The skin load and the launcher GUI's internal searches.
#include <vxGUI/vxGuiObject.h>

class GuiViewer;

// Builds a new scene from the viewer's skin file and "css.css" of the launcher's files; on a
// missing skin, a rejected style sheet or a skin that is no BLK even in localization safe mode,
// app_exit_code becomes 1 and the new scene stays empty.
void load_gui_skin(GuiViewer &viewer);

// The element search of the element operations over any string property.
vxgui::Object *find_gui_element_by(const char *text, int prop_id);

#include <ioSys/vx_dataBlock.h>

// The data block reader's switches while the launcher reads GUI texts: untyped parameters as
// the scene files write them, and a broken text an error the caller reports (skins and news
// are data). Restored on leaving the scope.
class GuiBlkReadMode
{
public:
  GuiBlkReadMode() :
    savedUntyped(DataBlock::allowUntypedParams),
    savedLoadError(DataBlock::fatalOnLoadError),
    savedFileMissing(DataBlock::fatalOnFileMissing)
  {
    DataBlock::allowUntypedParams = true;
    DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnFileMissing = false;
  }
  ~GuiBlkReadMode()
  {
    DataBlock::allowUntypedParams = savedUntyped;
    DataBlock::fatalOnLoadError = savedLoadError;
    DataBlock::fatalOnFileMissing = savedFileMissing;
  }
  GuiBlkReadMode(const GuiBlkReadMode &) = delete;
  GuiBlkReadMode &operator=(const GuiBlkReadMode &) = delete;

private:
  bool savedUntyped, savedLoadError, savedFileMissing;
};
