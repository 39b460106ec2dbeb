// Configuration text from outside (files and their preprocessor lines): read into keys and
// values or refused, never a crash or a hang; the dump masks what it must. Includes name real
// files, so texts with them are left to the unit tests.
#include <kyFuzzSupport.h>

#include <foundation/KyConfig.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find("#include") != std::string::npos)
    return 0;
  KyConfig cfg;
  cfg.loadBuffer(text, true);
  for (const auto &[key, values] : cfg.all())
  {
    volatile int v = cfg.getInt(key) + int(cfg.getBool(key)) + int(cfg.getString(key).size());
    (void)v;
  }
  cfg.dump();
  // the same text as command-line words, in both forms
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size() && words.size() < 256;)
  {
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  KyConfig args, pairs;
  args.parseCommandLine(argv.data(), int(argv.size()), 0);
  pairs.parseKeyValueArgs(argv.data(), int(argv.size()), 0);
  return 0;
}
