#pragma once
// The emulated registry: values that survive between runs (the language, the update bucket,
// deploy statistics), kept under key paths such as "Software\\Morvex\\Default" in one BLK text
// file, "registry.blk". Each key is a sub-block of the root named by the whole key path; each
// value a string, int or int64 parameter of it.
//
// The file is loaded on first use and rewritten (through a temporary file and a rename) after
// every change, never on reads. All operations take one lock, so the main thread, the worker
// and the download callbacks may use it at once.
#include <stdint.h>
#include <string>

class DataBlock;

// The launcher's place for the file: the resources folder beside the executable's folder.
inline constexpr const char *REGISTRY_FILE_RELATIVE = "../Resources/registry.blk";

// Fixes the file's absolute path (made with the current folder when relative). Set once at
// start-up; without it, the first operation fixes REGISTRY_FILE_RELATIVE under the current
// folder of that moment. Later changes of the current folder never move the file.
void registry_set_file_path(const std::string &path);
std::string registry_get_file_path();

bool registry_key_exists(const char *key);
// Any type.
bool registry_value_exists(const char *key, const char *name);
// The default when the value is missing or of another type.
std::string registry_get_string(const char *key, const char *name, const char *def);
bool registry_set_string(const char *key, const char *name, const char *text);
// The default also for a stored 0: a stored 0 means the value is not set.
int32_t registry_get_int(const char *key, const char *name, int32_t def);
bool registry_set_int(const char *key, const char *name, int32_t value);
int64_t registry_get_int64(const char *key, const char *name, int64_t def);
bool registry_set_int64(const char *key, const char *name, int64_t value);
bool registry_remove_key(const char *key);
bool registry_remove_value(const char *key, const char *name);

// Forgets the loaded values and the path (the next operation loads the file again); for tests
// and for the process's end.
void registry_reset();
