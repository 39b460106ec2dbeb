// Tables: node counts, growth and shrinking, lookups by tag and payload, weak values,
// iteration, cloning, clearing, and a long random run against a reference map.
#include "bs_fixture.h"
#include "bstable.h"
#include <map>
#include <random>
#include <set>

namespace
{
// Keys and values go through this helper so that a literal gets the integer tag; 1 and 1.0f are
// different keys here.
BSObjectPtr I(BSInteger i) { return BSObjectPtr(i); }

// Every key must be reachable from its main position, and the counts must agree; in the
// array form every key sits at its own index.
void expect_consistent(BSTable *t)
{
  BSInteger used = 0;
  if (t->IsArrayForm())
  {
    for (BSInteger i = 0; i < t->_nodecount; i++)
    {
      // A raw tag of 0 marks an empty slot in the array form. It differs from OT_NULL
      // (0x01000001), which is a present key whose value is null.
      if (t->_slots[i]._type == 0)
        continue;
      used++;
      // Addresses are compared, not values, so an equal value found in another slot would still
      // fail.
      EXPECT_EQ(t->_Get(I(i)), &t->_slots[i]) << "key " << i << " not found at its index";
    }
    EXPECT_EQ(used, t->CountUsed());
    EXPECT_EQ(t->_slots[t->_freeslot]._type, 0) << "free pointer on a used slot";
    return;
  }
  for (BSInteger i = 0; i < t->_nodecount; i++)
  {
    const BSTable::Node &n = t->_nodes[i];
    // Null is never a valid key, so the node array uses a null key to mark an empty node.
    if (n.key._type == OT_NULL)
      continue;
    used++;
    EXPECT_EQ(t->_Get(n.key), &n.val) << "key at node " << i << " not found through its chain";
  }
  EXPECT_EQ(used, t->CountUsed());
  // An insert that collides takes its node from the free pointer, so between operations the
  // pointer must rest on a node that is empty and in no chain.
  EXPECT_TRUE(t->_freeptr->key._type == OT_NULL && t->_freeptr->next == nullptr) << "free pointer on a used node";
}

// Both forms report the free position as an index, so a table in array form can be compared with
// one that has nodes.
BSInteger free_pointer(const BSTable *t) { return t->IsArrayForm() ? t->_freeslot : BSInteger(t->_freeptr - t->_nodes); }

// What the table shows: node count, count of keys, free pointer and the whole iteration
// (positions, keys, values).
std::vector<BSInteger> observed(BSTable *t)
{
  // The free pointer is included because it decides where later collisions land: two tables that
  // differ only there would drift apart after more inserts.
  std::vector<BSInteger> r = {t->_nodecount, t->CountUsed(), free_pointer(t)};
  BSObjectPtr pos, k, v;
  // The position returned by Next is handed back to resume after the entry just read; a null
  // position starts at the beginning and -1 ends the walk.
  for (BSInteger next; (next = t->Next(pos, k, v)) != -1; pos = next)
  {
    r.push_back(next);
    // Keys and values that are not integers are coded by their tag, far below any integer the
    // tests store: a null value becomes -1000000 - 16777217 = -17777217. Two different strings get
    // the same code.
    r.push_back(k._type == OT_INTEGER ? bs_integer(k) : -1000000 - BSInteger(k._type));
    r.push_back(v._type == OT_INTEGER ? bs_integer(v) : -1000000 - BSInteger(v._type));
  }
  return r;
}
} // namespace

