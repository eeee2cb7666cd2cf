/*
 * Keeps CFArray values as raw pointers in a vector, beside a copy of the creator's callback table
 * that decides what storing, comparing and dropping a value involve. The C functions first turn
 * the reference into the struct through Arr or MutableArr, then work on the vector directly.
 * Values come in through Add, which retains them, and go out through removal or the destructor,
 * which release them. An array from CFArrayCreate is filled before it is returned, and MutableArr
 * refuses it from then on.
 */
#include <vector>

#include "cf/object.h"
#include "log.h"
#include "sim/sim.h"

using namespace platform::cf;

namespace {

constexpr CFTypeID ArrayType() { return IdOf(Type::CFArray); }

const void* RetainType(CFAllocatorRef, const void* v) { return CFRetain(v); }
void ReleaseType(CFAllocatorRef, const void* v) { CFRelease(v); }
Boolean EqualType(const void* a, const void* b) { return CFEqual(a, b); }

}  // namespace

struct __CFArray final : Object {
  // A null table becomes one of null callbacks: values are then bare pointers, neither retained
  // nor released, and compared by identity.
  __CFArray(const CFArrayCallBacks* cb, bool isMutable)
      : Object(ArrayType()), callbacks(cb ? *cb : CFArrayCallBacks{}), mutable_(isMutable) {}
  ~__CFArray() override {
    if (callbacks.release)
      for (const void* v : values) callbacks.release(nullptr, v);
  }
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const __CFArray&>(other);
    if (values.size() != o.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      // This array's callback decides, not the other's, and values must match position by
      // position.
      bool same = callbacks.equal ? callbacks.equal(values[i], o.values[i]) : values[i] == o.values[i];
      if (!same) return false;
    }
    return true;
  }
  // The count alone is enough for equal arrays to hash alike; arrays of one length all collide.
  CFHashCode Hash() const override { return values.size(); }
  // What the retain callback returns is stored, which need not be the pointer passed in.
  void Add(const void* v) { values.push_back(callbacks.retain ? callbacks.retain(nullptr, v) : v); }

  CFArrayCallBacks callbacks;
  bool mutable_;
  CFIndex capacity = 0;  // as the creator gave it; a hint only
  std::vector<const void*> values;
};

namespace {

const __CFArray* Arr(CFArrayRef a, const char* caller) { return As<__CFArray>(a, ArrayType(), caller); }
__CFArray* MutableArr(CFMutableArrayRef a, const char* caller) {
  auto* arr = AsMutable<__CFArray>(a, ArrayType(), caller);
  if (!arr->mutable_) Fatal(caller, "array is immutable");
  return arr;
}

}  // namespace

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainType, ReleaseType, nullptr, EqualType};

CFTypeID CFArrayGetTypeID(void) { return ArrayType(); }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  if (numValues < 0 || (numValues > 0 && !values)) return nullptr;
  auto* a = new __CFArray(callBacks, false);
  // Only the reservation is capped: for 3,000,000 values it makes room for 1,048,576, and the loop
  // still adds them all as the vector grows.
  a->values.reserve(static_cast<size_t>(numValues < (1 << 20) ? numValues : (1 << 20)));
  for (CFIndex i = 0; i < numValues; ++i) a->Add(values[i]);
  return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  if (platform::Fails("CFArrayCreateMutable")) return nullptr;
  auto* a = new __CFArray(callBacks, true);
  // Kept exactly as given, even when negative or above the reservation's cap, so that
  // sim::ArrayCapacity can report it.
  a->capacity = capacity;
  // A hint: room made for it, but a big one is not taken on trust.
  if (capacity > 0) a->values.reserve(static_cast<size_t>(capacity < (1 << 20) ? capacity : (1 << 20)));
  return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  return static_cast<CFIndex>(Arr(theArray, "CFArrayGetCount")->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  auto* a = Arr(theArray, "CFArrayGetValueAtIndex");
  if (idx < 0 || static_cast<size_t>(idx) >= a->values.size())
    Fatal("CFArrayGetValueAtIndex", "index out of range");
  // The caller gets the stored pointer without a retain of its own.
  return a->values[idx];
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
  MutableArr(theArray, "CFArrayAppendValue")->Add(value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  auto* a = MutableArr(theArray, "CFArrayRemoveValueAtIndex");
  if (idx < 0 || static_cast<size_t>(idx) >= a->values.size())
    Fatal("CFArrayRemoveValueAtIndex", "index out of range");
  // Read before the erase overwrites its place. The release comes last, so a callback that looks
  // at the array finds the value already gone.
  const void* v = a->values[idx];
  a->values.erase(a->values.begin() + idx);
  if (a->callbacks.release) a->callbacks.release(nullptr, v);
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void* context) {
  auto* a = Arr(theArray, "CFArrayApplyFunction");
  // A range may end exactly at the count: with 5 values, location 2 and length 3 pass, as do
  // location 5 and length 0.
  if (range.location < 0 || range.length < 0 ||
      static_cast<size_t>(range.location + range.length) > a->values.size())
    Fatal("CFArrayApplyFunction", "range out of bounds");
  // Bounds are checked once, before the loop, so the applier must not shorten the array.
  for (CFIndex i = range.location; i < range.location + range.length; ++i) applier(a->values[i], context);
}

}  // extern "C"

long sim::ArrayCapacity(const void* array) {
  // The type is tested here rather than through Arr, so null or another type gives -1. An
  // immutable array gives -1 too, while 0 is a real hint of a mutable one.
  if (array == nullptr || CFGetTypeID(array) != ArrayType()) return -1;
  auto* a = static_cast<const __CFArray*>(array);
  return a->mutable_ ? a->capacity : -1;
}
