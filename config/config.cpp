// CGDisplayConfigQVJ: one configuration transaction. Creating the object begins it, the
// methods record changes, Complete or Cancel ends it, destruction cancels what is still open.
// No method answers script code: each leaves Quartz's result code in Lasterror, -1 when it
// made no Quartz call.
#include "bridge/values.h"
#include "display/display.h"
#include "modes/modes.h"
#include "plugin/booleans.h"
#include "plugin/classes.h"
#include "plugin/deprecated.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/records.h"

namespace {

// Instance data: the open transaction (0 when there is none) and the last result code.
struct ConfigData {
  // Scripts read this field as Handle at offset 0, so it has to stay first.
  CGDisplayConfigRef config;
  int32_t lastError;
};
// The property table finds the two fields by byte offset, 0 and 4. With 8-byte pointers lastError
// would move to offset 8 and the struct would grow to 16 bytes, so such a build stops here instead
// of showing scripts half a pointer as Lasterror.
static_assert(sizeof(ConfigData) == 8, "two 32-bit words");

ConfigData& Data(REALobject self) { return *InstanceData<ConfigData>(self); }

void CGDisplayConfigConstructor(REALobject self) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  // The local starts as null and is stored whatever Quartz answers: if the call fails without
  // writing to it, Handle is 0 and Lasterror tells why.
  CGDisplayConfigRef config = nullptr;
  data.lastError = CGBeginDisplayConfiguration(&config);
  data.config = config;
}

// Whatever Handle holds goes to Quartz, 0 after Complete or Cancel included.
void CGDisplayConfigDestructor(REALobject self) {
  ConfigData& data = Data(self);
  CGCancelDisplayConfiguration(data.config);
  data.config = nullptr;
}

void rbCGConfigureDisplayMode(REALobject self, REALobject display, REALobject mode) {
  ConfigData& data = Data(self);
  // Reset before the arguments are read, so that the code of an earlier call cannot pass for this
  // one's if the method ends without reaching Quartz.
  data.lastError = kNoCall;
  CGDirectDisplayID id = DisplayID(display);
  // The converted dictionary belongs to this local, which keeps its reference until the method
  // returns, after Quartz has been called.
  CFRef<CFMutableDictionaryRef> dictionary = NewCFDictionary(mode);
  // A mode that gives no dictionary leaves Lasterror at kNoCall and the transaction open, with its
  // earlier changes untouched.
  if (!dictionary) return;
  QVJ_DEPRECATED_USE_BEGIN
  data.lastError = CGConfigureDisplayMode(data.config, id, dictionary.Get());
  QVJ_DEPRECATED_USE_END
}

void rbCGConfigureDisplayWithDisplayMode(REALobject self, REALobject display, REALobject mode) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  CGDirectDisplayID id = DisplayID(display);
  CGDisplayModeRef modeRef = ModeOf(mode);
  // A weakly linked function has a null address on a system that lacks it, and calling it there
  // would crash. Lasterror then stays at kNoCall.
  if (CGConfigureDisplayWithDisplayMode == nullptr) return;  // before 10.6
  data.lastError = CGConfigureDisplayWithDisplayMode(data.config, id, modeRef, nullptr);
}

void rbCGConfigureDisplayStereoOperation(REALobject self, REALobject display, RBBoolean stereo,
                                         RBBoolean forceBlueLine) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  CGDirectDisplayID id = DisplayID(display);
  data.lastError =
      CGConfigureDisplayStereoOperation(data.config, id, QuartzBoolean(stereo), QuartzBoolean(forceBlueLine));
}

void rbCGConfigureDisplayMirrorOfDisplay(REALobject self, REALobject display, REALobject master) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  CGDirectDisplayID id = DisplayID(display);
  // Both objects become display IDs before the single Quartz call: `id` is the display that
  // changes, `masterID` the one it is to mirror.
  CGDirectDisplayID masterID = DisplayID(master);
  data.lastError = CGConfigureDisplayMirrorOfDisplay(data.config, id, masterID);
}

