// sceneTool: loads a GUI scene file with its style sheets as the launcher does (sheets given
// first, then the scene with the sheets it names), applies and lays the tree out, and prints it
// as JSON: for every object its tag, the rectangle its element holds after the recalculation
// (null without an element), its line and column when set, its behaviours and its final
// properties. The scene's reports and the engine's error and warning lines come with it, and
// with --input the lines of an input script run on the laid-out scene. Usage errors and unreadable files
// give one line on standard error and a non-zero status.
//
// With --check FILES... it prints instead what a skin author has to mend: every report of
// the sheets and scene files given (a warning or worse), one a line with its place, and ends
// with status 1 when there was one (0 when there was none).
#include <vxGUI/vxGuiInputScript.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>
#include <vxGUI/vxGuiStdFactory.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiIds.h>

#include <debug/vx_log.h>
#include <humanInput/vx_keyboard.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_direct.h>
#include <util/vx_string.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <string>
#include <vector>

using namespace vxgui;

namespace
{
// Loads a skin through the vxgui library and reports on it, either as one JSON document or as
// plain diagnostic lines. main reads the command line into local variables, then sets the log
// hook, the base path, the registered names and the keyboard state before it creates an ObjScene.
// From there control goes to run_check, or stays in main, which builds the JSON in a single string
// and writes it last. Both ways gather problems through two channels: a Reports object attached to
// the scene, and the lines keep_log_line stores behind log_lines(). The put_ helpers append to the
// string they are given and print nothing.
const char *const USAGE = "usage: sceneTool [options] SCENE\n"
                          "  SCENE                a scene file (a data block); the sheets it names are looked\n"
                          "                       up beside it first\n"
                          "  --css FILE           a style sheet read before the scene (repeatable): \".css\" text\n"
                          "                       or a CSS data block\n"
                          "  --pre-include LIST   sheets read first at the load, separated by \";\"\n"
                          "  --post-include LIST  sheets read after the scene's own, separated by \";\"\n"
                          "  --root WxH           the root's size (default 1024x768)\n"
                          "  --own                print each object's own properties too\n"
                          "  --input FILE         an input script run on the laid-out scene (pointer moves, clicks,\n"
                          "                       keys, frames; see vxGuiInputScript.h); its lines go into \"input\"\n"
                          "  -h, --help           this text\n"
                          "Prints the tree as JSON on standard output.\n"
                          "\n"
                          "usage: sceneTool [--root WxH] --check FILES...\n"
                          "  Reads the style sheets among FILES (\".css\") in their order, then loads each\n"
                          "  scene file among them with those sheets, applies and lays it out, and prints\n"
                          "  every warning and error found, one a line: FILE:LINE:COLUMN: KIND: TEXT.\n"
                          "  Status 1 when it printed one, 0 when the skin is clean.\n";

// Engine log lines of the load: errors and warnings go into the output, the rest are dropped.
std::vector<std::string> &log_lines()
{
  // Created on the first call and shared by the hook, run_check and main. Callers get a reference,
  // so run_check can empty it between scenes.
  static std::vector<std::string> lines;
  return lines;
}
int keep_log_line(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  // Lower values are more severe, so this test keeps warnings and everything graver.
  if (value <= LOGLEVEL_WARN)
  {
    String s;
    // The line is formatted at once, so nothing stored depends on the argument array after the
    // hook returns.
    s.printf(0, format, args, count);
    log_lines().push_back(s.str());
  }
  return 0;
}

// Keeps the diagnostics of one scene in the order they arrive. The scene holds only a pointer to
// it, so it must outlive that use: both callers declare it before the scene and detach it before
// the scene ends.
struct Reports : ObjScene::IErrorHandler
{
  struct Entry
  {
    int kind;
    std::string text, file;
    int line, column;
  };
  void onDiagnostic(const Diagnostic &d) override
  {
    // Text and file are copied into strings, and null becomes an empty string. An empty file later
    // means that the report has no place.
    entries.push_back({d.kind, d.text ? d.text : "", d.file ? d.file : "", d.line, d.column});
  }
  std::vector<Entry> entries;
};

// A JSON string: UTF-8 kept, control characters and bytes that are no UTF-8 escaped.
void put_string(std::string &out, const char *s)
{
  out += '"';
  // Null is written as an empty string. The unsigned type matters: the shifts and comparisons
  // below need bytes in the range 0 to 255.
  const unsigned char *p = (const unsigned char *)(s ? s : "");
  while (*p)
  {
    unsigned char c = *p;
    // The top bits of the first byte give the length of the sequence: 0xC3 >> 5 is 6, so 2 bytes;
    // 0xE2 >> 4 is 14, so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x80 matches
    // none and gets 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0;
    // The terminating NUL is no continuation byte, so a sequence cut off by the end of the string
    // stops the loop before it reads further.
    for (int i = 1; i < len && valid; i++)
      valid = (p[i] & 0xC0) == 0x80;
    if (valid && len > 1)
    {
      out.append((const char *)p, size_t(len));
      p += len;
      continue;
    }
    char buf[8];
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += char(c);
    }
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c >= 0x80)
    {
      snprintf(buf, sizeof(buf), "\\u%04x", unsigned(c));
      out += buf;
    }
    else
      out += char(c);
    p++;
  }
  out += '"';
}

