// The statsd client. Every line is formatted into a stack buffer of LINE_BUFFER_SIZE bytes; the
// stored texts are written only by init, set_prefix and shutdown, which their owner keeps apart
// from the senders.
#include <statsd/statsd.h>

#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_sockets.h>

#include <atomic>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

namespace statsd
{
namespace
{
// Owns one heap copy made by str_dup from string_allocator. There is no destructor and no copy
// handling, so the holder must call free(), and copying a Text would leave two owners of one
// block.
struct Text
{
  // Null means "none"; get() hands that null out, so printing code goes through orEmpty or tests
  // it first.
  char *text = nullptr;

  const char *get() const { return text; }
  // An empty or missing text is stored as none; the very same stored text stays in place.
  void set(const char *value)
  {
    // Without this test, setting a text to its own pointer would free the characters before
    // str_dup reads them.
    if (value == text)
      return;
    free();
    if (value && *value)
      text = str_dup(value, string_allocator);
  }
  void free()
  {
    if (text)
      string_allocator->free(text);
    // Reset so that a second free(), or a set() after free(), does not release the same block
    // again.
    text = nullptr;
  }
};

struct ClientState
{
  // Atomic because senders read it while close_socket may swap it out. The exchange there hands
  // the old handle to one caller, so it is closed once.
  std::atomic<os_socket_t> socket{OS_SOCKET_INVALID};
  std::atomic<int> lastError{0};
  int family = OSAF_IPV4;
  int proto = OSSP_DATAGRAM;
  std::atomic<bool> enabled{true};
  Text prefix;
  Text env, circuit, application, platform, project, host;
  // Chooses the line format in send_by_format: false gives prefix plus metric, true gives metric
  // plus the env, circuit and other tags.
  std::atomic<bool> tagged{false};
  // True while init's successful os_sockets_init still awaits its os_sockets_shutdown;
  // release_socket_layer uses it to keep the two paired.
  bool socketLayerInUse = false;
  std::atomic<ILogger *> logger{nullptr};

  ~ClientState()
  {
    os_socket_t s = socket.exchange(OS_SOCKET_INVALID);
    if (s != OS_SOCKET_INVALID)
      os_socket_close(s);
    for (Text *t : {&prefix, &env, &circuit, &application, &platform, &project, &host})
      t->free();
  }
};

ClientState state;

const char *orEmpty(const char *s) { return s ? s : ""; }

// Hands the format and its arguments to one of the logger's two slots.
void log_to(bool error, const char *format, va_list ap)
{
  // Loaded once into a local, so the null test and the call see the same logger even if another
  // thread replaces it. With no logger the message is dropped.
  if (ILogger *l = state.logger.load())
    error ? l->logError(format, ap) : l->logInfo(format, ap);
}

// The attribute makes the compiler check the arguments against the format, here as in log_info.
void log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  log_to(true, format, ap);
  va_end(ap);
}

void log_info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  log_to(false, format, ap);
  va_end(ap);
}

// The socket layer's text of a code, cut to size - 1 characters.
const char *error_text(int code, char *buffer, int size) { return os_socket_error_str(code, buffer, size); }

void close_socket()
{
  os_socket_t s = state.socket.exchange(OS_SOCKET_INVALID);
  if (s != OS_SOCKET_INVALID)
    os_socket_close(s);
}

void release_socket_layer()
{
  if (state.socketLayerInUse)
  {
    os_sockets_shutdown();
    state.socketLayerInUse = false;
  }
}

// The value as it is written: signed decimal, or the magnitude for a decrement (whose sign
// is the "-" written before it).
struct ValueText
{
  // The longest result, "-9223372036854775808", takes 20 characters plus the terminator, so 24
  // bytes cannot overflow.
  char text[24];
  ValueText(int kind, int64_t value)
  {
    if (kind == KIND_GAUGE_DECREMENT)
    {
      // Subtracting in unsigned arithmetic avoids signed overflow: -5 gives 5, and INT64_MIN gives
      // 9223372036854775808, which int64_t cannot hold. Decrements by 5 and by -5 are therefore
      // both written "-5".
      uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
      snprintf(text, sizeof(text), "%" PRIu64, magnitude);
    }
    else
      snprintf(text, sizeof(text), "%" PRId64, value);
  }
};

