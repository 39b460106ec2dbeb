// The default delegates of tables and arrays, and the members they share with the other
// delegates (len, raw access, weakref, tostring, clear, the walks each, findindex and
// findvalue, and slot merging).
#include "internal/bsbaselib.h"
#include <string.h>

// ---- Shared members ----

BSInteger bs_delegate_len(HBRINSELVM v)
{
  BSInteger n = bs_getsize(v, 1);
  if (n < 0)
    return BS_ERROR;
  bs_pushinteger(v, n);
  return 1;
}

BSInteger bs_delegate_weakref(HBRINSELVM v)
{
  bs_weakref(v, 1);
  return 1;
}

BSInteger bs_delegate_tostring(HBRINSELVM v) { return bs_tostring(v, 1) < 0 ? BS_ERROR : 1; }

BSInteger bs_delegate_clear(HBRINSELVM v)
{
  if (bs_clear(v, 1) < 0)
    return BS_ERROR;
  // The container itself is returned so that calls can be chained, as in rawset and setdelegate.
  bs_push(v, 1);
  return 1;
}

BSInteger bs_delegate_rawget(HBRINSELVM v)
{
  bs_push(v, 2);
  return bs_rawget(v, 1) < 0 ? BS_ERROR : 1;
}

BSInteger bs_delegate_rawset(HBRINSELVM v)
{
  bs_push(v, 2);
  bs_push(v, 3);
  if (bs_rawset(v, 1) < 0)
    return BS_ERROR;
  bs_push(v, 1);
  return 1;
}

BSInteger bs_delegate_rawin(HBRINSELVM v)
{
  BSObjectType t = bs_gettype(v, 1);
  if (t != OT_TABLE && t != OT_CLASS && t != OT_INSTANCE)
    return bs_throwerror(v, "rawget works only on array/table/instance and class");
  bs_push(v, 2);
  // A missing key is an answer here, not an error, hence the try form. Whatever that call leaves
  // on the stack lies under the bool and is not returned.
  bs_pushbool(v, bs_tryrawget(v, 1) >= 0);
  return 1;
}

namespace
{
// One walk of each, findindex and findvalue over the live container with bs_next: the
// visitor answers 1 to stop with its result on the stack, 0 to go on, -1 on failure.
template <class F>
BSInteger walk(HBRINSELVM v, F visit)
{
  // These copies keep the container and the function alive whatever the callback does to other
  // references.
  BSObjectPtr container(bs_api_at(v, 1)), fn(bs_api_at(v, 2));
  BSInteger nvalues = bs_base_callback_values(fn, false);
  if (bs_reservestack(v, 3) < 0)
    return BS_ERROR;
  bs_pushnull(v); // the iteration position, kept on top between steps
  while (bs_next(v, 1) >= 0)
  {
    // Key and value are copied before the pop. The pop must remove just these two, because the
    // next bs_next looks for the position on top.
    BSObjectPtr key(bs_api_at(v, -2)), val(bs_api_at(v, -1)), res;
    bs_pop(v, 2);
    if (!bs_base_call_callback(v, fn, nvalues, container, nullptr, val, key, res))
      return BS_ERROR;
    // A visitor that stops has pushed its result above the position, so the top of the stack is
    // the return value.
    BSInteger r = visit(key, val, res);
    if (r != 0)
      return r;
  }
  // The position is still on the stack here; callers that return a value push it on top.
  return 0;
}
} // namespace

BSInteger bs_delegate_each(HBRINSELVM v)
{
  // No callback result can stop this walk, so it ends with 0, which gives the script no value, or
  // with BS_ERROR.
  return walk(v, [](const BSObjectPtr &, const BSObjectPtr &, const BSObjectPtr &) { return BSInteger(0); });
}

