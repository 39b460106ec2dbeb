#pragma once
// Public types of the Brinsel script VM: scalar types, result codes, type tags, the 16-byte
// value handle and the callback signatures every host binding, the compiler and the
// standard library share. The VM's internals live in ../vm.
#include <stddef.h>
#include <stdint.h>

typedef int64_t BSInteger;
typedef uint64_t BSUnsignedInteger;
typedef uint64_t BSHash;
typedef float BSFloat;
typedef uint64_t BSBool; // 0 or 1
typedef void *BSUserPointer;
typedef int64_t BSRESULT;
typedef char BSChar;
typedef uint64_t BSRawObjectVal;

#define BS_OK ((BSRESULT)0)
#define BS_ERROR ((BSRESULT)-1)
#define BS_SUSPEND_FLAG -666
#define BS_TAILCALL_FLAG -777
#define BS_MATCHTYPEMASKSTRING (-99999)

#define BSTrue ((BSBool)1)
#define BSFalse ((BSBool)0)

#define BS_VMSTATE_IDLE 0
#define BS_VMSTATE_RUNNING 1
#define BS_VMSTATE_SUSPENDED 2

// Raw type bits: exactly one of them sits in bits 0..23 of every tag; type masks of
// native-function parameter checks are sets of these bits.
#define BS_RT_NULL 0x00000001u
#define BS_RT_INTEGER 0x00000002u
#define BS_RT_FLOAT 0x00000004u
#define BS_RT_BOOL 0x00000008u
#define BS_RT_STRING 0x00000010u
#define BS_RT_TABLE 0x00000020u
#define BS_RT_ARRAY 0x00000040u
#define BS_RT_USERDATA 0x00000080u
#define BS_RT_CLOSURE 0x00000100u
#define BS_RT_NATIVECLOSURE 0x00000200u
#define BS_RT_GENERATOR 0x00000400u
#define BS_RT_USERPOINTER 0x00000800u
#define BS_RT_THREAD 0x00001000u
#define BS_RT_FUNCPROTO 0x00002000u
#define BS_RT_CLASS 0x00004000u
#define BS_RT_INSTANCE 0x00008000u
#define BS_RT_WEAKREF 0x00010000u
#define BS_RT_OUTER 0x00020000u
#define BS_RT_MASK 0x00FFFFFFu

// Flag bits above the raw type.
#define BSOBJECT_CANBEFALSE 0x01000000u
#define BSOBJECT_DELEGABLE 0x02000000u
#define BSOBJECT_NUMERIC 0x04000000u
#define BSOBJECT_REF_COUNTED 0x08000000u

enum BSObjectType : uint32_t
{
  OT_NULL = BS_RT_NULL | BSOBJECT_CANBEFALSE,
  OT_INTEGER = BS_RT_INTEGER | BSOBJECT_NUMERIC | BSOBJECT_CANBEFALSE,
  OT_FLOAT = BS_RT_FLOAT | BSOBJECT_NUMERIC | BSOBJECT_CANBEFALSE,
  OT_BOOL = BS_RT_BOOL | BSOBJECT_CANBEFALSE,
  OT_STRING = BS_RT_STRING | BSOBJECT_REF_COUNTED,
  OT_TABLE = BS_RT_TABLE | BSOBJECT_REF_COUNTED | BSOBJECT_DELEGABLE,
  OT_ARRAY = BS_RT_ARRAY | BSOBJECT_REF_COUNTED,
  OT_USERDATA = BS_RT_USERDATA | BSOBJECT_REF_COUNTED | BSOBJECT_DELEGABLE,
  OT_CLOSURE = BS_RT_CLOSURE | BSOBJECT_REF_COUNTED,
  OT_NATIVECLOSURE = BS_RT_NATIVECLOSURE | BSOBJECT_REF_COUNTED,
  OT_GENERATOR = BS_RT_GENERATOR | BSOBJECT_REF_COUNTED,
  OT_USERPOINTER = BS_RT_USERPOINTER,
  OT_THREAD = BS_RT_THREAD | BSOBJECT_REF_COUNTED,
  OT_FUNCPROTO = BS_RT_FUNCPROTO | BSOBJECT_REF_COUNTED, // internal
  OT_CLASS = BS_RT_CLASS | BSOBJECT_REF_COUNTED,
  OT_INSTANCE = BS_RT_INSTANCE | BSOBJECT_REF_COUNTED | BSOBJECT_DELEGABLE,
  OT_WEAKREF = BS_RT_WEAKREF | BSOBJECT_REF_COUNTED,
  OT_OUTER = BS_RT_OUTER | BSOBJECT_REF_COUNTED, // internal
};

