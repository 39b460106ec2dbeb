#pragma once
// The driver's GPU buffers (vertex, index and structured), the vertex streams and the draws.
//
//   Sbuffer *vb = d3d::create_vb(3 * 16, SBCF_DYNAMIC, "tri");
//   vb->updateData(0, 3 * 16, verts, VBLOCK_DISCARD);
//   d3d::set_vertex_stream(0, vb, 0, 16);
//   d3d::set_program(prog);
//   d3d::draw(PRIM_TRILIST, 0, 1);
//
// Draws belong to the thread that holds the GPU (the main thread unless driver command 11 gave
// it to another); buffers may be made and filled on any thread with a GL context.
#include <3d/vx_d3dResource.h>
#include <3d/vx_drvShaders.h>

#include <stdint.h>

// Creation flags.
enum : uint32_t
{
  SBCF_DYNAMIC = 0x20,          // GL_DYNAMIC_DRAW storage
  SBCF_INDEX32 = 0x200,         // index buffers: 32-bit indices
  SBCF_BIND_CONSTANT = 0x40000, // structured buffers: a uniform buffer
};

// Lock and update flags.
enum : uint32_t
{
  VBLOCK_READONLY = 0x02,
  VBLOCK_WRITEONLY = 0x04,
  VBLOCK_NOSYSLOCK = 0x08,
  VBLOCK_DISCARD = 0x10,
  VBLOCK_NOOVERWRITE = 0x20,
};

// Primitive types.
enum
{
  PRIM_POINTLIST = 1,
  PRIM_LINELIST = 2,
  PRIM_LINESTRIP = 3,
  PRIM_TRILIST = 4,
  PRIM_TRISTRIP = 5,
  PRIM_TRIFAN = 6,
};

class Sbuffer : public D3dResource
{
public:
  virtual int resQuery() const { return 0; }
  virtual void resTouch() {}
  // size 0: the whole buffer. True when a pointer was obtained.
  virtual bool lock(uint32_t ofs_bytes, uint32_t size_bytes, void **ptr, int flags) = 0;
  virtual bool unlock() = 0;
  virtual int getFlags() const { return 0; }
  virtual int getElementSize() const { return 0; }
  virtual int getNumElements() const { return 0; }
  virtual bool copyTo(Sbuffer *dest) = 0;
  virtual bool copyTo(Sbuffer *dest, uint32_t dst_ofs_bytes, uint32_t src_ofs_bytes, uint32_t size_bytes) = 0;
  virtual bool updateData(uint32_t ofs_bytes, uint32_t size_bytes, const void *src, uint32_t flags) = 0;
};

namespace d3d
{
Sbuffer *create_vb(int size_bytes, int flags, const char *name = "");
Sbuffer *create_ib(int size_bytes, int flags);
// element_size x count bytes. SBCF_BIND_CONSTANT gives a uniform buffer, anything else a texture
// buffer viewed through a GL texture of the texture format (format word, bits 24-29); null
// without the flag and with format 0.
Sbuffer *create_sbuffer(int element_size, int count, uint32_t flags, uint32_t format, const char *name = "");

// Stream 0 to 15; null empties it.
bool set_vertex_stream(int stream, Sbuffer *vb, int offset, int stride);
// False (keeping the slot) for a buffer that is not an index buffer; null clears it.
bool set_index_buffer(Sbuffer *ib);
enum : uint32_t
{
  STREAM_INSTANCED = 0x40000000u, // following draws are instanced count times
  STREAM_KEEP = 0x80000000u,      // no change
};
bool set_stream_frequency(int stream, uint32_t mode, int count);
// Uniform-buffer binding slot + 8 for the vertex stage, + 0 for the pixel stage; null unbinds.
// Only whole buffers (offset and size 0).
bool set_const_buffer(int stage, int slot, Sbuffer *buf, uint32_t offset = 0, uint32_t size = 0);

bool draw(int prim_type, int start_vertex, int num_prims, uint32_t unused = 0);
bool drawind(int prim_type, int min_vert, int num_verts, int start_index, int num_prims, int base_vertex = 0);
// Immediate draws: the vertices (and 16-bit indices) are copied into the driver's immediate
// buffers ("openGL" settings immVbSize / immIbSize, 1 MiB each by default).
bool draw_up(int prim_type, int num_prims, const void *verts, int stride_bytes);
bool drawind_up(int prim_type, int min_vert, int num_verts, int num_prims, const uint16_t *ind, const void *verts,
  int stride_bytes);
// Compute is not offered: false.
bool dispatch(uint32_t x, uint32_t y, uint32_t z);
bool dispatch_indirect(Sbuffer *args, uint32_t offset);
} // namespace d3d
