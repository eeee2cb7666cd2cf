// Host values to and from CoreFoundation values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>

#include "plugin/owned.h"

// A host value for any CoreFoundation value, which is borrowed (a wrapper takes a reference
// of its own), or nil.
HostObject GetCFTypeAsVariant(CFTypeRef value);
// A CFDictionary applier: stores the converted pair in the host Dictionary `context`.
void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context);
// A host Dictionary filled from `dictionary`, or nil.
HostObject NewHostDictionary(CFDictionaryRef dictionary);

// A CoreFoundation value for a host Variant, or null.
CFRef<CFTypeRef> CopyVariantAsCFType(REALobject variant);
// A mutable CFDictionary for a host Dictionary, or null.
CFRef<CFMutableDictionaryRef> NewCFDictionary(REALobject dictionary);
