// Host values to and from CoreFoundation values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>

// A host value for any CoreFoundation value (the caller unlocks it), or nil. The value is
// not consumed; a wrapper takes a reference of its own.
REALobject GetCFTypeAsVariant(CFTypeRef value);
// A CFDictionary applier: stores the converted pair in the host Dictionary `context`.
void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context);
// A new host Dictionary filled from `dictionary` (the caller unlocks it), or nil.
REALobject NewHostDictionary(CFDictionaryRef dictionary);

// A new CoreFoundation value for a host Variant (the caller releases it), or null.
CFTypeRef CopyVariantAsCFType(REALobject variant);
// A new mutable CFDictionary for a host Dictionary (the caller releases it), or null.
CFMutableDictionaryRef NewCFDictionary(REALobject dictionary);
