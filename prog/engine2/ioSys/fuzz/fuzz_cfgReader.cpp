// INI-style text from outside: sections, keys and values read without a crash, and every
// value of every section converted by each typed getter. Includes are not followed here.
#include <vxFuzzSupport.h>

#include <ioSys/vx_cfgReader.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  const std::string text((const char *)data, size);
  CfgReader cfg;
  cfg.parseText(text.c_str(), true);
  // the sections the text names, and the one selected after reading
  std::vector<std::string> names{""};
  for (size_t at = text.find('['); at != std::string::npos && names.size() < 64; at = text.find('[', at + 1))
    names.push_back(text.substr(at + 1, text.find_first_of("]\n", at + 1) - at - 1));
  for (const std::string &name : names)
  {
    if (!name.empty() && !cfg.selectSection(name.c_str()))
      continue;
    const CfgSection &sec = cfg.getCurrentSection();
    const Tab<CfgSection::Entry> &entries = sec.getEntries();
    for (int i = 0; i < int(entries.size()) && i < 256; i++)
    {
      const char *k = entries[i].key;
      volatile float sum = float(sec.getInt(k, 0)) + sec.getReal(k, 0) + float(sec.getBool(k, false)) +
                           sec.getPoint4(k, Point4()).w + float(sec.getIPoint3(k, IPoint3()).z) +
                           float(sec.getE3dcolor(k, E3DCOLOR()).u & 0xFF) + sec.getPoint2(k, Point2()).y +
                           sec.getPoint3(k, Point3()).z + float(sec.getIPoint2(k, IPoint2()).x);
      (void)sum;
      (void)sec.getStr(k, nullptr);
    }
  }
  CfgReader section;
  section.readSection(text.c_str(), "main");
  return 0;
}
