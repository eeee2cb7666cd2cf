/*
 * Moves geometry between CoreGraphics structs and other plug-ins' objects by fixed byte offsets,
 * and wraps CoreFoundation values and images in new objects. The readers only borrow their object;
 * the makers hand the caller a new reference.
 */
#include "plugin/siblings.h"

#include "plugin/host.h"
#include "plugin/owned.h"

CGPoint ReadCGPointQVJ(REALobject point) {
  if (point == nullptr) return CGPoint{0, 0};
  // CGFloat is a 32-bit float in this process, so large or finely divided doubles are rounded;
  // braces would reject the narrowing without the casts.
  return CGPoint{static_cast<CGFloat>(ReadDouble(point, 0)), static_cast<CGFloat>(ReadDouble(point, 8))};
}

CGRect ReadCGRectQVJ(REALobject rect) {
  if (rect == nullptr) return CGRect{{0, 0}, {0, 0}};
  return CGRect{{static_cast<CGFloat>(ReadDouble(rect, 0)), static_cast<CGFloat>(ReadDouble(rect, 8))},
                {static_cast<CGFloat>(ReadDouble(rect, 16)), static_cast<CGFloat>(ReadDouble(rect, 24))}};
}

REALobject NewCGRectQVJ(CGRect rect) {
  REALobject object = entry::PluginNewInstance("CGRectQVJ");
  if (object == nullptr) return nullptr;
  WriteDouble(object, 0, rect.origin.x);
  WriteDouble(object, 8, rect.origin.y);
  WriteDouble(object, 16, rect.size.width);
  WriteDouble(object, 24, rect.size.height);
  return object;
}

REALobject NewCFWrapper(const char* className, CFTypeRef value) {
  REALobject instance = entry::PluginNewInstance(className);
  if (instance == nullptr) instance = entry::PluginNewInstance("CFObjectQVJ");
  // Owned from here, so the tag mismatch return below unlocks the instance.
  HostObject object = HostObject::Adopt(instance);
  if (!object) return nullptr;
  // Byte offset 8 becomes word index 2.
  uint32_t& tag = InstanceData<uint32_t>(object.Get())[kCFWrapperTagOffset / 4];
  if (tag != kCFWrapperTag) return nullptr;  // not a wrapper this plug-in can fill: let it go
  tag = kCFWrapperTag;
  // Retained after the last early return, so no exit has to undo it; `value` must not be null, as
  // CFRetain crashes on null.
  InstanceWord(object.Get()) = reinterpret_cast<uint32_t>(CFRetain(value));
  return object.Release();
}

REALobject NewCGImageQVJ(CGImageRef image) {
  REALobject object = entry::PluginNewInstance("CGImageQVJ");
  if (object == nullptr) return nullptr;
  // CGImageRetain accepts null, so a null image leaves the word 0.
  InstanceWord(object) = reinterpret_cast<uint32_t>(CGImageRetain(image));
  return object;
}
