// Marks for the plug-in's deliberate calls of deprecated functions.
//
// The plug-in runs on Mac OS X 10.5 and later. The dictionary-based mode calls (deprecated in
// 10.6) and the File Manager calls (deprecated in 10.8) are current on the systems it
// targets, and FSpMakeFSRef (deprecated in 10.5) is the only way from a host FSSpec to an
// FSRef. A build for a later deployment target sees them deprecated; each use stands between
// these two marks so that such a build stays free of warnings, while an unmarked use still
// warns.
#pragma once

#define QVJ_DEPRECATED_USE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define QVJ_DEPRECATED_USE_END _Pragma("GCC diagnostic pop")
