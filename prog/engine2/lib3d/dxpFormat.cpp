// DxP2 pack reading and layout. Every table is checked to lie inside the directory before
// any of its entries is read, and names are checked to end inside it.
#include <3d/vx_dxpFormat.h>

#include <algorithm>
#include <string.h>

namespace dxp
{
namespace
{
// Copies the value out byte by byte because the offsets in a pack may be unaligned for T.
template <typename T>
T load(const uint8_t *p)
{
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}

// A table of count entries of elem bytes at offset lies wholly inside size bytes.
bool table_inside(const TableSlot &t, size_t elem, size_t size)
{
  // An empty table passes with any offset, as none of its entries is read. A negative count has to
  // be refused before the cast below turns it into a huge unsigned number.
  if (t.count == 0)
    return true;
  if (t.count < 0)
    return false;
  uint64_t end = uint64_t(t.offset) + uint64_t(t.count) * elem;
  return t.offset >= sizeof(DirectoryRoot) && end <= size;
}

// Rounds up to a multiple of a: 40 with 16 gives 55 / 16 * 16 = 48, while 48 stays 48.
uint32_t align_up(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

void put(std::vector<uint8_t> &b, size_t at, const void *v, size_t n) { memcpy(b.data() + at, v, n); }
} // namespace

const char *error_text(Error e)
{
  switch (e)
  {
    case OK: return "ok";
    case SHORT_HEADER: return "file shorter than its header";
    case BAD_MAGIC: return "not a DxP2 pack";
    case BAD_VERSION: return "unknown DxP version";
    case SHORT_DIRECTORY: return "directory shorter than its size or its root";
    case NAMES_TABLE: return "names table outside the directory";
    case BAD_NAME: return "texture name missing, outside the directory or unterminated";
    case NAMES_UNSORTED: return "texture names not in ascending order";
    case HEADERS_TABLE: return "headers table outside the directory";
    case RECORDS_TABLE: return "records table outside the directory";
    case COUNTS_DIFFER: return "directory tables disagree on the texture count";
    case BAD_DATA_RANGE: return "texture data outside the pack's data area";
  }
  return "unknown error";
}

// Fills out before testing it, so after BAD_MAGIC or BAD_VERSION it holds what was read; after
// SHORT_HEADER it is untouched. The directory size is not compared with size here, which is left
// to the caller.
Error read_header(const void *bytes, size_t size, FileHeader &out)
{
  if (!bytes || size < sizeof(FileHeader))
    return SHORT_HEADER;
  memcpy(&out, bytes, sizeof(out));
  if (out.magic != MAGIC)
    return BAD_MAGIC;
  if (out.version != VERSION)
    return BAD_VERSION;
  return OK;
}

// The view keeps a pointer into dir and copies nothing, so those bytes must outlive it. It is
// reset first and assigned only after the last check, so a refused directory leaves a view with no
// entries.
Error PackView::parse(const void *dir, size_t dir_size)
{
  *this = PackView();
  if (!dir || dir_size < sizeof(DirectoryRoot))
    return SHORT_DIRECTORY;
  const uint8_t *b = static_cast<const uint8_t *>(dir);
  const DirectoryRoot root = load<DirectoryRoot>(b);
  if (!table_inside(root.names, sizeof(NameSlot), dir_size))
    return NAMES_TABLE;
  for (int i = 0; i < root.names.count; i++)
  {
    const NameSlot s = load<NameSlot>(b + root.names.offset + size_t(i) * sizeof(NameSlot));
    if (s.nameOffset < 0 || size_t(s.nameOffset) >= dir_size)
      return BAD_NAME;
    // The terminator must come within the directory and within MAX_NAME_LENGTH + 1 bytes. In a
    // directory of 100 bytes a name at offset 90 has 10 bytes to end in.
    size_t room = std::min(dir_size - size_t(s.nameOffset), size_t(MAX_NAME_LENGTH) + 1);
    if (!memchr(b + s.nameOffset, 0, room))
      return BAD_NAME;
  }
  if (!table_inside(root.headers, sizeof(DdsxHeader), dir_size))
    return HEADERS_TABLE;
  if (!table_inside(root.records, sizeof(TexRecord), dir_size))
    return RECORDS_TABLE;
  // Equal counts let the one texCount bound the index into all three tables.
  if (root.headers.count != root.names.count || root.records.count != root.names.count)
    return COUNTS_DIFFER;

  PackView v;
  v.bytes = b;
  v.size = dir_size;
  v.texCount = root.names.count;
  v.namesOfs = root.names.offset;
  v.headersOfs = root.headers.offset;
  v.recordsOfs = root.records.offset;
  // Strict order also rules out duplicates, and the binary search in findPrefix depends on it. The
  // fields above must be set first, because name() reads through them.
  for (int i = 1; i < v.texCount; i++)
    if (strcmp(v.name(i - 1), v.name(i)) >= 0)
      return NAMES_UNSORTED;
  *this = v;
  return OK;
}

const char *PackView::name(int i) const
{
  if (i < 0 || i >= texCount)
    return nullptr;
  const NameSlot s = load<NameSlot>(bytes + namesOfs + size_t(i) * sizeof(NameSlot));
  return reinterpret_cast<const char *>(bytes + s.nameOffset);
}

DdsxHeader PackView::header(int i) const
{
  DdsxHeader h;
  if (i < 0 || i >= texCount)
    memset(&h, 0, sizeof(h));
  else
    memcpy(&h, bytes + headersOfs + size_t(i) * sizeof(DdsxHeader), sizeof(h));
  return h;
}

TexRecord PackView::record(int i) const
{
  TexRecord r;
  if (i < 0 || i >= texCount)
    memset(&r, 0, sizeof(r));
  else
    memcpy(&r, bytes + recordsOfs + size_t(i) * sizeof(TexRecord), sizeof(r));
  return r;
}

int PackView::find(const char *n) const
{
  return find_sorted_name(texCount, n, [this](int i) { return name(i); });
}

// Binary search on the first len characters only. For "a", "rock_d", "rock_n", "tree" and the
// prefix "rock", hi drops to 2, then 1, "a" moves lo to 1, and 1 is returned. The last test covers
// an empty view and a prefix above every name.
int PackView::findPrefix(const char *prefix, size_t len) const
{
  if (!prefix)
    return -1;
  // first name not below the prefix; the names that begin with it come there
  int lo = 0, hi = texCount;
  while (lo < hi)
  {
    int mid = lo + (hi - lo) / 2;
    if (strncmp(name(mid), prefix, len) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < texCount && strncmp(name(lo), prefix, len) == 0 ? lo : -1;
}

// Kept apart from parse because it needs the size of the whole file. Data offsets count from the
// start of the file, unlike the directory's own offsets. bad_index gets the first failing record,
// or stays -1.
Error PackView::checkDataRanges(uint64_t file_size, int &bad_index) const
{
  bad_index = -1;
  const uint64_t dataStart = HEADER_SIZE + uint64_t(size);
  for (int i = 0; i < texCount; i++)
  {
    const TexRecord r = record(i);
    // The signs are tested before the unsigned casts, and the sum is taken in 64 bits so it cannot
    // wrap. An empty block may sit exactly at the end of the file.
    if (r.dataSize < 0 || r.dataOffset < 0 || uint64_t(r.dataOffset) < dataStart ||
        uint64_t(r.dataOffset) + uint64_t(r.dataSize) > file_size)
    {
      bad_index = i;
      return BAD_DATA_RANGE;
    }
  }
  return OK;
}

bool is_hq_part_name(const char *name) { return name && strstr(name, "$hq*"); }
bool is_tq_name(const char *name) { return name && strstr(name, "$tq*"); }

// Cuts at the first marker and drops what follows it: "rock$hq*" gives "rock*". A null name or one
// without the marker gives an empty string.
std::string hq_base_name(const char *hq_name)
{
  const char *p = hq_name ? strstr(hq_name, "$hq*") : nullptr;
  return p ? std::string(hq_name, p) + "*" : std::string();
}

// Sorts the caller's entries in place, and out.dataOffsets follows that sorted order. Only the
// header and directory are built, with gaps left for the data. On failure out.head is still empty.
bool lay_out(std::vector<Entry> &entries, uint32_t label, Layout &out, std::string &error)
{
  out = Layout();
  // std::string compares chars as unsigned bytes, as strcmp does, so the order made here is the
  // one parse demands. Duplicates become neighbours, which the check against the previous entry
  // needs.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  size_t namesBytes = 0;
  for (size_t i = 0; i < entries.size(); i++)
  {
    const std::string &n = entries[i].name;
    if (n.empty() || n.size() > size_t(MAX_NAME_LENGTH) || n.find('\0') != std::string::npos)
    {
      error = "bad texture name '" + n + "'";
      return false;
    }
    if (i > 0 && entries[i - 1].name == n)
    {
      error = "texture '" + n + "' given twice";
      return false;
    }
    namesBytes += n.size() + 1;
  }
  const uint64_t n = entries.size();
  // Directory order is root, name slots, headers, records, then the strings. These offsets count
  // from the start of the directory, while at below counts from the start of the file.
  const uint32_t namesOfs = sizeof(DirectoryRoot);
  const uint32_t headersOfs = align_up(namesOfs + n * sizeof(NameSlot), 16);
  const uint32_t recordsOfs = uint32_t(headersOfs + n * sizeof(DdsxHeader));
  const uint32_t stringsOfs = uint32_t(recordsOfs + n * sizeof(TexRecord));
  const uint64_t dirSize = align_up(stringsOfs + namesBytes, 16);
  uint64_t at = HEADER_SIZE + dirSize;
  out.dataOffsets.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++)
  {
    if (i > 0)
      at = align_up(at, DATA_ALIGN);
    out.dataOffsets[i] = uint32_t(at);
    at += entries[i].dataSize;
    // Records store offset and size as int32_t, so the end of each block must stay within
    // 0x7FFFFFFF. Testing after the addition covers the offset as well.
    if (at > 0x7FFFFFFF)
    {
      error = "pack larger than 2 GiB";
      return false;
    }
  }
  out.fileSize = at;

  std::vector<uint8_t> &h = out.head;
  h.assign(HEADER_SIZE + dirSize, 0);
  const FileHeader fh{MAGIC, VERSION, label, uint32_t(dirSize)};
  put(h, 0, &fh, sizeof(fh));
  DirectoryRoot root{};
  root.names = {namesOfs, int32_t(n), {0, 0}};
  root.headers = {headersOfs, int32_t(n), {0, 0}};
  root.records = {recordsOfs, int32_t(n), {0, 0}};
  uint8_t *dir = h.data() + HEADER_SIZE;
  memcpy(dir, &root, sizeof(root));
  // Advances by the same size plus terminator that was summed into namesBytes, so the strings end
  // within dirSize.
  uint32_t s = stringsOfs;
  for (size_t i = 0; i < entries.size(); i++)
  {
    const NameSlot slot{int32_t(s), 0};
    memcpy(dir + namesOfs + i * sizeof(NameSlot), &slot, sizeof(slot));
    memcpy(dir + s, entries[i].name.c_str(), entries[i].name.size() + 1);
    s += uint32_t(entries[i].name.size() + 1);
    memcpy(dir + headersOfs + i * sizeof(DdsxHeader), &entries[i].header, sizeof(DdsxHeader));
    const TexRecord rec{0, -1, int32_t(out.dataOffsets[i]), int32_t(entries[i].dataSize), 0};
    memcpy(dir + recordsOfs + i * sizeof(TexRecord), &rec, sizeof(rec));
  }
  return true;
}

// Takes both vectors by value, so the caller's own are not reordered. out is written only once the
// layout has succeeded.
bool build_pack(std::vector<Entry> entries, std::vector<std::vector<uint8_t>> data, uint32_t label,
  std::vector<uint8_t> &out, std::string &error)
{
  if (data.size() != entries.size())
  {
    error = "one data block per entry";
    return false;
  }
  // sort both together: remember each entry's data by its name
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); i++)
  {
    order[i] = i;
    entries[i].dataSize = uint32_t(data[i].size());
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].name < entries[b].name; });
  std::vector<Entry> sorted;
  std::vector<std::vector<uint8_t>> sortedData;
  // lay_out sorts again, but it refuses duplicate names, so a successful layout has exactly this
  // order and dataOffsets[i] belongs to sortedData[i].
  for (size_t i : order)
  {
    sorted.push_back(entries[i]);
    sortedData.push_back(std::move(data[i]));
  }
  Layout l;
  if (!lay_out(sorted, label, l, error))
    return false;
  out = l.head;
  out.resize(l.fileSize, 0);
  // The resize has already zeroed the gaps between blocks. Empty blocks are skipped because data()
  // of an empty vector may be null, which memcpy does not allow.
  for (size_t i = 0; i < sorted.size(); i++)
    if (!sortedData[i].empty())
      memcpy(out.data() + l.dataOffsets[i], sortedData[i].data(), sortedData[i].size());
  return true;
}
} // namespace dxp
