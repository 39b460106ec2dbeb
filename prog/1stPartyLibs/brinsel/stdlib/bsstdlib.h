#pragma once
// Every module of the Brinsel standard library.
#include "bsstdaux.h"
#include "bsstdblob.h"
#include "bsstdio.h"
#include "bsstdmath.h"
#include "bsstdrex.h"
#include "bsstdstring.h"
#include "bsstdsystem.h"
