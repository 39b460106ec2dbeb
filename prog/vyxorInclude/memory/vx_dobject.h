#pragma once
// Reference-counted base object. The release that takes the count from 1 to 0 deletes it;
// its storage is freed with free_counted (objects are made with the global operator new).
#include <memory/vx_memBase.h>
#include <atomic>

class DObject
{
public:
  static constexpr unsigned CLASS_ID = 1;

  DObject() = default;
  DObject(const DObject &) : refCount(0) {}
  DObject &operator=(const DObject &) { return *this; }
  virtual ~DObject() = default;

  virtual void hook() {}
  virtual bool isSubOf(unsigned class_id) { return class_id == CLASS_ID; }
  virtual const char *getClassName() { return "DObject"; }
  virtual void *query() { return nullptr; }

  void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  void delRef()
  {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  int getRefCount() const { return refCount.load(std::memory_order_relaxed); }

  static void operator delete(void *p) { free_counted(p); }

private:
  std::atomic<int> refCount{0};
};

// Logs the objects left in the live-object table (which nothing fills in this system).
void report_lost_objects();
