#pragma once
// The script class DataBlock over the engine's BLK tree, and the root function
// "datablock_set_root" (the folder '#' include names resolve against). Needs the math
// classes (register_math_bindings) for vector, colour and matrix parameters.
void register_datablock_binding();
