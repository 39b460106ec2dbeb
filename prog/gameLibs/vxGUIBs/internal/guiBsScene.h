#pragma once
// What the scripted scene's files share: the data block reader's options for GUI markup and
// the reports.
#include <brinsel.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiDiagnostic.h>

namespace vxguibs
{
inline constexpr const char *DELETED_SCENE_ERROR = "BrinselError: attempt to use deleted gui scene!";

// The data block reader's options for markup: untyped parameters ("name=value" as text), and
// a missing or broken file a failed load rather than the fatal end; the rest as the reader's
// globals stand.
DataBlock::ReadOptions markup_read_options();

// A markup block from a file (the usual name variants tried), or from length bytes of text (a
// negative length leaves the block empty and succeeds). False when it did not load.
bool load_markup_file(DataBlock &blk, const char *file_name);
// The same, hearing where the text put its blocks and the syntax error that stopped it.
bool load_markup_file(DataBlock &blk, const char *file_name, vxgui::BlkSourceMap &places);
bool load_markup_text(DataBlock &blk, const char *text, int length);

// Through gui_bs_error_reporter.
void report(const char *text);
} // namespace vxguibs
