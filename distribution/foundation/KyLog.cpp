#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <pthread.h>
#include <syslog.h>

namespace
{
// Constant-initialised, so it exists before any other code of the library runs and is never
// destroyed under a late logger at exit.
pthread_mutex_t logMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The unlocked variants read these while a locked caller may replace them: atomic, so a reader
// sees the old callback or the new one, never a torn or stale-cached pointer.
std::atomic<KyLog::Callback> primaryCb{&KyLog::systemLogSink};
std::atomic<KyLog::Callback> secondCb{nullptr};

// Hands one text to each installed callback, the primary first.
void toCallbacks(const char *text)
{
  if (KyLog::Callback cb = primaryCb.load())
    cb(text);
  if (KyLog::Callback cb = secondCb.load())
    cb(text);
}

// Unlocks on every way out, thread cancellation included (glibc unwinds cancelled threads).
struct LogLock
{
  LogLock() { pthread_mutex_lock(&logMutex); }
  ~LogLock() { pthread_mutex_unlock(&logMutex); }
};

// A key whose name holds one of these, in any case, names a credential.
const char *const secretParts[] = {"password", "token", "secret", "jwt", "login"};

// The fixed line buffer of the dumps: 1024 characters, then "\n" and a terminator.
constexpr uint32_t lineCap = 1024;

struct DumpLine
{
  char buf[lineCap + 2] = {};
  uint32_t held = 0;

  void flushFull()
  {
    buf[held] = 0;
    toCallbacks(buf);
    held = 0;
    memset(buf, 0, sizeof(buf));
  }
  void put(char c)
  {
    buf[held++] = c;
    if (held == lineCap)
      flushFull();
  }
  void finish()
  {
    buf[held] = '\n';
    buf[held + 1] = 0;
    toCallbacks(buf);
  }
};

char printable(uint8_t b) { return int8_t(b) < 32 ? ' ' : char(b); }
} // namespace

