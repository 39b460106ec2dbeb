// ".ta.bin" atlases: a binary data block of the atlas description in front of its DDSx texture.
#include "taBinWriter.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <string.h>

// Both checks come before the first write to out, so a failure leaves it as it was, and a success
// replaces whatever it held.
bool ta_bin_write(const DataBlock &desc, const std::vector<uint8_t> &ddsx, std::vector<uint8_t> &out, std::string &err)
{
  if (ddsx.size() < 4 || memcmp(ddsx.data(), "DDSx", 4) != 0)
  {
    err = "the atlas texture is not DDSx data";
    return false;
  }
  DynamicMemGeneralSaveCB cwr(default_allocator);
  if (!desc.saveToBinaryStream(cwr))
  {
    err = "cannot write the description as a binary block";
    return false;
  }
  // Both words are stored in the machine's byte order: little-endian gives the magic as 00 54 41
  // 2E. The length counts the description alone, without these 8 bytes or the texture.
  uint32_t head[2] = {TA_BIN_FILE_MAGIC, uint32_t(cwr.getSize())};
  out.assign((const uint8_t *)head, (const uint8_t *)head + sizeof(head));
  out.insert(out.end(), cwr.getData(), cwr.getData() + cwr.getSize());
  out.insert(out.end(), ddsx.begin(), ddsx.end());
  return true;
}

bool ta_bin_write_text(const std::string &blk_text, const char *file_name, const std::vector<uint8_t> &ddsx,
  std::vector<uint8_t> &out, std::string &err)
{
  DataBlock desc;
  bool fatal = DataBlock::fatalOnLoadError;
  // The flag is static, shared by other DataBlock loads, so it is put back before ok is tested and
  // both exits leave it as found.
  DataBlock::fatalOnLoadError = false;
  bool ok = desc.loadFromText(blk_text.c_str(), int(blk_text.size()), file_name);
  DataBlock::fatalOnLoadError = fatal;
  if (!ok)
  {
    err = std::string("cannot parse the atlas description ") + (file_name ? file_name : "");
    return false;
  }
  return ta_bin_write(desc, ddsx, out, err);
}
