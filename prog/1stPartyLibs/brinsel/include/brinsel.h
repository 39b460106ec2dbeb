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
#define BS_FAILED(res) ((res) < 0)
#define BS_SUCCEEDED(res) ((res) >= 0)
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
typedef void (*BSCOMPILERERROR)(HBRINSELVM, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column);
typedef void (*BSPRINTFUNCTION)(HBRINSELVM, const BSChar *fmt, ...);
typedef void (*BSDEBUGHOOK)(HBRINSELVM, BSInteger type, const BSChar *sourcename, BSInteger line, const BSChar *funcname);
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

// A class member addressed by its slot: methods (and static members) are static.
struct HBSMEMBERHANDLE
{
  BSBool _static;
  BSInteger _index;
};

struct BSFunctionInfo
{
  BSUserPointer funcid; // the function's prototype, usable as an identity
  const BSChar *name;
  const BSChar *source;
  BSInteger line; // where the function starts
};

// Conventions of the whole API. A function that raises stores a string as the VM's last
// error and answers BS_ERROR (null where it answers a pointer); a silent failure answers
// BS_ERROR and leaves the last error as it was. Stack index idx >= 1 addresses the idx-th
// value of the current frame (1 is `this` inside a native function), idx < 0 counts from
// the top (-1 the top). An index outside the stack, and a push past its end, go to the
// engine's fatal path. A frame entry keeps at least 15 slots free above the new frame;
// pushing more needs bs_reservestack first.

// ---- VM family life cycle and configuration ----
HBRINSELVM bs_open(BSInteger initialstacksize);
// A thread of the friend's family; pushed on the friend's stack. Null on failure.
HBRINSELVM bs_newthread(HBRINSELVM friendvm, BSInteger initialstacksize);
// Closes the whole family, whichever of its VMs is given.
void bs_close(HBRINSELVM v);
BSInteger bs_getvmstate(HBRINSELVM v);
BSInteger bs_getversion();
void bs_seterrorhandler(HBRINSELVM v);
HBSOBJECT bs_geterrorhandler(HBRINSELVM v);
void bs_setdebughook(HBRINSELVM v);
void bs_setnativedebughook(HBRINSELVM v, BSDEBUGHOOK hook);
void bs_enabledebuginfo(HBRINSELVM v, BSBool enable);
void bs_notifyallexceptions(HBRINSELVM v, BSBool enable);
void bs_enableexprlineinfo(HBRINSELVM v, BSBool enable);
void bs_setprintfunc(HBRINSELVM v, BSPRINTFUNCTION printfunc, BSPRINTFUNCTION errfunc);
BSPRINTFUNCTION bs_getprintfunc(HBRINSELVM v);
BSPRINTFUNCTION bs_geterrorfunc(HBRINSELVM v);
void bs_setcompilererrorhandler(HBRINSELVM v, BSCOMPILERERROR f);
BSCOMPILERERROR bs_getcompilererrorhandler(HBRINSELVM v);
void bs_setforeignptr(HBRINSELVM v, BSUserPointer p);
BSUserPointer bs_getforeignptr(HBRINSELVM v);
void bs_setsharedforeignptr(HBRINSELVM v, BSUserPointer p);
BSUserPointer bs_getsharedforeignptr(HBRINSELVM v);
void bs_setvmreleasehook(HBRINSELVM v, BSRELEASEHOOK hook);
BSRELEASEHOOK bs_getvmreleasehook(HBRINSELVM v);
void bs_setsharedreleasehook(HBRINSELVM v, BSRELEASEHOOK hook);
BSRELEASEHOOK bs_getsharedreleasehook(HBRINSELVM v);

// Registers the base library's root functions into the VM's root table.
BSRESULT bs_register_baselib(HBRINSELVM v);

// ---- Stack ----
BSInteger bs_gettop(HBRINSELVM v);
void bs_settop(HBRINSELVM v, BSInteger newtop);
void bs_pop(HBRINSELVM v, BSInteger nelemstopop);
void bs_poptop(HBRINSELVM v);
void bs_remove(HBRINSELVM v, BSInteger idx);
void bs_push(HBRINSELVM v, BSInteger idx);
void bs_move(HBRINSELVM dest, HBRINSELVM src, BSInteger idx);
BSRESULT bs_reservestack(HBRINSELVM v, BSInteger nsize);
// Negative, 0 or positive as the value at -1 is below, equal to or above the one at -2.
BSInteger bs_cmp(HBRINSELVM v);

