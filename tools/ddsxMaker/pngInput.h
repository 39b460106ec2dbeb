#pragma once
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

// The PNG's pixels as 32-bit values stored blue, green, red, alpha; false with err on failure.
bool read_png_bgra(const char *path, std::vector<uint8_t> &bgra, int &w, int &h, std::string &err);
