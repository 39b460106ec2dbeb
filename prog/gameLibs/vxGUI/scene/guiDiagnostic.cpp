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

BlkSourceMap::BlockPlaces &BlkSourceMap::placesOf(const DataBlock &blk)
{
  if (lastBlock != &blk)
  {
    // Nodes of the map stay where they are when it grows: the remembered entry stays valid.
    lastPlaces = &blocks[&blk];
    lastBlock = &blk;
  }
  return *lastPlaces;
}

void BlkSourceMap::onBlockRead(const DataBlock &blk, const char *file, int line, int column)
{
  placesOf(blk).own = Place{fileIndex(file), line, column};
}

void BlkSourceMap::onParamRead(const DataBlock &blk, int param_index, const char *file, int line, int column)
{
  if (param_index < 0)
    return;
  std::vector<Place> &params = placesOf(blk).params;
  // A block holds a handful of parameters: room for them at once spares the steps of growth.
  if (params.capacity() == 0)
    params.reserve(8);
  if (size_t(param_index) >= params.size())
    params.resize(size_t(param_index) + 1);
  params[size_t(param_index)] = Place{fileIndex(file), line, column};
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
  return it == blocks.end() || it->second.own.file < 0 ? nullptr : &it->second.own;
}

const BlkSourceMap::BlockPlaces *BlkSourceMap::findPlaces(const DataBlock *blk) const
{
  if (blk == lastBlock && lastPlaces)
    return lastPlaces;
  auto it = blocks.find(blk);
  return it == blocks.end() ? nullptr : &it->second;
}

const BlkSourceMap::Place *BlkSourceMap::paramPlace(const DataBlock *blk, int param_index) const
{
  const BlockPlaces *places = findPlaces(blk);
  if (!places || param_index < 0 || size_t(param_index) >= places->params.size())
    return nullptr;
  const Place &p = places->params[size_t(param_index)];
  return p.file < 0 ? nullptr : &p;
}

const BlkSourceMap::Place *BlkSourceMap::paramPlaces(const DataBlock *blk, int &count) const
{
  const BlockPlaces *places = findPlaces(blk);
  count = places ? int(places->params.size()) : 0;
  return count ? places->params.data() : nullptr;
}

void BlkSourceMap::clear()
{
  fileNames.clear();
  blocks.clear();
  lastBlock = nullptr;
  lastPlaces = nullptr;
  error = SyntaxError();
  hasError = false;
}
} // namespace vxgui