BSInteger bs_delegate_findindex(HBRINSELVM v)
{
  // Stops at the first result that does not count as false: over [5, 8, 9] a test for more than 6
  // gives index 1, and 9 is not visited.
  BSInteger r = walk(v, [v](const BSObjectPtr &key, const BSObjectPtr &, const BSObjectPtr &res) {
    if (bs_is_false(res))
      return BSInteger(0);
    bs_pushobject(v, key);
    return BSInteger(1);
  });
  if (r == 0)
    bs_pushnull(v);
  return r < 0 ? BS_ERROR : 1;
}

BSInteger bs_delegate_findvalue(HBRINSELVM v)
{
  // Read before the walk, which leaves its position on the stack and would make a later count one
  // too high.
  BSInteger top = bs_gettop(v);
  // The registered count of -2 sets just a minimum, so the upper limit is enforced here.
  if (top > 3)
    return bs_throwerror(v, "Too many arguments for findvalue()");
  BSInteger r = walk(v, [v](const BSObjectPtr &, const BSObjectPtr &val, const BSObjectPtr &res) {
    if (bs_is_false(res))
      return BSInteger(0);
    bs_pushobject(v, val);
    return BSInteger(1);
  });
  if (r < 0)
    return BS_ERROR;
  if (r == 0)
  {
    if (top == 3)
      bs_push(v, 3);
    else
      bs_pushnull(v);
  }
  return 1;
}

namespace
{
constexpr BSInteger MERGEABLE = BS_RT_TABLE | BS_RT_CLASS | BS_RT_INSTANCE;

// Stores every slot of the value at src into the object at dest with bs_newslot; src's
// type is checked first, its position counted from `this` as 1.
bool copy_slots(HBRINSELVM v, BSInteger dest, BSInteger src)
{
  // Both dest and src must be positions counted from the bottom of the frame, since the stack
  // grows during the walk and would shift negative ones.
  BSObjectType t = bs_gettype(v, src);
  if (!(BSInteger(t) & MERGEABLE))
  {
    v->Raise_ParamTypeError(src, MERGEABLE, t);
    return false;
  }
  if (bs_reservestack(v, 3) < 0)
    return false;
  bs_pushnull(v);
  BSInteger itr = bs_gettop(v);
  while (bs_next(v, src) >= 0)
  {
    // Takes the key and value off the stack, which brings the position back to the top for the
    // next step.
    if (bs_newslot(v, dest, BSFalse) < 0)
      return false;
  }
  // Drops the position as well, so the stack has its starting height again for the next source.
  bs_settop(v, itr - 1);
  return true;
}
} // namespace

BSInteger bs_delegate_update(HBRINSELVM v)
{
  BSObjectType t = bs_gettype(v, 1);
  if (t != OT_TABLE && t != OT_CLASS)
    return bs_throwerror(v, "merge() only works on tables and classes");
  // Sources are applied in order, so the last one wins: {a = 1} updated with {a = 2} and {a = 3}
  // ends with a at 3. If a later source is refused, the slots stored so far remain.
  BSInteger n = bs_gettop(v);
  for (BSInteger i = 2; i <= n; i++)
    if (!copy_slots(v, 1, i))
      return BS_ERROR;
  bs_push(v, 1);
  return 1;
}

BSInteger bs_delegate_merge(HBRINSELVM v)
{
  BSObjectType t = bs_gettype(v, 1);
  if (t == OT_CLASS)
  {
    // The result is a class without a base, filled from the slots that the walk over the sources
    // yields.
    if (bs_newclass(v, BSFalse) < 0)
      return BS_ERROR;
  }
  else if (t == OT_TABLE)
    bs_newtableex(v, bs_getsize(v, 1));
  else
    return bs_throwerror(v, "merge() only works on tables and classes");
  // The new object sits above the n arguments. Copying starts at 1, so `this` goes in first and
  // the arguments override it, while `this` itself is left unchanged.
  BSInteger dest = bs_gettop(v), n = dest - 1;
  for (BSInteger i = 1; i <= n; i++)
    if (!copy_slots(v, dest, i))
      return BS_ERROR;
  return 1;
}

// ---- Tables ----

