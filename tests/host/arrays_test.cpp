// The host's arrays: the storage word, the element procedures, growth and bad inserts.
#include <gtest/gtest.h>
#include <host/host.h>

#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace host_test;

// Every case builds its own Host, so one version's arrays and counts never reach the next. The
// same set, get, bound and release steps run whether or not the storage word is filled; only the
// direct look at memory depends on it.
TEST(Arrays, StorageWordFollowsTheVersion) {
  struct Case {
    // An empty version must give the same result as 2013.0 and 2013.9, a filled storage word; of
    // the four cases only 2014.1 expects null.
    std::optional<double> version;
    bool storage;
  };
  for (const Case& c :
       {Case{2013.0, true}, Case{2013.9, true}, Case{std::nullopt, true}, Case{2014.1, false}}) {
    SCOPED_TRACE(c.version ? std::to_string(*c.version) : "none");
    Host h({.version = c.version});
    // The second argument is the upper bound, not a count: 1 gives the two elements 0 and 1, which
    // the RuntimeUBound check below confirms.
    REALarray a = Entry<RuntimeArrayCreateSingleDimBoundedArrayProc>(
        "RuntimeArrayCreateSingleDimBoundedArray")(host::kArrayObject, 1);
    // The offset is in bytes while the index steps by whole pointers, so dividing by 4 finds the
    // right word only where a pointer is four bytes wide.
    void* storage = reinterpret_cast<void**>(a)[REALArrayStorageOffset / 4];
    EXPECT_EQ(storage != nullptr, c.storage);
    REALobject date = Entry<PluginNewInstanceProc>("PluginNewInstance")("Date");
    // The set procedure takes the element before the index, the reverse of the insert procedure's
    // order used in the later tests.
    auto set = Entry<RuntimeArrayDirectGetSetProcProc>("RuntimeArrayDirectGetSetProc")(a);
    set(a, date, 1);
    if (storage) {
      EXPECT_EQ(static_cast<REALobject*>(storage)[1], date);
    }
    Entry<REALUnlockObjectProc>("REALUnlockObject")(date);  // the array keeps its own
    auto get = reinterpret_cast<RuntimeArrayGetProc>(
        Entry<RuntimeArrayDirectGetGetProcProc>("RuntimeArrayDirectGetGetProc")(a));
    // Element 0 was never set, so it reads as null and there is no reference to give back.
    EXPECT_EQ(get(a, 0), nullptr);
    REALobject back = get(a, 1);
    EXPECT_EQ(back, date);
    // The get procedure hands out a reference of its own. Without this unlock the Date would
    // outlive the array, and the live count at the end would not be 0.
    Entry<REALUnlockObjectProc>("REALUnlockObject")(back);
    EXPECT_EQ(Entry<RuntimeUBoundProc>("RuntimeUBound")(a), 1);
    set(a, nullptr, 2);  // out of bounds
    // Index 2 is one above the bound of 1. The host records the bad set as one fault and carries
    // on, so the test can still release the array afterwards.
    EXPECT_EQ(h.Faults().size(), 1u);
    // An array is released through the same call as any object. This drops its last reference, and
    // the array must then let go of the Date in element 1 for the count to reach 0.
    Entry<REALUnlockObjectProc>("REALUnlockObject")(reinterpret_cast<REALobject>(a));
    EXPECT_EQ(h.Live().objects, 0);
  }
}

