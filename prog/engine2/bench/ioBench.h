#pragma once
// Shared between the stream benchmark and its reference: the direct library decoders.
#include <stddef.h>

// Each decodes the packed file at path (packed data only) into 64 KB output chunks and
// returns the number of bytes produced, calling the codec library directly.
size_t direct_inflate_file(const char *path, bool raw);
size_t direct_zstd_file(const char *path);
size_t direct_lzma_file(const char *path);
// From now on the direct decoders also hand their output out in pieces of this many bytes
// (copied into a buffer of the caller's and looked at), as a program reading small records
// would; 0 turns that off.
void direct_set_piece(int piece);
// The output window of each inflate call of the direct zlib decoder, and of each decode call
// of the direct LZMA decoder (64 KB unless set).
void direct_set_zlib_output(int bytes);
void direct_set_lzma_output(int bytes);
// The codec called for each read of piece bytes, decoding straight into the caller's buffer
// (as a program without a buffered reader would read small records); the bytes produced.
size_t direct_inflate_file_reads(const char *path, bool raw, int piece);
size_t direct_lzma_file_reads(const char *path, int piece);