namespace KyLog
{
void emit(const char *text)
{
  if (!text || !*text)
    return;
  if (Callback cb = primaryCb.load())
  {
    cb(text);
    cb("\n");
  }
  if (Callback cb = secondCb.load())
  {
    cb(text);
    cb("\n");
  }
}

void printV(const char *fmt, va_list args)
{
  LogLock lock;
  std::string line = KyStr::formatV(fmt, args);
  emit(line.c_str());
}

void print(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  printV(fmt, args);
  va_end(args);
}

void printVUnlocked(const char *fmt, va_list args)
{
  std::string line = KyStr::formatV(fmt, args);
  emit(line.c_str());
}

void printUnlocked(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  printVUnlocked(fmt, args);
  va_end(args);
}

Callback setPrimaryCallback(Callback cb)
{
  LogLock lock;
  return primaryCb.exchange(cb);
}

Callback setCallback(Callback cb)
{
  LogLock lock;
  return secondCb.exchange(cb);
}

void systemLogSink(const char *text)
{
  // syslog ends every record itself; the separate line end would only add empty records.
  if (!text || strcmp(text, "\n") == 0)
    return;
  syslog(LOG_NOTICE, "%s", text);
}

bool isSecretKey(const char *key, uint32_t keyLen)
{
  if (!key)
    return false;
  for (const char *s : secretParts)
  {
    const uint32_t sl = uint32_t(strlen(s));
    for (uint32_t i = 0; i + sl <= keyLen; i++)
      if (strncasecmp(s, key + i, sl) == 0)
        return true;
  }
  return false;
}

bool isSecretKey(const char *key) { return key && isSecretKey(key, uint32_t(strlen(key))); }

void dumpRaw(const void *data, uint32_t len)
{
  if (!data || len == 0)
    return;
  LogLock lock;
  DumpLine line;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const uint32_t n = len < lineCap ? len : lineCap;
  for (uint32_t i = 0; i < n; i++)
    line.put(printable(p[i]));
  line.finish();
}

namespace
{
// Length of the value pattern "key":" at text[p] for this key, 0 when it does not match there.
uint32_t matchKey(const char *text, uint32_t len, uint32_t p, const char *key)
{
  if (!key || !*key)
    return 0;
  const uint32_t kl = uint32_t(strlen(key));
  const uint64_t patLen = uint64_t(kl) + 4;
  if (uint64_t(p) + patLen > len)
    return 0;
  if (text[p] != '"' || memcmp(text + p + 1, key, kl) != 0 || text[p + 1 + kl] != '"' || text[p + 2 + kl] != ':' ||
      text[p + 3 + kl] != '"')
    return 0;
  return uint32_t(patLen);
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(char c)
{
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

void appendUtf8(std::string &out, unsigned v)
{
  if (v < 0x80)
    out += char(v);
  else if (v < 0x800)
    out += char(0xC0 | (v >> 6)), out += char(0x80 | (v & 0x3F));
  else
    out += char(0xE0 | (v >> 12)), out += char(0x80 | ((v >> 6) & 0x3F)), out += char(0x80 | (v & 0x3F));
}

// The JSON string whose opening quote is at text[p], escapes resolved, and the position after
// its closing quote. False when it is not closed, or too long to be a key name.
bool readJsonString(const char *text, uint32_t len, uint32_t p, std::string &out, uint32_t &after)
{
  constexpr size_t longestKey = 1024;
  out.clear();
  for (uint32_t q = p + 1; q < len && out.size() <= longestKey;)
  {
    const char c = text[q];
    if (c == '"')
    {
      after = q + 1;
      return true;
    }
    if (c != '\\' || q + 1 >= len)
    {
      out += c;
      q++;
      continue;
    }
    const char e = text[q + 1];
    unsigned v = 0;
    bool hex4 = e == 'u' && q + 5 < len;
    for (uint32_t k = 0; hex4 && k < 4; k++)
    {
      const int h = hexValue(text[q + 2 + k]);
      hex4 = h >= 0;
      v = v * 16 + unsigned(h < 0 ? 0 : h);
    }
    if (hex4)
    {
      appendUtf8(out, v);
      q += 6;
      continue;
    }
    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
    q += 2;
  }
  return false;
}

// A credential wherever JSON puts it: a key whose name (escapes resolved, any case) names one,
// blanks around the colon allowed, and any value: a string, a bare scalar (a numeric one-time
// code), an object or an array. Sets the key as read, the value's first byte and whether it is
// quoted.
bool matchSecret(const char *text, uint32_t len, uint32_t p, std::string &key, uint32_t &valueStart, bool &quoted)
{
  uint32_t q = 0;
  if (!readJsonString(text, len, p, key, q) || !isSecretKey(key.data(), uint32_t(key.size())))
    return false;
  while (q < len && isJsonBlank(text[q]))
    q++;
  if (q >= len || text[q] != ':')
    return false;
  q++;
  while (q < len && isJsonBlank(text[q]))
    q++;
  quoted = q < len && text[q] == '"';
  valueStart = quoted ? q + 1 : q;
  return true;
}

// Where a value that starts at `start` ends: its closing quote (or len) for a string, the
// matching bracket for an object or array, the first delimiter for a bare scalar. A
// credential's string honours backslash escapes, so an escaped quote inside it cannot end the
// hiding early and leave the rest readable.
uint32_t valueEnd(const uint8_t *in, uint32_t len, uint32_t start, bool quoted, bool escapes)
{
  uint32_t e = start;
  if (!quoted && e < len && (in[e] == '{' || in[e] == '['))
  {
    int depth = 0;
    bool inString = false;
    for (; e < len; e++)
    {
      const uint8_t c = in[e];
      if (inString)
      {
        if (c == '\\')
          e++;
        else if (c == '"')
          inString = false;
      }
      else if (c == '"')
        inString = true;
      else if (c == '{' || c == '[')
        depth++;
      else if ((c == '}' || c == ']') && --depth == 0)
        return e + 1;
    }
    return len;
  }
  if (!quoted)
  {
    while (e < len && !isJsonBlank(char(in[e])) && in[e] != ',' && in[e] != '}' && in[e] != ']')
      e++;
    return e;
  }
  while (e < len && in[e] != '"')
    e += escapes && in[e] == '\\' && e + 1 < len ? 2 : 1;
  return e < len ? e : len;
}

// The key as shown in place of a hidden pair: printable and short.
std::string shownKey(const std::string &key)
{
  std::string out;
  for (const char c : key.substr(0, 64))
    out += printable(uint8_t(c));
  return out;
}

// ---- credentials in URL and form text

bool isPairStart(char c)
{
  return c == '&' || c == '?' || c == ';' || c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         c == ',' || c == '(' || c == '[' || c == '{';
}
bool isFormKeyChar(char c) { return c && !isPairStart(c) && c != '=' && c != '#' && c != ':' && c != '}' && c != ']'; }
bool endsFormValue(char c) { return c == '&' || c == '#' || c == '"' || c == '\'' || isJsonBlank(c); }
bool endsAuthority(char c)
{
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || isJsonBlank(c);
}

// A form or query key with its percent escapes and '+' resolved.
std::string formDecoded(const char *s, size_t n)
{
  std::string out;
  for (size_t i = 0; i < n; i++)
  {
    if (s[i] == '%' && i + 2 < n && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0)
    {
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    }
    else
      out += s[i] == '+' ? ' ' : s[i];
  }
  return out;
}
} // namespace

std::string maskSecrets(const char *text, size_t len)
{
  std::string out;
  if (!text)
    return out;
  out.reserve(len);
  size_t i = 0;
  while (i < len)
  {
    // the user part of a URL: "scheme://user:password@host"
    if (len - i >= 3 && memcmp(text + i, "://", 3) == 0)
    {
      out.append("://");
      i += 3;
      size_t end = i, at = len;
      for (; end < len && !endsAuthority(text[end]); end++)
        if (text[end] == '@')
          at = end;
      if (at < len)
      {
        out += KyStr::format("[%zu bytes]", at - i);
        i = at;
      }
      continue;
    }
    // a form or query pair: "...&access_token=value&..."
    if ((i == 0 || isPairStart(text[i - 1])) && isFormKeyChar(text[i]))
    {
      size_t k = i;
      while (k < len && isFormKeyChar(text[k]))
        k++;
      if (k < len && text[k] == '=')
      {
        const std::string key = formDecoded(text + i, k - i);
        out.append(text + i, k + 1 - i);
        size_t v = k + 1;
        if (isSecretKey(key.data(), uint32_t(key.size())))
        {
          size_t e = v;
          while (e < len && !endsFormValue(text[e]))
            e++;
          out += KyStr::format("[%zu bytes]", e - v);
          v = e;
        }
        i = v;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string maskSecrets(const std::string &text) { return maskSecrets(text.data(), text.size()); }

void dumpJsonMasked(const char *text, uint32_t len, const MaskedKey *keys, uint32_t count)
{
  if (!text || len == 0)
    return;
  if (!keys)
    count = 0;
  // Credentials in URL and form text first (a form-encoded reply, a URL inside a value). Only
  // the start of a body can reach the line, so only the start is looked at.
  constexpr uint32_t maskedCap = 64u << 10;
  const std::string masked = maskSecrets(text, len < maskedCap ? len : maskedCap);
  text = masked.data();
  len = uint32_t(masked.size());
  LogLock lock;
  DumpLine line;
  const uint8_t *in = reinterpret_cast<const uint8_t *>(text);
  bool starOn = false;
  uint32_t starFrom = 0, starTo = 0;
  uint32_t produced = 0;
  uint32_t p = 0;
  while (p < len && produced < lineCap)
  {
    if (in[p] == '"' && len > 5 && p < len - 5)
    {
      // The caller's keys first, in their order; then credentials nobody listed.
      std::string key;
      int32_t divisor = 0;
      bool secret = false, found = false, quoted = true;
      uint32_t valueStart = 0;
      for (uint32_t k = 0; k < count && !found; k++)
        if (const uint32_t patLen = matchKey(text, len, p, keys[k].key))
        {
          found = true;
          key = keys[k].key;
          secret = isSecretKey(keys[k].key);
          divisor = secret ? 0 : keys[k].revealDivisor;
          valueStart = p + patLen;
        }
      if (!found && matchSecret(text, len, p, key, valueStart, quoted))
      {
        found = secret = true;
        key = shownKey(key);
        divisor = 0;
      }
      if (found)
      {
        const uint32_t end = valueEnd(in, len, valueStart, quoted, secret);
        const uint32_t n = end - valueStart;
        if (divisor < 2)
        {
          char repl[lineCap];
          int rl = snprintf(repl, sizeof(repl), "\"%s\":[%u bytes]", key.c_str(), n);
          uint32_t rlen = rl < 0 ? 0 : (uint32_t(rl) < lineCap - 1 ? uint32_t(rl) : lineCap - 1);
          if (rlen > (lineCap - 1) - line.held)
            line.flushFull();
          memcpy(line.buf + line.held, repl, rlen);
          line.held += rlen;
          produced += rlen;
          starOn = false;
          starTo = 0;
          p = quoted && end < len ? end + 1 : end;
          continue;
        }
        starOn = true;
        starFrom = valueStart + n / uint32_t(divisor) + (n % 2);
        starTo = end < len ? end - 1 : len - 1;
      }
    }
    line.put(starOn && p >= starFrom && p <= starTo ? '*' : printable(in[p]));
    produced++;
    p++;
  }
  line.finish();
}
} // namespace KyLog