TEST(Arrays, TypedElementsThroughTheProcedures) {
  Host h;
  // A bound of -1 makes an array with no elements, so the first insert at 0 is also an append.
  Value ints = h.NewArray(host::kArrayInt64, -1);
  REALarray a = reinterpret_cast<REALarray>(ints.object());
  // The entry's declared return type is not the one an Int64 array needs, so it is cast to a
  // signature whose element is an int64_t. A mismatched signature would pass the arguments
  // wrongly.
  auto insert = reinterpret_cast<void (*)(REALarray, int32_t, int64_t)>(reinterpret_cast<void*>(
      Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a)));
  // Each insert at 0 pushes the earlier ones up, so the first value, 1 << 30, ends at index 9 and
  // the last, 1 << 39, at index 0. The values from 1 << 32 on would be lost if only 32 bits were
  // stored.
  for (int i = 0; i < 10; ++i) insert(a, 0, int64_t{1} << (30 + i));  // grows past its first block
  ASSERT_EQ(h.UBound(ints), 9);
  EXPECT_EQ(h.ArrayElement(ints, 0).AsInt64(), int64_t{1} << 39);
  EXPECT_EQ(h.ArrayElement(ints, 9).AsInt64(), int64_t{1} << 30);
  // Word 2 of the array is its storage word. It is read only after the inserts, because growth can
  // move the elements to another block.
  EXPECT_EQ(static_cast<int64_t*>(reinterpret_cast<void**>(a)[2])[9], int64_t{1} << 30);

  Value strings = h.NewArray(host::kArrayString, 2);
  h.SetArrayElement(strings, 1, Value::Str("mid"));
  EXPECT_EQ(h.ArrayElement(strings, 1).AsString(), "mid");
  EXPECT_TRUE(h.ArrayElement(strings, 0).IsNil());
  // Dropping the only Value that holds the array ends it, and the array must free "mid" with it.
  strings = Value();
  EXPECT_EQ(h.Live().strings, 0);
}

// Inserts at the front, the back and the middle, past several growths, of every element size:
// each element stays where the inserts put it, the storage word follows the elements, and
// the array's end lets go of every reference it took.
TEST(Arrays, InsertsAnywhereKeepTheirOrderThroughGrowth) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  // Taken before any array exists and compared after each type, so a reference left behind is
  // reported under the type that leaked it.
  const host::Counts start = h.Live();
  for (int32_t type : {host::kArrayInt32, host::kArrayInt64, host::kArrayDouble, host::kArrayBoolean,
                       host::kArrayString, host::kArrayObject}) {
    SCOPED_TRACE(type);
    Value array = h.NewArray(type, -1);
    // A borrowed pointer, good only while the Value above holds the array. It is used unchanged
    // through all the inserts, so growth must leave the array itself in place.
    auto* a = reinterpret_cast<REALarray>(array.object());
    void* insert = reinterpret_cast<void*>(
        Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a));
    ASSERT_NE(insert, nullptr);
    std::vector<int> model;      // the number each element was made from
    std::vector<void*> handles;  // for strings and objects: the handle made for each number
    for (int n = 1; n <= 40; ++n) {
      // Remainder 0 inserts at the front, 1 at the back, 2 in the middle. The first five steps
      // give 1, then 2 1, then 3 2 1, then 3 2 1 4, then 3 2 5 1 4. The index is worked out before
      // the model grows, so it is valid for the array too.
      const int32_t at = n % 3 == 0   ? 0
                         : n % 3 == 1 ? static_cast<int32_t>(model.size())
                                      : static_cast<int32_t>(model.size() / 2);
      model.insert(model.begin() + at, n);
      switch (type) {
        case host::kArrayInt32:
          reinterpret_cast<void (*)(REALarray, int32_t, int32_t)>(insert)(a, at, n);
          break;
        case host::kArrayInt64:
          // Both halves of the element carry the number: for n = 1 it is 8589934593, with 2 in the
          // high 32 bits and 1 in the low, so a half lost or misplaced in a move shows up.
          reinterpret_cast<void (*)(REALarray, int32_t, int64_t)>(insert)(a, at, (int64_t{n} << 33) + n);
          break;
        case host::kArrayDouble:
          // A half is exact in binary, so the later check can compare with plain equality.
          reinterpret_cast<void (*)(REALarray, int32_t, double)>(insert)(a, at, n + 0.5);
          break;
        case host::kArrayBoolean:
          reinterpret_cast<void (*)(REALarray, int32_t, RBBoolean)>(insert)(a, at,
                                                                            static_cast<RBBoolean>(n % 2));
          break;
        case host::kArrayString: {
          const std::string text = "s" + std::to_string(n);
          // Here the length is given as -1 instead of a byte count, and the read-back check
          // expects the whole text up to its terminating null.
          REALstring s = build(text.c_str(), -1);
          reinterpret_cast<void (*)(REALarray, int32_t, REALstring)>(insert)(a, at, s);
          unlockString(s);  // the array holds its own reference
          break;
        }
        default: {
          REALobject o = make("Date");
          // The vector keeps bare addresses and holds no references. After the unlock below, the
          // array's own reference is what keeps each Date alive and its address meaningful.
          handles.insert(handles.begin() + at, o);
          reinterpret_cast<void (*)(REALarray, int32_t, REALobject)>(insert)(a, at, o);
          unlock(o);
          break;
        }
      }
    }
    ASSERT_EQ(h.UBound(array), 39);
    for (int32_t i = 0; i < 40; ++i) {
      SCOPED_TRACE(i);
      const int n = model[static_cast<size_t>(i)];
      Value e = h.ArrayElement(array, i);
      switch (type) {
        case host::kArrayInt32:
          EXPECT_EQ(e.AsInt(), n);
          // The storage word is fetched again here, not kept from before the inserts, since a
          // saved pointer could refer to a block the array has outgrown.
          EXPECT_EQ(static_cast<int32_t*>(reinterpret_cast<void**>(a)[2])[i], n);
          break;
        case host::kArrayInt64:
          EXPECT_EQ(e.AsInt64(), (int64_t{n} << 33) + n);
          break;
        case host::kArrayDouble:
          EXPECT_EQ(e.AsDouble(), n + 0.5);
          break;
        case host::kArrayBoolean:
          EXPECT_EQ(e.AsBool(), n % 2 == 1);
          EXPECT_EQ(static_cast<RBBoolean*>(reinterpret_cast<void**>(a)[2])[i], n % 2);
          break;
        case host::kArrayString:
          EXPECT_EQ(e.AsString(), "s" + std::to_string(n));
          break;
        default:
          // Objects are compared by handle, not content, because all forty are alike as Dates and
          // only the address tells which one landed here.
          EXPECT_EQ(e.object(), handles[static_cast<size_t>(i)]);
          break;
      }
    }
    array = Value();
    EXPECT_EQ(h.Live(), start);
  }
  EXPECT_TRUE(h.Faults().empty());
}

