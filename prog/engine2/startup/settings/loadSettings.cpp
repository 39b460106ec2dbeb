// The global settings blocks and the settings loader with its override rules.
#include <startup/vx_settings.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_commandLine.h>

#include <string.h>
#include <strings.h>

namespace
{
// Made on first use so no static constructor depends on the data block's own statics.
DataBlock &settings_block()
{
  static DataBlock blk(default_allocator);
  return blk;
}
DataBlock &game_params_block()
{
  static DataBlock blk(default_allocator);
  return blk;
}
DataBlock *default_settings() { return &settings_block(); }
DataBlock *default_game_params() { return &game_params_block(); }

// The quiet flag is held per block, so the whole tree is walked; clearing the root alone would
// leave nested blocks quiet.
void clear_quiet_tree(DataBlock &b)
{
  b.setQuiet(false);
  for (int i = 0; i < b.blockCount(); i++)
    clear_quiet_tree(*b.getBlock(i));
}

constexpr int MAX_PATH_CHARS = 515;
constexpr int MAX_CONFIG_OPTION = 255;

// The name DataBlock::load would find for fname, or empty.
String found_blk_name(const char *fname)
{
  // The first existing name wins, so the exact name beats the same name with an extension added.
  static const char *const ext[] = {"", ".blk", ".bin", ".blk.bin"};
  for (const char *e : ext)
  {
    String n(fname);
    n += e;
    if (file_exists(n.str()))
      return n;
  }
  return String();
}

void apply_patch(DataBlock &settings, const char *path)
{
  char patch[MAX_PATH_CHARS + 1];
  // A name that does not fit costs only the patch: the settings loaded so far stay in use.
  if (!make_settings_patch_name(patch, sizeof(patch), path))
  {
    logwarn("%s: settings path too long for its patch name: %s", "dgs_load_settings_blk", path);
    return;
  }
  // A settings file from a mounted image takes its patch from the images only.
  String found = found_blk_name(path);
  VromfsImage *img = nullptr;
  if (!found.empty())
    vromfs_get_file_data(found.str(), &img);
  file_ptr_t fp = df_open(patch, DF_READ | DF_IGNORE_MISSING | (img ? DF_VROMFS_ONLY : 0));
  if (!fp)
    return;
  int len = df_length(fp);
  Tab<char> text(default_allocator);
  if (len > 0)
  {
    text.resize(len);
    int got = df_read(fp, text.data(), len);
    // Shrinks the text to the bytes really read; a failed read leaves it empty instead of parsing
    // unfilled memory.
    text.resize(got > 0 ? got : 0);
  }
  df_close(fp);
  // The newlines end a last line that has no line break, and the zero, counted in the size,
  // terminates the text.
  static const char tail[3] = {'\n', '\n', 0};
  text.append(tail, 3);
  bool ok = settings.loadText(text, ".patch");
  logdbg("%s: patching with %s: %d", "dgs_load_settings_blk", patch, ok ? 1 : 0);
}

void merge_tex_streaming(DataBlock &settings)
{
  const char *file = settings.getStr("texStreamingFile", nullptr);
  if (!file)
    return;
  String fname(file);
  DataBlock loaded(default_allocator);
  loaded.setQuiet(true);
  if (!loaded.load(fname.str()))
    fatal_error("failed to load texStreamingFile=%s", fname.str());
  const DataBlock *ts = loaded.getBlockByName("texStreaming");
  if (!ts)
    fatal_error("failed to get %s block in texStreamingFile=%s", "texStreaming", fname.str());
  DataBlock &target = *get_settings_blk();
  // Runs until no such block is found, so several texStreaming blocks in the settings end up as
  // the single one added below.
  while (target.removeBlock("texStreaming"))
  {}
  target.removeParam("texStreamingFile");
  target.addNewBlockFrom(ts, "texStreaming");
}
} // namespace

// Code that reaches the settings through these pointers follows a replacement. Both start as plain
// function addresses, so they can be called even from static constructors.
DataBlock *(*get_settings_blk)() = default_settings;
DataBlock *(*get_game_params_blk)() = default_game_params;

void init_settings_blk_accessors()
{
  get_settings_blk = default_settings;
  get_game_params_blk = default_game_params;
}

// Clears the built-in blocks only; a block supplied by a replaced accessor is left alone.
void reset_settings_blks()
{
  settings_block().reset();
  game_params_block().reset();
}

// Swaps a final ".blk", in any letter case, for the platform name and ".patch"; any other path
// just gets them appended, without a dot between. On macosx "settings.blk" keeps "settings." (9
// characters) and becomes "settings.macosx.patch", 21 characters, so buf needs 22.
bool make_settings_patch_name(char *buf, int size, const char *path)
{
  if (!buf || size <= 0)
    return false;
  buf[0] = 0;
  if (!path)
    path = "";
  size_t keep = strlen(path);
  // The last dot may belong to a folder: for "dir.blk/settings" the tail is ".blk/settings", which
  // does not match, so the path is kept whole.
  if (const char *dot = strrchr(path, '.'); dot && strcasecmp(dot, ".blk") == 0)
    keep = size_t(dot - path) + 1;
  const char *platform = get_platform_name();
  size_t need = keep + strlen(platform) + strlen(".patch");
  if (need >= size_t(size) || need > size_t(MAX_PATH_CHARS))
    return false;
  memcpy(buf, path, keep);
  buf[keep] = 0;
  strcat(buf, platform);
  strcat(buf, ".patch");
  return true;
}