void send_datagram(const char *data, int len, const char *who)
{
  // Loaded again although the callers have checked it, since the socket may have been closed while
  // the line was being formatted.
  os_socket_t s = state.socket.load();
  if (s == OS_SOCKET_INVALID)
    return;
  if (os_socket_send(s, data, len, 0) >= 0)
    return;
  // Read straight after the failed send, before another socket call can overwrite the code.
  int err = os_socket_last_error();
  state.lastError = err;
  if (err == OS_SOCKET_ERR_WOULDBLOCK)
    return; // the network is busy: the datagram is dropped silently
  char text[255];
  log_info("%s: failed to send batch to statsd: %s", who, error_text(err, text, int(sizeof(text))));
}

// Writes the untagged format: prefix "app.", metric "load", sign "+", value 3 and type "g" give
// "app.load:+3|g". The number on the line comes from value_text; value itself serves only the
// error message. With no prefix stored, nothing is sent and nothing is logged.
void send_plain(const char *metric, const char *type_text, const char *sign, int64_t value, const char *value_text)
{
  const char *prefix = state.prefix.get();
  if (state.socket.load() == OS_SOCKET_INVALID || !prefix || !*prefix || !state.enabled.load())
    return;
  metric = orEmpty(metric);
  type_text = orEmpty(type_text);
  sign = orEmpty(sign);
  char line[LINE_BUFFER_SIZE];
  int n = snprintf(line, sizeof(line), "%s%s:%s%s|%s", prefix, metric, sign, value_text, type_text);
  // snprintf returns the length the whole text would have had, so n equal to the buffer size
  // already means the last character was cut off for the terminator. A cut line is dropped, not
  // sent.
  if (n < 0 || n >= int(sizeof(line)))
  {
    log_error("%s: failed to format string data for statsd (tag: '%s', metric: '%s', val_pref: '%s', value: %" PRId64
              ", type: '%s'",
      "statsd_send", prefix, metric, sign, value, type_text);
    return;
  }
  send_datagram(line, n, "statsd_send");
}

// Appends formatted text to a line buffer while it fits (terminator included).
class LineBuilder
{
public:
  // All or nothing: a part that does not fit leaves the text as it was and returns false. The
  // format is argument 2 in the attribute because the hidden this counts as argument 1.
  bool add(const char *format, ...) __attribute__((format(printf, 2, 3)))
  {
    size_t room = sizeof(buf) - used;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + used, room, format, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= room)
    {
      // vsnprintf has already written a cut piece at buf + used; putting the terminator back there
      // hides it from text().
      buf[used] = 0; // keep what was built before this part
      return false;
    }
    used += size_t(n);
    return true;
  }
  const char *text() const { return buf; }
  // Excludes the terminator, so the zero byte is not sent with the datagram.
  int size() const { return int(used); }

private:
  char buf[LINE_BUFFER_SIZE] = {};
  size_t used = 0;
};

// A tag needs both a key and a value; one with either half null or empty is left off the line.
bool tag_present(const Tag &t) { return t.key && *t.key && t.value && *t.value; }

// In the plain format the caller's tags are dropped without a message, as that line has no place
// for them.
void send_by_format(const char *metric, int64_t value, const TagList &tags, int kind)
{
  if (state.tagged.load())
    send_internal(metric, tags, kind, value);
  else
  {
    ValueText v(kind, value);
    send_plain(metric, kind_type_text(kind), kind_sign(kind), value, v.text);
  }
}
} // namespace

// The three gauge kinds share "g" and differ only by the sign before the value: a statsd server
// takes "5" as the new level, and "+5" or "-5" as a change to it. An unknown kind yields an empty
// type.
const char *kind_type_text(int kind)
{
  switch (kind)
  {
    case KIND_COUNTER: return "c";
    case KIND_TIMING: return "ms";
    case KIND_GAUGE:
    case KIND_GAUGE_INCREMENT:
    case KIND_GAUGE_DECREMENT: return "g";
    default: return "";
  }
}

const char *kind_sign(int kind)
{
  switch (kind)
  {
    case KIND_GAUGE_INCREMENT: return "+";
    case KIND_GAUGE_DECREMENT: return "-";
    default: return "";
  }
}

