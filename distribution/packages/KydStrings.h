#pragma once
// The list of texts the download layer hands to its callers (files to download, files that
// could not be removed). The receiver owns it and frees it with release().

#include <foundation/IKyvane2Strings.h>

#include <string>
#include <vector>

class KydStrings final : public IKyvane2Strings
{
public:
  KydStrings() = default;
  KydStrings(const KydStrings &) = delete;
  KydStrings &operator=(const KydStrings &) = delete;

  void release() override { delete this; }
  uint32_t getCount() const override { return uint32_t(items.size()); }
  const char *get(uint32_t index) const override { return index < items.size() ? items[index].c_str() : nullptr; }

  void add(const std::string &text) { items.push_back(text); }
  bool empty() const { return items.empty(); }
  const std::vector<std::string> &all() const { return items; }

private:
  ~KydStrings() = default;

  std::vector<std::string> items;
};
