#pragma once
// A small client of the statsd metrics protocol over UDP: one process-wide state (a connected
// non-blocking socket, a metric prefix, standing tag values and a logger), text lines in
// datagrams, nothing ever read back and no send ever waiting for the network.
//
// Two line formats: the plain one puts the dotted prefix before the metric
// ("<prefix><metric>:<sign><value>|<type>"); the tagged one, switched on by an initialisation
// that is given an env value, follows the metric with the standing tags and the metric's own
// tags. Every line is built in a 996-byte buffer that also holds the terminator, so a datagram
// carries at most 995 bytes.
//
// Threads: sends use only stack buffers and the stored values and may come from any thread.
// Initialisation, prefix changes and shutdown must not overlap sends (their owner makes them
// before the first and after the last send). Failures are reported to the logger only.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace statsd
{
inline constexpr int LINE_BUFFER_SIZE = 996;
inline constexpr int PREFIX_BUFFER_SIZE = 256;
inline constexpr int FORMATTED_NAME_SIZE = 128;

// Receives the client's messages; the client formats nothing itself.
class ILogger
{
public:
  virtual void logError(const char *format, va_list args) = 0;
  virtual void logInfo(const char *format, va_list args) = 0;

protected:
  ~ILogger() = default;
};

enum Kind
{
  KIND_COUNTER = 0,
  KIND_TIMING = 1,
  KIND_GAUGE = 2,
  KIND_GAUGE_INCREMENT = 3,
  KIND_GAUGE_DECREMENT = 4,
};
// "c", "ms", "g", "g", "g"; "" for any other kind.
const char *kind_type_text(int kind);
// "", "", "", "+", "-"; "" for any other kind.
const char *kind_sign(int kind);

// A tag whose key or value is null or empty is left out of the line.
struct Tag
{
  const char *key = nullptr;
  const char *value = nullptr;
};
struct TagList
{
  const Tag *tags = nullptr;
  size_t count = 0;
};

struct BatchEntry
{
  int kind;
  const char *metric;
  int64_t value;
};

// prefix_parts: texts ended by a null entry (null: no parts). server: a host name or dotted
// IPv4 address without port. Tag values (env ... host) may be null; a non-null env switches
// the tagged format on and replaces all six (empty texts are stored as none).
bool init(ILogger *logger, const char *const *prefix_parts, const char *server, int port, const char *env = nullptr,
  const char *circuit = nullptr, const char *application = nullptr, const char *platform = nullptr,
  const char *project = nullptr, const char *host = nullptr);
// Closes the socket and drops the prefix; tag values and the format stay.
void shutdown();
// Drops the tag values and switches the tagged format off (nothing else does).
void clear_tags();

// The steps of init, also callable alone.
bool init_socket(ILogger *logger);
void set_prefix(const char *const *prefix_parts);
bool connect(const char *server, int port);

void set_enabled(bool on);

// One tag (the empty Tag for none): a plain line, or a tagged line with that tag.
void counter(const char *metric, int64_t value, const Tag &tag = Tag());
void timing(const char *metric, int64_t value, const Tag &tag = Tag());
void gauge(const char *metric, int64_t value, const Tag &tag = Tag());
void gauge_increment(const char *metric, int64_t value, const Tag &tag = Tag());
// Sends the magnitude of value after a "-".
void gauge_decrement(const char *metric, int64_t value, const Tag &tag = Tag());
// A tag array: the tags are ignored in the plain format.
void counter(const char *metric, int64_t value, const Tag *tags, size_t count);
void timing(const char *metric, int64_t value, const Tag *tags, size_t count);
void gauge(const char *metric, int64_t value, const Tag *tags, size_t count);
void gauge_increment(const char *metric, int64_t value, const Tag *tags, size_t count);
void gauge_decrement(const char *metric, int64_t value, const Tag *tags, size_t count);
// A tag list: tagged format only (an error message and nothing sent otherwise).
void counter(const char *metric, int64_t value, const TagList &tags);
void timing(const char *metric, int64_t value, const TagList &tags);
void gauge_increment(const char *metric, int64_t value, const TagList &tags);
void gauge_decrement(const char *metric, int64_t value, const TagList &tags);

// One plain line.
void statsd_send(const char *metric, const char *type_text, const char *sign, int64_t value);
// One tagged line.
void send_internal(const char *metric, const TagList &tags, int kind, int64_t value);
// Plain lines, each ended by "\n", packed into as few datagrams as they fit.
void batch(const BatchEntry *entries, size_t count);

typedef void (*SendOperation)(const char *metric, int64_t value, const Tag &tag);
// The metric name formatted printf-style (cut to 127 characters), then op with an empty tag.
void send_formatted(SendOperation op, int64_t value, const char *format, ...) __attribute__((format(printf, 3, 4)));

// For the owner and for tests: the stored prefix ("" for none), whether a socket is open,
// whether sending is on and whether the tagged format is on.
const char *get_prefix();
bool has_socket();
bool is_enabled();
bool is_tagged_format();
} // namespace statsd