namespace
{
BSInteger table_rawdelete(HBRINSELVM v)
{
  bs_push(v, 2);
  // BSTrue asks for the removed value to be pushed, and that is what the script receives.
  return bs_rawdeleteslot(v, 1, BSTrue) < 0 ? BS_ERROR : 1;
}

BSInteger table_setdelegate(HBRINSELVM v)
{
  bs_push(v, 2);
  if (bs_setdelegate(v, 1) < 0)
    return BS_ERROR;
  bs_push(v, 1);
  return 1;
}

BSInteger table_getdelegate(HBRINSELVM v) { return bs_getdelegate(v, 1) < 0 ? BS_ERROR : 1; }

// The table walks of map, filter, reduce, keys, values and topairs: slot order, each step
// resumed from the position reached in the live table.
template <class F>
bool each_slot(BSTable *t, F visit)
{
  // This reference keeps the table alive while a visitor runs script code.
  BSObjectPtr table(t), key, val;
  BSInteger pos = 0;
  // Next returns the position to resume from, or -1 after the last slot. A false result of
  // each_slot thus means that the visitor gave up, not that the table was empty.
  while ((pos = t->Next(BSObjectPtr(pos), key, val)) != -1)
    if (!visit(key, val))
      return false;
  return true;
}

// map (the callback's results under the same keys) and filter (the slots it accepts).
BSInteger table_map_or_filter(HBRINSELVM v, bool map)
{
  BSTable *t = bs_base_this<BSTable>(v, OT_TABLE);
  if (!t)
    return BS_ERROR;
  // A map produces one slot per source slot, so its table is sized up front; how many slots a
  // filter will keep is not known yet.
  BSObjectPtr self(t), fn(bs_api_at(v, 2)), res(BSTable::Create(v->_sharedstate, map ? t->CountUsed() : 0));
  BSInteger nvalues = bs_base_callback_values(fn, false);
  bool ok = each_slot(t, [&](const BSObjectPtr &key, const BSObjectPtr &val) {
    // val is a copy made by the walk, so a filter stores the value its callback was given, even if
    // the callback has changed that slot since.
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, nullptr, val, key, r))
      return false;
    if (map)
      bs_table(res)->NewSlot(key, r);
    else if (!bs_is_false(r))
      bs_table(res)->NewSlot(key, val);
    return true;
  });
  if (!ok)
    return BS_ERROR;
  bs_pushobject(v, res);
  return 1;
}

BSInteger table_map(HBRINSELVM v) { return table_map_or_filter(v, true); }
BSInteger table_filter(HBRINSELVM v) { return table_map_or_filter(v, false); }

BSInteger table_reduce(HBRINSELVM v)
{
  BSTable *t = bs_base_this<BSTable>(v, OT_TABLE);
  if (!t)
    return BS_ERROR;
  BSObjectPtr self(t), fn(bs_api_at(v, 2)), acc;
  // Tracked apart from acc because null is a legal starting value: reduce(f, null) calls f for the
  // first slot too.
  bool have = bs_gettop(v) > 2;
  if (have)
    acc = bs_api_at(v, 3);
  BSInteger nvalues = bs_base_callback_values(fn, true);
  bool ok = each_slot(t, [&](const BSObjectPtr &key, const BSObjectPtr &val) {
    // Without a starting value the first slot seeds acc and the callback is not run for it. A
    // table of one slot therefore returns that value, and an empty one returns null.
    if (!have)
    {
      acc = val;
      have = true;
      return true;
    }
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, &acc, val, key, r))
      return false;
    acc = r;
    return true;
  });
  if (!ok)
    return BS_ERROR;
  bs_pushobject(v, acc);
  return 1;
}

BSInteger table_getfuncinfos(HBRINSELVM v)
{
  BSTable *t = bs_base_this<BSTable>(v, OT_TABLE);
  if (!t)
    return BS_ERROR;
  BSObjectPtr mm;
  // Describes the MT_CALL handler, the function that runs when the table is called like one.
  bool found = t->BSDelegable::GetMetaMethod(v, MT_CALL, mm);
  return bs_base_push_call_infos(v, found, mm);
}

