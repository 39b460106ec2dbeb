#pragma once
// The localization functions for scripts: "loc" (lookup with parameters and plural forms),
// "getLocText", "getLocTextForLang", "getLocTextEx" and "getLocTextExCI", all over the
// process's localization table.
#include <brinsel.h>

namespace Bsbind
{
class Object;
}

// "loc" into the root table, the other four into the root table's "vyxor" table (made when
// absent; its other slots stay).
void register_localization_bindings(HBRINSELVM v);
// Creates "loc" in loc_table and the other four in table (both tables may be one).
void add_localization_functions(HBRINSELVM v, const Bsbind::Object &loc_table, const Bsbind::Object &table);