void indent(std::string &out, int depth) { out.append(size_t(depth) * 2, ' '); }

// Writes the properties in their stored order, one a line at depth + 1, with the closing brace
// back at depth. An empty set gives "{}" without a line break.
void put_props(std::string &out, const StProps &props, int depth)
{
  out += "{";
  bool first = true;
  for (const StProps::Prop &p : props.props)
  {
    out += first ? "\n" : ",\n";
    first = false;
    indent(out, depth + 1);
    // A property id without a registered name is printed as its number. The temporary string lives
    // until put_string returns, so the pointer into it stays valid.
    const char *name = get_name_by_id(p.id);
    put_string(out, name ? name : std::to_string(p.id).c_str());
    out += ": ";
    put_string(out, p.str);
  }
  if (!first)
  {
    out += "\n";
    indent(out, depth);
  }
  out += "}";
}

// Recurses through the children and leaves the text right after the closing brace, so the caller
// adds the comma or line break. The optional keys all come before "props" and "children", which
// are written for every object; each optional key can therefore end with a comma without knowing
// what follows.
void put_object(std::string &out, const Object *o, int depth, bool own)
{
  out += "{\n";
  indent(out, depth + 1);
  out += "\"tag\": ";
  put_string(out, o->finalProps().getStr(PROP_TAG));
  out += ",\n";
  indent(out, depth + 1);
  out += "\"rect\": ";
  if (o->re)
    out += "{\"x\": " + std::to_string(o->re->x) + ", \"y\": " + std::to_string(o->re->y) +
           ", \"w\": " + std::to_string(o->re->w) + ", \"h\": " + std::to_string(o->re->h) + "}";
  else
    out += "null";
  out += ",\n";
  // Zero counts as a set position; a negative number leaves the key out altogether. The column
  // follows the same rule.
  if (o->lineN >= 0)
  {
    indent(out, depth + 1);
    out += "\"line\": " + std::to_string(o->lineN) + ",\n";
  }
  if (o->colN >= 0)
  {
    indent(out, depth + 1);
    out += "\"column\": " + std::to_string(o->colN) + ",\n";
  }
  if (!o->finalProps().bhvIds.empty())
  {
    indent(out, depth + 1);
    out += "\"behaviours\": [";
    for (size_t i = 0; i < size_t(o->finalProps().bhvIds.size()); i++)
    {
      if (i)
        out += ", ";
      put_string(out, get_behaviour_name_by_id(o->finalProps().bhvIds[int64_t(i)]));
    }
    out += "],\n";
  }
  if (own)
  {
    indent(out, depth + 1);
    out += "\"own\": ";
    put_props(out, o->ownProps(), depth + 1);
    out += ",\n";
  }
  indent(out, depth + 1);
  out += "\"props\": ";
  put_props(out, o->finalProps(), depth + 1);
  out += ",\n";
  indent(out, depth + 1);
  out += "\"children\": [";
  for (int64_t i = 0; i < o->children.size(); i++)
  {
    out += i ? ", " : "";
    put_object(out, o->children[i], depth + 1, own);
  }
  out += "]\n";
  indent(out, depth);
  out += "}";
}