// keys, values and topairs: one array in slot order.
template <class F>
BSInteger table_list(HBRINSELVM v, F item)
{
  BSTable *t = bs_base_this<BSTable>(v, OT_TABLE);
  if (!t)
    return BS_ERROR;
  BSObjectPtr res(BSArray::Create(v->_sharedstate, 0));
  BSArray *a = bs_array(res);
  // No callback runs during this walk, so the count taken here still holds while the items are
  // appended.
  a->Reserve(t->CountUsed());
  each_slot(t, [&](const BSObjectPtr &key, const BSObjectPtr &val) {
    a->Append(item(key, val));
    return true;
  });
  bs_pushobject(v, res);
  return 1;
}

BSInteger table_keys(HBRINSELVM v)
{
  return table_list(v, [](const BSObjectPtr &key, const BSObjectPtr &) { return key; });
}

BSInteger table_values(HBRINSELVM v)
{
  return table_list(v, [](const BSObjectPtr &, const BSObjectPtr &val) { return val; });
}

BSInteger table_topairs(HBRINSELVM v)
{
  return table_list(v, [v](const BSObjectPtr &key, const BSObjectPtr &val) {
    // Created with two nulls so that both indexes exist for the assignments. An array of such
    // pairs is the form that the array member totable reads.
    BSObjectPtr pair(BSArray::Create(v->_sharedstate, 2));
    bs_array(pair)->_values[0] = key;
    bs_array(pair)->_values[1] = val;
    return pair;
  });
}
} // namespace

// A mask gives one set of types per position, starting with `this`. For __update and __merge it
// reaches the first source; copy_slots tests that one and the ones after it.
const BSRegFunction bs_table_delegate_funcz[] = {
  {"len", bs_delegate_len, 1, "t"},
  {"rawget", bs_delegate_rawget, 2, "t"},
  {"rawset", bs_delegate_rawset, 3, "t"},
  {"rawdelete", table_rawdelete, 2, "t"},
  {"rawin", bs_delegate_rawin, 2, "t"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"clear", bs_delegate_clear, 1, "."},
  {"setdelegate", table_setdelegate, 2, ".t|o"},
  {"getdelegate", table_getdelegate, 1, "."},
  {"map", table_map, 2, "tc"},
  {"filter", table_filter, 2, "tc"},
  {"reduce", table_reduce, -2, "tc"},
  {"getfuncinfos", table_getfuncinfos, 1, "t"},
  {"each", bs_delegate_each, 2, "tc"},
  {"findindex", bs_delegate_findindex, 2, "tc"},
  {"findvalue", bs_delegate_findvalue, -2, "tc."},
  {"keys", table_keys, 1, "t"},
  {"values", table_values, 1, "t"},
  {"__update", bs_delegate_update, -2, "t|yt|y|x"},
  {"__merge", bs_delegate_merge, -2, "t|yt|y|x"},
  {"topairs", table_topairs, 1, "t"},
  {nullptr, nullptr, 0, nullptr},
};

// ---- Arrays ----