class BSRefCounted;
class BSWeakRef;
class BSString;
class BSTable;
class BSArray;
class BSUserData;
class BSClosure;
class BSNativeClosure;
class BSGenerator;
class BSVM;
class BSFunctionProto;
class BSClass;
class BSInstance;
class BSOuter;
struct BSSharedState;
struct BSAllocPools;

// The 64-bit payload, read by the tag. A float occupies the low 32 bits and the high 32 bits
// are zero (every float store clears the whole payload first).
union BSObjectValue
{
  BSInteger integer; // integers, and bools as 0 or 1
  BSFloat flt;
  BSUserPointer userPointer;
  BSRawObjectVal raw;
  BSRefCounted *refCounted;
  BSString *string;
  BSTable *table;
  BSArray *array;
  BSUserData *userData;
  BSClosure *closure;
  BSNativeClosure *nativeClosure;
  BSGenerator *generator;
  BSVM *thread;
  BSFunctionProto *proto;
  BSClass *klass;
  BSInstance *instance;
  BSWeakRef *weakRef;
  BSOuter *outer;
};

// The value handle: owns nothing (BSObjectPtr, in the VM, is the owning form).
struct HBSOBJECT
{
  BSObjectType _type;
  BSObjectValue _val;
};
static_assert(sizeof(HBSOBJECT) == 16, "value handles are 16 bytes");

typedef BSVM *HBRINSELVM;

struct BSStackInfos
{
  const BSChar *funcname;
  const BSChar *source;
  BSInteger line;
};

// Native function: > 0 result on the stack top, 0 no result, < 0 failure (or one of the
// suspend and tail-call flags).
typedef BSInteger (*BSFUNCTION)(HBRINSELVM);
typedef BSInteger (*BSRELEASEHOOK)(BSUserPointer, BSInteger size);
typedef void (*BSCOMPILERERROR)(HBRINSELVM, const BSChar *desc, const BSChar *source, BSInteger line,
  BSInteger column);
typedef void (*BSPRINTFUNCTION)(HBRINSELVM, const BSChar *fmt, ...);
typedef void (*BSDEBUGHOOK)(HBRINSELVM, BSInteger type, const BSChar *sourcename, BSInteger line,
  const BSChar *funcname);
// Closure stream callbacks: answer the number of bytes written or read.
typedef BSInteger (*BSWRITEFUNC)(BSUserPointer, BSUserPointer data, BSInteger size);
typedef BSInteger (*BSREADFUNC)(BSUserPointer, BSUserPointer buffer, BSInteger size);
// Compiler reader: the next character of the source, 0 at its end.
typedef BSInteger (*BSLEXREADFUNC)(BSUserPointer);

// One entry of a registration list of native functions; a list ends with a null name.
struct BSRegFunction
{
  const BSChar *name;
  BSFUNCTION f;
  BSInteger nparamscheck; // counts `this`: n exactly n, -n at least n, 0 no check
  const BSChar *typemask; // type-mask text, or null
};

// VM family life cycle.
HBRINSELVM bs_open(BSInteger initialstacksize);
void bs_close(HBRINSELVM v);
BSInteger bs_getversion();

// Registers the base library's root functions into the VM's root table.
BSRESULT bs_register_baselib(HBRINSELVM v);

// The family's allocator: blocks carry no header, so they are freed and resized with the
// size they were allocated with.
BSAllocPools *bs_getallocpools(HBRINSELVM v);
void *bs_malloc(BSAllocPools *pools, BSUnsignedInteger size);
void *bs_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize);
void bs_free(BSAllocPools *pools, void *p, BSUnsignedInteger size);
