// References the plug-in owns, at both of its boundaries: CoreFoundation references and host
// references. Whoever holds an owner holds one reference, given up on every way out unless it
// is handed away with Release(). Owners move but are not copied: a second owner of the same
// reference is made on purpose, through Retain or Lock, never by accident.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>

#include "plugin/host.h"

namespace owned {

// The one place references are taken and given up. An array is an object to the host.
inline void Retain(CFTypeRef ref) { CFRetain(ref); }
inline void Release(CFTypeRef ref) { CFRelease(ref); }
inline bool CanLockObjects() { return entry::HasREALLockObject() && entry::HasREALUnlockObject(); }
inline bool CanLock(REALobject) { return CanLockObjects(); }
inline bool CanLock(REALarray) { return CanLockObjects(); }
inline bool CanLock(REALstring) { return entry::HasREALLockString() && entry::HasREALUnlockString(); }
inline void Lock(REALobject object) { entry::REALLockObject(object); }
inline void Lock(REALarray array) { entry::REALLockObject(reinterpret_cast<REALobject>(array)); }
inline void Lock(REALstring string) { entry::REALLockString(string); }
inline void Unlock(REALobject object) { entry::REALUnlockObject(object); }
inline void Unlock(REALarray array) { entry::REALUnlockObject(reinterpret_cast<REALobject>(array)); }
inline void Unlock(REALstring string) { entry::REALUnlockString(string); }

}  // namespace owned

namespace owned {

// What an owner of either kind does with its reference: holds it, hands it on, and gives it
// up through `Rules::GiveUp` on every way out unless it was handed on.
template <typename Ref, typename Rules>
class Owner {
 public:
  Owner(Owner&& other) : ref_(other.Release()) {}
  Owner& operator=(Owner&& other) {
    Ref ref = other.Release();
    if (ref_ != nullptr) Rules::GiveUp(ref_);
    ref_ = ref;
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() {
    if (ref_ != nullptr) Rules::GiveUp(ref_);
  }

  explicit operator bool() const { return ref_ != nullptr; }
  Ref Get() const { return ref_; }
  // The reference, now the caller's to give up.
  Ref Release() {
    Ref ref = ref_;
    ref_ = nullptr;
    return ref;
  }

 protected:
  Owner() = default;
  explicit Owner(Ref ref) : ref_(ref) {}

 private:
  Ref ref_ = nullptr;
};

struct CFRules {
  static void GiveUp(CFTypeRef ref) { Release(ref); }
};
struct HostRules {
  template <typename Ref>
  static void GiveUp(Ref ref) {
    Unlock(ref);
  }
};

}  // namespace owned

// One CoreFoundation reference. How it was come by is named at the call: Adopt for a
// reference made under the create rule (a Create or Copy function: the caller's already),
// Retain for one met under the get rule (borrowed, so a reference of its own is taken).
template <typename Ref>
class CFRef : public owned::Owner<Ref, owned::CFRules> {
 public:
  CFRef() = default;
  static CFRef Adopt(Ref ref) { return CFRef(ref); }
  static CFRef Retain(Ref ref) {
    if (ref != nullptr) owned::Retain(ref);
    return CFRef(ref);
  }

 private:
  explicit CFRef(Ref ref) : owned::Owner<Ref, owned::CFRules>(ref) {}
};

// One host reference. Adopt takes over a reference the host handed out (a new instance, a
// built string, a getter's answer). Lock takes a lock of its own on a reference held
// elsewhere, and only when the host can give it back: without either entry the owner is
// empty and the reference is read unlocked, so no lock is left behind and none is given up
// that was never taken.
template <typename Ref>
class HostRef : public owned::Owner<Ref, owned::HostRules> {
 public:
  HostRef() = default;
  static HostRef Adopt(Ref ref) { return HostRef(ref); }
  static HostRef Lock(Ref ref) {
    if (ref == nullptr || !owned::CanLock(ref)) return HostRef();
    owned::Lock(ref);
    return HostRef(ref);
  }

 private:
  explicit HostRef(Ref ref) : owned::Owner<Ref, owned::HostRules>(ref) {}
};

typedef HostRef<REALobject> HostObject;
typedef HostRef<REALstring> HostString;
typedef HostRef<REALarray> HostArray;