namespace
{
BSArray *this_array(HBRINSELVM v) { return bs_base_this<BSArray>(v, OT_ARRAY); }

BSInteger array_extend(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSObjectPtr *other = bs_api_typed(v, 2, OT_ARRAY);
  if (!other)
    return BS_ERROR;
  a->Extend(bs_array(*other));
  bs_push(v, 1);
  return 1;
}

BSInteger array_pop(HBRINSELVM v) { return bs_arraypop(v, 1, BSTrue) < 0 ? BS_ERROR : 1; }

BSInteger array_top(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  // back() needs an element, so an empty array is refused before it is reached.
  if (a->Size() == 0)
    return bs_throwerror(v, "top() on a empty array");
  bs_pushobject(v, a->_values.back());
  return 1;
}

BSInteger array_insert(HBRINSELVM v)
{
  BSInteger idx = 0;
  if (bs_getinteger(v, 2, &idx) < 0)
    return bs_throwerror(v, "wrong type");
  bs_push(v, 3);
  if (bs_arrayinsert(v, 1, idx) < 0)
    return BS_ERROR;
  bs_push(v, 1);
  return 1;
}

BSInteger array_remove(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  if (!(bs_gettype(v, 2) & BSOBJECT_NUMERIC))
    return bs_throwerror(v, "wrong type");
  BSInteger idx = 0;
  bs_getinteger(v, 2, &idx);
  BSObjectPtr val;
  // Get tests the range and copies the value out before Remove drops it, so Remove's own answer
  // needs no test.
  if (!a->Get(idx, val))
    return bs_throwerror(v, "idx out of range");
  a->Remove(idx);
  bs_pushobject(v, val);
  return 1;
}

BSInteger array_resize(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  BSInteger size;
  if (!a || !bs_base_array_size(v, 2, "resizing to negative length", size))
    return BS_ERROR;
  // Goes to the vector directly because BSArray::Resize takes no fill value, so the shrink test
  // has to follow separately. From capacity 100, cutting to 10 elements gives memory back (10 <=
  // 25), while cutting to 4 does not.
  a->_values.resize(BSUnsignedInteger(size), bs_gettop(v) > 2 ? bs_api_at(v, 3) : BSObjectPtr());
  a->ShrinkIfNeeded();
  bs_push(v, 1);
  return 1;
}

BSInteger array_reverse(HBRINSELVM v)
{
  if (bs_arrayreverse(v, 1) < 0)
    return BS_ERROR;
  bs_push(v, 1);
  return 1;
}

// The three-way comparison of the sort: the VM's own, or the script's comparator.
struct SortCompare
{
  HBRINSELVM v;
  BSObjectPtr fn; // null: the VM's comparison

  // False means that an error stopped the comparison; r must not be used then.
  bool operator()(const BSObjectPtr &a, const BSObjectPtr &b, BSInteger &r)
  {
    if (a._type == OT_INTEGER && b._type == OT_INTEGER)
    {
      if (fn._type == OT_NULL)
      {
        // The values are compared and not subtracted, since the difference of two integers can
        // overflow.
        r = a._val.integer == b._val.integer ? 0 : a._val.integer > b._val.integer ? 1 : -1;
        return true;
      }
    }
    if (fn._type == OT_NULL)
      return v->ObjCmp(a, b, r);
    BSObjectPtr x(a), y(b); // the comparator may change the array
    // Success and failure of the call both restore this height, so repeated comparisons do not
    // pile values up on the stack.
    BSInteger top = bs_gettop(v);
    if (bs_reservestack(v, 4) < 0)
      return false;
    bs_pushobject(v, fn);
    // The root table serves as the comparator's `this`, which makes three arguments for two
    // operands.
    bs_pushroottable(v);
    bs_pushobject(v, x);
    bs_pushobject(v, y);
    if (bs_call(v, 3, BSTrue, BSTrue) < 0)
    {
      // A string error from the comparator is kept; an error of another type is replaced by a
      // general text.
      if (v->_lasterror._type != OT_STRING)
        bs_throwerror(v, "compare func failed");
      bs_settop(v, top);
      return false;
    }
    bool numeric = bs_getinteger(v, -1, &r) >= 0;
    bs_settop(v, top);
    if (!numeric)
      bs_throwerror(v, "numeric value expected as return value of the compare function");
    return numeric;
  }
};

// The heap sort. Index 0 is its own first child, so the children of i are 2i and 2i + 1.
struct HeapSort
{
  BSArray *a;
  // The element count when the sort began, which intact() tests again after a comparison.
  BSInteger size;
  SortCompare cmp;
  HBRINSELVM v;