TEST_F(BsVMTest, NodeCountIsAPowerOfTwoOfAtLeastFour)
{
  struct Case
  {
    // The request is rounded up to a power of two, with 4 as the floor: 0 and 3 give 4, 5 gives 8,
    // 17 gives 32.
    BSInteger initial, nodes;
  } cases[] = {{0, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {17, 32}, {37, 64}};
  for (const Case &c : cases)
  {
    BSObjectPtr t(BSTable::Create(ss, c.initial));
    EXPECT_EQ(bs_table(t)->_nodecount, c.nodes) << c.initial;
    // A new table's free pointer starts at the last node and moves down from there.
    EXPECT_EQ(bs_table(t)->_freeptr, &bs_table(t)->_nodes[c.nodes - 1]);
  }
}

TEST_F(BsVMTest, SequentialIntegerKeysRebuildAtTheQuarterMarks)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  std::map<BSInteger, BSInteger> sizeAfterKey;
  for (BSInteger k = 0; k < 40; k++)
  {
    t->NewSlot(I(k), I(k * 10));
    // Indexed by how many keys are in, not by the key just added.
    sizeAfterKey[k + 1] = t->_nodecount;
  }
  // The insert that uses up the last empty node rebuilds at once. Keys 0 to 2 leave node 3 empty
  // and the table at 4 nodes; the fourth key takes that node and the table doubles to 8. The same
  // happens at the 8th, 16th and 32nd key.
  EXPECT_EQ(sizeAfterKey[3], 4);
  EXPECT_EQ(sizeAfterKey[4], 8);
  EXPECT_EQ(sizeAfterKey[7], 8);
  EXPECT_EQ(sizeAfterKey[8], 16);
  EXPECT_EQ(sizeAfterKey[15], 16);
  EXPECT_EQ(sizeAfterKey[16], 32);
  EXPECT_EQ(sizeAfterKey[32], 64);
  // Each value is ten times its key, so a value moved under the wrong key by one of the rebuilds
  // would show.
  for (BSInteger k = 0; k < 40; k++)
  {
    BSObjectPtr out;
    ASSERT_TRUE(t->Get(I(k), out));
    EXPECT_EQ(bs_integer(out), k * 10);
  }
  expect_consistent(t);
}

TEST_F(BsVMTest, FloatAndIntegerKeysShareABucketButNotAnEntry)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  t->NewSlot(I(1), str("one"));
  // A float hashes by its truncated value, so 1.0f lands in the same bucket as integer 1. The tags
  // differ, so it becomes a second entry and does not overwrite "one".
  t->NewSlot(BSObjectPtr(1.0f), str("onef"));
  EXPECT_EQ(t->CountUsed(), 2);
  BSObjectPtr out;
  EXPECT_FALSE(t->Get(BSObjectPtr(1.5f), out)); // bucket 1 too
  EXPECT_TRUE(t->Get(BSObjectPtr(1.0f), out));
  EXPECT_STREQ(bs_stringval(out), "onef");
  EXPECT_FALSE(t->Get(BSObjectPtr(), out)); // null keys are never found
  expect_consistent(t);
}

TEST_F(BsVMTest, WeakValuesReadAsTheirTargetsUnlessRaw)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  BSObjectPtr target(BSTable::Create(ss, 0));
  t->NewSlot(str("w"), BSObjectPtr(bs_table(target)->GetWeakRef(ss->_pools, OT_TABLE)));
  BSObjectPtr out, k;
  ASSERT_TRUE(t->Get(str("w"), out));
  EXPECT_EQ(out._val.table, bs_table(target));
  // Get put a counted reference to the target in out. It has to go first, or the table would
  // survive the next line.
  out.Null();
  target.Null();
  // The key stays when its target dies: Get still succeeds, but with null.
  ASSERT_TRUE(t->Get(str("w"), out));
  EXPECT_EQ(out._type, OT_NULL);
  // The first argument of Next asks for raw values: false resolves the dead weak reference to
  // null, true hands out the weak reference itself.
  EXPECT_NE(t->Next(false, BSObjectPtr(), k, out), -1);
  EXPECT_EQ(out._type, OT_NULL);
  EXPECT_NE(t->Next(true, BSObjectPtr(), k, out), -1);
  EXPECT_EQ(out._type, OT_WEAKREF);
}

TEST_F(BsVMTest, RemovingTheOnlyKeyOfAnEightNodeTableHalvesIt)
{
  BSObjectPtr h(BSTable::Create(ss, 8));
  bs_table(h)->NewSlot(I(3), I(3));
  // A removal checks the size as well: no keys left in 8 nodes halves the table to 4, the smallest
  // size there is.
  bs_table(h)->Remove(I(3));
  EXPECT_EQ(bs_table(h)->_nodecount, 4);
  EXPECT_EQ(bs_table(h)->CountUsed(), 0);
  bs_table(h)->Remove(I(3)); // absent: nothing
  EXPECT_EQ(bs_table(h)->_nodecount, 4);
}

