#pragma once
// The benchmark's boundary to jsoncpp: parse and write the JSON-style export of the tree.
#include <string>

// Parses text into a document kept by the boundary; false when jsoncpp refuses it.
bool json_parse(const std::string &text);
// Parses text into a document of its own and frees it; gives the milliseconds of the parse
// alone (ok false when jsoncpp refuses the text).
double json_parse_ms(const std::string &text, bool &ok);
// Writes the last parsed document compactly; returns the output size.
size_t json_write();
// Members and array elements of the last parsed document, to check that it saw the tree.
size_t json_value_count();
