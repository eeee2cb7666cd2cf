// Script exceptions. Whatever cannot be created or resolved is left out, down to raising
// nothing at all: a method that raises then returns its empty value.
#include <string.h>

#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/plugin.h"

namespace {

// A new ASCII host string for the exception's message; nil for none or an empty one.
REALstring NewMessage(const char* message) {
  if (message == nullptr || message[0] == '\0') return nullptr;
  REALstring text = entry::REALBuildString(message, static_cast<int32_t>(strlen(message)));
  if (text != nullptr) entry::REALSetStringEncoding(text, kCFStringEncodingASCII);
  return text;
}

// A new instance of `className`, or of RuntimeException when that cannot be made; nil when
// neither can.
REALobject NewException(const char* className) {
  REALobject exception = entry::PluginNewInstance(className);
  return exception != nullptr ? exception : entry::PluginNewInstance("RuntimeException");
}

}  // namespace

bool RaiseException(const char* className, const char* message) {
  HostString text = HostString::Adopt(NewMessage(message));
  HostObject exception = HostObject::Adopt(NewException(className));
  if (!exception || !entry::HasRuntimeRaiseException()) return false;
  entry::REALSetPropValueString(exception.Get(), "Message", text.Get());
  entry::REALSetPropValueInt(exception.Get(), "ErrorNumber", 0);
  entry::RuntimeRaiseException(exception.Get());
  return true;
}