  // The reference holds until the vector reallocates, which a comparator can cause. That is why
  // SortCompare copies its operands before calling it.
  BSObjectPtr &at(BSInteger i) { return a->_values[BSUnsignedInteger(i)]; }
  // A comparator that resizes the array leaves nothing sound to sort.
  bool intact()
  {
    if (a->Size() == size)
      return true;
    bs_throwerror(v, "the array was resized during sort");
    return false;
  }
  // Works on the HBSOBJECT base, which bypasses the reference counting of BSObjectPtr. Both writes
  // belong together: with just one done, a single counted reference would be held by two elements.
  void swap(BSInteger i, BSInteger j)
  {
    // handles move as bytes: no reference changes hands
    HBSOBJECT t = at(i);
    static_cast<HBSOBJECT &>(at(i)) = at(j);
    static_cast<HBSOBJECT &>(at(j)) = t;
  }
  // The size is tested after the comparator has run, and not at all when it failed, so the
  // comparator's own error is not overwritten.
  bool compare(BSInteger i, BSInteger j, BSInteger &r) { return cmp(at(i), at(j), r) && intact(); }
  // Moves the element at root down until no child is larger. bottom is the last index of the heap,
  // inclusive; whatever lies beyond it is left alone. False means an error was raised.
  bool sift(BSInteger root, BSInteger bottom)
  {
    while (root * 2 <= bottom)
    {
      BSInteger child = root * 2, r;
      // A lone child leaves nothing to choose. Otherwise child ends at the larger of the two, or
      // at the second on a tie.
      if (child < bottom)
      {
        if (!compare(child, child + 1, r))
          return false;
        if (r <= 0)
          child++;
      }
      if (!compare(root, child, r))
        return false;
      if (r >= 0)
        return true;
      // This can hold just at index 0, the one index that is its own child. Getting here means
      // that an element compared as smaller than itself; without the test root would stay 0 and
      // the loop could run forever.
      if (root == child)
      {
        bs_throwerror(v, "inconsistent compare function");
        return false;
      }
      swap(root, child);
      root = child;
    }
    return true;
  }
  bool run()
  {
    // Builds the heap from the last parent back to 0, so the largest element arrives at 0. [3, 1,
    // 2] becomes [3, 2, 1].
    for (BSInteger i = size / 2; i >= 0; i--)
      if (!sift(i, size - 1))
        return false;
    for (BSInteger i = size - 1; i >= 1; i--)
    {
      // The largest element goes to the end and the shorter heap is repaired: [3, 2, 1] becomes
      // [1, 2, 3], then [2, 1, 3], and the next swap gives [1, 2, 3].
      swap(0, i);
      if (!sift(0, i - 1))
        return false;
    }
    return true;
  }
};

// Sorts in place and returns the array. The sort is not stable: elements that compare equal may
// change their order.
BSInteger array_sort(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  // Keeps the array alive while a comparator runs script code.
  BSObjectPtr self(a);
  if (a->Size() >= 2)
  {
    SortCompare cmp{v, BSObjectPtr()};
    if (bs_gettop(v) == 2)
      cmp.fn = bs_api_at(v, 2);
    HeapSort sort{a, a->Size(), cmp, v};
    if (!sort.run())
      return BS_ERROR;
  }
  bs_push(v, 1);
  return 1;
}

BSInteger array_slice(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSInteger start, end;
  bs_base_slice_args(v, start, end);
  bs_base_clamp_slice(a->Size(), start, end);
  // The clamp ensures start <= end, so the size is not negative. With four elements, slice(1, -1)
  // becomes 1 to 3 and copies two.
  BSObjectPtr res(BSArray::Create(v->_sharedstate, end - start));
  for (BSInteger i = start; i < end; i++)
    bs_array(res)->_values[BSUnsignedInteger(i - start)] = bs_resolve_weakref(a->_values[BSUnsignedInteger(i)]);
  bs_pushobject(v, res);
  return 1;
}

// The element at i, or when the callback has made the array shorter the value read before.
void read_element(BSArray *a, BSInteger i, BSObjectPtr &val)
{
  // Past the end val is deliberately left alone: if the first callback cuts [1, 2, 3] to one
  // element, the later calls are given 1 again.
  if (i < a->Size())
    val = bs_resolve_weakref(a->_values[BSUnsignedInteger(i)]);
}

// map (into a new array) and apply (into the array itself).
BSInteger array_map_into(HBRINSELVM v, bool inplace)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSObjectPtr self(a), fn(bs_api_at(v, 2));
  // The count is taken once, so elements appended by the callback are not visited, and map's
  // result has as many elements as the array had at the start.
  BSInteger n = a->Size(), nvalues = bs_base_callback_values(fn, false);
  BSObjectPtr res(inplace ? a : BSArray::Create(v->_sharedstate, n)), val;
  for (BSInteger i = 0; i < n; i++)
  {
    read_element(a, i, val);
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, nullptr, val, BSObjectPtr(i), r))
      return BS_ERROR;
    bs_array(res)->Set(i, r); // for apply, only while i is inside the array
  }
  bs_pushobject(v, res);
  return 1;
}