bool init(ILogger *logger, const char *const *prefix_parts, const char *server, int port, const char *env,
  const char *circuit, const char *application, const char *platform, const char *project, const char *host)
{
  // A repeated init holds one use of the socket layer, not two.
  release_socket_layer();
  if (os_sockets_init() != 0)
  {
    // Stored here because init_socket, which normally stores it, has not run yet and the next
    // message needs it.
    state.logger = logger;
    log_error("%s: Fail to init sockets", "init");
    return false;
  }
  if (!init_socket(logger))
  {
    // Called directly, since socketLayerInUse is still false and release_socket_layer would do
    // nothing.
    os_sockets_shutdown();
    return false;
  }
  state.socketLayerInUse = true;
  set_prefix(prefix_parts);
  if (!connect(server, port))
  {
    // Undoes the earlier steps, with the socket closed before the layer it belongs to is released.
    close_socket();
    state.prefix.free();
    release_socket_layer();
    return false;
  }
  // A null env leaves the tag texts and the tagged flag as they were. An empty env still switches
  // the tagged format on and is written as "env=".
  if (env)
  {
    state.env.set(env);
    state.circuit.set(circuit);
    state.application.set(application);
    state.platform.set(platform);
    state.project.set(project);
    state.host.set(host);
    // Set last, so a sender that reads true also sees the texts stored before it.
    state.tagged = true;
  }
  return true;
}

// Tags, logger and the enabled flag stay as they are. A second call finds no socket, prefix or
// layer use left and does nothing.
void shutdown()
{
  close_socket();
  state.prefix.free();
  release_socket_layer();
}

void clear_tags()
{
  // Cleared before the texts are freed, so a send that starts afterwards takes the plain format.
  state.tagged = false;
  for (Text *t : {&state.env, &state.circuit, &state.application, &state.platform, &state.project, &state.host})
    t->free();
}

// Replaces any current socket. The new one has no peer until connect() runs, and after a failure
// none is stored, so sends return early.
bool init_socket(ILogger *logger)
{
  state.logger = logger;
  close_socket();
  os_socket_t s = os_socket_open(state.family, state.proto);
  char text[512];
  if (s == OS_SOCKET_INVALID)
  {
    int err = os_socket_last_error();
    state.lastError = err;
    log_error("%s: failed to reinitialize statsd socket: %s (%d)", "init_socket", error_text(err, text, int(sizeof(text))),
      err);
    return false;
  }
  if (os_socket_set_option(s, OSO_NONBLOCK, 1) != 0)
  {
    int err = os_socket_last_error();
    state.lastError = err;
    log_error("%s: failed to set non-blocking mode for statsd socket: %s (%d)", "init_socket",
      error_text(err, text, int(sizeof(text))), err);
    os_socket_close(s);
    return false;
  }
  // Published only once it is non-blocking, so a sender cannot pick up a socket that might stall
  // it.
  state.socket = s;
  return true;
}

void set_prefix(const char *const *prefix_parts)
{
  char buf[PREFIX_BUFFER_SIZE];
  buf[0] = 0;
  size_t len = 0;
  for (const char *const *p = prefix_parts; p && *p; p++)
  {
    // Each part gets a trailing dot, so {"app", "eu"} becomes "app.eu." and a metric name can
    // follow directly.
    int n = snprintf(buf + len, sizeof(buf) - len, "%s.", *p);
    if (n < 0 || len + size_t(n) >= sizeof(buf))
    {
      buf[sizeof(buf) - 1] = 0;
      log_error("%s: too long prefix '%s'", "set_prefix", buf);
      // An overlong prefix turns sending off and keeps the old prefix stored. Nothing is returned,
      // so init carries on, and sending stays off until set_enabled(true).
      state.enabled = false;
      return;
    }
    len += size_t(n);
  }
  const char *old = state.prefix.get();
  // An unchanged prefix keeps its stored copy, so pointers from get_prefix() stay valid.
  if (old && *old && strcmp(old, buf) == 0)
    return;
  log_info("%s: setting statsd prefix: '%s'", "set_prefix", buf);
  state.prefix.free();
  state.prefix.set(buf);
}

