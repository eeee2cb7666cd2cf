// The family's other classes: geometry records, the CGImage holder and the CoreFoundation
// wrappers that the CGDisplay plug-in creates and reads by class name.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>

#include "plugin/cf_ref.h"

namespace {

// Takes the array by reference, so the length is deduced from its type and a plain pointer does
// not compile. Being constexpr, it can size `gClasses`.
template <class T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

// The kind tag a CoreFoundation wrapper carries at byte 8: 'RBCF'.
constexpr uint32_t kWrapperTag = 0x52424346;

// Instance data starts right after the host's 24-byte object header, so offset 8 here is byte 32
// of the object.
unsigned char* Data(REALobject o) { return reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset; }

// Returns a reference, so the same helper reads and writes. Nothing checks the type or the range:
// `offset` plus the size of V must stay within the dataSize the class was registered with.
template <typename V>
V& Field(REALobject o, uintptr_t offset) {
  return *reinterpret_cast<V*>(Data(o) + offset);
}

// One getter and one setter serve all the double properties, because the offset arrives as the
// property's `param`.
double GetDouble(REALobject o, uintptr_t offset) { return Field<double>(o, offset); }
void SetDouble(REALobject o, uintptr_t offset, double v) { Field<double>(o, offset) = v; }

// The cast drops the function's signature, so the compiler cannot check it against the declaration
// string or property type it is paired with.
template <typename F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}

REALproperty DoubleProperty(const char* name, uintptr_t offset) {
  return {nullptr, name, "Double", 0, Fn(GetDouble), Fn(SetDouble), offset, nullptr, 0, nullptr, 0, nullptr};
}

// `d{}` nulls the remaining pointers and counts, so a caller fills in only the tables its class
// has.
REALclassDefinition Class(const char* name, uint32_t size) {
  REALclassDefinition d{};
  d.version = 12;
  d.name = name;
  d.dataSize = size;
  d.mFlags = REALconsoleSafe;
  return d;
}

// ---------------------------------------------------------------------------------------
// Geometry: doubles, settable from script code, with constructors taking every field.

void PointConstructor(REALobject o, double x, double y) {
  // Serves CGSizeQVJ as well, whose Width and Height lie at the same offsets, 0 and 8.
  SetDouble(o, 0, x);
  SetDouble(o, 8, y);
}
void RectConstructor(REALobject o, double x, double y, double w, double h) {
  SetDouble(o, 0, x);
  SetDouble(o, 8, y);
  SetDouble(o, 16, w);
  SetDouble(o, 24, h);
}

REALproperty gPointProperties[] = {DoubleProperty("X", 0), DoubleProperty("Y", 8)};
REALproperty gSizeProperties[] = {DoubleProperty("Width", 0), DoubleProperty("Height", 8)};
REALproperty gRectProperties[] = {DoubleProperty("X", 0), DoubleProperty("Y", 8), DoubleProperty("Width", 16),
                                  DoubleProperty("Height", 24)};
// The declared parameters must match the C function's in order and type, after the leading object.
REALmethodDefinition gPointMethods[] = {
    {Fn(PointConstructor), nullptr, "Constructor(x as Double, y as Double)", REALconsoleSafe, 0, nullptr}};
REALmethodDefinition gSizeMethods[] = {{Fn(PointConstructor), nullptr,
                                        "Constructor(width as Double, height as Double)", REALconsoleSafe, 0,
                                        nullptr}};
REALmethodDefinition gRectMethods[] = {
    {Fn(RectConstructor), nullptr, "Constructor(x as Double, y as Double, width as Double, height as Double)",
     REALconsoleSafe, 0, nullptr}};

// N gives both the property count and the data size: four properties make 32 bytes for a
// rectangle. That holds only while each property is a double and the offsets run from 0 in steps
// of 8.
template <size_t N>
REALclassDefinition Geometry(const char* name, REALproperty (&props)[N], REALmethodDefinition (&ctor)[1]) {
  REALclassDefinition d = Class(name, N * sizeof(double));
  d.properties = props;
  d.propertyCount = N;
  d.methods = ctor;
  d.methodCount = 1;
  return d;
}

// ---------------------------------------------------------------------------------------
// CGImageQVJ: word 0 holds one reference to a CGImage; no tag.

// The object's reference, taken back to be given up.
void ImageDestructor(REALobject o) {
  CFRef<CGImageRef> image = CFRef<CGImageRef>::Adopt(Field<CGImageRef>(o, 0));
  // Clears the word while `image` still holds the reference, so the object is not left pointing at
  // an image it has given up.
  Field<CGImageRef>(o, 0) = nullptr;
}
// The unnamed parameter is the property's `param`, which this getter does not need. An object
// without an image answers 0.
int32_t ImageWidth(REALobject o, uintptr_t) {
  CGImageRef image = Field<CGImageRef>(o, 0);
  return image ? static_cast<int32_t>(CGImageGetWidth(image)) : 0;
}
int32_t ImageHeight(REALobject o, uintptr_t) {
  CGImageRef image = Field<CGImageRef>(o, 0);
  return image ? static_cast<int32_t>(CGImageGetHeight(image)) : 0;
}

