#pragma once
// The texture load request ring: the creator of a DDSx texture file allocates the texture from
// its header and queues a request naming the file; the DDSx loader pops the requests and fills
// the textures (and queues a request again when it must retry).
#include <3d/vx_ringQueue.h>
#include <3d/vx_texMgr.h>
#include <util/vx_string.h>

struct TexLoadRequest
{
  BaseTexture *tex = nullptr;
  TextureId tid = BAD_TEXTUREID; // of the file name; -1 when it is no managed texture
  String fileName;               // empty for none
  int quality = -1;
  TextureId baseTid = BAD_TEXTUREID; // the paired base texture; the queue holds one reference
};

// 64 slots (63 requests) after init_managed_textures.
extern RingQueue<TexLoadRequest> texLoadRequests;

// Frees what the slots hold and makes n free slots (a power of two; 0 frees the ring).
void init_tex_load_requests(int n);
// Takes a reference of base_tid (unless -1) that the loader releases once it has used or
// dropped the request; waits while the ring is full.
void queue_tex_load_request(BaseTexture *tex, const char *file_name, int quality, TextureId base_tid);
