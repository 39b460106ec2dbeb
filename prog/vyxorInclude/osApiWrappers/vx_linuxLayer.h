#pragma once
// Our stand-ins for the macOS services the engine was written against. Everything in the
// engine that needs one of them includes this header only.
#include <stddef.h>
#include <stdint.h>

namespace vxos
{
// The platform identity the product keeps on Linux.
inline constexpr const char *PLATFORM_NAME = "macosx";
inline constexpr int PLATFORM_ID = 5;

// Mach absolute time: a monotonic tick counter; here ticks are nanoseconds (timebase 1:1).
uint64_t absolute_time();
void timebase_info(uint32_t &numer, uint32_t &denom);

// malloc_size: usable size of a block of the system allocator, 0 for null.
size_t malloc_size(const void *ptr);
// Sets the system allocator's policy for the engine's allocators (called once as they are
// installed): freed blocks are merged as they are freed, never left for a later pass.
void configure_system_heap();

// The system console log: opens the log once with the ident and writes the text at notice level.
void console_log_write(const char *ident, const char *text);

// Executable path, NSGetExecutablePath style: 0 with the path in buf; -1 with *size set to the
// size needed when buf is too small; -2 when the path cannot be read.
int executable_path(char *buf, uint32_t *size);

// First entry of the user's preferred languages from LANGUAGE, LC_ALL, LC_MESSAGES, LANG
// (first non-empty, "C"/"POSIX" meaning none), as a language tag ("en", "pt-BR"); encoding
// and modifier are dropped. Writes at most size - 1 characters; returns false when none.
bool preferred_language(char *buf, size_t size);

// The user's home folder, one rule for the whole process (the distribution library's paths
// follow it too): HOME when it is set and not empty, else the user database's entry for the
// real user. False (buf empty) when neither gives one or it does not fit in size - 1.
bool home_folder(char *buf, size_t size);

// Short name of the running process.
const char *process_name();

// Process-local plain-text clipboard (UTF-8).
void clipboard_put(const char *utf8);
void clipboard_clear();
// False when empty; else copies at most size - 1 bytes, terminated (size 0 copies nothing).
// When ascii_only, false as well when the text is not ASCII.
bool clipboard_copy(char *buf, size_t size, bool ascii_only);
} // namespace vxos
