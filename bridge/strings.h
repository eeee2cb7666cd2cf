// Host strings and dates to and from CoreFoundation.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>

// A new CFString for a host string (the caller releases it), or null; the host string's
// lock count is the same afterwards.
CFStringRef RBString2CFString(REALstring string);
// A new UTF-8 host string for a CFString (the caller owns the reference), or nil; a null
// or empty CFString gives nil. The CFString is not released.
REALstring CFString2RBString(CFStringRef string);
// A new CFDate (GMT fields) for a host Date, or null.
CFDateRef RBDate2CFDate(REALobject date);
// A private copy of a string's bytes in `encoding` (0xFFFF: as the string holds them),
// released with REALDisposeStringData. False when no copy could be made.
bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData* data);
void REALDisposeStringData(REALstringData* data);