// Stores the output of the input script for the "input" array. main also takes the last line as
// the reason when the script fails.
struct LineCollector : IInputScriptOutput
{
  void line(const char *text) override { lines.push_back(text ? text : ""); }
  std::vector<std::string> lines;
};

// Appends to text without clearing it, in blocks of up to 4096 bytes and without newline
// translation. After a read error text may hold the part read so far, so callers must look at the
// result first.
bool read_text_file(const char *path, std::string &text)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    text.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it has to be asked before fclose.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Hands the status back so that callers can print and return in one statement. Usage errors give 2
// and failed files 1, but run_check gives 2 for an unreadable file because 1 there means that
// something was printed.
int fail(const std::string &line, int status)
{
  fprintf(stderr, "sceneTool: %s\n", line.c_str());
  return status;
}

// Ignores case, so "LOOK.CSS" counts as a sheet too. The length test comes first, since a shorter
// string would put the pointer before its start.
bool ends_with(const std::string &s, const char *suffix)
{
  size_t n = strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Relies on report kinds growing with severity. Kinds below a warning would also read "warning"
// here, so the caller filters them out first.
const char *kind_word(int kind) { return kind >= REPORT_ERROR ? "error" : "warning"; }

// --check: the sheets, then each scene with them; every warning and error printed.
int run_check(const std::vector<const char *> &files, int root_w, int root_h)
{
  std::vector<const char *> sheets, scenes;
  // Every name is tested before anything is loaded, so an unreadable one ends the run with no
  // partial report on standard output.
  for (const char *f : files)
  {
    if (!file_exists(f))
      return fail(std::string("cannot read '") + f + "'", 2);
    (ends_with(f, ".css") ? sheets : scenes).push_back(f);
  }
  // Counts printed reports and log lines alike, over all scenes; any count above zero becomes
  // status 1.
  int printed = 0;
  auto print = [&](const Reports &reports) {
    for (const Reports::Entry &e : reports.entries)
    {
      if (e.kind < REPORT_WARNING)
        continue;
      Diagnostic d;
      d.file = e.file.empty() ? nullptr : e.file.c_str();
      d.line = e.line;
      d.column = e.column;
      std::string text = std::string(kind_word(e.kind)) + ": " + e.text;
      // d.text points into the local string, which has to stay alive until format_diagnostic has
      // run.
      d.text = text.c_str();
      printf("%s\n", format_diagnostic(d).c_str());
      printed++;
    }
    for (const std::string &l : log_lines())
    {
      // The reader's own line about a file that does not read: its report above has the place.
      if (l.rfind("BLK error '", 0) == 0)
        continue;
      printf("log: %s\n", l.c_str());
      printed++;
    }
    // Emptied after each scene, or the next call would print the same lines again.
    log_lines().clear();
  };
  DataBlock settings;
  settings.setInt("rootX", 0);
  settings.setInt("rootY", 0);
  settings.setInt("rootW", root_w);
  settings.setInt("rootH", root_h);
  // Sheets alone are checked in a scene of their own; each scene file gets every sheet first.
  if (scenes.empty())
    scenes.push_back(nullptr);
  // The sheets are loaded anew into each scene, but only the first pass keeps their reports. With
  // one sheet and two scenes, the first pass prints the reports of the sheet and of scene one, and
  // the second drops the repeated sheet reports before it loads scene two.
  bool sheets_printed = false;
  for (const char *scene_path : scenes)
  {
    // The inner block destroys the scene before print runs, so print also covers lines logged
    // during its destruction.
    Reports reports;
    {
      ObjScene scene(&settings, 1 << 20);
      scene.errorHandler = &reports;
      for (const char *s : sheets)
        scene.loadCssFile(s, nullptr);
      if (sheets_printed)
        reports.entries.clear(); // the sheets' own reports are printed once
      sheets_printed = true;
      // A null path means sheets only, and stops here. A scene that fails to load skips the
      // layout, but its reports are still printed.
      if (scene_path && scene.loadSceneFile(scene_path, nullptr))
      {
        scene.finishCss();
        scene.applyRootProps(true);
        scene.recalcRoot();
      }
      scene.errorHandler = nullptr;
    }
    print(reports);
  }
  fflush(stdout);
  return printed ? 1 : 0;
}
} // namespace

