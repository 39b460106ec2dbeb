#pragma once
// Copying helpers over the stream interfaces; they use one 32 KB stack buffer and no heap.
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_files.h>

void write_zeros(IGenSave &cwr, int n);
void copy_stream_to_stream(IGenLoad &crd, IGenSave &cwr, int size);
// A file that yields fewer bytes than asked is a read error (fatal); only bytes read are written.
void copy_file_to_stream(file_ptr_t handle, IGenSave &cwr, int size);
void copy_whole_file_to_stream(file_ptr_t handle, IGenSave &cwr);
void copy_named_file_to_stream(const char *fname, IGenSave &cwr);
