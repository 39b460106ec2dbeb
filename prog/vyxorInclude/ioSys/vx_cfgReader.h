#pragma once
// An INI-like text reader: sections in brackets holding key and value lines. Values stay
// text and are converted on request, always with a default for a missing key.
#include <generic/vx_tab.h>
#include <math/vx_color.h>
#include <math/vx_ipoint.h>
#include <math/vx_point.h>
#include <util/vx_string.h>

class CfgSection
{
public:
  struct Entry
  {
    char *key;
    char *value;
  };

  explicit CfgSection(const char *name = nullptr);
  ~CfgSection();
  CfgSection(const CfgSection &) = delete;
  CfgSection &operator=(const CfgSection &) = delete;
  CfgSection(CfgSection &&o) noexcept : name(o.name), entries(static_cast<Tab<Entry> &&>(o.entries)) { o.name = nullptr; }

  void clear();
  const char *getName() const { return name ? name : ""; }
  const Tab<Entry> &getEntries() const { return entries; }

  const char *getStr(const char *key, const char *def) const;
  bool getBool(const char *key, bool def) const;
  int getInt(const char *key, int def) const;
  float getReal(const char *key, float def) const;
  Point2 getPoint2(const char *key, const Point2 &def) const;
  Point3 getPoint3(const char *key, const Point3 &def) const;
  Point4 getPoint4(const char *key, const Point4 &def) const;
  IPoint2 getIPoint2(const char *key, const IPoint2 &def) const;
  IPoint3 getIPoint3(const char *key, const IPoint3 &def) const;
  E3DCOLOR getE3dcolor(const char *key, E3DCOLOR def) const;

private:
  friend class CfgReader;
  const Entry *find(const char *key) const;
  void sort();

  char *name;
  Tab<Entry> entries;
};

class CfgReader
{
public:
  CfgReader();
  CfgReader(const char *file_name, const char *section_name);
  ~CfgReader();
  CfgReader(const CfgReader &) = delete;
  CfgReader &operator=(const CfgReader &) = delete;

  void clear();
  bool readFile(const char *file_name, const char *section_name);
  bool readSection(const char *text, const char *section_name);
  bool selectSection(const char *section_name);
  bool parseText(const char *text, bool clearing);
  bool loadFile(const char *file_name, bool clearing);
  // Reads the files named by "INCLUDE" keys into this reader; a file already read by an
  // include is not read again, so includes that name each other end.
  void processIncludes();

  const CfgSection &getCurrentSection() const;
  int getSectionCount() const { return (int)sections.size(); }
  const char *getFileName() const { return fileName.str(); }

  const char *getStr(const char *key, const char *def) const { return getCurrentSection().getStr(key, def); }
  bool getBool(const char *key, bool def) const { return getCurrentSection().getBool(key, def); }
  int getInt(const char *key, int def) const { return getCurrentSection().getInt(key, def); }
  float getReal(const char *key, float def) const { return getCurrentSection().getReal(key, def); }
  Point2 getPoint2(const char *key, const Point2 &def) const { return getCurrentSection().getPoint2(key, def); }
  Point3 getPoint3(const char *key, const Point3 &def) const { return getCurrentSection().getPoint3(key, def); }
  Point4 getPoint4(const char *key, const Point4 &def) const { return getCurrentSection().getPoint4(key, def); }
  IPoint2 getIPoint2(const char *key, const IPoint2 &def) const { return getCurrentSection().getIPoint2(key, def); }
  IPoint3 getIPoint3(const char *key, const IPoint3 &def) const { return getCurrentSection().getIPoint3(key, def); }
  E3DCOLOR getE3dcolor(const char *key, E3DCOLOR def) const { return getCurrentSection().getE3dcolor(key, def); }

private:
  int findSection(const char *name) const;
  void forget();

  Tab<CfgSection> sections;
  int current = -1;
  String fileName;
  int includeCount = 0;
};
