#pragma once
// The engine's two global configuration blocks (settings and game parameters), reached through
// replaceable accessors, and the settings loader: "settings.blk" (or another file), a texture
// streaming file, the platform patch file, then overrides from a file or from "config"
// command-line options, limited by permission keys inside the settings.
class DataBlock;

// Replaceable accessors; the defaults return the two static blocks.
extern DataBlock *(*get_settings_blk)();
extern DataBlock *(*get_game_params_blk)();
void init_settings_blk_accessors();
void reset_settings_blks();

// Loads the settings block. path null: the block's "__settings_blk_path" ("settings.blk" when
// absent). allow_force_default is the default of "__allow_force_apply_all"; keep_copy stores
// the applied overrides in "originalConfigBlk".
void dgs_load_settings_blk(bool apply_command_line, const char *path = nullptr, const char *extra_override_file = nullptr,
  bool allow_force_default = false, bool keep_copy = false);
void load_game_params_blk(const char *path);

void apply_settings_overrides(const DataBlock &overrides, bool allow_force_default = false, bool keep_copy = false);
void apply_config_overrides(DataBlock &target, const DataBlock &overrides, bool allow_force_default, bool keep_copy);
// Only parameters and blocks the permission list names ("__allow_all_params" per level).
void apply_allowed_overrides(DataBlock &target, const DataBlock &overrides, const DataBlock &allowed);
// Everything: sub-blocks recursively, then the overrides' parameters replace all of their names.
void force_apply_overrides(DataBlock &target, const DataBlock &overrides);
// Copies parameter idx of source with its type: set (replace) or add.
void copy_blk_param(DataBlock &target, const DataBlock &source, int idx, bool replace);
// Every "config" option of the stored command line that holds '=' goes to apply_config_option.
void apply_command_line_config(DataBlock &blk);
// text: "block/sub/key:type=value". A text that does not parse as one parameter (or is longer
// than 255 characters) is refused with "can't apply '%s' to '%s'" and changes nothing.
bool apply_config_option(DataBlock &blk, const char *text, const char *label);

// The platform patch file name for a settings path ("settings.blk" -> "settings.macosx.patch");
// false when it would not fit in size.
bool make_settings_patch_name(char *buf, int size, const char *path);
