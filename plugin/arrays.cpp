#include "plugin/arrays.h"

#include "plugin/host.h"

ObjectArray::ObjectArray() : array_(entry::RuntimeArrayCreateSingleDimBoundedArray(REALArrayObjects, -1)) {}

ObjectArray::~ObjectArray() {
  if (array_ != nullptr) entry::REALUnlockObject(reinterpret_cast<REALobject>(array_));
}

void ObjectArray::Append(REALobject object) {
  if (object == nullptr) return;
  if (array_ != nullptr) {
    if (insert_ == nullptr) insert_ = entry::RuntimeArrayDirectGetInsertProc(array_);
    if (insert_ != nullptr) insert_(array_, count_++, object);
  }
  entry::REALUnlockObject(object);
}

REALarray ObjectArray::Release() {
  REALarray array = array_;
  array_ = nullptr;
  return array;
}
