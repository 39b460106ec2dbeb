// The one form of the scene's reports, and the record of a data block text's places.
#include <vxGUI/vxGuiDiagnostic.h>

#include <string.h>

namespace vxgui
{
std::string format_diagnostic(const Diagnostic &d)
{
  std::string out;
  if (d.file && *d.file)
  {
    out = d.file;
    if (d.line > 0)
    {
      out += ':' + std::to_string(d.line);
      if (d.column > 0)
        out += ':' + std::to_string(d.column);
    }
    out += ": ";
  }
  out += d.text ? d.text : "";
  return out;
}

int BlkSourceMap::fileIndex(const char *file)
{
  const char *f = file ? file : "";
  // Loads name few files, and the last one asked for is nearly always the one asked again.
  for (size_t i = fileNames.size(); i-- > 0;)
    if (fileNames[i] == f)
      return int(i);
  fileNames.emplace_back(f);
  return int(fileNames.size()) - 1;
}

void BlkSourceMap::onBlockRead(const DataBlock &blk, const char *file, int line, int column)
{
  blocks[&blk] = Place{fileIndex(file), line, column};
}

void BlkSourceMap::onParamRead(const DataBlock &blk, int param_index, const char *file, int line, int column)
{
  params[{&blk, param_index}] = Place{fileIndex(file), line, column};
}

void BlkSourceMap::onSyntaxError(const char *file, int line, int column, const char *message)
{
  if (hasError)
    return;
  hasError = true;
  error.file = file ? file : "";
  error.message = message ? message : "";
  error.line = line;
  error.column = column;
}

const BlkSourceMap::Place *BlkSourceMap::blockPlace(const DataBlock *blk) const
{
  auto it = blocks.find(blk);
  return it == blocks.end() ? nullptr : &it->second;
}

const BlkSourceMap::Place *BlkSourceMap::paramPlace(const DataBlock *blk, int param_index) const
{
  auto it = params.find({blk, param_index});
  return it == params.end() ? nullptr : &it->second;
}

void BlkSourceMap::clear()
{
  fileNames.clear();
  blocks.clear();
  params.clear();
  error = SyntaxError();
  hasError = false;
}
} // namespace vxgui
