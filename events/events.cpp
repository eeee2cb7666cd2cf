// CGDisplayReconfigurationEventQVJ: every living instance hears every display
// reconfiguration Quartz reports, as its DisplayReconfiguration event.
#include "plugin/host.h"
#include "plugin/plugin.h"
#include "plugin/records.h"

namespace {

// The handler script code attaches to DisplayReconfiguration, by the event's declaration.
typedef void (*DisplayReconfigurationHandler)(REALobject instance, int32_t displayID, int32_t flags);

// The host writes the event token into the second word at registration. On a version 9
// host the registration rewrote that word with the address of the record's short copy,
// which is where the host wrote the token instead.
REALevent Events[] = {
    QVJ_EVENT("DisplayReconfiguration(DisplayID as integer, flags as integer)"),
};

uintptr_t EventToken() {
  if (CurrentREALControlVersion != 9) return Events[0].forSystemUse;
  const auto* copy = reinterpret_cast<const REALevent9*>(Events[0].forSystemUse);
  return copy != nullptr ? copy->forSystemUse : 0;  // null: the class never reached the host
}

// Quartz calls this once per display and change for each registration, on the thread that
// made the change; the handler runs right here, on that thread.
void MyCGDisplayReconfigurationCallBack(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                        void* userInfo) {
  if (userInfo == nullptr) return;
  REALobject instance = static_cast<REALobject>(userInfo);
  auto handler = reinterpret_cast<DisplayReconfigurationHandler>(entry::GetEventInstance(instance, EventToken()));
  if (handler == nullptr) return;
  handler(instance, static_cast<int32_t>(display), static_cast<int32_t>(flags));
}

// Quartz holds the instance as user info without a host reference: the registration lasts
// exactly as long as script code keeps the instance alive.
void CGDisplayReconfigurationCallBackeConstructor(REALobject instance) {
  CGDisplayRegisterReconfigurationCallback(MyCGDisplayReconfigurationCallBack, instance);
}

void CGDisplayReconfigurationCallBackeDestructor(REALobject instance) {
  CGDisplayRemoveReconfigurationCallback(MyCGDisplayReconfigurationCallBack, instance);
}

REALconstant CGDisplayReconfigurationConstants[] = {
    QVJ_CONSTANT("kCGDisplayBeginConfigurationFlag = 1"),
    QVJ_CONSTANT("kCGDisplayMovedFlag = 2"),
    QVJ_CONSTANT("kCGDisplaySetMainFlag = 4"),
    QVJ_CONSTANT("kCGDisplaySetModeFlag = 8"),
    QVJ_CONSTANT("kCGDisplayAddFlag = 16"),
    QVJ_CONSTANT("kCGDisplayRemoveFlag = 32"),
    QVJ_CONSTANT("kCGDisplayEnabledFlag = 256"),
    QVJ_CONSTANT("kCGDisplayDisabledFlag = 512"),
    QVJ_CONSTANT("kCGDisplayMirrorFlag = 1024"),
    QVJ_CONSTANT("kCGDisplayUnMirrorFlag = 2048"),
    QVJ_CONSTANT("kCGDisplayDesktopShapeChangedFlag = 4096"),
};

}  // namespace

REALclassDefinition CGDisplayReconfigurationCallBackeClass = {
    12,                                  // version
    "CGDisplayReconfigurationEventQVJ",  // name
    nullptr,                             // superclass
    0,                                   // instance data: none of its own
    0,                                   // host data offset
    reinterpret_cast<void*>(CGDisplayReconfigurationCallBackeConstructor),
    reinterpret_cast<void*>(CGDisplayReconfigurationCallBackeDestructor),
    nullptr, 0,                          // properties
    nullptr, 0,                          // methods
    Events, CountOf(Events),
    nullptr, 0,                          // event instances
    nullptr,                             // interfaces
    nullptr, 0,                          // bindings
    CGDisplayReconfigurationConstants, CountOf(CGDisplayReconfigurationConstants),
    REALconsoleSafe,                     // class flags
    nullptr, 0,                          // shared properties
    nullptr, 0,                          // shared methods
    nullptr, 0,                          // delegates
    nullptr, 0,                          // enumerations
};
