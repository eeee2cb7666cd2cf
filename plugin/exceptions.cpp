// Script exceptions. Whatever cannot be created or resolved is left out, down to raising
// nothing at all: a method that raises then returns its empty value.
#include <string.h>

#include "plugin/host.h"
#include "plugin/plugin.h"

void RaiseException(const char* className, const char* message) {
  REALstring text = nullptr;
  if (message != nullptr && message[0] != '\0') {
    text = entry::REALBuildString(message, static_cast<int32_t>(strlen(message)));
    if (text != nullptr) entry::REALSetStringEncoding(text, kCFStringEncodingASCII);
  }

  REALobject exception = entry::PluginNewInstance(className);
  if (exception == nullptr) exception = entry::PluginNewInstance("RuntimeException");
  if (exception != nullptr) {
    entry::REALSetPropValueString(exception, "Message", text);
    entry::REALSetPropValueInt(exception, "ErrorNumber", 0);
    entry::RuntimeRaiseException(exception);
    entry::REALUnlockObject(exception);
  }

  if (text != nullptr) entry::REALUnlockString(text);
}
