#pragma once
// MD5 (RFC 1321): checks and logs file system images. Feed data in pieces of any size.
#include <stdint.h>

struct md5_state_t
{
  uint32_t count[2]; // message length in bits, low word first
  uint32_t abcd[4];  // chaining values
  uint8_t buf[64];   // a partial block waiting for the rest
};

void md5_init(md5_state_t *state);
// A length of 0 or below adds nothing.
void md5_append(md5_state_t *state, const void *data, int length);
void md5_finish(md5_state_t *state, uint8_t digest[16]);
// The compression function over one 64-byte block at any address.
void md5_process(md5_state_t *state, const uint8_t *block);
