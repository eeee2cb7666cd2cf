// The parser: classes, interfaces and enums, each at the top of a script (an enum also in a
// module or a class).
#include <algorithm>
#include <cctype>

#include "parser_internal.h"

namespace script::parsing {

// Classes and interfaces share the header, the closing check and the result type; isInterface
// decides which members are read. The name must stand alone on its line, so Inherits and
// Implements come as lines of the body.
std::unique_ptr<ClassDecl> Parser::ParseClass() {
  auto c = std::make_unique<ClassDecl>();
  c->line = Cur().line;
  c->isInterface = IsWord("interface");
  const std::string kw = c->isInterface ? "Interface" : "Class";
  Next();
  c->name = ExpectName("a name after " + kw);
  EndStatement();
  for (;;) {
    SkipNewlines();
    if (Cur().kind == Tok::End)
      throw SyntaxError(Cur().line, Cur().column,
                        "expected 'End " + kw + "' to close " + kw + " " + c->name + ", found end of script",
                        true);
    // The closing word must match the opening one: End Class inside an interface is not taken as
    // its end and fails below as a bad declaration.
    if (IsWord("end") && IsWordAt(1, kw)) {
      Next();
      Next();
      EndStatement();
      return c;
    }
    if (c->isInterface) {
      if (!IsWord("sub") && !IsWord("function"))
        Fail("a Sub or Function declaration of Interface " + c->name);
      // Passing true reads the header alone, so no End Sub or End Function is expected.
      std::unique_ptr<Function> fn = ParseFunction(true);
      fn->owner = Lower(c->name);
      c->methods.push_back(std::move(fn));
      continue;
    }
    ParseClassMember(*c);
  }
}

void Parser::ParseClassMember(ClassDecl& c) {
  // Taken before any scope word is consumed, so an event or property is placed at the line where
  // its declaration begins.
  const Token at = Cur();
  // Inherits, Implements and Enum are tried before the scope words, so they are recognised just at
  // the start of a member line.
  if (AcceptWord("inherits")) {
    // An empty super means no Inherits line has been read yet; a second one fails instead of
    // replacing the first.
    if (!c.super.empty()) Fail("one Inherits in Class " + c.name);
    // Must come before ExpectName, which moves the cursor past the class name these positions
    // belong to.
    c.superLine = Cur().line;
    c.superColumn = Cur().column;
    c.super = ExpectName("a class name after Inherits");
    EndStatement();
    return;
  }
  if (AcceptWord("implements")) {
    // One line may list several names, and further Implements lines add to the same list. Repeated
    // names are not filtered out here.
    do c.interfaces.push_back(ExpectName("an interface name after Implements"));
    while (AcceptSym(","));
    EndStatement();
    return;
  }
  if (IsWord("enum")) {
    // The enum joins the Program's list, with the class as its owner in lower case.
    program_->enums.push_back(ParseEnum(Lower(c.name)));
    return;
  }
  bool isPrivate = false, isProtected = false, isShared = false;
  // Scope words may come in any order, so "Shared Private Sub" and "Private Shared Sub" set the
  // same flags. Public is consumed and changes none of them. The first other word ends the loop
  // and decides the kind of member.
  for (bool more = true; more;) {
    more = true;
    if (AcceptWord("private"))
      isPrivate = true;
    else if (AcceptWord("protected"))
      isProtected = true;
    else if (AcceptWord("shared"))
      isShared = true;
    else if (!AcceptWord("public"))
      more = false;
  }
  if (IsWord("sub") || IsWord("function")) {
    std::unique_ptr<Function> fn = ParseFunction();
    fn->owner = Lower(c.name);
    fn->isPrivate = isPrivate;
    fn->isProtected = isProtected;
    fn->isShared = isShared;
    c.methods.push_back(std::move(fn));
    return;
  }
  if (IsWord("event")) {
    Next();
    EventDecl ev;
    ev.line = at.line;
    ev.name = ExpectName("a name after Event");
    // An event's parameters are read as a Sub's are.
    Function shape;
    ParseParams(shape);
    ev.params = std::move(shape.params);
    EndStatement();
    c.events.push_back(std::move(ev));
    return;
  }
  if (IsWord("const")) {
    ClassDecl::Constant k;
    k.stmt = ParseConst();
    k.isPrivate = isPrivate;
    k.isProtected = isProtected;
    EndStatement();
    c.constants.push_back(std::move(k));
    return;
  }
  // One record serves both kinds: a property with accessors gets getter and setter, and a plain
  // one gets the declaration in stmt.
  PropertyDecl p;
  p.line = at.line;
  p.isPrivate = isPrivate;
  p.isProtected = isProtected;
  p.isShared = isShared;
  // The keyword is consumed by the test, so ParseProperty starts on the name.
  if (AcceptWord("property")) {
    ParseProperty(c, p);
    return;
  }
  if (IsWord("dim") || IsWord("var")) {
    p.stmt = ParseDim();
  } else if (Cur().kind == Tok::Word &&
             (IsWordAt(1, "as") || (Ahead(1).kind == Tok::Symbol && Ahead(1).text == "("))) {
    p.stmt = ParseDim(false);  // "Count As Integer", "Names() As String"
  } else {
    Fail("a property, a method, a constant or an event of Class " + c.name);
  }
  EndStatement();
  // Name and type are copied from the first declared item, while stmt keeps the declaration whole.
  // This relies on ParseDim returning at least one item.
  p.name = p.stmt->items.front().name;
  p.type = p.stmt->items.front().type;
  c.properties.push_back(std::move(p));
}

// Property Name As Type, then Get ... End Get and Set(value As Type) ... End Set, each
// optional, then End Property.
void Parser::ParseProperty(ClassDecl& c, PropertyDecl& p) {
  p.name = ExpectName("a property name after Property");
  ExpectWord("as", " and a type after Property " + p.name);
  ParseTypeInto(p.type);
  EndStatement();
  // Get and Set may come in either order. There is no separate test for the end of the script: it
  // matches none of the words and reaches the last Fail, which reports it as such.
  for (;;) {
    SkipNewlines();
    if (IsWord("end") && IsWordAt(1, "property")) {
      Next();
      Next();
      EndStatement();
      break;
    }
    if (IsWord("get")) {
      if (p.getter) Fail("one Get in Property " + p.name);
      p.getter = ParseAccessor(p, false);
    } else if (IsWord("set")) {
      if (p.setter) Fail("one Set in Property " + p.name);
      p.setter = ParseAccessor(p, true);
    } else {
      Fail("'Get', 'Set' or 'End Property' in Property " + p.name);
    }
  }
  // The cursor is already past End Property, so the error is placed at the line where the property
  // starts.
  if (!p.getter && !p.setter) throw SyntaxError(p.line, 1, "expected a Get or a Set in Property " + p.name);
  // Scope is written once, on the property. ParseAccessor leaves owner and scope unset, so both
  // accessors receive them here, before p is moved away.
  for (auto* fn : {p.getter.get(), p.setter.get()})
    if (fn) {
      fn->owner = Lower(c.name);
      fn->isPrivate = p.isPrivate;
      fn->isProtected = p.isProtected;
      fn->isShared = p.isShared;
    }
  c.properties.push_back(std::move(p));
}

// Get: a Function of no parameters answering the property's type. Set: a Sub of one, named
// as written (value when the Set line names none).
std::unique_ptr<Function> Parser::ParseAccessor(const PropertyDecl& p, bool setter) {
  auto fn = std::make_unique<Function>();
  fn->line = Cur().line;
  // Getter and setter both carry the property's own name; isFunction is what tells them apart.
  fn->name = p.name;
  const char* kw = setter ? "Set" : "Get";
  Next();
  if (setter) {
    ParamDecl v;
    // These are the defaults for a bare Set line. A list in parentheses replaces the name and
    // reads a type over the property's.
    v.name = "value";
    v.type = p.type;
    if (AcceptSym("(")) {
      v.name = ExpectName("the name of the value Set takes");
      ExpectWord("as", " and a type after " + v.name);
      ParseTypeInto(v.type);
      ExpectSym(")", " after the value Set takes");
    }
    fn->params.push_back(std::move(v));
  } else {
    fn->isFunction = true;
    fn->returnType = p.type;
  }
  EndStatement();
  fn->body = ParseBlock({"end"});
  // The block ends at any End, so the word after it is checked too: a Get closed by End Set is
  // refused.
  ExpectWord("end", std::string(" to close ") + kw + " of Property " + p.name);
  if (!AcceptWord(kw)) Fail(std::string("'") + kw + "' after 'End'");
  EndStatement();
  return fn;
}

// The owner is stored exactly as passed, so callers lower it first, as ParseModule and
// ParseClassMember do.
std::unique_ptr<EnumDecl> Parser::ParseEnum(const std::string& owner) {
  auto e = std::make_unique<EnumDecl>();
  e->line = Cur().line;
  e->owner = owner;
  Next();
  e->name = ExpectName("a name after Enum");
  if (AcceptWord("as")) {
    TypeRef ignored;  // Enum Name As Int8: the values are Integers here all the same
    // The type must still be read, or EndStatement would fail on the words after the name.
    ParseTypeInto(ignored);
  }
  EndStatement();
  for (;;) {
    SkipNewlines();
    if (Cur().kind == Tok::End)
      throw SyntaxError(Cur().line, Cur().column,
                        "expected 'End Enum' to close Enum " + e->name + ", found end of script", true);
    // Must come before the item is read: end is a reserved word, so ExpectName would refuse the
    // closing line as a value name.
    if (IsWord("end") && IsWordAt(1, "enum")) {
      Next();
      Next();
      EndStatement();
      return e;
    }
    EnumDecl::Item item;
    item.line = Cur().line;
    item.column = Cur().column;
    item.name = ExpectName("a value name of Enum " + e->name);
    // Without "=" the value stays unset. No numbers are worked out and no duplicate names are
    // looked for at this stage.
    if (AcceptSym("=")) item.value = ParseExpr();
    EndStatement();
    e->items.push_back(std::move(item));
  }
}

}  // namespace script::parsing
