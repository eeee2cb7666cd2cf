// Gamma transfer of a display: by formula, through CGDisplayTransferFormulaQVJ, or by three
// sample tables held in MemoryBlocks that Quartz reads or fills in place.
#include "display/display.h"
#include "plugin/classes.h"
#include "plugin/exceptions.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/records.h"

namespace {

// CGDisplayTransferFormulaQVJ: nine doubles, at the host data offset the host wrote into
// the class definition when it registered the class.
// clang-format off
enum FormulaField : uint32_t {
  kRedMin, kRedMax, kRedGamma,
  kGreenMin, kGreenMax, kGreenGamma,
  kBlueMin, kBlueMax, kBlueGamma,
  kFormulaFields
};
// clang-format on

uint32_t FormulaDataOffset() { return CGDisplayTransferFormularClass.forSystemUse; }

double ReadField(REALobject formula, FormulaField field) {
  return ReadDouble(formula, field * sizeof(double), FormulaDataOffset());
}

void WriteField(REALobject formula, FormulaField field, double value) {
  WriteDouble(formula, field * sizeof(double), value, FormulaDataOffset());
}

// The accessors ignore the property's parameter and test nothing.
template <FormulaField field>
double Get(REALobject formula, uintptr_t) {
  return ReadField(formula, field);
}
template <FormulaField field>
void Set(REALobject formula, uintptr_t, double value) {
  WriteField(formula, field, value);
}

double GetRedMin(REALobject o, uintptr_t p) { return Get<kRedMin>(o, p); }
double GetRedMax(REALobject o, uintptr_t p) { return Get<kRedMax>(o, p); }
double GetRedGam(REALobject o, uintptr_t p) { return Get<kRedGamma>(o, p); }
double GetGreenMin(REALobject o, uintptr_t p) { return Get<kGreenMin>(o, p); }
double GetGreenMax(REALobject o, uintptr_t p) { return Get<kGreenMax>(o, p); }
double GetGreenGam(REALobject o, uintptr_t p) { return Get<kGreenGamma>(o, p); }
double GetBlueMin(REALobject o, uintptr_t p) { return Get<kBlueMin>(o, p); }
double GetBlueMax(REALobject o, uintptr_t p) { return Get<kBlueMax>(o, p); }
double GetBlueGam(REALobject o, uintptr_t p) { return Get<kBlueGamma>(o, p); }
void SetRedMin(REALobject o, uintptr_t p, double v) { Set<kRedMin>(o, p, v); }
void SetRedMax(REALobject o, uintptr_t p, double v) { Set<kRedMax>(o, p, v); }
void SetRedGam(REALobject o, uintptr_t p, double v) { Set<kRedGamma>(o, p, v); }
void SetGreenMin(REALobject o, uintptr_t p, double v) { Set<kGreenMin>(o, p, v); }
void SetGreenMax(REALobject o, uintptr_t p, double v) { Set<kGreenMax>(o, p, v); }
void SetGreenGam(REALobject o, uintptr_t p, double v) { Set<kGreenGamma>(o, p, v); }
void SetBlueMin(REALobject o, uintptr_t p, double v) { Set<kBlueMin>(o, p, v); }
void SetBlueMax(REALobject o, uintptr_t p, double v) { Set<kBlueMax>(o, p, v); }
void SetBlueGam(REALobject o, uintptr_t p, double v) { Set<kBlueGamma>(o, p, v); }

REALproperty CGDisplayTransferFormularProperties[] = {
    QVJ_PROPERTY("RedMin", "Double", GetRedMin, SetRedMin),
    QVJ_PROPERTY("RedMax", "Double", GetRedMax, SetRedMax),
    QVJ_PROPERTY("RedGamma", "Double", GetRedGam, SetRedGam),
    QVJ_PROPERTY("GreenMin", "Double", GetGreenMin, SetGreenMin),
    QVJ_PROPERTY("GreenMax", "Double", GetGreenMax, SetGreenMax),
    QVJ_PROPERTY("GreenGamma", "Double", GetGreenGam, SetGreenGam),
    QVJ_PROPERTY("BlueMin", "Double", GetBlueMin, SetBlueMin),
    QVJ_PROPERTY("BlueMax", "Double", GetBlueMax, SetBlueMax),
    QVJ_PROPERTY("BlueGamma", "Double", GetBlueGam, SetBlueGam),
};

// The three channel tables of one call, in the order red, green, blue.
struct Tables {
  REALobject blocks[3];
  void* bytes[3] = {nullptr, nullptr, nullptr};
};

const char* const kNilMessages[3] = {"redTable memoryblock is nil", "greenTable memoryblock is nil",
                                     "blueTable memoryblock is nil"};

// Raises for the first nil block; false then. The method then answers kNoCall, not 0: the
// script never reads the answer of a call that raised, and where the exception could not be
// raised (no object to raise, or an entry that raises nothing) a 0 would read as Quartz's
// success for a call Quartz never saw.
bool AllPresent(const Tables& t) {
  for (int i = 0; i < 3; ++i) {
    if (t.blocks[i] == nullptr) {
      RaiseException("NilObjectException", kNilMessages[i]);
      return false;
    }
  }
  return true;
}

// Takes the blocks' bytes, red first; raises for the first block without bytes.
bool GetBytes(Tables& t) {
  for (int i = 0; i < 3; ++i) t.bytes[i] = entry::memoryBlockGetPtr(t.blocks[i]);
  for (int i = 0; i < 3; ++i) {
    if (t.bytes[i] == nullptr) {
      RaiseException("NilObjectException", kNilMessages[i]);
      return false;
    }
  }
  return true;
}

// Whether every block holds `count` entries of `entrySize` bytes. A negative count (which
// Quartz would read as a huge unsigned one) never fits, nor does a block of unknown size
// unless nothing is asked of it.
bool AllHold(const Tables& t, int32_t count, uint32_t entrySize) {
  if (count < 0) return false;
  if (count == 0) return true;
  const int64_t needed = static_cast<int64_t>(count) * entrySize;
  for (REALobject block : t.blocks) {
    if (entry::memoryBlockGetSize(block) < needed) return false;
  }
  return true;
}

template <typename Sample, typename QuartzCall>
int32_t SetByTable(REALobject display, int32_t count, REALobject red, REALobject green, REALobject blue,
                   QuartzCall call) {
  Tables t{{red, green, blue}};
  if (!AllPresent(t) || !GetBytes(t)) return kNoCall;
  if (!AllHold(t, count, sizeof(Sample))) return kNoCall;
  return call(DisplayID(display), static_cast<uint32_t>(count), static_cast<const Sample*>(t.bytes[0]),
              static_cast<const Sample*>(t.bytes[1]), static_cast<const Sample*>(t.bytes[2]));
}

}  // namespace

