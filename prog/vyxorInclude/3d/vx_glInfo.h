#pragma once
// What the driver read from the GL context at video start-up (filled with the main context
// current; zero before). The driver core extends this record with the rest of its limits and
// its extension table.
#include <stdint.h>

enum
{
  D3D_VENDOR_NONE = 0,
  D3D_VENDOR_MESA = 1,
  D3D_VENDOR_ATI = 3,
  D3D_VENDOR_NVIDIA = 4,
  D3D_VENDOR_INTEL = 5,
};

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
  float maxAnisotropy; // 0 without the anisotropy extension
};
extern GlInfo gl_info;

// Whether the context lists the extension (read at start-up).
bool gl_has_extension(const char *name);
// The name of the i-th extension of the context, null past the end (main context current).
const char *gl_extension_name(int i);
