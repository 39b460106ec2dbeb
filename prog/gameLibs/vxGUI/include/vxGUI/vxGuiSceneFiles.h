#pragma once
// What every scene load reads besides its scene block: the style sheet settings of the current
// context (files and texts read before and after the scene's own sheets; a scene reads its own
// context's), the process-wide HTML converter hooks, and the CSS data block converter. The
// loading itself is ObjScene's (vxGuiScene.h).
class DataBlock;

namespace vxgui
{
// Lists of sheet files separated by ";" and sheet texts; each call keeps its own copy, and null
// or an empty text clears the setting (the getters then answer null).
void set_pre_include_css(const char *list);
void set_pre_include_css_str(const char *text);
void set_post_include_css(const char *list);
void set_post_include_css_str(const char *text);
const char *get_pre_include_css();
const char *get_pre_include_css_str();
const char *get_post_include_css();
const char *get_post_include_css_str();

// The HTML form of scene content: converters from an HTML text and an HTML file into a data
// block (true on success). Nothing in this program installs them.
typedef bool (*html_text_to_blk_t)(const char *text, DataBlock &out);
typedef bool (*html_file_to_blk_t)(const char *path, DataBlock &out);
void set_supporting_html(html_text_to_blk_t from_text, html_file_to_blk_t from_file);

// Writes a CSS data block file as style sheet text; false when either file fails.
bool convert_css_blk_to_text(const char *blk_path, const char *out_path);
} // namespace vxgui
