// CGDisplayReconfigurationEventQVJ: every living instance hears every display
// reconfiguration Quartz reports, as its DisplayReconfiguration event, on the host's main
// thread.
#include <pthread.h>
#include <stdlib.h>

#include "plugin/classes.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/records.h"
#include "plugin/state.h"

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

// Quartz calls back on the thread that made the change, or on its event thread for changes
// other processes make, but the host runs script code on its main thread only. So every
// callback is queued, and the queue is delivered on the main thread: right away when the
// callback arrives there, else from the main run loop, through a source signalled here.
//
// Quartz holds each instance as user info without a host reference. An instance whose
// registration Quartz would not remove lingers, no longer living: callbacks for it are
// dropped, and a new instance at the same address takes its registration over rather than
// add a second one.
struct Listener {
  REALobject instance;
  bool living;      // false: freed, its registration still with Quartz
  bool registered;  // Quartz accepted the registration
  Listener* next;
};

struct Pending {
  REALobject instance;
  CGDirectDisplayID display;
  CGDisplayChangeSummaryFlags flags;
  Pending* next;
};

// Guards the listeners, the queue and the source; never held while script code runs.
pthread_mutex_t gEventsLock = PTHREAD_MUTEX_INITIALIZER;
Listener* gListeners = nullptr;
Pending* gFirstPending = nullptr;
Pending* gLastPending = nullptr;
// On the main run loop while any instance lives. A bundle variable runs no destructor (that
// would take the C++ runtime), so this is the plain reference: StartDelivery hands it here,
// StopDelivery takes it back to give it up.
CFRunLoopSourceRef gDeliverySource = nullptr;

class EventsLock {
 public:
  EventsLock() { pthread_mutex_lock(&gEventsLock); }
  ~EventsLock() { pthread_mutex_unlock(&gEventsLock); }
  EventsLock(const EventsLock&) = delete;
  EventsLock& operator=(const EventsLock&) = delete;
};

Listener* FindListener(REALobject instance) {
  for (Listener* l = gListeners; l != nullptr; l = l->next) {
    if (l->instance == instance) return l;
  }
  return nullptr;
}

void ForgetListener(Listener* listener) {
  for (Listener** at = &gListeners; *at != nullptr; at = &(*at)->next) {
    if (*at == listener) {
      *at = listener->next;
      free(listener);
      return;
    }
  }
}

bool AnyLiving() {
  for (const Listener* l = gListeners; l != nullptr; l = l->next) {
    if (l->living) return true;
  }
  return false;
}

// Drops what is queued for a freed instance, so that nothing reaches it, nor a later
// instance at its address.
void DropPendingFor(REALobject instance) {
  Pending* last = nullptr;
  for (Pending** at = &gFirstPending; *at != nullptr;) {
    Pending* p = *at;
    if (p->instance == instance) {
      *at = p->next;
      free(p);
    } else {
      last = p;
      at = &p->next;
    }
  }
  gLastPending = last;
}

// The first entry, out of the queue; false when there is none. Entries are only ever
// touched under the lock, by whichever thread.
bool TakeFirstPending(Pending* first) {
  EventsLock lock;
  Pending* p = gFirstPending;
  if (p == nullptr) return false;
  gFirstPending = p->next;
  if (gFirstPending == nullptr) gLastPending = nullptr;
  *first = *p;
  free(p);
  return true;
}

void Deliver(REALobject instance, CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags) {
  auto handler =
      reinterpret_cast<DisplayReconfigurationHandler>(entry::GetEventInstance(instance, EventToken()));
  if (handler == nullptr) return;
  handler(instance, static_cast<int32_t>(display), static_cast<int32_t>(flags));
}

// On the main thread only. A handler may free instances, whose entries then leave the queue,
// or cause callbacks of its own, which join the queue behind what is there and are delivered
// by this loop or a nested one, in the order they came.
void DeliverPending() {
  Pending p;
  while (TakeFirstPending(&p)) Deliver(p.instance, p.display, p.flags);
}

