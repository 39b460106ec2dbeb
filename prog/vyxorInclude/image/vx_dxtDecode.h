#pragma once
// Decoders of the S3TC block formats to 32-bit pixels stored blue, green, red, alpha.
// Source: blocks in row-major block order, 8 bytes per 4x4 block (DXT1) or 16 (DXT3, DXT5: the
// alpha half first). Blocks per row ceil(width / 4), block rows ceil(height / 4); pixels past
// the image's edge are not written. Endpoints expand by bit replication; interpolations are
// floor divisions.
#include <stdint.h>

// Every block in four-colour mode.
void decode_dxt1_opaque(uint8_t *dst, int width, int height, int pitch, const uint8_t *src);
// Four colours when c0 > c1 (unsigned), else c0, c1, their mean and transparent black.
void decode_dxt1(uint8_t *dst, int width, int height, int pitch, const uint8_t *src);
// Alpha n * 17 from the 4-bit values.
void decode_dxt3(uint8_t *dst, int width, int height, int pitch, const uint8_t *src);
void decode_dxt5(uint8_t *dst, int width, int height, int pitch, const uint8_t *src);
// decode_dxt1_opaque when dxt1 is set, decode_dxt5 otherwise.
void decode_dxt1_or_dxt5(bool dxt1, uint8_t *dst, int width, int height, int pitch, const uint8_t *src);

// Half size: each block row is decoded into scratch (4 rows of width pixels, pitch bytes
// apart) and halved with the truncating 2x2 box into the next two output rows, which are
// width / 2 pixels long and tightly packed. The width must be a multiple of 4.
void decode_dxt1_opaque_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch);
void decode_dxt3_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch);
void decode_dxt5_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch);
