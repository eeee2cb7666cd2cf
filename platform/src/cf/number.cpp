// CFNumber keeps the value in the storage type it was created with, as the framework does:
// the byte size and float-ness a caller reads come from that type.
#include <cmath>
#include <cstring>
#include <limits>

#include "cf/object.h"
#include "log.h"

using namespace platform::cf;

namespace {

constexpr CFTypeID NumberType() { return IdOf(Type::CFNumber); }

// The storage type of each creation type on i386 (long and CFIndex are 32-bit, CGFloat float).
CFNumberType Storage(CFNumberType t) {
  switch (t) {
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberIntType:
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return kCFNumberSInt32Type;
    case kCFNumberLongLongType:
      return kCFNumberSInt64Type;
    case kCFNumberFloatType:
    case kCFNumberCGFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberDoubleType:
      return kCFNumberFloat64Type;
    default:
      return t;
  }
}

CFIndex ByteSize(CFNumberType storage) {
  switch (storage) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    default:
      return 8;
  }
}

bool IsFloat(CFNumberType storage) {
  return storage == kCFNumberFloat32Type || storage == kCFNumberFloat64Type;
}

bool Valid(CFNumberType t) { return t >= kCFNumberSInt8Type && t <= kCFNumberMaxType; }

}  // namespace

struct __CFNumber final : Object {
  __CFNumber(CFNumberType t, int64_t i, double d) : Object(NumberType()), storage(t), integer(i), real(d) {}
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const __CFNumber&>(other);
    return AsDouble() == o.AsDouble() && (IsFloat(storage) || IsFloat(o.storage) || integer == o.integer);
  }
  CFHashCode Hash() const override {
    return IsFloat(storage) ? HashOfReal(real) : static_cast<CFHashCode>(integer);
  }
  double AsDouble() const { return IsFloat(storage) ? real : static_cast<double>(integer); }

  CFNumberType storage;
  int64_t integer;  // for integer storage
  double real;      // for float storage
};

namespace {

constexpr double k2To63 = 9223372036854775808.0;

// A float truncated toward zero, as a C cast does, but defined everywhere: NaN gives 0 and a
// value beyond the type's range its nearest end. Exact only when nothing was cut off.
template <class T>
T Truncated(double d, bool* exact) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());  // -2^(n-1), exact
  *exact = false;
  if (std::isnan(d)) return 0;
  if (d < lo) return std::numeric_limits<T>::min();
  if (d >= -lo) return std::numeric_limits<T>::max();
  T v = static_cast<T>(d);
  *exact = static_cast<double>(v) == d;
  return v;
}

// Whether a float holds exactly the integer it was made from; a float at 2^63 or beyond
// holds no 64-bit integer at all.
bool HoldsExactly(double v, int64_t i) { return v < k2To63 && static_cast<int64_t>(v) == i; }

template <class T>
bool Store(double d, int64_t i, bool fromFloat, void* out) {
  T v;
  bool exact;
  if constexpr (std::is_floating_point_v<T>) {
    // Rounded through memory: on the x87 unit the value would otherwise keep more precision
    // than T has, and every conversion would look exact.
    volatile T rounded = static_cast<T>(fromFloat ? d : static_cast<double>(i));
    v = rounded;
    exact =
        fromFloat ? (static_cast<double>(v) == d || std::isnan(d)) : HoldsExactly(static_cast<double>(v), i);
  } else if (fromFloat) {
    v = Truncated<T>(d, &exact);
  } else {
    v = static_cast<T>(i);  // narrowing wraps
    exact = static_cast<int64_t>(v) == i;
    // The framework's old allowance for 8- and 16-bit targets: a value with no bits set above
    // the target's width counts as kept (200 is the SInt8 -56, and true).
    if constexpr (sizeof(T) < 4) exact = exact || (static_cast<uint64_t>(i) >> (8 * sizeof(T))) == 0;
  }
  std::memcpy(out, &v, sizeof v);
  return exact;
}

}  // namespace

extern "C" {

CFTypeID CFNumberGetTypeID(void) { return NumberType(); }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  if (platform::Fails("CFNumberCreate")) return nullptr;
  if (!valuePtr || !Valid(theType)) return nullptr;
  CFNumberType s = Storage(theType);
  int64_t i = 0;
  double d = 0;
  switch (s) {
    case kCFNumberSInt8Type: {
      int8_t v;
      std::memcpy(&v, valuePtr, 1);
      i = v;
      break;
    }
    case kCFNumberSInt16Type: {
      int16_t v;
      std::memcpy(&v, valuePtr, 2);
      i = v;
      break;
    }
    case kCFNumberSInt32Type: {
      int32_t v;
      std::memcpy(&v, valuePtr, 4);
      i = v;
      break;
    }
    case kCFNumberSInt64Type: {
      std::memcpy(&i, valuePtr, 8);
      break;
    }
    case kCFNumberFloat32Type: {
      float v;
      std::memcpy(&v, valuePtr, 4);
      d = v;
      break;
    }
    default: {
      std::memcpy(&d, valuePtr, 8);
      break;
    }
  }
  return new __CFNumber(s, i, d);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  return As<__CFNumber>(number, NumberType(), "CFNumberGetType")->storage;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  return ByteSize(As<__CFNumber>(number, NumberType(), "CFNumberGetByteSize")->storage);
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  return IsFloat(As<__CFNumber>(number, NumberType(), "CFNumberIsFloatType")->storage);
}

// Converts into the type asked for; answers false when the value had to be changed to fit.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  auto* n = As<__CFNumber>(number, NumberType(), "CFNumberGetValue");
  if (!valuePtr || !Valid(theType)) return false;
  bool f = IsFloat(n->storage);
  switch (Storage(theType)) {
    case kCFNumberSInt8Type:
      return Store<int8_t>(n->real, n->integer, f, valuePtr);
    case kCFNumberSInt16Type:
      return Store<int16_t>(n->real, n->integer, f, valuePtr);
    case kCFNumberSInt32Type:
      return Store<int32_t>(n->real, n->integer, f, valuePtr);
    case kCFNumberSInt64Type:
      return Store<int64_t>(n->real, n->integer, f, valuePtr);
    case kCFNumberFloat32Type:
      return Store<float>(n->real, n->integer, f, valuePtr);
    default:
      return Store<double>(n->real, n->integer, f, valuePtr);
  }
}

}  // extern "C"
