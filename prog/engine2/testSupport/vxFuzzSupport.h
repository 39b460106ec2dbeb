#pragma once
// Set-up shared by the stream layer's fuzz targets: no log output, the fatal switches of the
// readers off (bad data is a logged error, as in the launcher), includes that never open a
// file, and the checks the targets make on what they read.
#include <vxFuzzKernel.h>

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <string.h>

namespace fuzzsupport
{
struct NoIncludes : DataBlock::IIncludeFileResolver
{
  bool resolveIncludeFile(String &name) override
  {
    name = "/nonexistent/fuzz-include";
    return true;
  }
};

inline bool init()
{
  init_kernel();
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  static NoIncludes noIncludes;
  DataBlock::installIncludeResolver(&noIncludes);
  return true;
}

// Names the text form cannot give back as they are: one that starts with '@' reads back as a
// directive, and a carriage return in one is dropped (it is written in the triple-quoted form),
// so two names may become one.
inline bool changes_in_text(const char *n) { return n && (n[0] == '@' || strchr(n, '\r')); }
inline bool has_names_text_changes(const DataBlock &b)
{
  for (int i = 0; i < b.paramCount(); i++)
    if (changes_in_text(b.getParamName(i)))
      return true;
  for (int i = 0; i < b.blockCount(); i++)
    if (changes_in_text(b.getBlock(i)->getBlockName()) || has_names_text_changes(*b.getBlock(i)))
      return true;
  return false;
}

// True when a block holds one name with two types (other than int and int64): the binary and
// read-only forms can carry that, but the text reader refuses it as a type conflict.
inline bool has_type_conflicts(const DataBlock &b)
{
  for (int i = 0; i < b.paramCount(); i++)
    for (int j = i + 1; j < b.paramCount(); j++)
    {
      int ti = b.getParamType(i), tj = b.getParamType(j);
      bool ints = (ti == DataBlock::TYPE_INT || ti == DataBlock::TYPE_INT64) &&
                  (tj == DataBlock::TYPE_INT || tj == DataBlock::TYPE_INT64);
      const char *ni = b.getParamName(i), *nj = b.getParamName(j);
      if (strcmp(ni ? ni : "", nj ? nj : "") == 0 && ti != tj && !ints)
        return true;
    }
  for (int i = 0; i < b.blockCount(); i++)
    if (has_type_conflicts(*b.getBlock(i)))
      return true;
  return false;
}

// What a valid tree is written as must read back: as text (unless its names change there or
// one name has two types) and as binary, which keeps every value.
inline void check_writers_round_trip(const DataBlock &b)
{
  DynamicMemGeneralSaveCB text(default_allocator, 0, 4096);
  b.saveToTextStream(text);
  if (!has_names_text_changes(b) && !has_type_conflicts(b))
  {
    DataBlock back;
    if (!back.loadFromText((const char *)text.getData(), text.getSize(), "back.blk"))
    {
      fprintf(stderr, "written text:\n%.*s\n", text.getSize() < 4000 ? text.getSize() : 4000, (const char *)text.getData());
      set_log_filter_hook(&print_line);
      back.loadFromText((const char *)text.getData(), text.getSize(), "back.blk");
      check(false, "written text reads back");
    }
  }
  DynamicMemGeneralSaveCB bin(default_allocator, 0, 4096);
  if (b.saveToBinaryStream(bin))
  {
    DataBlock back;
    InPlaceMemLoadCB in(bin.getData(), bin.getSize());
    check(back.loadFromStream(in, "back.bin", unsigned(bin.getSize())), "written binary reads back");
  }
  DynamicMemGeneralSaveCB json(default_allocator, 0, 4096);
  b.writeJsonText(json, true, 4, 4);
}
} // namespace fuzzsupport
