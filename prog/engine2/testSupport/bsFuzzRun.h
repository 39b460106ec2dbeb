#pragma once
// What the Brinsel fuzz targets share: the kernel set-up, a silent VM of its own for each
// input (closing it must free every block it made), closure streams in memory, and running
// a closure under a bound. The fuzz build counts the instructions a VM runs; here the
// allocations of a run are counted too, and a run that has asked for more than its budget is
// stopped as if its steps were spent, so no script runs on without end or fills the memory.
#include <vxFuzzKernel.h>

#include <brinsel.h>
#include <bsstate.h>
#include <bsvm.h>

#include <memory/vx_memBase.h>

#include <stdint.h>
#include <string.h>
#include <vector>

namespace fuzzsupport
{
constexpr BSInteger RUN_STEPS = 20000;
constexpr size_t RUN_BYTES = 64u << 20;

// The script allocator (the VM's blocks its pools do not serve), charging each request to
// the running VM.
class BudgetAllocator final : public IMemAlloc
{
public:
  IMemAlloc *inner = nullptr;
  HBRINSELVM running = nullptr;
  size_t charged = 0;

  void destroy() override {}
  bool isExhausted() override { return inner->isExhausted(); }
  size_t getSize(void *p) override { return inner->getSize(p); }
  void *alloc(size_t sz) override { return charge(sz), inner->alloc(sz); }
  void *tryAlloc(size_t sz) override { return charge(sz), inner->tryAlloc(sz); }
  void *allocAligned(size_t sz, size_t alignment, void **out_base) override
  {
    return charge(sz), inner->allocAligned(sz, alignment, out_base);
  }
  void shrinkInPlace(void *p, size_t sz) override { inner->shrinkInPlace(p, sz); }
  bool resizeInPlace(void *p, size_t sz) override { return inner->resizeInPlace(p, sz) && (charge(sz), true); }
  void *realloc(void *p, size_t sz) override { return charge(sz), inner->realloc(p, sz); }
  void free(void *p) override { inner->free(p); }

private:
  void charge(size_t sz)
  {
    charged += sz;
    if (running && charged > RUN_BYTES)
      running->_sharedstate->_stepsleft = 0;
  }
};

inline BudgetAllocator &budget()
{
  static BudgetAllocator a;
  return a;
}

inline void print_nothing(HBRINSELVM, const BSChar *, ...) {}
inline void compile_error_nothing(HBRINSELVM, const BSChar *, const BSChar *, BSInteger, BSInteger) {}

inline bool init_brinsel()
{
  init_kernel();
  budget().inner = script_allocator;
  script_allocator = &budget();
  return true;
}

// A VM for one input (the first one sets the process up); its destructor closes it and
// checks that every block came back.
class FuzzVM
{
public:
  FuzzVM() : blocksBefore((init_once(), get_mem_ptr_count())), v(bs_open(1024))
  {
    check(v != nullptr, "a VM opens");
    bs_setprintfunc(v, print_nothing, print_nothing);
    bs_setcompilererrorhandler(v, compile_error_nothing);
    // the base library's root functions (print and the rest) are part of what scripts run on,
    // but for the two whose allocation an argument chooses: up to a gigabyte in one step would
    // spend a run's time and memory at once
    check(bs_register_baselib(v) == BS_OK, "the base library registers");
    bs_pushroottable(v);
    drop_member("array");
    bs_getdefaultdelegate(v, OT_ARRAY);
    drop_member("resize");
  }
  ~FuzzVM()
  {
    bs_close(v);
    check(get_mem_ptr_count() == blocksBefore, "closing the VM frees every block");
  }
  FuzzVM(const FuzzVM &) = delete;
  FuzzVM &operator=(const FuzzVM &) = delete;
  operator HBRINSELVM() const { return v; }
  HBRINSELVM operator->() const { return v; }

private:
  static bool init_once()
  {
    static const bool done = init_brinsel();
    return done;
  }
  // Deletes a member of the table on the top of the stack, then pops the table.
  void drop_member(const char *name)
  {
    bs_pushstring(v, name, -1);
    check(bs_deleteslot(v, -2, BSFalse) == BS_OK, "a member of the base library can be left out");
    bs_pop(v, 1);
  }

  int blocksBefore;
  HBRINSELVM v;
};

struct StreamSource
{
  const uint8_t *p;
  size_t left;
  static BSInteger read(BSUserPointer up, BSUserPointer buf, BSInteger size)
  {
    StreamSource *s = static_cast<StreamSource *>(up);
    const size_t n = size < 0 ? 0 : size_t(size) < s->left ? size_t(size) : s->left;
    memcpy(buf, s->p, n);
    s->p += n;
    s->left -= n;
    return BSInteger(n);
  }
};

inline BSInteger write_to(BSUserPointer up, BSUserPointer data, BSInteger size)
{
  std::vector<uint8_t> *out = static_cast<std::vector<uint8_t> *>(up);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
  return size;
}

// The closure on the top of the stack as a stream; false when it holds what no stream can.
inline bool write_closure(HBRINSELVM v, std::vector<uint8_t> &out)
{
  out.clear();
  return bs_writeclosure(v, write_to, &out) == BS_OK;
}

// Reads a stream and leaves its closure on the stack; false (nothing pushed) when refused.
inline bool read_closure(HBRINSELVM v, const uint8_t *data, size_t size, size_t *left = nullptr)
{
  StreamSource in{data, size};
  const BSInteger top = bs_gettop(v);
  const bool ok = bs_readclosure(v, StreamSource::read, &in) == BS_OK;
  check(bs_gettop(v) == top + (ok ? 1 : 0), "a read pushes its closure, a refusal nothing");
  if (left)
    *left = in.left;
  return ok;
}

// Calls the closure on the top of the stack with the root table as `this`, within the run's
// steps and bytes; a script error is an ordinary outcome. The stack is as it was after.
inline void run_bounded(HBRINSELVM v)
{
  const BSInteger top = bs_gettop(v);
  BudgetAllocator &b = budget();
  b.running = v;
  b.charged = 0;
  v->_sharedstate->_stepsleft = RUN_STEPS;
  bs_push(v, -1);
  bs_pushroottable(v);
  bs_call(v, 1, BSFalse, BSFalse);
  v->_sharedstate->_stepsleft = INT64_MAX;
  b.running = nullptr;
  bs_settop(v, top);
}
} // namespace fuzzsupport
