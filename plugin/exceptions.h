// Script exceptions raised by the plug-in's methods.
#pragma once

// Raises a script exception of `className` (a RuntimeException when the host does not know
// that class) with `message`, which may be null. The calling method returns its empty value
// afterwards (a method that answers a result code answers kNoCall). False when nothing could
// be raised: no exception object, or no entry to raise it with.
bool RaiseException(const char* className, const char* message);
