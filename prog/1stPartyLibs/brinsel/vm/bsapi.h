#pragma once
// What the C API's files share: the checked stack slot, the checked push, the typed
// argument check and the invalid-type report.
#include "bsinterp.h"

// Pushes onto the VM's stack; a push past the stack's end goes to the fatal path (the host
// must reserve first), never past the storage.
void bs_api_push(HBRINSELVM v, const HBSOBJECT &o);

// The slot at idx when the value there has exactly the tag t; otherwise raises "wrong
// argument type, expected '%s' got '%.50s'" and answers null.
BSObjectPtr *bs_api_typed(HBRINSELVM v, BSInteger idx, BSObjectType t);

// Raises "unexpected type %s" with the type's name; answers -1.
BSInteger bs_api_unexpected_type(HBRINSELVM v, BSObjectType t);

// "Frame needs n": false with "not enough params in the stack" raised when the current frame
// holds fewer than n values.
bool bs_api_frame_needs(HBRINSELVM v, BSInteger n);
