// Video mode natives: a proposed resolution and the option list of the settings page, from
// the render driver's list of the main display's modes, and the player's choice, kept in the
// game's config.blk as the game's video settings read it ("video" block, "resolution"; none
// for "auto", the screen's size). The application layer saves config.blk at exit, before the
// game is started after the launcher.
#include <script/scriptMachine.h>
#include <script/launcherNatives.h>

#include <native/launcherServices.h>
#include <native/textUtils.h>

#include <3d/vx_drv3d.h>
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_localization.h>

#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
std::string default_resolution_cache;
script::ElementContentSetter element_content_setter = nullptr;

int32_t leading_number(const std::string &piece) { return int32_t(strtol(piece.c_str(), nullptr, 10)); }

bool fits(const char *mode, int32_t min_width, int32_t min_height)
{
  const std::pair<int32_t, int32_t> wh = script::resolutionStrToInt(mode);
  return wh.first >= min_width && wh.second >= min_height;
}
} // namespace

namespace script
{
std::pair<int32_t, int32_t> resolutionStrToInt(const char *text)
{
  std::vector<std::string> pieces;
  split_text(text, pieces, ' ');
  if (pieces.size() != 3)
  {
    logdbg("resolutionStrToInt: warning, unexpected video mode string. Expected format: 'INT x INT'");
    return {-1, -1};
  }
  return {leading_number(pieces[0]), leading_number(pieces[2])};
}

const char *get_default_resolution(int32_t min_width, int32_t min_height)
{
  if (!default_resolution_cache.empty())
    return result_text(default_resolution_cache.c_str(), default_resolution_cache.size());
  Tab<String> modes;
  d3d::get_video_modes(modes);
  const int n = int(modes.size());
  // A single mode is never proposed.
  if (n < 2)
    return "";
  // The first, then the last, then the rest in order.
  for (int k = 0; k < n; k++)
  {
    const int i = k == 0 ? 0 : k == 1 ? n - 1 : k - 1;
    if (fits(modes[i].str(), min_width, min_height))
    {
      default_resolution_cache = modes[i].str();
      return result_text(default_resolution_cache.c_str(), default_resolution_cache.size());
    }
  }
  return "";
}

void fill_video_modes(const char *element_id, int32_t min_width, int32_t min_height)
{
  Tab<String> modes;
  d3d::get_video_modes(modes);
  String content;
  content.append("option { value:t=\"\"; text:t=\"\"; style:t=\"display: hide;\"; }");
  String line;
  line.printf(0, "option { value:t=\"auto\"; text:t=\"%s\" }\n", ::get_localized_text("auto"));
  content.append(line.str(), line.length());
  for (const String &mode : modes)
  {
    const std::pair<int32_t, int32_t> wh = resolutionStrToInt(mode.str());
    logdbg("Available video mode: %d x %d", wh.first, wh.second);
    if (wh.first >= min_width && wh.second >= min_height)
    {
      line.printf(0, "option { value:t=\"%s\"; text:t=\"%s\" }\n", mode.str(), mode.str());
      content.append(line.str(), line.length());
    }
  }
  if (element_content_setter)
    element_content_setter(element_id, content.str(), 2);
}

bool set_video_mode(const char *mode)
{
  LauncherServices *s = native_services();
  DataBlock *config = s ? s->configBlk : nullptr;
  const std::string m = mode ? mode : "";
  if (!config)
    return false;
  if (m.empty() || m == "auto")
  {
    if (DataBlock *video = config->getBlockByName("video"))
      video->removeParam("resolution");
    logdbg("Video mode for the game: auto");
    return true;
  }
  const std::pair<int32_t, int32_t> wh = resolutionStrToInt(m.c_str());
  if (wh.first <= 0 || wh.second <= 0)
  {
    logdbg("Video mode \"%s\" refused: not a \"W x H\" mode", m);
    return false;
  }
  String text;
  text.printf(0, "%d x %d", wh.first, wh.second);
  config->addBlock("video")->setStr("resolution", text.str());
  logdbg("Video mode for the game: %s", text.str());
  return true;
}

const char *get_video_mode()
{
  LauncherServices *s = native_services();
  const DataBlock *config = s ? s->configBlk : nullptr;
  const DataBlock *video = config ? config->getBlockByName("video") : nullptr;
  const char *r = video ? video->getStr("resolution", nullptr) : nullptr;
  if (!r || !*r)
    return "auto";
  // Shown as the option list writes its modes.
  const std::pair<int32_t, int32_t> wh = resolutionStrToInt(r);
  if (wh.first <= 0 || wh.second <= 0)
    return "auto";
  String text;
  text.printf(0, "%d x %d", wh.first, wh.second);
  return result_text(text.str(), text.length());
}

void reset_default_resolution() { default_resolution_cache.clear(); }
void set_element_content_setter(ElementContentSetter setter) { element_content_setter = setter; }
} // namespace script
