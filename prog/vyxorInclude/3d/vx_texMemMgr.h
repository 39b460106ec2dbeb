#pragma once
// The texture-memory manager of the driver: the texture streaming settings (block
// "texStreaming"), the stub textures that stand in for textures whose data has not arrived,
// the memory quota and the mip-bias table with its bias groups.
//
// Threads: initTexStubs and term_tex_stubs run on the main thread with the main context
// current (the driver's start-up and release call them).
#include <generic/vx_tab.h>

#include <stdint.h>

class BaseTexture;

// Entries 0 to 3: the implicit stubs of 2D, cube, volume and array textures; entry idx + 3 the
// configured stub idx (1 to 1024); an entry no block defines holds entry 0's pointer.
extern Tab<BaseTexture *> tex_stub_list;

// Low-quality limits the DDSx loader reads (kept between driver starts).
struct TexLowQualityLimits
{
  uint32_t maxSizeBytes = 1024 * 1024; // lqTexMaxSizeKB * 1024
  bool splitBQ = true;                 // lqIsSplitBQ
  bool splitBQforDiffTex = true;       // lqIsSplitBQforDiffTex
};
extern TexLowQualityLimits tex_lq_limits;

// Three entries a row (HQ, MQ, LQ bias): row 0 from the block itself, row k from the k-th
// biasGroup block.
extern Tab<int> tex_bias_table;

// The memory quota in KB computed by initTexStubs.
extern int tex_mem_quota_kb;

// Reads "texStreaming" from the settings, creates the stubs, computes and logs the quota and
// builds the bias table. A bad stubTex idx or type is a fatal error (a settings mistake).
void initTexStubs();
void term_tex_stubs();
// 2 + the index of the first bias group whose pack_re matches the pack name, 1 when none.
int find_tex_bias_group(const char *pack_name);
