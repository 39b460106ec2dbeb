#pragma once
// The VM's one way to the compiler, which is a library above it. The base library's
// compilestring compiles through the compiler's bs_compilebuffer, referenced weakly, so a VM
// without the compiler (one that only loads closure streams) links, and compilestring there
// fails with a script error. Every program that links the compiler keeps this entry: the
// compiler library's link options name its anchor.
#include <brinsel.h>

BSRESULT bs_compilebuffer(HBRINSELVM v, const BSChar *s, BSInteger size, const BSChar *sourcename, BSBool raiseerror)
  __attribute__((weak));

// True when the program holds the compiler.
inline bool bs_compiler_present() { return &bs_compilebuffer != nullptr; }
