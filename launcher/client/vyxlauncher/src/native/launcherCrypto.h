#pragma once
// The launcher's door to OpenSSL's random source.
#include <stdint.h>

// A uniformly distributed 32-bit value from the cryptographic random source; false (value
// untouched) when the source fails.
bool crypto_random_u32(uint32_t &value);
// A uniformly distributed value from 0 to 99: draws again while the value is above
// 4294967199, then divides by 42949672. draw null means crypto_random_u32.
bool draw_update_bucket(int &bucket, bool (*draw)(uint32_t &) = nullptr);
