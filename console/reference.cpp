/*
 * Builds the Markdown class reference by joining two sources: the class records registered with
 * the host, and the description tables compiled in from the .inc files. The records decide which
 * members appear and in what order. The tables only supply the words, so a member without a usable
 * description still gets its heading and a placeholder. ClassReference writes the whole document
 * and ReferenceEntry one class or member; both go through Section or Entry and append to a single
 * string stream. The contents links, section anchors and name lookups all derive from the tables'
 * names and titles, so these have to stay consistent.
 */
#include "reference.h"

#include <host/names.h>

#include <algorithm>
#include <sstream>

#include "checker.h"
#include "simulated_mac.h"

namespace {
// The description tables, one per class.
#include "reference/config.inc"
#include "reference/display.inc"
#include "reference/events.inc"
#include "reference/formula.inc"
#include "reference/modes.inc"
#include "reference/siblings.inc"
}  // namespace

namespace console {
namespace {

// Case is ignored, so a class or member may be asked for in any spelling of case. DescriptionsOf
// does not use this and compares exactly.
bool SameName(const std::string& a, const std::string& b) { return host::EqualsIgnoreCase(a, b); }

// A table's names are one string split at white space: "A B" describes two classes together, and
// runs of spaces count as one.
std::vector<std::string> Names(const reference::Class& doc) {
  std::vector<std::string> names;
  std::istringstream in(doc.names);
  for (std::string n; in >> n;) names.push_back(n);
  return names;
}

// A table without a title must name at least one class, because front() on an empty vector is
// undefined.
std::string Title(const reference::Class& doc) { return doc.title ? doc.title : Names(doc).front(); }

// "Sibling classes" becomes "sibling-classes"; characters other than spaces are only lowered. The
// cast to unsigned char is needed because tolower is undefined for negative values, which bytes
// outside ASCII can be. Two equal titles would share one anchor.
std::string Anchor(const std::string& title) {
  std::string a;
  for (char c : title) a += c == ' ' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return a;
}

// What script code reads and runs is shown as the host's language; what it prints as text.
void Example(std::ostringstream& o, const char* code, const char* prints) {
  // Null code means there is no example and nothing is written. The closing fence follows the text
  // directly, so both code and non-empty prints must end in a newline or the fence would land on
  // their last line.
  if (!code) return;
  o << "\nExample:\n\n```xojo\n"
    << code << "```\n\nPrints:\n\n```text\n"
    << (prints ? prints : "") << "```\n";
}

// One line of an entry, a sentence ending in a full stop.
void Item(std::ostringstream& o, const char* label, const char* text, const char* otherwise) {
  // Only a null text takes the fallback; an empty string counts as given and leaves the label with
  // nothing after it. With both null the line is left out, as for Answers, which has no fallback.
  if (!text) text = otherwise;
  if (!text) return;
  std::string line = text;
  // "nothing" is written as "nothing."; a text that already ends in a full stop is left as it is.
  if (!line.empty() && line.back() != '.') line += '.';
  o << "- **" << label << ":** " << line << "\n";
}

// A constant shows its value only: it calls nothing and is the same everywhere.
void Entry(std::ostringstream& o, const std::string& level, const std::string& heading,
           const reference::Member* m, const char* note = nullptr, bool constant = false) {
  o << "\n" << level << " `" << heading << "`" << (note ? note : "") << "\n\n";
  // Null stands for no description or for an ambiguous one, since Describe answers the same for
  // both.
  if (!m) {
    o << "*(no description)*\n";
    return;
  }
  // Unlike the fields handed to Item, this one has no fallback and must be set in every table
  // entry.
  o << m->does << "\n\n";
  // The constant's value comes from the same field that holds a method's answer.
  if (constant) {
    Item(o, "Value", m->answers, nullptr);
    return;
  }
  // A table entry leaves a field null to get the sentence given here, so rewording a default
  // changes every entry that relies on it.
  Item(o, "Calls", m->calls, "no Quartz function");
  Item(o, "Answers", m->answers, nullptr);
  Item(o, "Systems", m->systems, "the same on every system, Mac OS X 10.5 and later");
  Item(o, "Hosts", m->hosts, "the same on every host version");
  Item(o, "Raises", m->raises, "nothing");
  Example(o, m->example, m->prints);
}

// Only a single match is accepted. When several table entries fit equally well, the result is null
// rather than the first of them, so an overload is not shown with another's text.
const reference::Member* Describe(const reference::Class* doc, const std::string& name,
                                  const std::string& declaration) {
  if (!doc) return nullptr;
  std::vector<const reference::Member*> found = DescriptionsOf(*doc, name, declaration);
  return found.size() == 1 ? found.front() : nullptr;
}

// Private methods stay in the reference with this mark, while PublicMemberNames keeps them out of
// the suggestions.
const char* PrivateNote(const host::MethodInfo& m) {
  return (m.flags & REALScopePrivate) ? " *(private: script code cannot call it)*" : nullptr;
}

// The absence of a setter in the record is what makes a property read-only here. This text is for
// the heading only; descriptions are looked up by the bare name.
std::string PropertyHeading(const host::PropertyInfo& p) {
  return p.name + " as " + p.type + (p.setter ? "" : " (read-only)");
}

// Every member of one class, in the order the class registered them, under headings one level
// below `level`.
void Members(std::ostringstream& o, const host::ClassInfo& c, const reference::Class* doc,
             const std::string& level) {
  // With level "##" the groups get "###" and the members "####"; sibling classes start at "###",
  // so theirs are one deeper.
  const std::string group = level + "#", entry = level + "##";
  // An empty list writes nothing, not even its group heading.
  auto properties = [&](const std::vector<host::PropertyInfo>& list, const char* title) {
    if (list.empty()) return;
    o << "\n" << group << " " << title << "\n";
    // A property has no declaration to look up, so its name is passed for both and is matched as a
    // declaration in DescriptionsOf.
    for (const auto& p : list) Entry(o, entry, PropertyHeading(p), Describe(doc, p.name, p.name));
  };
  auto methods = [&](const std::vector<host::MethodInfo>& list, const char* title, const char* intro) {
    if (list.empty()) return;
    o << "\n" << group << " " << title << "\n";
    if (intro) o << "\n" << intro << "\n";
    for (const auto& m : list)
      Entry(o, entry, m.declaration, Describe(doc, m.signature.name, m.declaration), PrivateNote(m));
  };
  properties(c.properties, "Properties");
  properties(c.sharedProperties, "Shared properties");
  methods(c.methods, "Methods", nullptr);
  // The pointer refers to a temporary string, which lives until the end of this full expression
  // and so outlasts the call.
  methods(c.sharedMethods, "Shared methods", ("Called on the class: `" + c.name + ".Name(...)`.").c_str());
  if (!c.constants.empty()) {
    o << "\n" << group << " Constants\n\nRead as `" << c.name << ".Name`.\n";
    for (const auto& k : c.constants)
      Entry(o, entry, k.declaration, Describe(doc, k.name, k.declaration), nullptr, true);
  }
  if (!c.events.empty()) {
    o << "\n"
      << group
      << " Events\n\nHandled with `AddHandler obj.Event, AddressOf Handler`; the handler takes the "
         "instance first.\n";
    for (const auto& e : c.events)
      Entry(o, entry, e.declaration, Describe(doc, e.signature.name, e.declaration));
  }
}

// The first match wins, and null means the class is not registered.
const host::ClassInfo* Find(const std::vector<const host::ClassInfo*>& classes, const std::string& name) {
  for (const host::ClassInfo* c : classes)
    if (SameName(c->name, name)) return c;
  return nullptr;
}

bool HasConstructor(const host::ClassInfo& c) {
  for (const auto& m : c.methods)
    if (SameName(m.signature.name, "Constructor")) return true;
  return false;
}

// How objects come to be, as the registered record says.
void Making(std::ostringstream& o, const host::ClassInfo& c) {
  bool privateConstructor = false;
  for (const auto& m : c.methods)
    if (SameName(m.signature.name, "Constructor") && (m.flags & REALScopePrivate)) privateConstructor = true;
  // The private case has to be tested first: a private Constructor also satisfies HasConstructor,
  // and the class would then be described as one that New can make.
  if (privateConstructor)
    o << "`New " << c.name << "` is refused: the constructor is private.";
  else if (c.constructor || HasConstructor(c))
    o << "Made with `New " << c.name << "`.";
  else
    o << "`New " << c.name << "` makes an empty object (all its data 0).";
}

// One class section, or one group of classes documented together.
void Section(std::ostringstream& o, const reference::Class& doc,
             const std::vector<const host::ClassInfo*>& classes, const char* level) {
  // The explicit anchor is built from the same title as the links in ClassReference's contents
  // list, so the two cannot drift apart.
  o << "\n<a id=\"" << Anchor(Title(doc)) << "\"></a>\n"
    << level << " " << Title(doc) << "\n\n"
    << doc.about << "\n";
  std::vector<std::string> names = Names(doc);
  if (names.size() > 1) {
    o << "\nThe classes: ";
    for (size_t i = 0; i < names.size(); ++i) o << (i ? ", " : "") << "`" << names[i] << "`";
    o << ". Each has the members below.\n";
  }
  // The first registered class of a group stands for all of them: its members are printed once,
  // under the sentence saying that each class has them.
  const host::ClassInfo* shown = nullptr;
  for (const std::string& n : names)
    if ((shown = Find(classes, n))) break;
  // The sentence about New names one class, so it is left out for a group.
  if (shown && names.size() == 1) {
    o << "\n";
    Making(o, *shown);
    o << "\n";
  }
  Example(o, doc.example, doc.prints);
  // The description and example above are written even for a class the host lacks; only the
  // members need its record.
  if (!shown) {
    o << "\n*(not registered in this host)*\n";
    return;
  }
  Members(o, *shown, &doc, level);
}

// These are declared ahead because ClassReference uses them before their long texts at the end.
// The definitions must stay in the unnamed namespace of console to be the same objects. The array
// sizes are unknown at this point, so sizeof cannot be used on them here.
extern const char kConventions[];
extern const char kConventionsExample[];
extern const char kConventionsPrints[];

}  // namespace

// The order here is the order of the contents list and of the sections. A table left out of this
// list is not found by DescriptionOf, and its class is then printed without descriptions.
const std::vector<const reference::Class*>& PluginDescriptions() {
  static const std::vector<const reference::Class*> all = {
      &kDisplayReference, &kModeReference, &kConfigReference, &kFormulaReference, &kEventReference};
  return all;
}

const std::vector<const reference::Class*>& SiblingDescriptions() {
  static const std::vector<const reference::Class*> all = [] {
    std::vector<const reference::Class*> v;
    // The loop variable must be a reference: the address of a copy would dangle once the loop
    // moves on.
    for (const reference::Class& c : kSiblingReference) v.push_back(&c);
    return v;
  }();
  return all;
}

// Plug-in tables are searched before sibling ones, and the first match wins. Each class of a group
// leads to the same table. Null means nobody describes the class.
const reference::Class* DescriptionOf(const std::string& className) {
  for (const auto* list : {&PluginDescriptions(), &SiblingDescriptions()})
    for (const reference::Class* doc : *list)
      for (const std::string& n : Names(*doc))
        if (SameName(n, className)) return doc;
  // The console's own class, in no bundle's reference but told the same way.
  if (SameName(className, "SimulatedMac")) return &SimulatedMacDescription();
  return nullptr;
}

// A table entry's name may be a bare name or a full declaration, and both are compared exactly, so
// callers pass the registered spelling. With entries "Foo" and "Foo(x as integer)", the overload
// declared as the latter gets only that entry, while any other overload of Foo falls back to the
// first.
std::vector<const reference::Member*> DescriptionsOf(const reference::Class& doc, const std::string& name,
                                                     const std::string& declaration) {
  std::vector<const reference::Member*> byDeclaration, byName;
  for (unsigned i = 0; i < doc.memberCount; ++i) {
    const reference::Member& m = doc.members[i];
    if (declaration == m.name)
      byDeclaration.push_back(&m);
    else if (name == m.name)
      byName.push_back(&m);
  }
  // One exact declaration hides all matches by name. The result may still hold several entries,
  // which Describe turns into none.
  return byDeclaration.empty() ? byName : byDeclaration;
}

// Classes are told apart by address, so plugin must hold the pointers that host.Classes() gives;
// copies of the records would all be listed as siblings.
std::vector<const host::ClassInfo*> SiblingClasses(const host::Host& host,
                                                   const std::vector<const host::ClassInfo*>& plugin) {
  std::vector<const host::ClassInfo*> siblings;
  for (const host::ClassInfo* c : host.Classes())
    if (!c->builtin && std::find(plugin.begin(), plugin.end(), c) == plugin.end()) siblings.push_back(c);
  return siblings;
}

std::string ClassReference(const std::vector<const host::ClassInfo*>& plugin,
                           const std::vector<const host::ClassInfo*>& siblings) {
  std::ostringstream o;
  // This wording is part of the generated document, so changing it leaves docs/reference.md out of
  // date until it is regenerated.
  o << "# Script classes of the CGDisplay plug-in\n\n"
    << "Generated by `console --reference` from the class tables the plug-in and its sibling bundle\n"
    << "register with the host and from the descriptions kept beside each class; a test compares this\n"
    << "file with both and runs every example in it. Regenerate it with\n"
    << "`build/bin/console --reference > docs/reference.md`; `console --reference CLASS.MEMBER` prints\n"
    << "one entry.\n\n"
    << "- [Conventions](#conventions)\n";
  for (const reference::Class* doc : PluginDescriptions())
    o << "- [" << Title(*doc) << "](#" << Anchor(Title(*doc)) << ")\n";
  o << "- [Sibling classes](#sibling-classes)\n";
  for (const reference::Class* doc : SiblingDescriptions())
    o << "  - [" << Title(*doc) << "](#" << Anchor(Title(*doc)) << ")\n";

  o << "\n<a id=\"conventions\"></a>\n## Conventions\n\n" << kConventions;
  Example(o, kConventionsExample, kConventionsPrints);

  for (const reference::Class* doc : PluginDescriptions()) Section(o, *doc, plugin, "##");
  // A class registered without a table still shows, so that nothing is hidden.
  for (const host::ClassInfo* c : plugin)
    if (!DescriptionOf(c->name)) {
      // With a null table every member gets the placeholder. Such a class has no anchor and no
      // link in the contents list.
      o << "\n## " << c->name << "\n\n*(no description)*\n";
      Members(o, *c, nullptr, "##");
    }

  o << "\n<a id=\"sibling-classes\"></a>\n## Sibling classes\n\n"
    << "The sibling bundle registers the family's other classes. The CGDisplay plug-in makes some of\n"
    << "them (images, rectangles, colour spaces, drawing contexts) and reads others (points and\n"
    << "rectangles as arguments, any wrapper inside a Dictionary it converts).\n";
  for (const reference::Class* doc : SiblingDescriptions()) Section(o, *doc, siblings, "###");
  return o.str();
}

namespace {

// "; did you mean NAME?" when a name is near enough to `name` to be a slip, else nothing.
std::string Nearest(const std::string& name, const std::vector<std::string>& names) {
  const std::string near = script::NearestName(name, names);
  return near.empty() ? "" : "; did you mean " + near + "?";
}

// The names script code can call a class's members by: its properties, methods that are not
// private, constants and events.
std::vector<std::string> PublicMemberNames(const host::ClassInfo& c) {
  // Overloads put the same name in more than once, which does no harm to a search for the nearest
  // name.
  std::vector<std::string> names;
  for (const auto* list : {&c.properties, &c.sharedProperties})
    for (const auto& p : *list) names.push_back(p.name);
  for (const auto* list : {&c.methods, &c.sharedMethods})
    for (const auto& m : *list)
      if (!(m.flags & REALScopePrivate)) names.push_back(m.signature.name);
  for (const auto& k : c.constants) names.push_back(k.name);
  for (const auto& e : c.events) names.push_back(e.signature.name);
  return names;
}

}  // namespace

// Takes "Class" or "Class.Member". On true, text holds the Markdown entry; on false, a one-line
// message with a suggestion if one is found. The pointer is written on every path and must not be
// null.
bool ReferenceEntry(const std::vector<const host::ClassInfo*>& classes, const std::string& what,
                    std::string* text) {
  // Without a dot, find gives npos and substr(0, npos) is the whole string, so className is right
  // in both cases.
  const size_t dot = what.find('.');
  const std::string className = what.substr(0, dot);
  const host::ClassInfo* c = Find(classes, className);
  const reference::Class* doc = DescriptionOf(className);
  // A class needs both a record and a description to be shown, and the suggestions below keep to
  // classes that have both.
  if (!c || !doc) {
    // A slip in the class's name, or a member named without its class.
    std::vector<std::string> described, members, qualified;
    for (const host::ClassInfo* k : classes) {
      if (!DescriptionOf(k->name)) continue;
      described.push_back(k->name);
      for (const std::string& m : PublicMemberNames(*k)) {
        // members and qualified grow together, so one index gives both a bare name and its
        // "Class.Member" form.
        members.push_back(m);
        qualified.push_back(k->name + "." + m);
      }
    }
    // A near class name is preferred. Failing that, and only when no dot was typed, the word is
    // tried as a member's name, first as it stands without regard to case, then as a near miss.
    // The first class in the list with such a member supplies the suggestion.
    std::string meant = script::NearestName(className, described);
    for (size_t i = 0; i < members.size() && meant.empty() && dot == std::string::npos; ++i)
      if (SameName(members[i], className)) meant = qualified[i];
    if (meant.empty() && dot == std::string::npos) {
      const std::string near = script::NearestName(className, members);
      for (size_t i = 0; i < members.size() && !near.empty() && meant.empty(); ++i)
        if (members[i] == near) meant = qualified[i];
    }
    *text = "no class " + className + " in the reference" +
            (meant.empty() ? "" : "; did you mean " + meant + "?");
    return false;
  }
  std::ostringstream o;
  if (dot == std::string::npos) {
    // Passing only this class makes Section show its own record, even when it is a later name in a
    // group. Section begins with a blank line to part it from the text before; that first newline
    // is cut off here.
    Section(o, *doc, {c}, "##");
    *text = o.str().substr(1);
    return true;
  }
  // Everything after the first dot is the member, further dots included. "Class." gives an empty
  // name, which ends in the message below.
  const std::string member = what.substr(dot + 1);
  o << "## " << c->name << "\n";
  bool found = false;
  // The search does not stop at a match, so all overloads are printed one after another, as are
  // shared and instance members of the same name.
  auto entry = [&](const std::string& name, const std::string& heading, const std::string& declaration,
                   const char* note, bool constant) {
    if (!SameName(name, member)) return;
    // The registered name is passed on, not the one typed, because the lookup in the table heeds
    // case.
    Entry(o, "###", heading, Describe(doc, name, declaration), note, constant);
    found = true;
  };
  for (const auto* list : {&c->properties, &c->sharedProperties})
    for (const auto& p : *list) entry(p.name, PropertyHeading(p), p.name, nullptr, false);
  // A private method is shown when asked for by name, with its note, although it is never
  // suggested.
  for (const auto* list : {&c->methods, &c->sharedMethods})
    for (const auto& m : *list) entry(m.signature.name, m.declaration, m.declaration, PrivateNote(m), false);
  for (const auto& k : c->constants) entry(k.name, k.declaration, k.declaration, nullptr, true);
  for (const auto& e : c->events) entry(e.signature.name, e.declaration, e.declaration, nullptr, false);
  // The class heading already in the stream is dropped here; the caller gets the message alone.
  if (!found) {
    *text = "no member " + member + " in " + c->name + Nearest(member, PublicMemberNames(*c));
    return false;
  }
  *text = o.str();
  return true;
}

namespace {

// The text starts right after the opening parenthesis, so no blank line precedes it, and its last
// newline ends the final paragraph before the example. A closing parenthesis followed directly by
// a double quote would end the literal early.
const char kConventions[] =
    R"(These hold for every class below; each entry says only where a member departs from them.

**Result codes.** A method declared `as integer` that changes something answers the result
code of the Quartz (or I/O Kit) call it makes, unchanged: `0` is success (`kCGErrorSuccess`),
`1000` a failure (`kCGErrorFailure`), `1001` an illegal argument such as display 0, a null mode
or a closed transaction (`kCGErrorIllegalArgument`), `1004` a change that cannot complete now
(`kCGErrorCannotComplete`), `1007` a value out of range (`kCGErrorRangeCheck`), `1010` an
operation not allowed in the present state (`kCGErrorInvalidOperation`). `-1` is the plug-in's own answer and means
**no call was made**: the Quartz function does not exist on this system, or an argument (a Nil
Dictionary or formula, a count larger than the MemoryBlocks hold) could not be handed over. Result codes
are never raised.

**`Lasterror`.** The methods of `CGDisplayConfigQVJ` answer nothing; each leaves its result code
in the object's read-only `Lasterror`, with the same meaning (`-1`: no call made). Read it after
each call that matters.

**Nil and empty arrays.** A method that answers an object answers Nil when Quartz answers
nothing, when the system lacks the function, or when the object cannot be made. A method that
answers an array always answers an array: empty (`Ubound` = -1) when there is nothing to list,
when Quartz fails, or when the system lacks the function. A Nil display, mode or rectangle given
as an argument is not caught: Quartz receives display 0, a null mode or the zero rectangle and
its answer comes back. Numbers that Quartz reports as unsigned 32-bit values (vendor, model and
serial numbers, masks) arrive bit for bit in a 32-bit `Integer`, so 4294967295 reads as -1.

**What raises.** Only four things raise an exception, always before Quartz is called:
`CreateImage` and `CreateImageForRect` on a system before Mac OS X 10.6
(`PlatformNotSupportedException`), `CreateImageForRect` with a Nil rectangle
(`NilObjectException`, on every system), and the gamma table methods with a Nil MemoryBlock
(`NilObjectException`, naming the first Nil table in the order red, green, blue). Every other
failure answers a value, as above. `ErrorNumber` of these exceptions is 0.

**Systems.** The plug-in runs on Mac OS X 10.5 and later. Mode objects (`CGDisplayModeQVJ`,
`AllDisplayModes`, `DisplayMode`, `SetDisplayMode`, the `DisplayMode` step of a transaction) and
screen images need 10.6: on 10.5 `DisplayMode` is Nil, `AllDisplayModes` is empty,
`SetDisplayMode` answers -1 and the images raise. The mode dictionaries (`CurrentMode`,
`AvailableModes`, `SwitchToMode`, ...) and the events work on 10.5. A display's `UUID` and
`DisplayWithUUID` need 10.7 (before, `""` and Nil); the HiDPI modes `AllDisplayModes(True)` adds,
and a True `IsHiDPI`, need 10.8 and a built application.

**Host versions.** Every member answers the same on every host version (2011.4 and later); what
differs is only how the plug-in hands its tables to the host and reads host strings and arrays.

**Ownership.** Every object a method answers is new and belongs to script code; dropping the
last reference releases what it holds. A `CGImageQVJ` from `CreateImage` holds the plug-in's only
reference to the screen image. A `CGColorSpaceQVJ` from `ColorSpace` holds its own reference to
the colour space. A `CGContextQVJ` from `DrawingContext` holds a reference to a context that
Quartz owns and that is good only while the display is captured. A `CGDisplayModeQVJ` holds one
reference to its mode. A `CGDisplayQVJ` holds nothing but the display ID: two objects for one
display are distinct objects with the same `Handle`, and dropping one releases no capture.

**Mode dictionaries and the key constants.** `CurrentMode`, `AvailableModes` and the
`BestModeFor...` methods answer a Dictionary per mode, and `SwitchToMode` and the `Mode` step of a
transaction take one. The fifteen string constants of `CGDisplayQVJ` (`kCGDisplayWidth`,
`kCGDisplayRefreshRate`, ...) are its keys: `CurrentMode.Value(CGDisplayQVJ.kCGDisplayWidth)` is
the width. A key Quartz leaves out of a mode is not in the Dictionary: read the yes-or-no keys
with `Lookup(key, False)`. `Info` answers the I/O Kit's information dictionary instead, whose
keys are the I/O Kit's own (`DisplayVendorID`, `DisplayProductName`, ...), not these constants.

**Points against pixels.** Sizes and positions in Quartz are in points, the units of the
global display space: `Bounds`, `Width` and `Height` of a mode, `PixelsWide`/`PixelsHigh`, and
every coordinate you pass. On a display with more pixels than points, a mode's `PixelWidth` and
`PixelHeight` tell the pixels, but only in a built application on Mac OS X 10.8 or later; in the
development environment, and on earlier systems, they answer the same as `Width` and `Height`.
Coordinates cross to Quartz as 32-bit floats (`0.1` goes as the float nearest to it) and come
back widened exactly.
)";

// The line break before the closing delimiter is needed, since Example puts the fence straight
// after this text.
const char kConventionsExample[] = R"(Dim main As CGDisplayQVJ = CGDisplayQVJ.MainDisplay
Dim config As New CGDisplayConfigQVJ
config.Mode(main, Nil)
Print "Mode with a Nil Dictionary: Lasterror " + Str(config.Lasterror)
config.Cancel
Print "Cancel: Lasterror " + Str(config.Lasterror)
Print "SwitchToMode(Nil): " + Str(main.SwitchToMode(Nil))
Print "width of the current mode: " + Str(main.CurrentMode.Value(CGDisplayQVJ.kCGDisplayWidth))
Print "the same, from the mode object: " + Str(main.DisplayMode.Width)
Print "displays at a point outside them all: " + Str(CGDisplayQVJ.GetDisplaysWithPoint(-99999, -99999).Ubound + 1)
)";

// One line for each of the six Print statements above, in order. The last is 0 because an empty
// array has Ubound -1 and the script adds 1. Change the script and this text together.
const char kConventionsPrints[] = R"(Mode with a Nil Dictionary: Lasterror -1
Cancel: Lasterror 0
SwitchToMode(Nil): -1
width of the current mode: 1440
the same, from the mode object: 1440
displays at a point outside them all: 0
)";

}  // namespace
}  // namespace console
