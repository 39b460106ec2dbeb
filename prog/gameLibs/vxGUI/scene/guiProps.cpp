// String and numeric property lists.
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiBehaviour.h>

#include <util/vx_fileName.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vxgui
{
namespace
{
// One filter serves every property list and is consulted only by setPropText. The pointer is
// stored as given, and null means texts pass through unchanged.
IPropTextFilter *text_filter = nullptr;

// Binary search over pairs that must be sorted by ascending id. It returns the first index whose
// id is not below the wanted one, which is also where a new pair belongs. With ids {2, 5, 9}, id 5
// gives 1, id 6 gives 2 and id 10 gives 3, so callers must test the index against the size before
// reading.
template <typename P>
int lower_bound_id(const P *p, int n, int id)
{
  int lo = 0, hi = n;
  while (lo < hi)
  {
    int mid = (lo + hi) >> 1;
    if (p[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Interns text, making room in the pool until it fits.
const char *intern(StrTable *table, const char *text)
{
  const char *s = table->addString(text);
  while (!s)
  {
    // The extra byte is for the terminating zero.
    table->reserve(int(strlen(text)) + 1);
    s = table->addString(text);
  }
  return s;
}
} // namespace

void set_text_filter(IPropTextFilter *filter) { text_filter = filter; }

// ---- StProps

int StProps::lowerBound(int id) const { return lower_bound_id(props.data(), int(props.size()), id); }

// Expects a pointer that is already interned, because it detects a change by address and not by
// content. The presence mask is left to the callers. Inserting at the lower bound keeps the ids
// sorted and unique.
bool StProps::storeInterned(int id, const char *s)
{
  int i = lowerBound(id);
  if (i < props.size() && props[i].id == id)
  {
    if (props[i].str == s)
      return false;
    props[i].str = s;
    return true;
  }
  props.insert(i, Prop{id, s});
  return true;
}

// Null removes the property, while an empty text is stored as a value. The result is true only if
// the list changed.
bool StProps::setStr(int id, const char *text)
{
  if (!text)
  {
    int i = find(id);
    if (i < 0)
      return false;
    props.erase(i);
    return true;
  }
  markPresent(id);
  // A text of the pool itself (a rule's or another list's value) is its own interned copy: no
  // look-up, no lock. The empty text is the pool's first byte, wherever the pointer lies.
  if (strTable->contains(text))
    return storeInterned(id, *text ? text : strTable->poolBegin);
  // Interning first: a regather it may cause keeps the pairs where they are.
  return storeInterned(id, intern(strTable, text));
}

// Takes a byte offset from the start of the pool, so no text has to be searched or copied.
bool StProps::setStrOfs(int id, int keyword_ofs)
{
  markPresent(id);
  return storeInterned(id, strTable->poolBegin + keyword_ofs);
}

// The index must be that of an existing pair. Null is stored as the empty text instead of erasing
// the pair, so the indices of the other pairs stay valid.
const char *StProps::setStrAtIndex(int index, const char *text)
{
  const char *s = intern(strTable, text ? text : "");
  props[index].str = s;
  return s;
}

// Behaviours are kept as ids outside the sorted pairs and accumulate here, whereas setBehaviour
// replaces them. An unknown or already listed behaviour changes nothing.
bool StProps::setPropText(int id, const char *text)
{
  if (id == PROP_BEHAVIOUR)
  {
    int b = find_behaviour_id(text);
    if (b < 0 || hasBehaviourId(b))
      return false;
    bhvIds.push_back(b);
    return true;
  }
  // Null skips the filter and reaches setStr as a removal.
  if (text_filter && text)
    text = text_filter->filterText(id, text);
  return setStr(id, text);
}

bool StProps::setInt(int id, int value)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%d", value);
  buf[sizeof(buf) - 1] = 0;
  return setStr(id, buf);
}

bool StProps::setPoint(int id, int x, int y)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%d,%d", x, y);
  buf[sizeof(buf) - 1] = 0;
  return setStr(id, buf);
}

int StProps::getInt(int id, int def) const
{
  const char *s = getStr(id);
  // The default covers only an absent property: a stored text that does not start with a number
  // yields 0.
  return s ? atoi(s) : def;
}

bool StProps::getPoint(int id, int &x, int &y) const
{
  const char *s = getStr(id);
  if (!s)
    return false;
  // atoi stops at the comma, so "10,-4" gives x = 10 here and y = -4 from the text after it.
  x = atoi(s);
  const char *comma = strchr(s, ',');
  if (!comma)
    return false;
  y = atoi(comma + 1);
  return true;
}

bool StProps::isStr(int id, const char *text) const
{
  const char *s = getStr(id);
  if (!s)
    return !text;
  if (!text)
    return false;
  if (strTable->contains(text))
    return s == text;
  return strcmp(s, text) == 0;
}

bool StProps::isStrNoCase(int id, const char *text) const
{
  const char *s = getStr(id);
  // Also covers an absent property compared with null.
  if (s == text)
    return true;
  if (!s || !text)
    return false;
  return str_icmp(s, text) == 0;
}

// Replaces the whole behaviour list. It ends up empty if the name has no id or no behaviour is
// registered under that id.
void StProps::setBehaviour(const char *name)
{
  bhvIds.clear();
  int id = lookup_behaviour_id(name);
  if (id >= 0 && find_behaviour_by_id(id))
    bhvIds.push_back(id);
}

bool StProps::hasBehaviourId(int id) const
{
  for (int32_t b : bhvIds)
    if (b == id)
      return true;
  return false;
}

void StProps::copyFrom(const StProps &other)
{
  if (&other == this)
    return;
  if (props.size() != other.props.size())
  {
    // The storage is kept when it has room: a final list is rebuilt from the own one at every
    // restyle.
    props.clear();
    props.reserve(other.props.size());
    props.append(other.props.data(), other.props.size());
  }
  else if (!props.empty())
    memcpy((void *)props.data(), other.props.data(), size_t(props.size()) * sizeof(Prop));
  if (bhvIds.size() != other.bhvIds.size())
  {
    bhvIds.reset();
    bhvIds.reserve(other.bhvIds.size());
    bhvIds.append(other.bhvIds.data(), other.bhvIds.size());
  }
  else if (!bhvIds.empty())
    memcpy(bhvIds.data(), other.bhvIds.data(), size_t(bhvIds.size()) * sizeof(int32_t));
  memcpy(presentMask, other.presentMask, sizeof(presentMask));
}

// Values from the other list win over those already here. Behaviours are appended from last to
// first, so merging {5, 7} into {3} gives {3, 7, 5}.
bool StProps::merge(const StProps &other)
{
  bool changed = false;
  for (int64_t i = other.props.size() - 1; i >= 0; i--)
    changed |= setStr(other.props[i].id, other.props[i].str);
  for (int64_t i = other.bhvIds.size() - 1; i >= 0; i--)
    if (!hasBehaviourId(other.bhvIds[i]))
    {
      bhvIds.push_back(other.bhvIds[i]);
      changed = true;
    }
  return changed;
}

// Adds each text to the pool again and repoints its pair. Unlike intern, it makes no room: it
// stops at the first text that does not fit, with the earlier pairs already repointed.
bool StProps::reintern()
{
  for (Prop &p : props)
  {
    const char *s = strTable->addString(p.str);
    if (!s)
      return false;
    p.str = s;
  }
  return true;
}

void StProps::clear()
{
  props.clear();
  bhvIds.clear();
  memset(presentMask, 0, sizeof(presentMask));
}

// ---- DynProps

int DynProps::lowerBound(int id) const { return lower_bound_id(props.data(), int(props.size()), id); }

bool DynProps::set(int id, int64_t value)
{
  int i = lowerBound(id);
  if (i < props.size() && props[i].id == id)
  {
    if (props[i].value == value)
      return false;
    props[i].value = value;
    return true;
  }
  props.insert(i, Prop{id, value});
  return true;
}

// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000. Changes are therefore
// judged by bits, and 0.0 and -0.0 count as different.
bool DynProps::setFloat(int id, float value)
{
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return set(id, int64_t(bits));
}

int64_t DynProps::add(int id, int64_t delta)
{
  int i = lowerBound(id);
  if (i < props.size() && props[i].id == id)
  {
    // Unsigned arithmetic makes an overflow wrap around, where signed addition would be undefined.
    props[i].value = int64_t(uint64_t(props[i].value) + uint64_t(delta));
    return props[i].value;
  }
  // An absent property counts as 0, so the delta becomes its first value.
  props.insert(i, Prop{id, delta});
  return delta;
}

bool DynProps::get(int id, int &out) const
{
  int i = find(id);
  if (i < 0)
    return false;
  // Keeps the low 32 bits and reads them as signed: 0x100000005 gives 5, and 0xFFFFFFFF gives -1.
  out = int(int32_t(uint32_t(uint64_t(props[i].value))));
  return true;
}

bool DynProps::get(int id, float &out) const
{
  int i = find(id);
  if (i < 0)
    return false;
  uint32_t bits = uint32_t(uint64_t(props[i].value));
  memcpy(&out, &bits, sizeof(out));
  return true;
}

bool DynProps::get64(int id, int64_t &out) const
{
  int i = find(id);
  if (i < 0)
    return false;
  out = props[i].value;
  return true;
}

float DynProps::getFloat(int id, float def) const
{
  float v;
  return get(id, v) ? v : def;
}

// Unpacks two signed halves from the low 32 bits.
bool DynProps::getHiLo16(int id, int &hi, int &lo) const
{
  int v;
  if (!get(id, v))
    return false;
  hi = v >> 16;
  // The cast through int16_t restores the sign of the low half: 0x0001FFFF gives hi = 1 and lo =
  // -1.
  lo = int(int16_t(uint16_t(uint32_t(v) & 0xFFFF)));
  return true;
}

bool DynProps::getHiLo16(int id, int16_t &hi, int16_t &lo) const
{
  int h, l;
  if (!getHiLo16(id, h, l))
    return false;
  hi = int16_t(h);
  lo = int16_t(l);
  return true;
}

bool DynProps::remove(int id)
{
  int i = find(id);
  if (i < 0)
    return false;
  props.erase(i);
  return true;
}

// Lists of equal size are overwritten in place, without touching the allocation. Flags and state
// are copied along with the pairs in either case.
void DynProps::copyFrom(const DynProps &other)
{
  if (&other == this)
    return;
  if (props.size() != other.props.size())
  {
    props.reset();
    props.reserve(other.props.size());
    props.append(other.props.data(), other.props.size());
  }
  else if (!props.empty())
    memcpy((void *)props.data(), other.props.data(), size_t(props.size()) * sizeof(Prop));
  stateFlags = other.stateFlags;
  bhvFlags = other.bhvFlags;
  cssState = other.cssState;
}
} // namespace vxgui
