// References the plug-in owns, at both of its boundaries: CoreFoundation and CoreGraphics
// references (plugin/cf_ref.h) and host references. A function that hands out a reference
// answers an owner; one that only borrows takes a plain pointer.
#pragma once

#include <REALplugin.h>

#include "plugin/cf_ref.h"
#include "plugin/host.h"

namespace owned {

// A host reference is given back through the unlock entry of its kind; an array is an
// object to the host. Without the entry nothing is given back.
struct HostRules {
  static void GiveUp(REALobject object) { entry::REALUnlockObject(object); }
  static void GiveUp(REALarray array) { entry::REALUnlockObject(reinterpret_cast<REALobject>(array)); }
  static void GiveUp(REALstring string) { entry::REALUnlockString(string); }
};

}  // namespace owned

// One host reference, taken over from whoever made it: a new instance, a built string, a
// getter's answer. The plug-in takes no host lock of its own: what it borrows it reads while
// the lender holds it, and a lock would be a second reference that a host whose lock takes
// nothing would turn into a release of the first.
template <typename Ref>
class HostRef : public owned::Owner<Ref, owned::HostRules> {
  using Base = owned::Owner<Ref, owned::HostRules>;

 public:
  HostRef() = default;
  static HostRef Adopt(Ref ref) { return HostRef(ref); }

 private:
  explicit HostRef(Ref ref) : Base(ref) {}
};

typedef HostRef<REALobject> HostObject;
typedef HostRef<REALstring> HostString;
typedef HostRef<REALarray> HostArray;