void MyDeliverySourcePerform(void*) { DeliverPending(); }

bool OnMainThread() { return CFRunLoopGetCurrent() == CFRunLoopGetMain(); }

// Under the lock. Without a source, callbacks from other threads wait in the queue for the
// next one on the main thread.
void StartDelivery() {
  if (gDeliverySource != nullptr) return;
  CFRunLoopSourceContext context = {};
  context.perform = MyDeliverySourcePerform;
  CFRef<CFRunLoopSourceRef> source =
      CFRef<CFRunLoopSourceRef>::Adopt(CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context));
  if (!source) return;
  CFRunLoopAddSource(CFRunLoopGetMain(), source.Get(), kCFRunLoopCommonModes);
  gDeliverySource = source.Take();
}

void StopDelivery() {
  CFRef<CFRunLoopSourceRef> source = CFRef<CFRunLoopSourceRef>::Adopt(gDeliverySource);
  gDeliverySource = nullptr;
  if (source) CFRunLoopSourceInvalidate(source.Get());
}

void MyCGDisplayReconfigurationCallBack(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                        void* userInfo) {
  if (userInfo == nullptr) return;
  REALobject instance = static_cast<REALobject>(userInfo);
  const bool onMainThread = OnMainThread();
  {
    EventsLock lock;
    const Listener* listener = FindListener(instance);
    if (listener == nullptr || !listener->living) return;
    Pending* p = static_cast<Pending*>(malloc(sizeof(Pending)));
    if (p == nullptr) return;
    *p = {instance, display, flags, nullptr};
    if (gLastPending != nullptr)
      gLastPending->next = p;
    else
      gFirstPending = p;
    gLastPending = p;
    if (!onMainThread && gDeliverySource != nullptr) {
      CFRunLoopSourceSignal(gDeliverySource);
      CFRunLoopWakeUp(CFRunLoopGetMain());
    }
  }
  if (onMainThread) DeliverPending();
}

// Quartz is called outside the lock: it may hold locks of its own while it calls back.
void CGDisplayReconfigurationCallBackeConstructor(REALobject instance) {
  {
    EventsLock lock;
    Listener* lingering = FindListener(instance);
    if (lingering != nullptr) {
      lingering->living = true;  // Quartz still calls back with this address
      StartDelivery();
      return;
    }
    Listener* listener = static_cast<Listener*>(malloc(sizeof(Listener)));
    if (listener == nullptr) return;  // it could never be told apart: it hears nothing
    *listener = {instance, true, false, gListeners};
    gListeners = listener;
    StartDelivery();
  }
  const bool registered = CGDisplayRegisterReconfigurationCallback(MyCGDisplayReconfigurationCallBack,
                                                                   instance) == kCGErrorSuccess;
  EventsLock lock;
  if (Listener* listener = FindListener(instance)) listener->registered = registered;
}

void CGDisplayReconfigurationCallBackeDestructor(REALobject instance) {
  {
    EventsLock lock;
    Listener* listener = FindListener(instance);
    if (listener != nullptr) listener->living = false;
    DropPendingFor(instance);
    if (!AnyLiving()) StopDelivery();
  }
  const bool removed =
      CGDisplayRemoveReconfigurationCallback(MyCGDisplayReconfigurationCallBack, instance) == kCGErrorSuccess;
  EventsLock lock;
  Listener* listener = FindListener(instance);
  if (listener != nullptr && (removed || !listener->registered)) ForgetListener(listener);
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

// No instance data of its own.
REALclassDefinition CGDisplayReconfigurationCallBackeClass =
    ClassRecord("CGDisplayReconfigurationEventQVJ", 0)
        .Constructor(CGDisplayReconfigurationCallBackeConstructor)
        .Destructor(CGDisplayReconfigurationCallBackeDestructor)
        .Events(Events)
        .Constants(CGDisplayReconfigurationConstants)
        .ConsoleSafe();
