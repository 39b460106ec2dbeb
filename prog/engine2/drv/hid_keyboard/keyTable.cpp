/*
 * Builds the two-way map between platform key codes and engine keys, the key names and the
 * modifier bits, all in static arrays indexed by one byte. build_key_tables() fills them on its
 * first call and returns at once on later ones. The plain lookups do not build anything, so it has
 * to run before them; the two keyboard_ functions at the end call it themselves.
 */
#include "internal/keyTable.h"
#include <humanInput/vx_keyboard.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace HumanInput
{
namespace
{
struct KeyEntry
{
  unsigned platform, key;
  const char *name;
};

// macOS virtual key code, engine key code, name.
const KeyEntry key_table[] = {{0x35, 1, "Esc"}, {0x12, 2, "1"}, {0x13, 3, "2"}, {0x14, 4, "3"}, {0x15, 5, "4"},
  {0x17, 6, "5"}, {0x16, 7, "6"}, {0x1A, 8, "7"}, {0x1C, 9, "8"}, {0x19, 10, "9"}, {0x1D, 11, "0"}, {0x1B, 12, "-"},
  {0x18, 13, "="}, {0x33, 14, "BackSpace"}, {0x30, 15, "Tab"}, {0x0C, 16, "Q"}, {0x0D, 17, "W"}, {0x0E, 18, "E"},
  {0x0F, 19, "R"}, {0x11, 20, "T"}, {0x10, 21, "Y"}, {0x20, 22, "U"}, {0x22, 23, "I"}, {0x1F, 24, "O"}, {0x23, 25, "P"},
  {0x21, 26, "["}, {0x1E, 27, "]"}, {0x24, 28, "Enter"}, {0x3B, 29, "ctrl"}, {0x00, 30, "A"}, {0x01, 31, "S"},
  {0x02, 32, "D"}, {0x03, 33, "F"}, {0x05, 34, "G"}, {0x04, 35, "H"}, {0x26, 36, "J"}, {0x28, 37, "K"}, {0x25, 38, "L"},
  {0x29, 39, ";"}, {0x27, 40, "'"}, {0x32, 41, "~"}, {0x38, 42, "L.Shift"}, {0x2A, 43, "\\"}, {0x06, 44, "Z"},
  {0x07, 45, "X"}, {0x08, 46, "C"}, {0x09, 47, "V"}, {0x0B, 48, "B"}, {0x2D, 49, "N"}, {0x2E, 50, "M"}, {0x2B, 51, ","},
  {0x2F, 52, "."}, {0x2C, 53, "/"}, {0x3C, 54, "R.Shift"}, {0x43, 55, "*"}, {0x3A, 56, "L.Alt"}, {0x31, 57, "Space"},
  {0x39, 58, "CapsLock"}, {0x7A, 59, "F1"}, {0x78, 60, "F2"}, {0x63, 61, "F3"}, {0x76, 62, "F4"}, {0x60, 63, "F5"},
  {0x61, 64, "F6"}, {0x62, 65, "F7"}, {0x64, 66, "F8"}, {0x65, 67, "F9"}, {0x6D, 68, "F10"}, {0x47, 69, "NumLock"},
  {0x6B, 70, "ScrLock"}, {0x59, 71, "Num7"}, {0x5B, 72, "Num8"}, {0x5C, 73, "Num9"}, {0x4E, 74, "Num-"}, {0x56, 75, "Num4"},
  {0x57, 76, "Num5"}, {0x58, 77, "Num6"}, {0x45, 78, "Num+"}, {0x53, 79, "Num1"}, {0x54, 80, "Num2"}, {0x55, 81, "Num3"},
  {0x52, 82, "Num0"}, {0x41, 83, "Num."}, {0x67, 87, "F11"}, {0x6F, 88, "F12"}, {0x4C, 156, "NumEnter"}, {0x4B, 181, "Num/"},
  {0x69, 183, "SysRq"}, {0x3D, 184, "R.Alt"}, {0x71, 197, "Pause"}, {0x73, 199, "Home"}, {0x7E, 200, "Up"},
  {0x74, 201, "PageUp"}, {0x7B, 203, "Left"}, {0x7C, 205, "Right"}, {0x77, 207, "End"}, {0x7D, 208, "Down"},
  {0x79, 209, "PageDown"}, {0x72, 210, "Insert"}, {0x75, 211, "Delete"}, {0x37, 219, "L.Cmd"}, {0x36, 220, "R.Cmd"},
  {0x6E, 221, "AppMenu"}, {0x0A, 255, "Section-\xC2\xA7"}};
static_assert(sizeof(key_table) / sizeof(key_table[0]) == 104);

// Right Control: added over the maps the table above gives, so every other code keeps its key.
const KeyEntry right_control = {0x3E, DKEY_RCONTROL, "R.Ctrl"};

unsigned char p2k[256], k2p[256];
const char *names[256];
char *name_buf = nullptr;
unsigned char modifier_bit[256];
bool built = false;

// Right Control is tested first because it is not in key_table. Null means the key has no name and
// gets a generated one.
const char *table_name(int key)
{
  if (key == int(right_control.key))
    return right_control.name;
  for (const KeyEntry &e : key_table)
    if (int(e.key) == key)
      return e.name;
  return nullptr;
}
} // namespace

void build_key_tables()
{
  if (built)
    return;
  built = true;

  memset(p2k, 0, sizeof(p2k));
  memset(k2p, 0, sizeof(k2p));
  // Separate flags are needed because 0 is a valid code: platform code 0 is the A key.
  bool plat_used[256] = {}, key_used[256] = {};
  for (const KeyEntry &e : key_table)
  {
    p2k[e.platform] = (unsigned char)e.key;
    k2p[e.key] = (unsigned char)e.platform;
    plat_used[e.platform] = key_used[e.key] = true;
  }
  // A code that the table uses on neither side maps to itself, such as 150. A code used on just
  // one side is left out here, and the next loop deals with its free side.
  bool in_table[256] = {};
  for (int c = 0; c < 256; c++)
    in_table[c] = plat_used[c] || key_used[c];
  for (int c = 1; c < 256; c++)
    if (!in_table[c])
    {
      p2k[c] = k2p[c] = (unsigned char)c;
      plat_used[c] = key_used[c] = true;
    }
  // Platform codes still without a key take the lowest free keys in turn. The first is 0x34, as 52
  // is in the table only as the key ".", and it gets key 0, so k2p[0] is 52.
  int next_key = 0;
  for (int j = 1; j < 256; j++)
  {
    if (plat_used[j])
      continue;
    while (next_key < 256 && key_used[next_key])
      next_key++;
    if (next_key >= 256)
      break;
    p2k[j] = (unsigned char)next_key;
    k2p[next_key] = (unsigned char)j;
    plat_used[j] = key_used[next_key] = true;
  }
  // Has to follow the fill above, which has already given 0x3E some free key; this replaces it.
  p2k[right_control.platform] = (unsigned char)right_control.key;
  k2p[right_control.key] = (unsigned char)right_control.platform;

  // All names back to back in one buffer, grown in steps of 128 bytes and cut to size at the end.
  size_t cap = 0, used = 0;
  // Offsets, not pointers, because realloc() may move the buffer while it grows; the pointers are
  // taken after the final resize.
  size_t offsets[256];
  for (int b = 0; b < 256; b++)
  {
    char generated[8];
    const char *n = table_name(b);
    if (!n)
    {
      // The number is the platform code: key 0 becomes "K052" and key 150 "K150".
      snprintf(generated, sizeof(generated), "K%03d", k2p[b]);
      n = generated;
    }
    size_t len = strlen(n) + 1;
    if (used + len > cap)
    {
      // Rounds up to a multiple of 128: with 120 used and 10 more needed, (130 + 127) / 128 * 128
      // gives 256.
      cap = (used + len + 127) / 128 * 128;
      name_buf = (char *)realloc(name_buf, cap);
    }
    memcpy(name_buf + used, n, len);
    offsets[b] = used;
    used += len;
  }
  name_buf = (char *)realloc(name_buf, used);
  for (int b = 0; b < 256; b++)
    names[b] = name_buf + offsets[b];

  memset(modifier_bit, 31, sizeof(modifier_bit));
  modifier_bit[DKEY_LSHIFT] = 0;
  modifier_bit[DKEY_RSHIFT] = 1;
  modifier_bit[DKEY_LCONTROL] = 2;
  modifier_bit[DKEY_RCONTROL] = 2;
  modifier_bit[DKEY_LALT] = 4;
  modifier_bit[DKEY_RALT] = 5;
}

// Masking to one byte keeps the index in range: 256 reads entry 0. Names are null until the tables
// are built.
const char *key_name(int key) { return names[key & 255]; }
int platform_to_key(int platform_code) { return p2k[platform_code & 255]; }
int key_to_platform(int key) { return k2p[key & 255]; }
int key_modifier_bit(int key) { return modifier_bit[key & 255]; }

int keyboard_platform_to_key(int platform_code)
{
  build_key_tables();
  return platform_to_key(platform_code);
}
int keyboard_key_to_platform(int key)
{
  build_key_tables();
  return key_to_platform(key);
}
} // namespace HumanInput
