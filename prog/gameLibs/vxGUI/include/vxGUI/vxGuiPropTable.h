#pragma once
// The table of the properties the GUI reads: each name with the kind of value it takes and the
// parser of that kind. Style sheets and scene files are checked against it as they load, so a
// misspelt name or a value of the wrong kind is reported with its place instead of being stored
// and never read. Colours and coordinate texts are parsed here, by the same functions the
// elements read them with.
#include <math/vx_color.h>

#include <stdint.h>
#include <string>

namespace vxgui
{
struct ObjScene;

enum class PropKind : uint8_t
{
  TEXT,       // any text
  NUMBER,     // a decimal number
  COORDS,     // up to four coordinate expressions ("pw-20, 50%ph")
  COLOR,      // "#" and up to eight hexadecimal digits
  KEYWORD,    // one of the entry's keywords (case ignored)
  ELEMENT,    // a render element type name (known once the elements are registered)
  BEHAVIOURS, // behaviour names (known once the behaviours are registered)
  EFFECT,     // an effect name (known once the effects are registered)
};

struct PropSpec
{
  const char *name;
  PropKind kind;
  const char *keywords; // KEYWORD: the words separated by "|"; null otherwise
  bool internal;        // a value the GUI keeps for itself: known, but never offered as a correction
};

// The entry of a name (case ignored, as property names are); null when nothing reads it.
const PropSpec *find_prop_spec(const char *name);
// Every entry, in name order.
const PropSpec *prop_specs(int &count);
// Names the table leaves open: script handlers ("on_...", "_on_..."), sounds ("snd_..."), and
// the GUI's own run-time values (":...").
bool is_open_prop_name(const char *name);

// "#AARRGGBB" (fewer digits fill from the left); false for any other text.
bool parse_gui_color(const char *text, E3DCOLOR &out);
// Whether text is made of coordinate expressions the calculator compiles: numbers, operators,
// brackets, "#" constants, the quantities it knows and "@" constants, up to four items.
bool is_coord_text(const char *text);
// Whether text is one decimal number (blanks around it allowed).
bool is_number_text(const char *text);

// What is wrong with a property as read from a sheet or a scene file: "" when nothing is, else
// the text to report ("unknown property 'colr' (did you mean 'color'?)", "'color' takes a
// colour (#AARRGGBB), not 'red'"). A value that names a constant ("@name") is checked as the
// constant's value when scene knows it (scene may be null), and not at all otherwise: sheets
// may define constants after their use.
std::string check_property(const char *name, const char *value, const ObjScene *scene);
// Whether check_property would answer "", without building any text: loads ask it of every
// property and ask check_property only for the few it refuses.
bool property_is_sound(const char *name, const char *value, const ObjScene *scene);
// The half of the check that depends on the name alone, for a reader that meets one name many
// times: open names (and none) are always sound, a name without an entry never is.
struct PropNameCheck
{
  const PropSpec *spec = nullptr;
  bool open = true;
};
PropNameCheck check_prop_name(const char *name);
bool property_is_sound(const PropNameCheck &name, const char *value, const ObjScene *scene);
} // namespace vxgui
