#pragma once
// What the driver read from the GL context at video start-up (filled with the main context
// current; zero before): identity, version, limits and the extension table.
#include <stdint.h>

enum
{
  D3D_VENDOR_NONE = 0,
  D3D_VENDOR_MESA = 1,
  D3D_VENDOR_ATI = 3,
  D3D_VENDOR_NVIDIA = 4,
  D3D_VENDOR_INTEL = 5,
};

// Rows of the extension table (GlInfo::ext). A row with a core version is also set for a
// context of at least that version.
enum
{
  GLEXT_TEXTURE_FILTER_ANISOTROPIC = 0,
  GLEXT_TEXTURE_COMPRESSION_S3TC = 1,
  GLEXT_DEPTH_BOUNDS_TEST = 2,
  GLEXT_ARB_INSTANCED_ARRAYS = 3,
  GLEXT_ARB_TEXTURE_GATHER = 4,
  GLEXT_OES_PACKED_DEPTH_STENCIL = 5,
  GLEXT_OES_DEPTH24 = 6,
  GLEXT_ARB_COPY_IMAGE = 7,   // core 4.3
  GLEXT_ARB_DEBUG_OUTPUT = 8, // core 4.3
  GLEXT_ARB_CLIP_CONTROL = 9, // core 4.5
  GLEXT_NV_DEPTH_BUFFER_FLOAT = 10,
  GLEXT_ARB_DIRECT_STATE_ACCESS = 11, // core 4.5
  GLEXT_EXT_DIRECT_STATE_ACCESS = 12,
  GLEXT_ARB_BUFFER_STORAGE = 13, // core 4.4
  GLEXT_EXT_BUFFER_STORAGE = 14,
  GLEXT_NV_TEXTURE_COMPRESSION_VTC = 15,
  GLEXT_COUNT = 16
};
// The extension name of a row; null out of range.
const char *gl_ext_table_name(int row);

struct GlInfo
{
  int vendor; // D3D_VENDOR_*
  int driverVersion[4];
  char vendorText[128];
  char renderer[128];
  char version[128]; // GL_VERSION
  char shadingLanguage[64];
  int major, minor;
  uint32_t versionWord; // (major << 16) | minor
  int extensionCount;
  int maxTextureSize, max3dTextureSize, maxCubeTextureSize, maxArrayLayers;
  int maxFragmentSamplers, maxVertexTextureImageUnits, maxCombinedTextureImageUnits;
  int maxVertexAttribs, maxColorAttachments, maxDrawBuffers, maxSamples;
  int maxVertexUniformComponents, maxFragmentUniformComponents;
  int maxUniformBlockSize, maxImageUnits;
  float maxAnisotropy;                 // 0 without the anisotropy extension
  int vertexConstRegs, pixelConstRegs; // uniform components / 4
  bool texLimitsKnown;
  bool ext[GLEXT_COUNT];
};
extern GlInfo gl_info;

// Whether the context lists the extension (read at start-up).
bool gl_has_extension(const char *name);
// The name of the i-th extension of the context, null past the end (main context current).
const char *gl_extension_name(int i);
