// DxP2 packs from outside: a refusal or a directory whose every name, header and record lies
// inside the bytes. A pack that reads is laid out again from what was read and must read back
// with the same names in the same order.
#include <3d/vx_dxpFormat.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
int drop_line(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }
bool fatal_is_a_crash(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal error at %s,%d: %s\n", file, line, message);
  abort();
}
void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = (fatal_handler = &fatal_is_a_crash, set_log_filter_hook(&drop_line), true);
  (void)ready;
  dxp::FileHeader h;
  if (dxp::read_header(data, size, h) != dxp::OK || size - 16 < h.dirSize)
    return 0;
  dxp::PackView v;
  if (v.parse(data + 16, h.dirSize) != dxp::OK)
  {
    check(v.count() == 0, "a refused directory has no entries");
    return 0;
  }
  int bad = -1;
  const bool rangesOk = v.checkDataRanges(size, bad) == dxp::OK;
  check(rangesOk == (bad < 0), "a bad range names its record");
  std::vector<dxp::Entry> entries;
  for (int i = 0; i < v.count(); i++)
  {
    const char *n = v.name(i);
    check(n >= reinterpret_cast<const char *>(data + 16) && n < reinterpret_cast<const char *>(data + 16 + h.dirSize),
      "names lie inside the directory");
    check(v.find(n) == i, "every name is found where it is");
    check(v.findPrefix(n, strlen(n)) <= i, "a prefix search finds the name or one before it");
    dxp::TexRecord r = v.record(i);
    if (rangesOk)
      check(r.dataOffset >= 16 + int64_t(h.dirSize) && int64_t(r.dataOffset) + r.dataSize <= int64_t(size),
        "checked data lies inside the pack");
    entries.push_back({n, v.header(i), 0});
  }
  dxp::Layout l;
  std::string error;
  if (dxp::lay_out(entries, h.label, l, error))
  {
    dxp::PackView back;
    check(back.parse(l.head.data() + 16, l.head.size() - 16) == dxp::OK, "a laid out pack reads back");
    check(back.count() == v.count(), "with every texture");
    for (int i = 0; i < v.count(); i++)
      check(strcmp(back.name(i), v.name(i)) == 0, "in the same order");
  }
  return 0;
}
