// The reference of the script classes: the class tables a host holds, told member by member
// from the description tables kept beside each class.
#pragma once

#include <host/host.h>

#include <string>
#include <vector>

#include "descriptions.h"

namespace console {

// The description tables: the CGDisplay plug-in's classes, then the sibling classes.
const std::vector<const reference::Class*>& PluginDescriptions();
const std::vector<const reference::Class*>& SiblingDescriptions();

// The table that describes `className`, or null.
const reference::Class* DescriptionOf(const std::string& className);

// The entries of `doc` that describe a registered member: the one named by the member's full
// declaration, else those named by its bare name. More than one means the table is ambiguous.
std::vector<const reference::Member*> DescriptionsOf(const reference::Class& doc, const std::string& name,
                                                     const std::string& declaration);

// The classes a host holds that are neither the host's own nor in `plugin`.
std::vector<const host::ClassInfo*> SiblingClasses(const host::Host& host,
                                                   const std::vector<const host::ClassInfo*>& plugin);

// Markdown: the conventions, then each class with its opening paragraph, an example, and
// every member by its declaration with what it does, calls and answers.
std::string ClassReference(const std::vector<const host::ClassInfo*>& plugin,
                           const std::vector<const host::ClassInfo*>& siblings);

// One class ("CGDisplayQVJ") or one member ("CGDisplayQVJ.SetRotation", every overload) of
// `classes` (the plug-in's, the sibling bundle's and SimulatedMac), names compared without
// regard to case. False, with the reason in `text` (and the near name meant, when one is near),
// when there is none.
bool ReferenceEntry(const std::vector<const host::ClassInfo*>& classes, const std::string& what,
                    std::string* text);

}  // namespace console
