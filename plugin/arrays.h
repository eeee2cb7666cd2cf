// Host arrays of objects, built in a source's order.
#pragma once

#include <REALplugin.h>
#include <stdint.h>

#include "plugin/owned.h"

// An array of objects under construction. The array is created first, empty; each item
// that yields an object is inserted at the array's end (its source index while nothing has
// been skipped), and the creation reference of the object is given up: the array holds it.
class ObjectArray {
 public:
  ObjectArray();  // null when the host cannot create arrays
  ObjectArray(const ObjectArray&) = delete;
  ObjectArray& operator=(const ObjectArray&) = delete;
  ~ObjectArray();  // gives up an array that was never handed on

  explicit operator bool() const { return static_cast<bool>(array_); }
  // The array holds `object` from now on; a nil object is skipped.
  void Append(HostObject object);
  // Hands the array on, for the method's result.
  REALarray Take();

 private:
  HostArray array_;
  RuntimeArrayInsertProc insert_ = nullptr;
  int32_t count_ = 0;
};
