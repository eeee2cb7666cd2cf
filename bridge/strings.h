// Host strings and dates to and from CoreFoundation.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>
#include <stdint.h>

#include "plugin/owned.h"

// The host's mark for a string whose encoding it does not know, and for "as the string holds
// its bytes" where an encoding is asked for.
constexpr uint32_t kUnknownEncoding = 0xFFFF;

// A CFString for a host string, which is borrowed; null for a nil string or when none can be
// made. The host string's lock count is the same afterwards.
CFRef<CFStringRef> RBString2CFString(REALstring string);
// A UTF-8 host string for a CFString, which is borrowed; nil for a null or empty CFString.
HostString CFString2RBString(CFStringRef string);
// A CFDate (GMT fields) for a host Date, or null.
CFRef<CFDateRef> RBDate2CFDate(REALobject date);
// A private copy of a string's bytes in `encoding` (kUnknownEncoding: as the string holds
// them), given back with REALDisposeStringData. False when no copy could be made.
bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData* data);
void REALDisposeStringData(REALstringData* data);
