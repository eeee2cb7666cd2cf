// A test bundle: the plug-in's entry, host entries and string bridge, with one class whose
// shared methods hand the bridge's operations to script code. Loaded fresh into each host,
// it starts from the load-time state the real bundle starts from.
#include "bridge/strings.h"
#include "plugin/classes.h"
#include "plugin/records.h"
#include "plugin/state.h"

namespace {

// The CFString is handed to the test, which releases it.
void* ToCF(REALstring s) { return const_cast<void*>(static_cast<const void*>(RBString2CFString(s).Take())); }

// The CFString stays the test's; the host string is the method result.
REALstring FromCF(void* cfstring) { return CFString2RBString(static_cast<CFStringRef>(cfstring)).Take(); }

void* DateToCF(REALobject date) {
  return const_cast<void*>(static_cast<const void*>(RBDate2CFDate(date).Take()));
}

RBBoolean GetData(REALstring s, uint32_t encoding, void* record) {
  return REALGetStringData(s, encoding, static_cast<REALstringData*>(record));
}

void DisposeData(void* record) { REALDisposeStringData(static_cast<REALstringData*>(record)); }

double Version() { return rbversion; }

REALmethodDefinition gProbeMethods[] = {
    QVJ_METHOD(ToCF, "ToCF(s as string) as ptr", 0),
    QVJ_METHOD(FromCF, "FromCF(p as ptr) as string", 0),
    QVJ_METHOD(DateToCF, "DateToCF(d as Object) as ptr", 0),
    QVJ_METHOD(GetData, "GetData(s as string, encoding as UInt32, record as ptr) as boolean", 0),
    QVJ_METHOD(DisposeData, "DisposeData(record as ptr)", 0),
    QVJ_METHOD(Version, "Version as double", 0),
};

REALclassDefinition gProbeClass = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "StringProbeQVJ";
  d.sharedMethods = gProbeMethods;
  d.sharedMethodCount = CountOf(gProbeMethods);
  return d;
}();

}  // namespace

void RegisterPluginClasses() { MyREALRegisterClass(&gProbeClass); }
