/*
 * Copies points and rectangles between host objects and CoreGraphics structs, and makes host
 * objects that keep a CoreFoundation or image reference in instance word 0. The readers only
 * borrow their object; the makers hand back an owner, which callers must test for nil.
 */
#include "plugin/siblings.h"

#include "plugin/host.h"
#include "plugin/owned.h"

CGPoint ReadCGPointQVJ(REALobject point) {
  if (point == nullptr) return CGPoint{0, 0};
  // Where CGFloat is a 32-bit float, the cast narrows the stored double and can lose precision.
  return CGPoint{static_cast<CGFloat>(ReadDouble(point, 0)), static_cast<CGFloat>(ReadDouble(point, 8))};
}

CGRect ReadCGRectQVJ(REALobject rect) {
  if (rect == nullptr) return CGRect{{0, 0}, {0, 0}};
  return CGRect{{static_cast<CGFloat>(ReadDouble(rect, 0)), static_cast<CGFloat>(ReadDouble(rect, 8))},
                {static_cast<CGFloat>(ReadDouble(rect, 16)), static_cast<CGFloat>(ReadDouble(rect, 24))}};
}

HostObject NewCGRectQVJ(CGRect rect) {
  HostObject object = HostObject::Adopt(entry::PluginNewInstance("CGRectQVJ"));
  if (!object) return object;
  // Four 8-byte doubles fill bytes 0 to 31, the layout ReadCGRectQVJ reads back.
  WriteDouble(object.Get(), 0, rect.origin.x);
  WriteDouble(object.Get(), 8, rect.origin.y);
  WriteDouble(object.Get(), 16, rect.size.width);
  WriteDouble(object.Get(), 24, rect.size.height);
  return object;
}

// The wrapper's word 0 holds a reference of its own, which its destructor gives up.
HostObject NewCFWrapper(const char* className, CFTypeRef value) {
  HostObject object = HostObject::Adopt(entry::PluginNewInstance(className));
  if (!object) object = HostObject::Adopt(entry::PluginNewInstance("CFObjectQVJ"));
  if (!object) return object;
  // Byte offset 8 / 4 gives word 2, clear of the reference in word 0.
  uint32_t& tag = InstanceData<uint32_t>(object.Get())[kCFWrapperTagOffset / 4];
  // Tested before the retain below, so a mismatch leaves no extra reference to `value`.
  if (tag != kCFWrapperTag) return HostObject();  // not a wrapper this plug-in can fill: let it go
  tag = kCFWrapperTag;
  InstanceWord(object.Get()) = reinterpret_cast<uint32_t>(CFRef<CFTypeRef>::Retain(value).Take());
  return object;
}

HostObject NewCGImageQVJ(CGImageRef image) {
  HostObject object = HostObject::Adopt(entry::PluginNewInstance("CGImageQVJ"));
  // The image is retained only once an instance exists to hold it; no tag is checked here.
  if (object)
    InstanceWord(object.Get()) = reinterpret_cast<uint32_t>(CFRef<CGImageRef>::Retain(image).Take());
  return object;
}