// The order decides who wins: the file, then the texture streaming merge, then the platform patch,
// then the overrides. The patch can therefore change the merged block, and the overrides are
// checked against the permission list as the patch left it.
void dgs_load_settings_blk(bool apply_command_line, const char *path_arg, const char *extra_file, bool allow_force_default,
  bool keep_copy)
{
  DataBlock &settings = *get_settings_blk();
  // Copied before the load, because the stored path lives in the very block that is about to be
  // loaded again.
  String path(path_arg ? path_arg : settings.getStr("__settings_blk_path", "settings.blk"));

  settings.setQuiet(true);
  settings.load(path.str());
  merge_tex_streaming(settings);
  apply_patch(settings, path.str());

  if (extra_file || apply_command_line)
  {
    // The extra file and the command line share one block. The command line comes second and
    // replaces parameters of the same name, so it wins over the file.
    DataBlock overrides(default_allocator);
    overrides.setQuiet(true);
    if (extra_file && file_exists(extra_file))
      overrides.load(extra_file);
    overrides.setQuiet(true);
    if (apply_command_line)
      apply_command_line_config(overrides);
    // With nothing to override the settings stay untouched, and no originalConfigBlk is made even
    // if keep_copy is set.
    if (overrides.paramCount() > 0 || overrides.blockCount() > 0)
      apply_config_overrides(settings, overrides, allow_force_default, keep_copy);
  }
  // Written after the load and the overrides, so neither can leave another path here for the next
  // call without path_arg.
  settings.setStr("__settings_blk_path", path.str());
  clear_quiet_tree(settings);
}

void load_game_params_blk(const char *path)
{
  DataBlock &gp = *get_game_params_blk();
  gp.setQuiet(true);
  gp.load(path);
  clear_quiet_tree(gp);
}

void apply_settings_overrides(const DataBlock &overrides, bool allow_force_default, bool keep_copy)
{
  apply_config_overrides(*get_settings_blk(), overrides, allow_force_default, keep_copy);
}

// The target decides: its own "__allow_force_apply_all" beats the caller's default. Without force
// only listed names pass, and without a list nothing is applied. The kept copy holds all
// overrides, including those then dropped.
void apply_config_overrides(DataBlock &target, const DataBlock &overrides, bool allow_force_default, bool keep_copy)
{
  if (keep_copy)
  {
    DataBlock *orig = target.addBlock("originalConfigBlk");
    orig->setFrom(&overrides);
  }
  if (target.getBool("__allow_force_apply_all", allow_force_default))
    force_apply_overrides(target, overrides);
  else if (const DataBlock *allowed = target.getBlockByName("__allowedConfigOverrides"))
  {
    // The permission list is part of the target: work from a copy so overrides cannot move it.
    DataBlock allowedCopy(*allowed);
    apply_allowed_overrides(target, overrides, allowedCopy);
  }
}

void force_apply_overrides(DataBlock &target, const DataBlock &overrides)
{
  for (int i = 0; i < overrides.blockCount(); i++)
  {
    const DataBlock *sub = overrides.getBlock(i);
    force_apply_overrides(*target.addBlock(sub->getBlockName()), *sub);
  }
  // All removals come before the first addition, so repeated names survive: p=1, p=3 in the target
  // with overrides p=10, p=11 ends as p=10, p=11.
  for (int i = 0; i < overrides.paramCount(); i++)
    target.removeParam(overrides.getParamName(i));
  for (int i = 0; i < overrides.paramCount(); i++)
    copy_blk_param(target, overrides, i, false);
}

void apply_allowed_overrides(DataBlock &target, const DataBlock &overrides, const DataBlock &allowed)
{
  // Holds for the parameters of this level only; a nested block still needs its own entry in the
  // list.
  bool allow_all = allowed.getBool("__allow_all_params", false);
  for (int i = 0; i < overrides.paramCount(); i++)
    if (allow_all || allowed.paramExists(overrides.getParamName(i)))
      copy_blk_param(target, overrides, i, true);
  for (int i = 0; i < overrides.blockCount(); i++)
  {
    const DataBlock *sub = overrides.getBlock(i);
    // The target block is made only after permission is found, so a refused block leaves no empty
    // one behind.
    if (const DataBlock *perm = allowed.getBlockByName(sub->getBlockName()))
      apply_allowed_overrides(*target.addBlock(sub->getBlockName()), *sub, *perm);
  }
}