TEST_F(BsVMTest, RemovingOneOfSevenKeysDoublesAnEightNodeTable)
{
  BSObjectPtr h(BSTable::Create(ss, 8));
  BSTable *t = bs_table(h);
  // fill 7 of 8 nodes without hitting the rebuild: the free pointer must not reach node 0
  // before the 7th key, so keys go to nodes 1..7 directly at their main positions
  for (BSInteger k = 7; k >= 1; k--)
    t->NewSlot(I(k), I(k));
  // The rest depends on exactly 7 keys in 8 nodes, so the test stops here if the filling already
  // caused a rebuild.
  ASSERT_EQ(t->_nodecount, 8);
  ASSERT_EQ(t->CountUsed(), 7);
  // The size check after a removal is the same in both directions. The limit for growing is 8 -
  // 8/4 = 6 keys, and the 6 that remain reach it, so losing a key doubles the table.
  t->Remove(I(5));
  EXPECT_EQ(t->_nodecount, 16); // 6 left is still three quarters of 8
  EXPECT_EQ(t->CountUsed(), 6);
  expect_consistent(t);
}

TEST_F(BsVMTest, SetOnlyReplacesPresentKeys)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  // A failed Set reports false and must not create the key.
  EXPECT_FALSE(t->Set(str("a"), I(1)));
  EXPECT_EQ(t->CountUsed(), 0);
  t->NewSlot(str("a"), I(1));
  EXPECT_TRUE(t->Set(str("a"), I(2)));
  BSObjectPtr out;
  t->Get(str("a"), out);
  EXPECT_EQ(bs_integer(out), 2);
}

TEST_F(BsVMTest, CloneKeepsOrderLayoutAndDelegate)
{
  BSObjectPtr h(BSTable::Create(ss, 0)), d(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  // 100 keys of two kinds produce chains. Taking out every third integer key (17 of 50) then
  // leaves holes and 83 keys, a layout that entering the keys again in order would not reproduce.
  for (BSInteger i = 0; i < 50; i++)
  {
    t->NewSlot(I(i * 7919), I(i));
    t->NewSlot(str(("k" + std::to_string(i)).c_str()), I(-i));
  }
  for (BSInteger i = 0; i < 50; i += 3)
    t->Remove(I(i * 7919));
  t->SetDelegate(bs_table(d));
  BSObjectPtr ch(t->Clone());
  BSTable *c = bs_table(ch);
  EXPECT_EQ(c->_nodecount, t->_nodecount);
  EXPECT_EQ(c->CountUsed(), t->CountUsed());
  EXPECT_EQ(c->_delegate, bs_table(d));
  BSObjectPtr p1, p2, k1, v1, k2, v2;
  BSInteger n1, n2;
  do
  {
    n1 = t->Next(p1, k1, v1);
    n2 = c->Next(p2, k2, v2);
    // Positions are compared as well as contents, since the clone must use the same nodes. The
    // assert also ends the walk once the two are out of step.
    ASSERT_EQ(n1, n2);
    if (n1 >= 0)
    {
      EXPECT_TRUE(bs_same_key(k1, k2));
      EXPECT_TRUE(bs_same_key(v1, v2));
    }
    p1 = n1;
    p2 = n2;
  } while (n1 >= 0);
  expect_consistent(c);
  // Chains are linked by pointers. A link in the clone that still led into the original's nodes
  // would let this insert disturb the original, so both tables are checked afterwards.
  c->NewSlot(str("new"), I(1)); // the clone's chains are its own
  BSObjectPtr out;
  EXPECT_FALSE(t->Get(str("new"), out));
  expect_consistent(t);
  expect_consistent(c);
  t->SetDelegate(nullptr);
  c->SetDelegate(nullptr);
}

TEST_F(BsVMTest, ClearHalvesLargeTablesAndKeepsFourNodes)
{
  BSObjectPtr big(BSTable::Create(ss, 64)), small(BSTable::Create(ss, 0));
  for (BSInteger i = 0; i < 10; i++)
    bs_table(big)->NewSlot(I(i), I(i));
  bs_table(small)->NewSlot(I(1), I(1));
  bs_table(big)->Clear();
  bs_table(small)->Clear();
  // One Clear halves the table once, from 64 to 32, and does not go straight to the minimum; the
  // small table is already at 4 and stays there.
  EXPECT_EQ(bs_table(big)->_nodecount, 32);
  EXPECT_EQ(bs_table(small)->_nodecount, 4);
  EXPECT_EQ(bs_table(big)->CountUsed(), 0);
  BSObjectPtr k, val;
  EXPECT_EQ(bs_table(big)->Next(BSObjectPtr(), k, val), -1);
}

TEST_F(BsVMTest, IterationVisitsEveryKeyOnceInNodeOrder)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  std::set<BSInteger> keys;
  for (BSInteger i = 0; i < 100; i++)
  {
    t->NewSlot(I(i * 31), I(i));
    keys.insert(i * 31);
  }
  std::set<BSInteger> seen;
  BSObjectPtr pos, k, val;
  BSInteger next, last = -1;
  while ((next = t->Next(pos, k, val)) != -1)
  {
    // Strictly rising positions rule out both going back and standing still.
    EXPECT_GT(next, last);
    last = next;
    // The insert into the set fails for a key that was seen before, so a repeated visit is caught
    // here and a missing one by comparing the sets.
    EXPECT_TRUE(seen.insert(bs_integer(k)).second);
    pos = next;
  }
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(t->Next(BSObjectPtr(BSInteger(-5)), k, val) >= 0, true); // below 0: from the start
}