BSInteger array_map(HBRINSELVM v) { return array_map_into(v, false); }
BSInteger array_apply(HBRINSELVM v) { return array_map_into(v, true); }

BSInteger array_reduce(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSObjectPtr self(a), fn(bs_api_at(v, 2)), acc, val;
  BSInteger n = a->Size(), i = 0, nvalues = bs_base_callback_values(fn, true);
  if (bs_gettop(v) > 2)
    acc = bs_api_at(v, 3);
  else
  {
    // With no element and no starting value there is nothing to reduce: the script gets no value,
    // not an error.
    if (n == 0)
      return 0;
    // Element 0 becomes the accumulator and the calls begin at index 1: summing [1, 2, 3] calls
    // with 1 and 2, then with 3 and 3, and gives 6.
    read_element(a, 0, acc);
    val = acc;
    i = 1;
  }
  for (; i < n; i++)
  {
    read_element(a, i, val);
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, &acc, val, BSObjectPtr(i), r))
      return BS_ERROR;
    acc = r;
  }
  bs_pushobject(v, acc);
  return 1;
}

BSInteger array_filter(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSObjectPtr self(a), fn(bs_api_at(v, 2)), res(BSArray::Create(v->_sharedstate, 0)), val;
  BSInteger n = a->Size(), nvalues = bs_base_callback_values(fn, false);
  for (BSInteger i = 0; i < n; i++)
  {
    read_element(a, i, val);
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, nullptr, val, BSObjectPtr(i), r))
      return BS_ERROR;
    // Appends the value the callback was given and does not read the element again, since the
    // callback may have changed it.
    if (!bs_is_false(r))
      bs_array(res)->Append(val);
  }
  bs_pushobject(v, res);
  return 1;
}

BSInteger array_filter_inplace(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  BSObjectPtr self(a), fn(bs_api_at(v, 2)), val;
  BSInteger nvalues = bs_base_callback_values(fn, false);
  // Runs from the end because a removal shifts the elements after it, and those have been visited
  // by then. The callback therefore sees the last element first.
  for (BSInteger i = a->Size() - 1; i >= 0; i--)
  {
    read_element(a, i, val);
    BSObjectPtr r;
    if (!bs_base_call_callback(v, fn, nvalues, self, nullptr, val, BSObjectPtr(i), r))
      return BS_ERROR;
    // The callback may have shortened the array to i elements or fewer, so the index is tested
    // again. Removing through the vector and not through Remove leaves a single shrink test for
    // the end.
    if (bs_is_false(r) && i < a->Size())
      a->_values.remove(BSUnsignedInteger(i));
  }
  a->ShrinkIfNeeded();
  bs_push(v, 1);
  return 1;
}