// With replace the value is set on the existing parameter of that name; without it another
// parameter is added, even if the name is already there. An index out of range or an unknown type
// copies nothing.
void copy_blk_param(DataBlock &t, const DataBlock &s, int i, bool replace)
{
  if (i < 0 || i >= s.paramCount())
    return;
  const char *n = s.getParamName(i);
  switch (s.getParamType(i))
  {
    case DataBlock::TYPE_STRING: replace ? t.setStr(n, s.getStrAt(i)) : t.addStr(n, s.getStrAt(i)); break;
    case DataBlock::TYPE_INT: replace ? t.setInt(n, s.getIntAt(i)) : t.addInt(n, s.getIntAt(i)); break;
    case DataBlock::TYPE_REAL: replace ? t.setReal(n, s.getRealAt(i)) : t.addReal(n, s.getRealAt(i)); break;
    case DataBlock::TYPE_POINT2: replace ? t.setPoint2(n, s.getPoint2At(i)) : t.addPoint2(n, s.getPoint2At(i)); break;
    case DataBlock::TYPE_POINT3: replace ? t.setPoint3(n, s.getPoint3At(i)) : t.addPoint3(n, s.getPoint3At(i)); break;
    case DataBlock::TYPE_POINT4: replace ? t.setPoint4(n, s.getPoint4At(i)) : t.addPoint4(n, s.getPoint4At(i)); break;
    case DataBlock::TYPE_IPOINT2: replace ? t.setIPoint2(n, s.getIPoint2At(i)) : t.addIPoint2(n, s.getIPoint2At(i)); break;
    case DataBlock::TYPE_IPOINT3: replace ? t.setIPoint3(n, s.getIPoint3At(i)) : t.addIPoint3(n, s.getIPoint3At(i)); break;
    case DataBlock::TYPE_BOOL: replace ? t.setBool(n, s.getBoolAt(i)) : t.addBool(n, s.getBoolAt(i)); break;
    case DataBlock::TYPE_E3DCOLOR:
      replace ? t.setE3dcolor(n, s.getE3dcolorAt(i)) : t.addE3dcolor(n, s.getE3dcolorAt(i));
      break;
    case DataBlock::TYPE_MATRIX: replace ? t.setTm(n, s.getTmAt(i)) : t.addTm(n, s.getTmAt(i)); break;
    case DataBlock::TYPE_INT64: replace ? t.setInt64(n, s.getInt64At(i)) : t.addInt64(n, s.getInt64At(i)); break;
    default: break;
  }
}

void apply_command_line_config(DataBlock &blk)
{
  int pos = 0;
  // Each call moves pos past the argument it found. An option without '=' is skipped here
  // silently, before apply_config_option could warn about it.
  while (const char *v = find_command_line_arg("config", pos, nullptr))
    if (strchr(v, '='))
      apply_config_option(blk, v, "config");
}

// Takes "block/block/key:type=value". For "graphics/quality:i=3" the path is "graphics" and
// "quality:i=3" goes to the parser. Every check runs on local data, so a refused text leaves blk
// as it was.
bool apply_config_option(DataBlock &blk, const char *text, const char *label)
{
  if (!text)
    text = "";
  if (!label)
    label = "";
  auto refuse = [&] {
    logwarn("can't apply '%s' to '%s'", text, label);
    return false;
  };
  // A longer text would be cut and apply a different value than the one given.
  size_t len = strlen(text);
  const char *eq = strchr(text, '=');
  if (len > size_t(MAX_CONFIG_OPTION) || !eq)
    return refuse();

  // The block path: every slash-separated component before the key.
  Tab<String> path(default_allocator);
  const char *start = text;
  // Stops at the first '=', so slashes in the value are not taken for a path. In "video//q:i=1"
  // start already stands on the second slash when the loop gets there, which marks the empty name.
  for (const char *s = text; s < eq; s++)
    if (*s == '/')
    {
      if (s == start)
        return refuse(); // an empty block name
      path.push_back(String(start, int(s - start)));
      start = s + 1;
    }
  // The key (with its type) and the value, as BLK text: the parser decides name and type.
  // Parsed into a quiet block, so a syntax error is reported here and not by the reader.
  DataBlock parsed(default_allocator);
  parsed.setQuiet(true);
  String param(start);
  if (!parsed.loadFromText(param.str(), int(param.length())) || parsed.paramCount() != 1 || parsed.blockCount() != 0)
    return refuse();
  // The key must be the whole name: text after the value (another parameter) is refused above.
  String key(start, int(eq - start));
  if (const char *colon = strchr(key.str(), ':'))
    key = String(key.str(), int(colon - key.str()));
  int klen = key.length();
  // Blanks before the colon are dropped, so that "q :i=1" is compared as "q".
  while (klen > 0 && (key.str()[klen - 1] == ' ' || key.str()[klen - 1] == '\t'))
    klen--;
  key = String(key.str(), klen);
  if (strcmp(parsed.getParamName(0), key.str()) != 0)
    return refuse();

  DataBlock *target = &blk;
  for (const String &b : path)
    target = target->addBlock(b.str());
  // Forced, so the same option given twice replaces its earlier value instead of adding a second
  // parameter.
  force_apply_overrides(*target, parsed);
  logdbg("applied '%s' to '%s'", text, label);
  return true;
}