// ---- Pushing values ----
void bs_pushnull(HBRINSELVM v);
void bs_pushbool(HBRINSELVM v, BSBool b);
void bs_pushinteger(HBRINSELVM v, BSInteger n);
void bs_pushfloat(HBRINSELVM v, BSFloat f);
void bs_pushuserpointer(HBRINSELVM v, BSUserPointer p);
void bs_pushthread(HBRINSELVM v, HBRINSELVM thread);
void bs_pushobject(HBRINSELVM v, HBSOBJECT obj);
void bs_pushstring(HBRINSELVM v, const BSChar *s, BSInteger len);
void bs_newtable(HBRINSELVM v);
void bs_newtableex(HBRINSELVM v, BSInteger initialcapacity);
void bs_newarray(HBRINSELVM v, BSInteger size);
BSUserPointer bs_newuserdata(HBRINSELVM v, BSUnsignedInteger size);
void bs_pushroottable(HBRINSELVM v);
void bs_pushregistrytable(HBRINSELVM v);
void bs_pushconsttable(HBRINSELVM v);
BSRESULT bs_setroottable(HBRINSELVM v);
BSRESULT bs_setconsttable(HBRINSELVM v);

// ---- Reading values ----
BSObjectType bs_gettype(HBRINSELVM v, BSInteger idx);
BSRESULT bs_typeof(HBRINSELVM v, BSInteger idx);
BSRESULT bs_tostring(HBRINSELVM v, BSInteger idx);
void bs_tobool(HBRINSELVM v, BSInteger idx, BSBool *b);
BSRESULT bs_getinteger(HBRINSELVM v, BSInteger idx, BSInteger *i);
BSRESULT bs_getfloat(HBRINSELVM v, BSInteger idx, BSFloat *f);
BSRESULT bs_getbool(HBRINSELVM v, BSInteger idx, BSBool *b);
BSRESULT bs_getstring(HBRINSELVM v, BSInteger idx, const BSChar **c);
BSRESULT bs_getstringandsize(HBRINSELVM v, BSInteger idx, const BSChar **c, BSInteger *size);
BSRESULT bs_getthread(HBRINSELVM v, BSInteger idx, HBRINSELVM *thread);
BSRESULT bs_getuserpointer(HBRINSELVM v, BSInteger idx, BSUserPointer *p);
BSRESULT bs_getuserdata(HBRINSELVM v, BSInteger idx, BSUserPointer *p, BSUserPointer *typetag);
BSRESULT bs_getstackobj(HBRINSELVM v, BSInteger idx, HBSOBJECT *po);
BSInteger bs_getsize(HBRINSELVM v, BSInteger idx);
BSHash bs_gethash(HBRINSELVM v, BSInteger idx);
BSRESULT bs_clone(HBRINSELVM v, BSInteger idx);

// ---- Raw object handles (no stack, no VM) ----
void bs_resetobject(HBSOBJECT *po);
const BSChar *bs_objtostring(const HBSOBJECT *o);
BSInteger bs_objtointeger(const HBSOBJECT *o);
BSFloat bs_objtofloat(const HBSOBJECT *o);
BSBool bs_objtobool(const HBSOBJECT *o);
BSUserPointer bs_objtouserpointer(const HBSOBJECT *o);

// ---- Type tags, instance pointers and release hooks ----
BSRESULT bs_settypetag(HBRINSELVM v, BSInteger idx, BSUserPointer typetag);
BSRESULT bs_gettypetag(HBRINSELVM v, BSInteger idx, BSUserPointer *typetag);
BSRESULT bs_getobjtypetag(const HBSOBJECT *o, BSUserPointer *typetag);
BSRESULT bs_setinstanceup(HBRINSELVM v, BSInteger idx, BSUserPointer p);
BSRESULT bs_getinstanceup(HBRINSELVM v, BSInteger idx, BSUserPointer *p, BSUserPointer typetag);
void bs_setreleasehook(HBRINSELVM v, BSInteger idx, BSRELEASEHOOK hook);
BSRELEASEHOOK bs_getreleasehook(HBRINSELVM v, BSInteger idx);

// ---- Native closures and parameter checks ----
void bs_newclosure(HBRINSELVM v, BSFUNCTION func, BSUnsignedInteger nfreevars);
BSRESULT bs_setnativeclosurename(HBRINSELVM v, BSInteger idx, const BSChar *name);
BSRESULT bs_setparamscheck(HBRINSELVM v, BSInteger nparamscheck, const BSChar *typemask);
BSRESULT bs_getclosureinfo(HBRINSELVM v, BSInteger idx, BSInteger *nparams, BSInteger *nfreevars);
BSRESULT bs_getclosurename(HBRINSELVM v, BSInteger idx);