TEST_F(BsVMTest, RandomOperationsAgreeWithAReferenceMap)
{
  // mixed key kinds with many collisions (small key space), removals and re-insertions
  std::mt19937 rng(1234);
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  std::map<std::pair<int, BSInteger>, BSInteger> model; // (kind, key) -> value
  std::vector<BSObjectPtr> strings;
  // The strings are made once and held for the whole run, so each key index keeps naming the same
  // interned string.
  for (int i = 0; i < 64; i++)
    strings.push_back(str(("s" + std::to_string(i)).c_str()));
  auto make = [&](int kind, BSInteger k) -> BSObjectPtr {
    switch (kind)
    {
      case 0: return I(k);
      // k + 0.5 truncates to k, so 7.5 shares its hash with integer 7 and the two kinds collide
      // all the time while staying separate keys.
      case 1: return BSObjectPtr(BSFloat(k) + 0.5f);
      default: return strings[size_t(k)];
    }
  };
  for (int step = 0; step < 20000; step++)
  {
    int kind = int(rng() % 3);
    BSInteger k = BSInteger(rng() % 64);
    BSObjectPtr key = make(kind, k);
    // Inserting has two of the four cases, so the table tends to fill while removals and
    // replacements keep disturbing the chains.
    switch (rng() % 4)
    {
      case 0:
      case 1:
        t->NewSlot(key, I(step));
        model[{kind, k}] = step;
        break;
      // The key is often absent, which must leave both the table and the model unchanged.
      case 2:
        t->Remove(key);
        model.erase({kind, k});
        break;
      case 3:
      {
        bool present = model.count({kind, k}) != 0;
        // Set must report presence just as the model does, and must not add a missing key; the
        // final count would reveal one that slipped in.
        EXPECT_EQ(t->Set(key, I(-step)), present);
        if (present)
          model[{kind, k}] = -step;
        break;
      }
    }
    // The check looks up every key, so it runs on every 500th step and not on each one.
    if (step % 500 == 0)
      expect_consistent(t);
  }
  EXPECT_EQ(t->CountUsed(), BSInteger(model.size()));
  for (auto &[kk, val] : model)
  {
    BSObjectPtr out;
    ASSERT_TRUE(t->Get(make(kk.first, kk.second), out));
    EXPECT_EQ(bs_integer(out), val);
  }
  expect_consistent(t);
}

