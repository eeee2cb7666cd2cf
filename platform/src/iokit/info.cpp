// IODisplayCreateInfoDictionary: a new dictionary, owned by the caller, that describes a
// display as the I/O Kit does: numbers of several storage sizes, strings, a dictionary of
// localised product names and the EDID block as data.
#include "sim/info.h"

#include <IOKit/graphics/IOGraphicsLib.h>

#include <map>
#include <mutex>
#include <string>

#include "log.h"
#include "sim/sim.h"

using namespace platform;

namespace {

// Each dictionary here carries one retain, given up when SetInfoExtras replaces it or
// ClearInfoExtras empties the map.
struct Extras {
  std::mutex mutex;
  std::map<uint32_t, CFDictionaryRef> byDisplay;
};
Extras& E() {
  static Extras* e = new Extras;
  return *e;
}

// The null port is refused first, or it would match a display whose port is unset. The result
// points into the world's own list, so it must not be kept across a change to that list.
const sim::Display* DisplayOfService(io_service_t service) {
  if (service == IO_OBJECT_NULL) return nullptr;
  for (auto& d : sim::GetWorld().displays)
    if (d.servicePort == service) return &d;
  return nullptr;
}

// Works for keys known only at run time, where CFSTR needs a literal. The string is constant, so
// callers do not release it.
CFStringRef Key(const char* key) { return __CFStringMakeConstantString(key); }

// The type must match T in size and kind, because CFNumberCreate reads the value's bytes as that
// type says. The dictionary retains the number, so the local reference is released.
template <class T>
void PutNumber(CFMutableDictionaryRef d, const char* key, CFNumberType type, T value) {
  CFNumberRef n = CFNumberCreate(nullptr, type, &value);
  CFDictionarySetValue(d, Key(key), n);
  CFRelease(n);
}

void PutString(CFMutableDictionaryRef d, const char* key, const std::string& utf8) {
  CFStringRef s = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
  // Text that is not valid UTF-8 makes no string, and the key is then left out.
  if (!s) return;
  CFDictionarySetValue(d, Key(key), s);
  CFRelease(s);
}

// A 128-byte EDID base block with the display's identity, summing to 0 modulo 256.
CFDataRef MakeEDID(const sim::Display& d) {
  UInt8 b[128] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // The vendor goes high byte first, the model and serial low byte first: vendor 0x0610 is stored
  // as 06 10, model 0x1234 as 34 12.
  b[8] = static_cast<UInt8>(d.vendorNumber >> 8);
  b[9] = static_cast<UInt8>(d.vendorNumber);
  b[10] = static_cast<UInt8>(d.modelNumber);
  b[11] = static_cast<UInt8>(d.modelNumber >> 8);
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<UInt8>(d.serialNumber >> (8 * i));
  b[16] = 12;           // week of manufacture
  b[17] = 2012 - 1990;  // year of manufacture
  b[18] = 1;            // EDID 1.4
  b[19] = 4;
  b[20] = 0xA5;  // digital input, 8 bits per colour
  // EDID gives the size in whole centimetres, so 597 mm becomes 59.
  b[21] = static_cast<UInt8>(d.widthMM / 10);
  b[22] = static_cast<UInt8>(d.heightMM / 10);
  UInt8 sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<UInt8>(sum + b[i]);
  // A sum of 0x3C gives 0xC4. A sum of 0 gives 0x100, which the cast cuts to 0.
  b[127] = static_cast<UInt8>(0x100 - sum);
  return CFDataCreate(nullptr, b, sizeof b);
}

// A name set on the display wins; otherwise a built-in one gets a fixed name and another, say
// model 42, is "Display 42".
std::string ProductName(const sim::Display& d) {
  if (!d.productName.empty()) return d.productName;
  return d.builtin ? "Color LCD" : "Display " + std::to_string(d.modelNumber);
}

CFDictionaryRef MakeInfo(const sim::Display& d, IOOptionBits options) {
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  PutNumber(info, kDisplayVendorID, kCFNumberSInt32Type, static_cast<int32_t>(d.vendorNumber));
  PutNumber(info, kDisplayProductID, kCFNumberSInt32Type, static_cast<int32_t>(d.modelNumber));
  PutNumber(info, kDisplaySerialNumber, kCFNumberSInt32Type, static_cast<int32_t>(d.serialNumber));
  PutString(
      info, kIODisplayLocationKey,
      "IOService:/AppleACPIPlatformExpert/PCI0/IOFramebuffer@" + std::to_string(d.unitNumber) + "/display0");
  // Matching needs only the identity and location, so the costlier entries are skipped.
  if (options & kIODisplayMatchingInfo) return info;

  // Vendor in the top 16 bits, model in the next 16, serial below: 0x0610, 0x1234 and 1 give
  // 0x0610123400000001. The casts come before the shifts, which would not fit in 32 bits.
  uint64_t guid = (static_cast<uint64_t>(d.vendorNumber & 0xFFFF) << 48) |
                  (static_cast<uint64_t>(d.modelNumber & 0xFFFF) << 32) | d.serialNumber;
  PutNumber(info, "IODisplayGUID", kCFNumberSInt64Type, static_cast<int64_t>(guid));
  // Week and year repeat those in MakeEDID; change them together, or the dictionary contradicts
  // its own EDID.
  PutNumber(info, "DisplayWeekManufactured", kCFNumberSInt16Type, int16_t{12});
  PutNumber(info, "DisplayYearManufactured", kCFNumberSInt16Type, int16_t{2012});
  PutNumber(info, kDisplayHorizontalImageSize, kCFNumberSInt32Type, static_cast<int32_t>(d.widthMM));
  PutNumber(info, kDisplayVerticalImageSize, kCFNumberSInt32Type, static_cast<int32_t>(d.heightMM));
  PutNumber(info, "DisplayGammaValue", kCFNumberFloat32Type, 2.2f);
  PutString(info, "IODisplayPrefsKey", "IOService:/IODisplayConnect/display" + std::to_string(d.unitNumber));
  CFDataRef edid = MakeEDID(d);
  CFDictionarySetValue(info, Key("IODisplayEDID"), edid);
  CFRelease(edid);
  if (!(options & kIODisplayNoProductName)) {
    CFMutableDictionaryRef names = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    PutString(names, "en_US", ProductName(d));
    CFDictionarySetValue(info, Key(kDisplayProductName), names);
    CFRelease(names);
  }
  return info;
}

// Setting replaces an existing key, so an extra overrides the value MakeInfo gave.
void Merge(const void* key, const void* value, void* context) {
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(context), key, value);
}

}  // namespace