// ---- Slots ----
BSRESULT bs_newslot(HBRINSELVM v, BSInteger idx, BSBool bstatic);
BSRESULT bs_deleteslot(HBRINSELVM v, BSInteger idx, BSBool pushval);
BSRESULT bs_set(HBRINSELVM v, BSInteger idx);
BSRESULT bs_get(HBRINSELVM v, BSInteger idx);
BSRESULT bs_tryget(HBRINSELVM v, BSInteger idx);
BSRESULT bs_rawset(HBRINSELVM v, BSInteger idx);
BSRESULT bs_rawget(HBRINSELVM v, BSInteger idx);
BSRESULT bs_tryrawget(HBRINSELVM v, BSInteger idx);
BSRESULT bs_rawdeleteslot(HBRINSELVM v, BSInteger idx, BSBool pushval);
BSRESULT bs_next(HBRINSELVM v, BSInteger idx);
BSRESULT bs_clear(HBRINSELVM v, BSInteger idx);

// ---- Delegates and weak references ----
BSRESULT bs_setdelegate(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getdelegate(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getdefaultdelegate(HBRINSELVM v, BSObjectType t);
void bs_weakref(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getweakrefval(HBRINSELVM v, BSInteger idx);

// ---- Arrays ----
BSRESULT bs_arrayappend(HBRINSELVM v, BSInteger idx);
BSRESULT bs_arraypop(HBRINSELVM v, BSInteger idx, BSBool pushval);
BSRESULT bs_arrayresize(HBRINSELVM v, BSInteger idx, BSInteger newsize);
BSRESULT bs_arrayreverse(HBRINSELVM v, BSInteger idx);
BSRESULT bs_arrayremove(HBRINSELVM v, BSInteger idx, BSInteger itemidx);
BSRESULT bs_arrayinsert(HBRINSELVM v, BSInteger idx, BSInteger destpos);

// ---- Classes, instances and member handles ----
BSRESULT bs_newclass(HBRINSELVM v, BSBool hasbase);
BSRESULT bs_newmember(HBRINSELVM v, BSInteger idx, BSBool bstatic);
BSRESULT bs_rawnewmember(HBRINSELVM v, BSInteger idx, BSBool bstatic);
BSRESULT bs_setclassudsize(HBRINSELVM v, BSInteger idx, BSInteger udsize);
BSRESULT bs_createinstance(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getclass(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getbase(HBRINSELVM v, BSInteger idx);
// 1 when the instance at -1 is of the class at -2 or of a class derived from it, else 0.
BSRESULT bs_instanceof(HBRINSELVM v);
BSRESULT bs_getmemberhandle(HBRINSELVM v, BSInteger idx, HBSMEMBERHANDLE *handle);
BSRESULT bs_getbyhandle(HBRINSELVM v, BSInteger idx, const HBSMEMBERHANDLE *handle);
BSRESULT bs_setbyhandle(HBRINSELVM v, BSInteger idx, const HBSMEMBERHANDLE *handle);

// ---- Closures ----
BSRESULT bs_bindenv(HBRINSELVM v, BSInteger idx);
BSRESULT bs_setclosureroot(HBRINSELVM v, BSInteger idx);
BSRESULT bs_getclosureroot(HBRINSELVM v, BSInteger idx);
// Pushes the free variable's value and answers its name; null with nothing pushed.
const BSChar *bs_getfreevariable(HBRINSELVM v, BSInteger idx, BSUnsignedInteger nval);
BSRESULT bs_setfreevariable(HBRINSELVM v, BSInteger idx, BSUnsignedInteger nval);

// ---- Calls: the callee lies below its params values (the first being `this`) ----
BSRESULT bs_call(HBRINSELVM v, BSInteger params, BSBool retval, BSBool raiseerror);
BSRESULT bs_tailcall(HBRINSELVM v, BSInteger nparams);
BSRESULT bs_resume(HBRINSELVM v, BSBool retval, BSBool raiseerror);
BSRESULT bs_suspendvm(HBRINSELVM v);
BSRESULT bs_wakeupvm(HBRINSELVM v, BSBool resumedret, BSBool retval, BSBool raiseerror, BSBool throwerror);
BSRESULT bs_getcallee(HBRINSELVM v);

// ---- Errors ----
BSRESULT bs_throwerror(HBRINSELVM v, const BSChar *err);
BSRESULT bs_throwobject(HBRINSELVM v);
void bs_reseterror(HBRINSELVM v);
void bs_getlasterror(HBRINSELVM v);

// ---- Strong references held by host code, and the collector ----
void bs_addref(HBRINSELVM v, HBSOBJECT *po);
BSBool bs_release(HBRINSELVM v, HBSOBJECT *po);
BSUnsignedInteger bs_getrefcount(HBRINSELVM v, HBSOBJECT *po);
BSUnsignedInteger bs_getvmrefcount(HBRINSELVM v, const HBSOBJECT *po);
BSInteger bs_collectgarbage(HBRINSELVM v);
BSRESULT bs_resurrectunreachable(HBRINSELVM v);

// ---- Compilation and the closure stream ----
// bs_compile and bs_compilebuffer come with the compiler library (brinsel_compiler); a VM
// that only loads closure streams links without it.
BSRESULT bs_compile(HBRINSELVM v, BSLEXREADFUNC read, BSUserPointer p, const BSChar *sourcename, BSBool raiseerror);
BSRESULT bs_compilebuffer(HBRINSELVM v, const BSChar *s, BSInteger size, const BSChar *sourcename, BSBool raiseerror);
BSRESULT bs_writeclosure(HBRINSELVM v, BSWRITEFUNC writef, BSUserPointer up);
BSRESULT bs_readclosure(HBRINSELVM v, BSREADFUNC readf, BSUserPointer up);

// ---- Shared buffers, memory and tracing ----
BSChar *bs_getscratchpad(HBRINSELVM v, BSInteger minsize);
// The family's allocator: blocks carry no header, so they are freed and resized with the
// size they were allocated with.
BSAllocPools *bs_getallocpools(HBRINSELVM v);
void *bs_malloc(BSAllocPools *pools, BSUnsignedInteger size);
void *bs_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize);
void bs_free(BSAllocPools *pools, void *p, BSUnsignedInteger size);
BSBool bs_getvartrace(HBRINSELVM v, const HBSOBJECT *self, const HBSOBJECT *key, BSChar *buf, int bufsize);

// ---- Debug information of the call stack: level 0 is the innermost frame ----
BSRESULT bs_stackinfos(HBRINSELVM v, BSInteger level, BSStackInfos *si);
BSRESULT bs_getfunctioninfo(HBRINSELVM v, BSInteger level, BSFunctionInfo *fi);
const BSChar *bs_getlocal(HBRINSELVM v, BSInteger level, BSUnsignedInteger idx);

// ---- Host error handling: readable reports of script errors ----
// The host's callback: (report buffer, source name, line).
typedef void (*BSHOSTERRORFUNC)(const BSChar *report, const BSChar *source, int32_t line);
// The call stack taken by the run-time error handler: one record for the process.
struct BSCapturedCallStack
{
  BSStackInfos entries[32];
  BSInteger count;
};
void bs_install_error_handlers(HBRINSELVM v, BSHOSTERRORFUNC callback, BSChar *buffer, BSInteger buffersize);
void bs_install_default_error_handlers(HBRINSELVM v);
bool bs_is_error_handler_installed(HBRINSELVM v);
void bs_capture_call_stack(HBRINSELVM v);
const BSCapturedCallStack *bs_get_captured_call_stack();
BSInteger bs_write_call_stack(HBRINSELVM v, BSChar *buf, BSInteger size, BSBool compact);
int bs_format_call_stack(HBRINSELVM v, BSChar *buf, int size, BSBool compact);
void bs_print_call_stack(HBRINSELVM v, BSChar *buf, int size, BSBool compact);
void bs_compile_error_callback(HBRINSELVM v, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column);
BSInteger bs_runtime_error_callback(HBRINSELVM v);
void bs_format_error_report(HBRINSELVM v, BSChar *buf, BSInteger size);

// ---- Handle operations that do not use the stack ----
BSInteger bs_obj_tryget(HBRINSELVM v, const HBSOBJECT *self, const HBSOBJECT *key, HBSOBJECT *out, BSInteger raw);
BSInteger bs_obj_getuserdata(const HBSOBJECT *o, BSUserPointer *p, BSUserPointer *typetag);
// The three-way comparison, false without an error when the two values cannot be compared
// (both non-null, of different types, not both numbers).
bool bs_obj_trycompare(HBRINSELVM v, const HBSOBJECT *a, const HBSOBJECT *b, BSInteger *result);