// A freed object or string stored into an array, by insert or by set, is a fault the host
// refuses: the array keeps what it had, and no reference is taken on the freed block.
TEST(Arrays, FreedReferencesAreNotStored) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  for (int32_t type : {host::kArrayObject, host::kArrayString}) {
    SCOPED_TRACE(type);
    Value array = h.NewArray(type, -1);
    auto* a = reinterpret_cast<REALarray>(array.object());
    auto insert = Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a);
    // Set is cast to take a void pointer so that one call below serves both objects and strings;
    // insert keeps its declared type, and its arguments are cast instead.
    auto set = reinterpret_cast<void (*)(REALarray, void*, int32_t)>(
        reinterpret_cast<void*>(Entry<RuntimeArrayDirectGetSetProcProc>("RuntimeArrayDirectGetSetProc")(a)));
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(set, nullptr);
    void* kept = type == host::kArrayObject ? static_cast<void*>(make("Date")) : build("kept", 4);
    void* freed = type == host::kArrayObject ? static_cast<void*>(make("Date")) : build("freed", 5);
    // The insert must come before the unlocks: the array's reference then keeps this one alive,
    // while the other, never stored, loses its only reference and is freed.
    insert(a, 0, static_cast<REALobject>(kept));
    if (type == host::kArrayObject) {
      unlock(static_cast<REALobject>(kept));
      unlock(static_cast<REALobject>(freed));
    } else {
      unlockString(static_cast<REALstring>(kept));
      unlockString(static_cast<REALstring>(freed));
    }
    const host::Counts before = h.Live();
    // Index 1 is a valid place to append with the bound at 0, so the fault can only come from the
    // freed element. The set at index 0 is within bounds for the same reason.
    insert(a, 1, static_cast<REALobject>(freed));
    set(a, freed, 0);
    EXPECT_EQ(h.Faults().size(), 2u);
    EXPECT_EQ(h.UBound(array), 0);
    EXPECT_EQ(h.Live(), before);
    EXPECT_FALSE(h.ArrayElement(array, 0).IsNil());  // still the one it held
    // The Host is shared by both passes, so without this the string pass would count four faults
    // where it expects two.
    h.ClearFaults();
  }
}