// On a datagram socket this only fixes the peer address; success does not show that a server is
// listening.
bool connect(const char *server, int port)
{
  os_socket_t s = state.socket.load();
  if (s == OS_SOCKET_INVALID)
  {
    log_error("%s: uninitialized socket", "connect");
    return false;
  }
  server = orEmpty(server);
  log_info("%s: statsd server: %s:%d", "connect", server, port);
  sockaddr_storage addr;
  const int len = int(sizeof(addr));
  if (port < 0 || port > 65535 || os_socket_addr_from_string(OSAF_IPV4, server, &addr, len) != 0 ||
      os_socket_addr_set_port(&addr, len, port) != 0)
  {
    log_error("%s: bad statsd address: %s:%d", "connect", server, port);
    return false;
  }
  if (os_socket_connect(s, &addr, len) != 0)
  {
    int err = os_socket_last_error();
    state.lastError = err;
    char text[512];
    log_error("%s: connect() call failed: %s", "connect", error_text(err, text, int(sizeof(text))));
    return false;
  }
  return true;
}

void set_enabled(bool on) { state.enabled = on; }

void statsd_send(const char *metric, const char *type_text, const char *sign, int64_t value)
{
  // KIND_COUNTER selects the plain signed form of the value; the sign text is the caller's own and
  // is written in front of it.
  ValueText v(KIND_COUNTER, value);
  send_plain(metric, type_text, sign, value, v.text);
}

// Writes the tagged format, which leaves the prefix out:
// "load,env=e,circuit=c,application=a,project=p:5|c". Those four tags appear even when empty,
// while platform and host are left out when none is stored.
void send_internal(const char *metric, const TagList &tags, int kind, int64_t value)
{
  if (state.socket.load() == OS_SOCKET_INVALID || !state.enabled.load())
    return;
  metric = orEmpty(metric);
  if (!state.tagged.load())
  {
    log_error("[STATSD] Tags array support only with new metric format, metric=%s", metric);
    return;
  }
  LineBuilder line;
  bool ok = line.add("%s,env=%s,circuit=%s,application=%s,project=%s", metric, orEmpty(state.env.get()),
    orEmpty(state.circuit.get()), orEmpty(state.application.get()), orEmpty(state.project.get()));
  if (ok && state.platform.get())
    ok = line.add(",platform=%s", state.platform.get());
  if (ok && state.host.get())
    ok = line.add(",host=%s", state.host.get());
  for (size_t i = 0; ok && i < tags.count; i++)
    if (tags.tags && tag_present(tags.tags[i]))
      ok = line.add(",%s=%s", tags.tags[i].key, tags.tags[i].value);
  ValueText v(kind, value);
  if (ok)
    ok = line.add(":%s%s|%s", kind_sign(kind), v.text, kind_type_text(kind));
  if (!ok)
  {
    // After a failed add, text() still holds the parts that fitted, so the message shows how the
    // line began.
    log_error("%s: Metric too long for batch, skipping: %s", "send_internal", line.text());
    return;
  }
  send_datagram(line.text(), line.size(), "send_internal");
}

// Packs newline-ended lines into as few sends as their order allows. It uses the plain format even
// when tagged is on and, unlike send_plain, also works with an empty prefix.
void batch(const BatchEntry *entries, size_t count)
{
  if (state.socket.load() == OS_SOCKET_INVALID || !state.enabled.load() || count == 0 || !entries)
    return;
  const char *prefix = orEmpty(state.prefix.get());
  char packet[LINE_BUFFER_SIZE];
  size_t used = 0;
  int lines = 0;
  for (size_t i = 0; i < count;)
  {
    const BatchEntry &e = entries[i];
    const char *metric = orEmpty(e.metric);
    const char *type = kind_type_text(e.kind);
    const char *sign = kind_sign(e.kind);
    ValueText v(e.kind, e.value);
    char line[LINE_BUFFER_SIZE];
    int n = snprintf(line, sizeof(line), "%s%s:%s%s|%s\n", prefix, metric, sign, v.text, type);
    if (n < 0 || n >= int(sizeof(line)))
    {
      // Never fits a datagram: skipped without cutting the datagram being filled short.
      log_error("%s: Metric too long for batch, skipping: %s%s:%s%" PRId64 "|%s", "batch", prefix, metric, sign, e.value,
        type);
      i++;
      continue;
    }
    // A line that passed the length check above always fits an empty packet, because both buffers
    // have the same size.
    if (used + size_t(n) < sizeof(packet))
    {
      memcpy(packet + used, line, size_t(n));
      used += size_t(n);
      lines++;
      i++;
      continue;
    }
    log_info("%s: no room left in packet, will start next packet with {tag: '%s', metric: '%s', value: %" PRId64
             ", type: '%s'}",
      "batch", prefix, metric, e.value, type);
    send_datagram(packet, int(used), "batch");
    // The index is not advanced, so the same entry is formatted again and goes first into the
    // emptied packet. That cannot repeat endlessly, as it is sure to fit there.
    used = 0;
    lines = 0;
  }
  // Zero here means every entry was skipped as too long, since each flush in the loop is followed
  // by a line being added.
  if (lines == 0)
  {
    log_error("%s: Could not create batch. Aborting", "batch");
    return;
  }
  send_datagram(packet, int(used), "batch");
}

