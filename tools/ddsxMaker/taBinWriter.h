#pragma once
// Writing ".ta.bin" atlases: the magic 0x2E415400 (bytes 00 54 41 2E), the length of the
// description, the description as a binary data block, then the atlas texture as DDSx data.
#include <stdint.h>
#include <string>
#include <vector>

class DataBlock;

inline constexpr uint32_t TA_BIN_FILE_MAGIC = 0x2E415400u;

// The description is stored in binary form: the reader takes text up to the end of its input,
// which here would run into the texture.
bool ta_bin_write(const DataBlock &desc, const std::vector<uint8_t> &ddsx, std::vector<uint8_t> &out, std::string &err);
// The description from BLK text (file_name names it in messages).
bool ta_bin_write_text(const std::string &blk_text, const char *file_name, const std::vector<uint8_t> &ddsx,
  std::vector<uint8_t> &out, std::string &err);
