// Script exceptions. Whatever cannot be created or resolved is left out, down to raising
// nothing at all: a method that raises then returns its empty value.
#include "plugin/exceptions.h"

#include <string.h>

#include "plugin/host.h"
#include "plugin/owned.h"

namespace {

// A new ASCII host string for the exception's message; nil for none or an empty one.
HostString NewMessage(const char* message) {
  if (message == nullptr || message[0] == '\0') return HostString();
  HostString text = HostString::Adopt(entry::REALBuildString(message, static_cast<int32_t>(strlen(message))));
  if (text) entry::REALSetStringEncoding(text.Get(), kCFStringEncodingASCII);
  return text;
}

// A new instance of `className`, or of RuntimeException when that cannot be made; nil when
// neither can.
HostObject NewException(const char* className) {
  HostObject exception = HostObject::Adopt(entry::PluginNewInstance(className));
  return exception ? static_cast<HostObject&&>(exception)
                   : HostObject::Adopt(entry::PluginNewInstance("RuntimeException"));
}

}  // namespace

bool RaiseException(const char* className, const char* message) {
  HostString text = NewMessage(message);
  HostObject exception = NewException(className);
  if (!exception || !entry::HasRuntimeRaiseException()) return false;
  entry::REALSetPropValueString(exception.Get(), "Message", text.Get());
  entry::REALSetPropValueInt(exception.Get(), "ErrorNumber", 0);
  entry::RuntimeRaiseException(exception.Get());
  return true;
}
