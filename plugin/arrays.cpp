#include "plugin/arrays.h"

#include "plugin/host.h"

ObjectArray::ObjectArray()
    : array_(HostArray::Adopt(entry::RuntimeArrayCreateSingleDimBoundedArray(REALArrayObjects, -1))) {}

// Out of line, as is Release: every list method builds one, and the bundle stays small.
ObjectArray::~ObjectArray() = default;

REALarray ObjectArray::Release() { return array_.Release(); }

void ObjectArray::Insert(REALobject reference) {
  HostObject object = HostObject::Adopt(reference);
  if (!object || !array_) return;
  if (insert_ == nullptr) insert_ = entry::RuntimeArrayDirectGetInsertProc(array_.Get());
  if (insert_ != nullptr) insert_(array_.Get(), count_++, object.Get());
}
