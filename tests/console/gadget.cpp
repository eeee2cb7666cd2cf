/*
 * Defines three small script classes and registers them with a test host, so that console tests
 * can use members whose results are known. RegisterGadget fills the class records, which point at
 * the tables of properties, methods, events and constants; the host then calls the functions in
 * those tables, passing the object first except for shared methods. State lives in each object's
 * GadgetData, and the functions reach host services by name through Entry.
 */
#include "gadget.h"

#include <cstdio>
#include <cstring>

namespace qvj::test {
namespace {

// The property table below names these fields by byte offset, 0, 4 and 8, so the order and sizes
// here must change together with it.
struct GadgetData {
  int32_t count;
  // Keeps level at offset 8 and is also what the read-only property Fixed shows.
  int32_t pad;
  double level;
};

GadgetData* Data(REALobject self) { return reinterpret_cast<GadgetData*>(host::Host::InstanceData(self)); }

// The name is looked up at each call and the result cast unchecked, so Proc must be the type that
// belongs to that name.
template <typename Proc>
Proc Entry(const char* name) {
  return reinterpret_cast<Proc>(host::Host::Resolve(name));
}

REALevent gadgetEvents[] = {{"Ping(a as integer, b as integer)", 0, 0, nullptr}};

int32_t Add(REALobject, int32_t a, int32_t b) { return a + b; }
double Scale(REALobject self, double factor) { return Data(self)->count * factor; }
void Swap(REALobject, int32_t* a, int32_t* b) {
  int32_t t = *a;
  *a = *b;
  *b = t;
}
REALstring Label(REALobject self) {
  char buf[32];
  // The longest text is 7 characters plus 11 for the lowest int32_t, so it fits in 32 and n is the
  // true length.
  int n = std::snprintf(buf, sizeof buf, "gadget %d", Data(self)->count);
  return Entry<REALBuildStringProc>("REALBuildString")(buf, n);
}
// Sends Ping with n and its double, so Fire 3 gives 3 and 6, with the object itself as sender. No
// function for the event means nothing is called.
void Fire(REALobject self, int32_t n) {
  void* fn = Entry<GetEventInstanceProc>("GetEventInstance")(self, gadgetEvents[0].forSystemUse);
  if (fn) reinterpret_cast<void (*)(REALobject, int32_t, int32_t)>(fn)(self, n, n * 2);
}
void Fail(REALobject, REALstring message) {
  REALobject e = Entry<PluginNewInstanceProc>("PluginNewInstance")("NilObjectException");
  Entry<REALSetPropValueStringProc>("REALSetPropValueString")(e, "Message", message);
  Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(e);
  // Comes last because the exception object is still needed by the two calls above.
  Entry<REALUnlockObjectProc>("REALUnlockObject")(e);
}
// The new object's reference passes to the caller, which is why Many unlocks each one after
// inserting it.
REALobject Make(int32_t n) {
  REALobject o = Entry<PluginNewInstanceProc>("PluginNewInstance")("Gadget");
  if (o) Data(o)->count = n;
  return o;
}
// The upper bound -1 makes an empty array, which then grows by insertion: Many(3) holds gadgets
// with counts 1, 2 and 3, and n of 0 or less leaves it empty.
REALarray Many(int32_t n) {
  REALarray a = Entry<RuntimeArrayCreateSingleDimBoundedArrayProc>("RuntimeArrayCreateSingleDimBoundedArray")(
      REALArrayObjects, -1);
  RuntimeArrayInsertProc insert =
      Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a);
  for (int32_t i = 0; i < n; ++i) {
    REALobject o = Make(i + 1);
    insert(a, i, o);
    Entry<REALUnlockObjectProc>("REALUnlockObject")(o);
  }
  return a;
}
void Nothing(REALobject) {}

// A null setter, as on Fixed, is what makes a property read-only.
REALproperty gadgetProperties[] = {
    {"", "Count", "Integer", 0, REALstandardGetter, REALstandardGetter, 0, nullptr, 0, nullptr, 0, nullptr},
    {"", "Level", "Double", 0, REALstandardGetter, REALstandardGetter, 8, nullptr, 0, nullptr, 0, nullptr},
    {"", "Fixed", "Integer", 0, REALstandardGetter, nullptr, 4, nullptr, 0, nullptr, 0, nullptr},
};
REALmethodDefinition gadgetMethods[] = {
    {reinterpret_cast<void*>(Add), nullptr, "Add(a as integer, b as integer) as integer", 0, 0, nullptr},
    {reinterpret_cast<void*>(Scale), nullptr, "Scale(factor as double) as double", 0, 0, nullptr},
    {reinterpret_cast<void*>(Swap), nullptr, "Swap(byref a as integer, byref b as integer)", 0, 0, nullptr},
    {reinterpret_cast<void*>(Label), nullptr, "Label as string", 0, 0, nullptr},
    {reinterpret_cast<void*>(Fire), nullptr, "Fire(n as integer)", 0, 0, nullptr},
    {reinterpret_cast<void*>(Fail), nullptr, "Fail(message as string)", 0, 0, nullptr},
};
REALmethodDefinition gadgetShared[] = {
    {reinterpret_cast<void*>(Make), nullptr, "Make(n as integer) as Gadget", 0, 0, nullptr},
    {reinterpret_cast<void*>(Many), nullptr, "Many(n as integer) as Gadget()", 0, 0, nullptr},
};
REALconstant gadgetConstants[] = {
    {"kAnswer = 42", 0, 0, 0, nullptr},
    {"kWord = \"hello\"", 0, 0, 0, nullptr},
};
REALmethodDefinition sealedMethods[] = {
    {reinterpret_cast<void*>(Nothing), nullptr, "Constructor", REALconsoleSafe | REALScopePrivate, 0,
     nullptr},
};

}  // namespace

void RegisterGadget(host::Host& h) {
  // Static because the host keeps pointing at the records after this returns. They are cleared
  // first since each fixture calls this again.
  static REALclassDefinition gadget, sealed, gizmo;
  std::memset(&gadget, 0, sizeof gadget);
  gadget.version = 12;
  gadget.name = "Gadget";
  gadget.dataSize = sizeof(GadgetData);
  gadget.properties = gadgetProperties;
  gadget.propertyCount = sizeof gadgetProperties / sizeof gadgetProperties[0];
  gadget.methods = gadgetMethods;
  gadget.methodCount = sizeof gadgetMethods / sizeof gadgetMethods[0];
  gadget.events = gadgetEvents;
  gadget.eventCount = 1;
  gadget.constants = gadgetConstants;
  gadget.constantCount = 2;
  gadget.sharedMethods = gadgetShared;
  gadget.sharedMethodCount = 2;
  gadget.mFlags = REALconsoleSafe;
  h.RegisterClass(&gadget);

  // A subclass that adds nothing: what it has, it inherits.
  std::memset(&gizmo, 0, sizeof gizmo);
  gizmo.version = 12;
  gizmo.name = "Gizmo";
  // Gadget is registered first, so that the superclass named here is already known.
  gizmo.superName = "Gadget";
  gizmo.mFlags = REALconsoleSafe;
  h.RegisterClass(&gizmo);

  std::memset(&sealed, 0, sizeof sealed);
  sealed.version = 12;
  sealed.name = "Sealed";
  sealed.dataSize = 16;
  sealed.methods = sealedMethods;
  sealed.methodCount = 1;
  h.RegisterClass(&sealed);
}

}  // namespace qvj::test
