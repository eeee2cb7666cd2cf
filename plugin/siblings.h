// The classes other plug-ins of the family register, as this plug-in creates and reads them.
// Offsets count from the start of a sibling object's instance data.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <REALplugin.h>

#include <stdint.h>

#include "plugin/owned.h"

// The kind tag a CoreFoundation wrapper carries at byte 8: 'RBCF'.
constexpr uint32_t kCFWrapperTag = 0x52424346;
constexpr uint32_t kCFWrapperTagOffset = 8;

// Geometry siblings hold doubles: x, y (CGPointQVJ); width, height (CGSizeQVJ);
// x, y, width, height (CGRectQVJ). A nil object reads as zeros.
CGPoint ReadCGPointQVJ(REALobject point);
CGRect ReadCGRectQVJ(REALobject rect);
// A new CGRectQVJ holding `rect` widened to doubles; nil when none can be made.
HostObject NewCGRectQVJ(CGRect rect);

// A new wrapper of `className` (or CFObjectQVJ when that class cannot be created) holding a
// reference of its own to `value`, which it borrows; nil when no instance can be made or it
// lacks its tag.
HostObject NewCFWrapper(const char* className, CFTypeRef value);
// A new CGImageQVJ holding a reference of its own to `image`; nil when none can be made.
HostObject NewCGImageQVJ(CGImageRef image);
