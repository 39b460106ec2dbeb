// The texture load request ring.
#include <3d/vx_texLoadRequests.h>

// Holds pending texture loads in a shared ring: init_tex_load_requests sizes it, and
// queue_tex_load_request fills a request and moves it in.
RingQueue<TexLoadRequest> texLoadRequests;

void init_tex_load_requests(int n)
{
  uint32_t slots = 0;
  // For n = 5 this gives 8; zero or a negative n gives 0 slots.
  if (n > 0)
    for (slots = 1; slots < uint32_t(n) && slots < 0x40000000u; slots <<= 1)
      ; // a power of two, at least n
  texLoadRequests.reset(slots);
}

void queue_tex_load_request(BaseTexture *tex, const char *file_name, int quality, TextureId base_tid)
{
  if (base_tid != BAD_TEXTUREID)
    acquire_managed_texture(base_tid);
  TexLoadRequest rq;
  rq.tex = tex;
  rq.tid = get_managed_texture_id(file_name);
  if (file_name && *file_name)
    rq.fileName = file_name;
  rq.quality = quality;
  rq.baseTid = base_tid;
  texLoadRequests.push(std::move(rq));
}
