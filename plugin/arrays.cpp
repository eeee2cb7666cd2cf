#include "plugin/arrays.h"

#include "plugin/host.h"

ObjectArray::ObjectArray()
    : array_(HostArray::Adopt(entry::RuntimeArrayCreateSingleDimBoundedArray(REALArrayObjects, -1))) {}

// Out of line, as is Take: every list method builds one, and the bundle stays small.
ObjectArray::~ObjectArray() = default;

REALarray ObjectArray::Take() { return array_.Take(); }

// The insert procedure takes a reference of its own; `object` gives up the creation reference.
void ObjectArray::Append(HostObject object) {
  if (!object || !array_) return;
  if (insert_ == nullptr) insert_ = entry::RuntimeArrayDirectGetInsertProc(array_.Get());
  if (insert_ != nullptr) insert_(array_.Get(), count_++, object.Get());
}
