// The readers' and writers' file entry points: whole-file read and save via KyFile.
#include <foundation/KyBencode.h>
#include <foundation/KyJson.h>
#include <foundation/KyParser.h>

#include <foundation/KyFileUtils.h>

bool KyParser::parseFile(const std::string &path)
{
  Bytes data;
  if (!KyFile::readFile(path, data) || data.empty())
    return false;
  return parse(data);
}

bool KyJson::writeFile(const std::string &path) const
{
  std::string text;
  if (!write(text))
    return false;
  return KyFile::saveText(path, text);
}

bool KyBencoder::writeFile(const std::string &path) const
{
  std::string text;
  if (!write(text))
    return false;
  return KyFile::saveText(path, text);
}