void rbCGConfigureDisplayOrigin(REALobject self, REALobject display, int32_t x, int32_t y) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  CGDirectDisplayID id = DisplayID(display);
  data.lastError = CGConfigureDisplayOrigin(data.config, id, x, y);
}

// Both end the transaction whatever Quartz answers: a transaction object is not reopened.
void rbCGCancelDisplayConfiguration(REALobject self) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  // The answer waits in a local while the transaction is forgotten. Methods called on this object
  // later hand Quartz a null transaction.
  CGError result = CGCancelDisplayConfiguration(data.config);
  data.config = nullptr;
  data.lastError = result;
}

void rbCGCompleteDisplayConfiguration(REALobject self, int32_t options) {
  ConfigData& data = Data(self);
  data.lastError = kNoCall;
  CGError result = CGCompleteDisplayConfiguration(data.config, static_cast<CGConfigureOption>(options));
  data.config = nullptr;
  data.lastError = result;
}

// A shared method has no object, so no ConfigData is touched and Lasterror keeps its value in
// existing objects.
void rbCGRestorePermanentDisplayConfiguration() { CGRestorePermanentDisplayConfiguration(); }

// These offsets must follow the order of the fields in ConfigData. The size assertion would not
// notice two swapped fields.
REALproperty CGDisplayConfigProperties[] = {
    QVJ_WORD_PROPERTY("Handle", 0),
    QVJ_WORD_PROPERTY("Lasterror", 4),
};

// Each declaration must agree with its function's parameters after `self`: an object is a
// REALobject, a Boolean an RBBoolean, an integer an int32_t.
REALmethodDefinition CGDisplayConfigMethods[] = {
    QVJ_METHOD(rbCGConfigureDisplayMode, "Mode(display as CGDisplayQVJ, mode as Dictionary)", 0),
    QVJ_METHOD(rbCGConfigureDisplayWithDisplayMode,
               "DisplayMode(display as CGDisplayQVJ, mode as CGDisplayModeQVJ)", 0),
    QVJ_METHOD(rbCGConfigureDisplayStereoOperation,
               "StereoOperation(display as CGDisplayQVJ, stereo as Boolean, forceBlueLine as Boolean)", 0),
    QVJ_METHOD(rbCGConfigureDisplayMirrorOfDisplay,
               "MirrorOfDisplay(display as CGDisplayQVJ, master as CGDisplayQVJ)", 0),
    QVJ_METHOD(rbCGConfigureDisplayOrigin, "Origin(display as CGDisplayQVJ, x as integer, y as integer)", 0),
    QVJ_METHOD(rbCGCancelDisplayConfiguration, "Cancel", 0),
    QVJ_METHOD(rbCGCompleteDisplayConfiguration, "Complete(options as integer)", 0),
};

REALmethodDefinition CGDisplayConfigSharedMethods[] = {
    QVJ_METHOD(rbCGRestorePermanentDisplayConfiguration, "RestorePermanentDisplayConfiguration", 0),
};

// The numbers are written out as text, so they have to equal Quartz's CGConfigureOption values, to
// which Complete casts its argument.
REALconstant CGDisplayConfigConstants[] = {
    QVJ_CONSTANT("kCGConfigureForAppOnly = 0"),
    QVJ_CONSTANT("kCGConfigureForSession = 1"),
    QVJ_CONSTANT("kCGConfigurePermanently = 2"),
};

}  // namespace

REALclassDefinition CGDisplayConfigClass =
    ClassRecord("CGDisplayConfigQVJ", sizeof(ConfigData))  // the transaction and the last result code
        .Constructor(CGDisplayConfigConstructor)
        .Destructor(CGDisplayConfigDestructor)
        .Properties(CGDisplayConfigProperties)
        .Methods(CGDisplayConfigMethods)
        .Constants(CGDisplayConfigConstants)
        .SharedMethods(CGDisplayConfigSharedMethods)
        .ConsoleSafe();
