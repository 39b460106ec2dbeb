#pragma once
// The library's own log: printf-style lines handed to two replaceable output callbacks,
// plus dumps of raw bodies and of JSON bodies with chosen values hidden.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace KyLog
{
// One zero-terminated text per call; each line is followed by a separate "\n" call.
typedef void (*Callback)(const char *text);

struct MaskedKey
{
  const char *key;       // JSON key whose string value is hidden; null or empty never matches
  int32_t revealDivisor; // below 2: whole value replaced by its size; else the first part stays readable
};

// Lines of locked callers never interleave; the log mutex is recursive, so a callback may log.
void print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void printV(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
// For threads that may be cancelled or must never block on the log mutex.
void printUnlocked(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void printVUnlocked(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Hands one line to the callbacks; null or empty text is dropped. The caller decides on the mutex.
void emit(const char *text);

// Both return the callback they replaced.
Callback setPrimaryCallback(Callback cb);
Callback setCallback(Callback cb);

// Default primary callback: the system log.
void systemLogSink(const char *text);

// At most 1024 characters; control bytes and bytes >= 0x80 become spaces.
void dumpRaw(const void *data, uint32_t len);
// As dumpRaw, with the string values of the listed keys hidden. Credential keys (see isSecretKey,
// escapes in the key resolved) are always replaced whole by their size, listed or not, whatever
// divisor they are given, with blanks around the colon, escaped quotes inside the value, and
// bare (numeric), object and array values too; credentials in URL and form text are hidden as
// maskSecrets does.
void dumpJsonMasked(const char *text, uint32_t len, const MaskedKey *keys, uint32_t count);

// Keys whose name holds password, token, secret, jwt or login, in any case (access_token,
// user_password, onetime_token ...): their values must never reach a log in the clear.
bool isSecretKey(const char *key);
bool isSecretKey(const char *key, uint32_t keyLen);

// The text with credentials in URL and form notation hidden: the user part of a URL
// ("https://[9 bytes]@host") and the value of every form or query pair whose key (percent
// escapes resolved) names a credential ("?a=1&token=[6 bytes]"). For log lines that show URLs,
// arguments or form text.
std::string maskSecrets(const char *text, size_t len);
std::string maskSecrets(const std::string &text);
} // namespace KyLog
