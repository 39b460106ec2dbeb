#pragma once
// How the texture loaders reach the DDSx reader: five operations over the 32-byte DDSx header
// and the data after it. The reader installs them (ddsxTexLoad.cpp); until then, and for
// anything they cannot use, they make no texture. Tests install their own.
#include <3d/vx_baseTexture.h>

#include <stdint.h>

class IGenLoad;

inline constexpr int DDSX_HEADER_BYTES = 32;

struct DdsxTexLoader
{
  // A header and its data from crd (positioned at the header) into a new texture; null when
  // the stream holds no usable DDSx texture.
  BaseTexture *(
    *createFromStream)(IGenLoad &crd, uint32_t flags, int quality, int levels, const char *name, BaseTexture *base_tex);
  // A texture for the header (DDSX_HEADER_BYTES bytes) without its data: it shows its stub
  // until the data is loaded.
  BaseTexture *(
    *allocFromHeader)(const void *header, uint32_t flags, int quality, int levels, const char *name, BaseTexture *base_tex);
  // The data after header (crd positioned at it) into tex.
  bool (*loadData)(BaseTexture *tex, const void *header, IGenLoad &crd, int quality);
  // A texture from the bytes of a plain DDS file, without its top skip_levels levels.
  BaseTexture *(*createFromDds)(const void *data, int size, uint32_t flags, int levels, int skip_levels, const char *name);
  // Stores base (null: none yet) in tex's paired-base slot.
  void (*setBaseTex)(BaseTexture *tex, BaseTexture *base);
};

extern DdsxTexLoader ddsx_tex_loader;
