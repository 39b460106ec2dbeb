#pragma once
// The state-code assembler of shdump: one instruction per text line, a mnemonic and its
// operands (see README.md).
#include <functional>
#include <string>
#include <vector>

class DataBlock;

// Element storage of a class: one 16-byte slot per name, in the order added.
class StorageLayout
{
public:
  void add(const std::string &name)
  {
    if (offset(name) < 0)
      names.push_back(name);
  }
  int offset(const std::string &name) const
  {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name)
        return int(i * 16);
    return -1;
  }
  int size() const { return int(names.size() * 16); }

private:
  std::vector<std::string> names;
};

struct AsmContext
{
  std::function<int(const std::string &)> globalIndex; // -1 unknown
  const StorageLayout *layout = nullptr;               // null: no element storage (blocks)
};

// A code block: "op" lines (dynamic), "static" lines with "header" (texture, vertex and pixel
// counts, texture, vertex and pixel bases) and "layout" ("block": BLK_ICODE_LEN + STATIC_BLOCK
// head; "pass": the two header words, then the static lines).
bool assemble_code(const DataBlock &code, const AsmContext &ctx, std::vector<uint32_t> &out, int &regs_used,
  std::string &err);
// One line; appends its words.
bool assemble_line(const std::string &line, const AsmContext &ctx, std::vector<uint32_t> &out, int &regs_used,
  std::string &err);
// An init-code operation: "TEXTURE <slot>", "DIFFUSE", "EMISSIVE", "SPECULAR", "AMBIENT".
uint32_t assemble_init_op(const std::string &text);
bool channel_type_code(const std::string &name, int &code);
bool channel_usage_code(const std::string &name, int &code);
