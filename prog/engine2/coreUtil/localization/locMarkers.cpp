// Expansion of "@loc:key@" markers in configuration and GUI texts.
#include <util/vx_locMarkers.h>
#include <util/vx_localization.h>

#include <debug/vx_log.h>
#include <ioSys/vx_memIo.h>
#include <util/vx_string.h>

#include <algorithm>
#include <string.h>

// Replaces each marker in a text with the localized text of its key, for plain strings, memory
// streams and general streams. The stream functions first gather their input into a
// zero-terminated buffer, then pass it to the common expansion and wrap the result in a new stream
// that the caller owns. The expanded output carries no terminator, so its size must travel with
// it.
static const char MARKER[] = "@loc:";
static constexpr size_t MARKER_LEN = sizeof(MARKER) - 1;
static constexpr int FIRST_READ_SIZE = 5120;

void expand_loc_markers(const char *text, bool keep_key, Tab<char> &out)
{
  out.clear();
  if (!text)
    return;
  const char *cur = text;
  Tab<char> key(default_allocator);
  // For "Hi @loc:a@!" a pass appends "Hi ", then the text of key a, and leaves cur at "!".
  // Inserted text is not scanned again, so markers inside it stay.
  for (const char *m = strstr(cur, MARKER); m; m = strstr(cur, MARKER))
  {
    const char *keyStart = m + MARKER_LEN;
    const char *keyEnd = strchr(keyStart, '@');
    if (!keyEnd) // not a marker: the rest stays as it is
      break;
    key.clear();
    key.append(keyStart, keyEnd - keyStart);
    key.push_back(0);
    LocTextHandle h = get_localized_text_handle(key.data(), false);
    // a missing key shows as itself (the handle lookup has logged it)
    const char *loc = h ? get_localized_text_by_handle(h) : key.data();
    out.append(cur, m - cur);
    // With keep_key, a text holding either quote character gives way to the bare key.
    if (keep_key && strpbrk(loc, "'\""))
      loc = key.data();
    out.append(loc, strlen(loc));
    cur = keyEnd + 1;
  }
  out.append(cur, strlen(cur));
}

MemGeneralLoadCB *load_text_with_loc_markers(const MemGeneralLoadCB &stream, bool keep_key)
{
  Tab<char> text(default_allocator);
  if (stream.getData() && stream.getSize() > 0)
  {
    text.append((const char *)stream.getData(), stream.getSize());
  }
  // The expansion searches with strstr, so it needs this zero, and an earlier zero in the data
  // ends the text there.
  text.push_back(0);
  Tab<char> expanded(default_allocator);
  expand_loc_markers(text.data(), keep_key, expanded);
  return new MemGeneralLoadCB(expanded.data(), int(expanded.size()));
}

MemGeneralLoadCB *load_stream_with_loc_markers(IGenLoad &stream, String *copy)
{
  if (copy)
    copy->clear();
  Tab<char> buf(default_allocator);
  buf.resize(FIRST_READ_SIZE);
  int64_t len = 0;
  for (;;)
  {
    int n = stream.tryRead(buf.data() + len, int(buf.size() - len));
    if (n <= 0)
      break;
    len += n;
    if (len < buf.size())
      continue;
    // A full buffer at the limit may be exactly the whole input, so one more byte is probed: only
    // if it arrives is the input refused.
    if (buf.size() >= LOC_MARKERS_MAX_INPUT)
    {
      char probe;
      if (stream.tryRead(&probe, 1) > 0)
      {
        logerr("load_stream_with_loc_markers: %s holds more than %d bytes", stream.getTargetName(), LOC_MARKERS_MAX_INPUT);
        return nullptr;
      }
      break;
    }
    buf.resize(std::min<int64_t>(buf.size() * 2, LOC_MARKERS_MAX_INPUT));
  }
  buf.resize(len);
  buf.push_back(0);
  Tab<char> expanded(default_allocator);
  expand_loc_markers(buf.data(), false, expanded);
  if (copy)
    copy->setStr(expanded.data(), int(expanded.size()));
  return new MemGeneralLoadCB(expanded.data(), int(expanded.size()));
}
