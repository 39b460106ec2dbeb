#pragma once
// Shared between the image benchmark and its reference: OpenSSL's MD5 and a plain file read.
#include <stddef.h>
#include <vector>

bool ref_md5(const void *data, size_t len, unsigned char out[16]);
// The whole file into out; its size (0 when it cannot be read).
size_t ref_read_file(const char *path, std::vector<unsigned char> &out);
