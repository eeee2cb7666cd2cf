// The reference of the script classes, made from the class tables a host holds.
#pragma once

#include <host/host.h>

#include <string>
#include <vector>

namespace console {

// Markdown: each class with its properties, methods, shared methods, constants and events,
// every member by its declaration, in registration order.
std::string ClassReference(const std::vector<const host::ClassInfo*>& classes);

}  // namespace console