BSInteger array_indexof(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  const BSObjectPtr &x = bs_api_at(v, 2);
  for (BSInteger i = 0; i < a->Size(); i++)
  {
    bool eq;
    // A weak reference is compared by its target, the same value that Get would return for this
    // index.
    BSVM::IsEqual(bs_resolve_weakref(a->_values[BSUnsignedInteger(i)]), x, eq);
    if (eq)
    {
      bs_pushinteger(v, i);
      return 1;
    }
  }
  // No match gives the script no value, so a caller can tell it from index 0.
  return 0;
}

BSInteger array_totable(HBRINSELVM v)
{
  BSArray *a = this_array(v);
  if (!a)
    return BS_ERROR;
  // res owns the new table, so an error part way through also discards the slots built so far.
  BSObjectPtr self(a), res(BSTable::Create(v->_sharedstate, a->Size()));
  for (BSInteger i = 0; i < a->Size(); i++)
  {
    const HBSOBJECT &pair = bs_resolve_weakref(a->_values[BSUnsignedInteger(i)]);
    // The length is tested before index 1 is read. Elements after the second are ignored.
    if (pair._type != OT_ARRAY || bs_array(pair)->Size() < 2)
      return bs_throwerror(v, "totable() expected array of pairs [[key, value], ...]");
    BSObjectPtr key, val;
    bs_array(pair)->Get(0, key);
    bs_array(pair)->Get(1, val);
    if (key._type == OT_NULL)
      return bs_throwerror(v, "null key");
    bs_table(res)->NewSlot(key, val);
  }
  bs_pushobject(v, res);
  return 1;
}
} // namespace

BSInteger bs_array_append(HBRINSELVM v)
{
  BSArray *a = bs_base_this<BSArray>(v, OT_ARRAY);
  if (!a)
    return BS_ERROR;
  // the frame's values: `this` (the array), then the values to append
  BSObjectPtr *args = v->_stack._data + v->_stackbase;
  // n counts the array itself as well, hence n - 1 values to append and a loop that starts at 1.
  BSInteger n = v->_top - v->_stackbase;
  // Room for all the values at once; a full array still doubles, so appending one value at
  // a time stays linear.
  BSInteger cap = BSInteger(a->_values.capacity()), need = a->Size() + n - 1, doubled = cap ? cap * 2 : 4;
  // With 8 of 8 places used, one more value reserves 16 and twenty more reserve 28. An array
  // without capacity starts at 4.
  if (need > cap)
    a->Reserve(need > doubled ? need : doubled);
  for (BSInteger i = 1; i < n; i++)
    a->Append(args[i]);
  bs_api_push(v, args[0]);
  return 1;
}

// The count -1 for sort and slice makes their arguments optional. The mask of insert stops at the
// index, so the value in position 3 may have whatever type the script passes.
const BSRegFunction bs_array_delegate_funcz[] = {
  {"len", bs_delegate_len, 1, "a"},
  {"append", bs_array_append, -2, "a"},
  {"extend", array_extend, 2, "aa"},
  {"pop", array_pop, 1, "a"},
  {"top", array_top, 1, "a"},
  {"insert", array_insert, 3, "an"},
  {"remove", array_remove, 2, "an"},
  {"resize", array_resize, -2, "an"},
  {"reverse", array_reverse, 1, "a"},
  {"sort", array_sort, -1, "ac"},
  {"slice", array_slice, -1, "ann"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"clear", bs_delegate_clear, 1, "."},
  {"map", array_map, 2, "ac"},
  {"apply", array_apply, 2, "ac"},
  {"reduce", array_reduce, -2, "ac."},
  {"filter", array_filter, 2, "ac"},
  {"filter_inplace", array_filter_inplace, 2, "ac"},
  {"indexof", array_indexof, 2, "a."},
  {"each", bs_delegate_each, 2, "ac"},
  {"findindex", bs_delegate_findindex, 2, "ac"},
  {"findvalue", bs_delegate_findvalue, -2, "ac."},
  {"totable", array_totable, 1, "a"},
  {nullptr, nullptr, 0, nullptr},
};
