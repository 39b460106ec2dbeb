#pragma once
// The block-implementing stream bases IBaseLoad and IBaseSave live with the interfaces.
#include <ioSys/vx_genIo.h>