// A table of integer keys from 0 keeps only its values while no key chains; it must behave
// exactly as the node array it stands for. The second table starts as that node array and
// takes the same operations: growth, removals down to a halving, keys beyond the node count
// and string keys (which bring the node array back), clears, null values and clones.
TEST_F(BsVMTest, ArrayFormBehavesAsItsNodeArray)
{
  std::mt19937 rng(31);
  for (int run = 0; run < 20; run++)
  {
    BSObjectPtr ha(BSTable::Create(ss, 0));
    BSTable *a = bs_table(ha);
    // Key 0 as the first key puts the table in array form; the assert makes sure the comparison
    // starts with two different forms.
    a->NewSlot(I(0), I(0));
    ASSERT_TRUE(a->IsArrayForm());
    BSObjectPtr hb(a->Clone());
    BSTable *b = bs_table(hb);
    // The clone has the same layout, and converting it changes only how it is stored, so the two
    // tables begin in the same observable state.
    b->ToNodes();
    ASSERT_FALSE(b->IsArrayForm());
    int forms = 0;
    for (int step = 0; step < 400; step++)
    {
      unsigned op = rng() % 100;
      // In every fourth run the keys may exceed the last index by up to 2. With 4 nodes, keys 4
      // and 5 have no slot of their own and force the node array; in the other runs integer keys
      // stay within the array.
      BSInteger range = a->_nodecount + (run % 4 == 0 ? 2 : 0);
      BSInteger k = BSInteger(rng() % BSUnsignedInteger(range));
      if (op < 55)
      {
        // One value in ten is null, to make sure that a key holding null still counts as used and
        // is not taken for an empty slot.
        BSObjectPtr v = rng() % 10 == 0 ? BSObjectPtr() : I(step);
        a->NewSlot(I(k), v);
        b->NewSlot(I(k), v);
      }
      else if (op < 85)
      {
        a->Remove(I(k));
        b->Remove(I(k));
      }
      else if (op < 92)
      {
        EXPECT_EQ(a->Set(I(k), I(-step)), b->Set(I(k), I(-step)));
      }
      else if (op < 94)
      {
        // A string key cannot sit at an index, so inserting it forces a into nodes. Removing it
        // again lets the integer operations continue from there.
        BSObjectPtr key = str(("s" + std::to_string(k)).c_str());
        a->NewSlot(key, I(step));
        b->NewSlot(key, I(step));
        a->Remove(key);
        b->Remove(key);
      }
      else if (op < 96)
      {
        a->Clear();
        b->Clear();
      }
      else
      {
        // Only a is replaced by its clone, so the clone has to go on behaving like a table that
        // was never copied.
        BSObjectPtr ca(a->Clone());
        ha = ca;
        // Assigning ha dropped the old table, so the raw pointer has to be taken again.
        a = bs_table(ha);
      }
      ASSERT_EQ(observed(a), observed(b)) << "run " << run << " step " << step;
      if (a->IsArrayForm())
        forms++;
      expect_consistent(a);
      expect_consistent(b);
    }
    // Without this check a table that left the array form at once would pass by comparing nodes
    // with nodes.
    EXPECT_GT(forms, 0) << run;
  }
}

TEST_F(BsVMTest, RebuildsKeepEveryReferenceCountedOnce)
{
  BSObjectPtr h(BSTable::Create(ss, 0));
  BSTable *t = bs_table(h);
  std::vector<BSObjectPtr> keys, vals;
  for (int i = 0; i < 100; i++)
  {
    keys.push_back(str(("key" + std::to_string(i)).c_str()));
    vals.push_back(BSObjectPtr(BSTable::Create(ss, 0)));
    // The table adds one reference to the key and one to the value, on top of those held by the
    // two vectors.
    t->NewSlot(keys.back(), vals.back()); // grows several times on the way
  }
  for (int i = 0; i < 90; i++)
    t->Remove(keys[size_t(i)]); // and shrinks
  for (int i = 0; i < 100; i++)
  {
    // Removed entries are back to the vector's single reference, while the last ten have the
    // table's as well. A rebuild that copied an entry without releasing the old one would leave a
    // higher count.
    BSUnsignedInteger held = i < 90 ? 1 : 2;
    EXPECT_EQ(bs_string(keys[size_t(i)])->_refcount, held) << i;
    EXPECT_EQ(bs_table(vals[size_t(i)])->_refcount, held) << i;
  }
  expect_consistent(t);
  // Destroying the table gives back the references of the ten entries still in it.
  h.Null();
  for (int i = 90; i < 100; i++)
    EXPECT_EQ(bs_table(vals[size_t(i)])->_refcount, 1u);
}