// Handle shows the pointer in word 0 as a number, through the standard getter with param 0, and
// adds no reference. Null setters keep all three properties read-only.
REALproperty gImageProperties[] = {
    {nullptr, "Handle", "Integer", 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Width", "Integer", 0, Fn(ImageWidth), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Height", "Integer", 0, Fn(ImageHeight), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------
// CoreFoundation wrappers: word 0 a reference, the tag at 8 set by the constructor so that a
// filler can tell a real wrapper from any other object.

void WrapperConstructor(REALobject o) { Field<uint32_t>(o, 8) = kWrapperTag; }
// Works on the general CFTypeRef, so one destructor serves the classes of both name lists below.
void ReleaseWord0(REALobject o) {
  CFRef<CFTypeRef> held = CFRef<CFTypeRef>::Adopt(Field<CFTypeRef>(o, 0));
  Field<CFTypeRef>(o, 0) = nullptr;
}

REALproperty gHandleProperty[] = {
    {nullptr, "Handle", "Integer", 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr}};

// Classes listed here get `WrapperConstructor`, and with it the tag at byte 8.
const char* const kWrapperNames[] = {
    "CFObjectQVJ",
    "CGColorSpaceQVJ",
    "CGColorQVJ",
    "CGLayerQVJ",
    "CGFontQVJ",
    "CGDataConsumerQVJ",
    "CGDataProviderQVJ",
    "CGPSConverterQVJ",
    "CGContextQVJ",
    "CGEventQVJ",
    "CGEventSourceQVJ",
    "CFAttributedStringQVJ",
    "CTFontQVJ",
    "CTFontCollectionQVJ",
    "CTFrameQVJ",
    "CTFramesetterQVJ",
    "CTGlyphInfoQVJ",
    "CTLineQVJ",
    "CTParagraphStyleQVJ",
    "CTRunQVJ",
    "CTRunDelegateQVJ",
    "CTTypesetterQVJ",
    "CFCharacterSetQVJ",
    "CFBundleQVJ",
    "CFSetQVJ",
    "CFBagQVJ",
    "CFUUIDQVJ",
    "CFTimeZoneQVJ",
    "CFErrorQVJ",
};
// Same size, Handle and destructor as the wrappers, but no constructor, so these objects never
// receive the tag.
const char* const kRetainableNames[] = {
    "KeychainQVJ",       "KeychainItemQVJ", "NSAttributedStringQVJ", "NSTimerQVJ",    "NSCalendarQVJ",
    "NSCharacterSetQVJ", "NSErrorQVJ",      "NSLocaleQVJ",           "NSTimeZoneQVJ",
};

constexpr size_t kGeometryCount = 3;
// The 1 is CGImageQVJ: 3 + 1 + 29 + 9 = 42 records. The sum must equal what `BuildClasses` adds,
// since a larger one would register a blank record and a smaller one would let it write past the
// array.
constexpr size_t kClassCount = kGeometryCount + 1 + CountOf(kWrapperNames) + CountOf(kRetainableNames);

// The host keeps pointing at these records, so they live as long as the bundle.
REALclassDefinition gClasses[kClassCount];

// Must run before registration: the host writes `forSystemUse` into these records then, and
// filling them again would reset it to 0.
void BuildClasses() {
  size_t n = 0;
  gClasses[n++] = Geometry("CGPointQVJ", gPointProperties, gPointMethods);
  gClasses[n++] = Geometry("CGSizeQVJ", gSizeProperties, gSizeMethods);
  gClasses[n++] = Geometry("CGRectQVJ", gRectProperties, gRectMethods);
  REALclassDefinition image = Class("CGImageQVJ", 16);
  image.destructor = Fn(ImageDestructor);
  image.properties = gImageProperties;
  image.propertyCount = CountOf(gImageProperties);
  gClasses[n++] = image;
  for (const char* name : kWrapperNames) {
    // 16 bytes cover the reference in word 0 and the tag in bytes 8 to 11.
    REALclassDefinition d = Class(name, 16);
    d.constructor = Fn(WrapperConstructor);
    d.destructor = Fn(ReleaseWord0);
    d.properties = gHandleProperty;
    d.propertyCount = CountOf(gHandleProperty);
    gClasses[n++] = d;
  }
  for (const char* name : kRetainableNames) {
    REALclassDefinition d = Class(name, 16);
    d.destructor = Fn(ReleaseWord0);
    d.properties = gHandleProperty;
    d.propertyCount = CountOf(gHandleProperty);
    gClasses[n++] = d;
  }
}

}  // namespace

// C linkage and default visibility keep the name unmangled and exported, so the host can look it
// up.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  if (!resolver) return;
  auto registerClass = reinterpret_cast<PluginRegisterClassProc>(resolver("PluginRegisterClass"));
  // Without the registration entry nothing is built or registered.
  if (!registerClass) return;
  BuildClasses();
  // Iterates by reference, because the host must get the address of the lasting record and not
  // that of a loop copy.
  for (REALclassDefinition& d : gClasses) registerClass(&d);
}