// The host writes the host data offset into the record when it registers the class. The
// class owns nothing, so it needs no destructor.
REALclassDefinition CGDisplayTransferFormularClass =
    ClassRecord("CGDisplayTransferFormulaQVJ", kFormulaFields * sizeof(double))
        .Properties(CGDisplayTransferFormularProperties);

int32_t rbCGSetDisplayTransferByFormula(REALobject display, REALobject formula) {
  if (formula == nullptr) return kNoCall;
  CGGammaValue v[kFormulaFields];
  for (uint32_t i = 0; i < kFormulaFields; ++i)
    v[i] = static_cast<CGGammaValue>(ReadField(formula, FormulaField(i)));
  return CGSetDisplayTransferByFormula(DisplayID(display), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                       v[8]);
}

// The variable's object is replaced, not filled in: it gets a new formula even when Quartz
// fails, holding whatever Quartz left (zeros when it wrote nothing).
int32_t rbCGGetDisplayTransferByFormula(REALobject display, REALobject* formula) {
  {
    HostObject previous = HostObject::Adopt(*formula);  // the variable's reference, given up
    *formula = nullptr;
  }
  CGGammaValue v[kFormulaFields] = {};
  CGError error = CGGetDisplayTransferByFormula(DisplayID(display), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                                &v[6], &v[7], &v[8]);
  HostObject result = HostObject::Adopt(entry::PluginNewInstance("CGDisplayTransferFormulaQVJ"));
  if (!result) return error;
  for (uint32_t i = 0; i < kFormulaFields; ++i) WriteField(result.Get(), FormulaField(i), v[i]);
  *formula = result.Take();  // the variable holds the new formula
  return error;
}

int32_t rbCGSetDisplayTransferByTable(REALobject display, int32_t count, REALobject red, REALobject green,
                                      REALobject blue) {
  return SetByTable<CGGammaValue>(display, count, red, green, blue, CGSetDisplayTransferByTable);
}

int32_t rbCGSetDisplayTransferByByteTable(REALobject display, int32_t count, REALobject red, REALobject green,
                                          REALobject blue) {
  return SetByTable<uint8_t>(display, count, red, green, blue, CGSetDisplayTransferByByteTable);
}

int32_t rbCGGetDisplayTransferByTable(REALobject display, int32_t capacity, REALobject red, REALobject green,
                                      REALobject blue, int32_t* samplecount) {
  Tables t{{red, green, blue}};
  if (!AllPresent(t)) return kNoCall;
  *samplecount = 0;
  if (!GetBytes(t)) return kNoCall;
  if (!AllHold(t, capacity, sizeof(CGGammaValue))) return kNoCall;
  uint32_t filled = 0;
  CGError error = CGGetDisplayTransferByTable(
      DisplayID(display), static_cast<uint32_t>(capacity), static_cast<CGGammaValue*>(t.bytes[0]),
      static_cast<CGGammaValue*>(t.bytes[1]), static_cast<CGGammaValue*>(t.bytes[2]), &filled);
  *samplecount = static_cast<int32_t>(filled);
  return error;
}