namespace sim {

// Null extras just remove the display's entry. The old entry is erased first because emplace would
// not overwrite it.
void SetInfoExtras(uint32_t display, CFDictionaryRef extras) {
  CFDictionaryRef old = nullptr;
  {
    std::lock_guard lock(E().mutex);
    auto it = E().byDisplay.find(display);
    if (it != E().byDisplay.end()) {
      old = it->second;
      E().byDisplay.erase(it);
    }
    if (extras) E().byDisplay.emplace(display, static_cast<CFDictionaryRef>(CFRetain(extras)));
  }
  // Released after the new retain, so passing the same dictionary again is fine, and outside the
  // lock, so no object is destroyed while it is held.
  if (old) CFRelease(old);
}

void ClearInfoExtras() {
  std::map<uint32_t, CFDictionaryRef> old;
  {
    std::lock_guard lock(E().mutex);
    // Swapping empties the map under the lock and leaves the releases for afterwards.
    old.swap(E().byDisplay);
  }
  for (auto& [display, extras] : old) CFRelease(extras);
}

}  // namespace sim

extern "C" {

CFDictionaryRef IODisplayCreateInfoDictionary(io_service_t framebuffer, IOOptionBits options) {
  return Logged<CFDictionaryRef>(
      "IODisplayCreateInfoDictionary", {Arg(framebuffer), Arg(options)}, [&]() -> CFDictionaryRef {
        const sim::Display* d = DisplayOfService(framebuffer);
        if (!d) return nullptr;
        CFDictionaryRef info = MakeInfo(*d, options);
        // Held through the merge, so another thread cannot release the extras while they are being
        // read. They are merged last, whatever the options left out, and the cast is valid because
        // MakeInfo built a mutable dictionary.
        std::lock_guard lock(E().mutex);
        auto it = E().byDisplay.find(d->id);
        if (it != E().byDisplay.end())
          CFDictionaryApplyFunction(it->second, Merge, const_cast<CFMutableDictionaryRef>(info));
        return info;
      });
}

}  // extern "C"