// The object insert procedure refuses what the host would crash on, each with its fault,
// leaving the array and every count as they were; cast to another kind of array it stores by
// that array's kind.
TEST(Arrays, TheObjectInsertProcedureRefusesBadInsertsWithTheirFaults) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  const host::Counts start = h.Live();
  Value objects = h.NewArray(host::kArrayObject, -1);
  // This one procedure, obtained from the object array, is used for every case below, including
  // those aimed at the string array and at the Date.
  auto insert = Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(
      reinterpret_cast<REALarray>(objects.object()));
  ASSERT_NE(insert, nullptr);
  REALobject date = make("Date");
  REALstring text = build("text", 4);
  insert(reinterpret_cast<REALarray>(objects.object()), 0, date);  // one element to begin with
  Value strings = h.NewArray(host::kArrayString, -1);
  // This takes a second reference on the Date, so the Date goes away only after both the unlock
  // and the clearing of this Value at the end.
  Value notArray = Value::RetainObject(date);
  struct Case {
    const char* what;
    Value* array;
    int32_t index;
    void* element;
    const char* fault;  // null: stored
  } cases[] = {
      {"before the first", &objects, -1, date, "array insert: index -1 out of bounds"},
      {"past the end", &objects, 2, date, "array insert: index 2 out of bounds"},
      {"into no array", &notArray, 0, date, "array insert: not an array"},
      {"an object into strings", &strings, 0, date, "array insert: unknown or freed string"},
      {"a string into strings", &strings, 0, text, nullptr},
      {"at the end", &objects, 1, date, nullptr},
  };
  // The order of the cases matters because they share the arrays. Index 2 is out of bounds only
  // while the object array has one element; were the append at index 1 run first, index 2 would be
  // accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ClearFaults();
    const host::Counts before = h.Live();
    // The Date has no bound to ask for, so -1 fills the place and the bound check is skipped for
    // it.
    const int32_t bound = c.array == &notArray ? -1 : h.UBound(*c.array);
    insert(reinterpret_cast<REALarray>(c.array->object()), c.index, static_cast<REALobject>(c.element));
    if (c.fault) {
      // The whole list is compared, so a second fault from the same insert would fail as well as a
      // wrong text.
      EXPECT_EQ(h.Faults(), std::vector<std::string>{c.fault});
      EXPECT_EQ(h.Live(), before);
      if (c.array != &notArray) {
        EXPECT_EQ(h.UBound(*c.array), bound);
      }
    } else {
      EXPECT_TRUE(h.Faults().empty());
      EXPECT_EQ(h.UBound(*c.array), bound + 1);
      const Value stored = h.ArrayElement(*c.array, c.index);
      // The handle is taken by the kind read back and compared as an address: the array must hold
      // the very string or object passed in, not a copy.
      EXPECT_EQ(stored.kind() == Value::Kind::String ? static_cast<void*>(stored.string())
                                                     : static_cast<void*>(stored.object()),
                c.element);
    }
  }
  h.ClearFaults();
  unlock(date);
  unlockString(text);
  notArray = Value();
  objects = Value();
  strings = Value();
  EXPECT_EQ(h.Live(), start);
  EXPECT_TRUE(h.Faults().empty());
}

}  // namespace