// The one-element list points at the caller's tag and is used only during the call.
void counter(const char *metric, int64_t value, const Tag &tag) { send_by_format(metric, value, {&tag, 1}, KIND_COUNTER); }
void timing(const char *metric, int64_t value, const Tag &tag) { send_by_format(metric, value, {&tag, 1}, KIND_TIMING); }
void gauge(const char *metric, int64_t value, const Tag &tag) { send_by_format(metric, value, {&tag, 1}, KIND_GAUGE); }
void gauge_increment(const char *metric, int64_t value, const Tag &tag)
{
  send_by_format(metric, value, {&tag, 1}, KIND_GAUGE_INCREMENT);
}
void gauge_decrement(const char *metric, int64_t value, const Tag &tag)
{
  send_by_format(metric, value, {&tag, 1}, KIND_GAUGE_DECREMENT);
}

void counter(const char *metric, int64_t value, const Tag *tags, size_t count)
{
  send_by_format(metric, value, {tags, count}, KIND_COUNTER);
}
void timing(const char *metric, int64_t value, const Tag *tags, size_t count)
{
  send_by_format(metric, value, {tags, count}, KIND_TIMING);
}
void gauge(const char *metric, int64_t value, const Tag *tags, size_t count)
{
  send_by_format(metric, value, {tags, count}, KIND_GAUGE);
}
void gauge_increment(const char *metric, int64_t value, const Tag *tags, size_t count)
{
  send_by_format(metric, value, {tags, count}, KIND_GAUGE_INCREMENT);
}
void gauge_decrement(const char *metric, int64_t value, const Tag *tags, size_t count)
{
  send_by_format(metric, value, {tags, count}, KIND_GAUGE_DECREMENT);
}

// The TagList overloads go straight to send_internal, so without the tagged format they log an
// error and send nothing instead of falling back to the plain line.
void counter(const char *metric, int64_t value, const TagList &tags) { send_internal(metric, tags, KIND_COUNTER, value); }
void timing(const char *metric, int64_t value, const TagList &tags) { send_internal(metric, tags, KIND_TIMING, value); }
void gauge_increment(const char *metric, int64_t value, const TagList &tags)
{
  send_internal(metric, tags, KIND_GAUGE_INCREMENT, value);
}
void gauge_decrement(const char *metric, int64_t value, const TagList &tags)
{
  send_internal(metric, tags, KIND_GAUGE_DECREMENT, value);
}

void send_formatted(SendOperation op, int64_t value, const char *format, ...)
{
  if (!op || !format)
    return;
  char name[FORMATTED_NAME_SIZE];
  va_list ap;
  va_start(ap, format);
  // A longer name is cut to FORMATTED_NAME_SIZE - 1 characters and still sent.
  vsnprintf(name, sizeof(name), format, ap);
  va_end(ap);
  op(name, value, Tag());
}

// Points into the stored text, so it must not be kept across a set_prefix, init or shutdown that
// replaces or frees it.
const char *get_prefix() { return orEmpty(state.prefix.get()); }
bool has_socket() { return state.socket.load() != OS_SOCKET_INVALID; }
bool is_enabled() { return state.enabled.load(); }
bool is_tagged_format() { return state.tagged.load(); }
} // namespace statsd