int main(int argc, char **argv)
{
  const char *scene_path = nullptr, *pre = nullptr, *post = nullptr, *input_path = nullptr;
  std::vector<const char *> sheets, check_files;
  int root_w = 1024, root_h = 768;
  bool own = false, check = false;
  for (int i = 1; i < argc; i++)
  {
    const char *a = argv[i];
    // Acts as soon as it is reached, so an error in an earlier argument is reported instead of the
    // help.
    if (!strcmp(a, "-h") || !strcmp(a, "--help"))
    {
      fputs(USAGE, stdout);
      return 0;
    }
    // Bare names are collected only after --check has been seen. A name before it becomes
    // scene_path, and the test after the loop then refuses the combination.
    if (check && a[0] != '-')
      check_files.push_back(a);
    else if (!strcmp(a, "--check"))
      check = true;
    else if (!strcmp(a, "--own"))
      own = true;
    else if (!strcmp(a, "--css") || !strcmp(a, "--pre-include") || !strcmp(a, "--post-include") || !strcmp(a, "--root") ||
             !strcmp(a, "--input"))
    {
      if (i + 1 >= argc)
        return fail(std::string(a) + " needs a value (see --help)", 2);
      // The next argument is taken as the value whatever it looks like, even with a leading dash.
      // --css collects its values; for the other options the last one given counts.
      const char *v = argv[++i];
      if (!strcmp(a, "--css"))
        sheets.push_back(v);
      else if (!strcmp(a, "--pre-include"))
        pre = v;
      else if (!strcmp(a, "--post-include"))
        post = v;
      else if (!strcmp(a, "--input"))
        input_path = v;
      else if (sscanf(v, "%dx%d", &root_w, &root_h) != 2 || root_w <= 0 || root_h <= 0 || root_w > 16384 || root_h > 16384)
        return fail(std::string("--root wants WxH, e.g. 1024x768, not '") + v + "'", 2);
    }
    else if (a[0] == '-' && a[1])
      return fail(std::string("unknown option ") + a + " (see --help)", 2);
    else if (!scene_path)
      scene_path = a;
    else
      return fail(std::string("one scene at a time, not also '") + a + "'", 2);
  }
  if (check && (scene_path || pre || post || input_path || !sheets.empty() || own))
    return fail("--check takes FILES and --root only (see --help)", 2);
  if (check && check_files.empty())
    return fail("--check needs FILES (see --help)", 2);
  if (!check && !scene_path)
    return fail("no scene file given (see --help)", 2);

  // Set before any file is opened, so lines logged from here on are captured.
  set_log_filter_hook(keep_log_line);
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  add_base_path(""); // relative names from the current folder
  if (!check && !file_exists(scene_path))
    return fail(std::string("cannot read scene '") + scene_path + "'", 1);
  std::string input_text;
  if (input_path && !read_text_file(input_path, input_text))
    return fail(std::string("cannot read input script '") + input_path + "'", 1);
  for (const char *s : sheets)
    if (!file_exists(s))
      return fail(std::string("cannot read style sheet '") + s + "'", 1);
  // A missing include list file ends a load for good: say which one instead.
  for (const char *list : {pre, post})
  {
    std::string all = list ? list : "";
    size_t start = 0;
    // "a.css;;b.css" yields "a.css", an empty item that is skipped, and "b.css". A trailing ";"
    // leaves start equal to the size, where substr is still allowed and gives an empty item.
    while (start <= all.size() && list)
    {
      size_t semi = all.find(';', start);
      std::string item = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      if (!item.empty() && !file_exists(item.c_str()))
        return fail("cannot read style sheet '" + item + "'", 1);
      if (semi == std::string::npos)
        break;
      start = semi + 1;
    }
  }

  // The names, elements and behaviours in the GUI's start-up order.
  register_prop_names();
  register_event_names();
  register_std_gui_factory();
  register_std_behaviours();
  register_std_effects();
  // Key names and hotkeys need a keyboard driver (no device: its state only).
  HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
  init_keyboard_input();
  // Comes after the registrations because the check needs the same names, elements and behaviours
  // as a normal load.
  if (check)
    return run_check(check_files, root_w, root_h);
  // Must precede the load, which is where these lists are read.
  set_pre_include_css(pre);
  set_post_include_css(post);

  Reports reports;
  std::string out;
  {
    DataBlock settings;
    settings.setInt("rootX", 0);
    settings.setInt("rootY", 0);
    settings.setInt("rootW", root_w);
    settings.setInt("rootH", root_h);
    ObjScene scene(&settings, 1 << 20);
    scene.errorHandler = &reports;
    for (const char *s : sheets)
      scene.loadCssFile(s, nullptr);
    if (!scene.loadSceneFile(scene_path, nullptr))
      return fail(std::string("cannot load scene '") + scene_path + "'", 1);
    // The same sequence as in run_check, once all sheets and the scene are in. The script and the
    // rectangles printed below depend on the finished layout.
    scene.finishCss();
    scene.applyRootProps(true);
    scene.recalcRoot();
    LineCollector input_lines;
    bool input_ok = true;
    // Runs before the tree is written, so the JSON shows the state the script left. Its result is
    // kept aside until the document is complete.
    if (input_path)
      input_ok = run_input_script(scene, input_text.c_str(), input_lines);

    out += "{\n  \"scene\": ";
    put_string(out, scene_path);
    out += ",\n  \"reports\": [";
    for (size_t i = 0; i < reports.entries.size(); i++)
    {
      out += i ? ",\n    " : "\n    ";
      const Reports::Entry &e = reports.entries[i];
      out += "{\"kind\": " + std::to_string(e.kind);
      if (!e.file.empty())
      {
        out += ", \"file\": ";
        put_string(out, e.file.c_str());
        out += ", \"line\": " + std::to_string(e.line) + ", \"column\": " + std::to_string(e.column);
      }
      out += ", \"text\": ";
      put_string(out, e.text.c_str());
      out += "}";
    }
    out += reports.entries.empty() ? "],\n" : "\n  ],\n";
    out += "  \"log\": [";
    for (size_t i = 0; i < log_lines().size(); i++)
    {
      out += i ? ",\n    " : "\n    ";
      put_string(out, log_lines()[i].c_str());
    }
    out += log_lines().empty() ? "],\n" : "\n  ],\n";
    // The key is present only with --input, and is an empty array when the script put out nothing.
    if (input_path)
    {
      out += "  \"input\": [";
      for (size_t i = 0; i < input_lines.lines.size(); i++)
      {
        out += i ? ",\n    " : "\n    ";
        put_string(out, input_lines.lines[i].c_str());
      }
      out += input_lines.lines.empty() ? "],\n" : "\n  ],\n";
    }
    out += "  \"tree\": ";
    put_object(out, scene.root, 1, own);
    out += "\n}\n";
    scene.errorHandler = nullptr;
    // The whole document is still printed, then the last collected line gives the reason. This
    // relies on a failed script leaving at least one line.
    if (!input_ok)
    {
      fwrite(out.data(), 1, out.size(), stdout);
      return fail(std::string("input script '") + input_path + "': " + input_lines.lines.back(), 1);
    }
  }
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
