#pragma once
// The download library's tests call the one temporary-folder helper by this name.
#include <vxTempDir.h>

using KyTempDir = VxTempDir;
