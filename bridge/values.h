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

// The one-entry cache of the host Dictionary methods, shared by every walker: the Dictionary
// the three methods were loaded for (null when the cache holds for none), and the methods.
// A method is null when the host did not load it. Every walker compares the Dictionary it
// walks with LastDictionary right before using a method, and sets LastDictionary to null
// when its walk ends.
typedef void (*DictionarySetterProc)(REALobject dictionary, REALobject key, REALobject value);
typedef REALobject (*DictionaryGetterProc)(REALobject dictionary, REALobject key);    // a new reference
typedef REALobject (*DictionaryKeyGetterProc)(REALobject dictionary, int32_t index);  // a new reference
extern REALobject LastDictionary;
extern DictionarySetterProc LastDictionarySetter;
extern DictionaryGetterProc LastDictionaryGetter;
extern DictionaryKeyGetterProc LastDictionaryKeyGetter;
