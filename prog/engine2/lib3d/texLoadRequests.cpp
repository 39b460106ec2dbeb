// The texture load request ring.
#include <3d/vx_texLoadRequests.h>

RingQueue<TexLoadRequest> texLoadRequests;

void init_tex_load_requests(int n) { texLoadRequests.reset(n > 0 ? uint32_t(n) : 0u); }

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
