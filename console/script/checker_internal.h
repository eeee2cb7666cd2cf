// What the parts of the compile step share: the static types an expression can have, and
// the checker that walks a script with them. Its parts: names and modules
// (checker_names.cpp), types and calls by declaration (checker_types.cpp), expressions
// (checker_expressions.cpp) and statements (checker_statements.cpp).
#pragma once

#include <host/host.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ast.h"
#include "builtins.h"
#include "checker.h"

namespace script::check {

std::string Counted(size_t n, const std::string& thing);
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates);

// Static types: what an expression is known to give before it runs
struct Type {
  enum class K { Any, Nil, Nothing, Integer, Double, Boolean, String, Color, Ptr, Object, Array, Method };
  K k = K::Any;
  std::string
      name;  // Object: the class ("" any object); Array: the element type ("" any); scalars as written
};
using K = Type::K;

inline Type Of(K k, std::string name = "") { return Type{k, std::move(name)}; }
Type FromName(const std::string& name, bool isArray);
Type FromRef(const TypeRef& t);
Type ElementOf(const Type& array);
std::string Show(const Type& t);
bool Numeric(const Type& t);
Type ConstantType(const host::Value& v);
Type AnswerType(Answer a);
bool ClassIsA(const host::Host& host, const std::string& sub, const std::string& super);

extern const char* const kScalarNames[13];

class Checker {
 public:
  Checker(const host::Host& host, const Known& known)
      : host_(host),
        known_(known),
        classes_(known.classes),
        enums_(known.enums),
        modules_(known.modules),
        private_(known.privateNames) {
    for (const auto& [name, fn] : known.functions) functions_[name] = fn;
  }

  void CheckProgram(const Program& p);

  void CheckExpression(const Expr& e);

  std::vector<CompileError> errors;

 private:
  struct Var {
    Type type;
    bool constant = false;
  };
  using Args = std::vector<const Expr*>;

  void Error(int line, int column, std::string message);
  void Error(const Expr& at, std::string message) { Error(at.line, at.column, std::move(message)); }
  // A member's name stands right after its '.'.
  static int MemberColumn(const Expr& member) { return member.column + 1; }

  static Args Pointers(const std::vector<ExprPtr>& list);

  // Names the main program declares anywhere: Subs and Functions see them, as they see
  // the script's top-level variables when they run.
  void CollectTopLevel(const Block& block);

  // The module whose code is being checked ("" for the script's own).
  std::string CurrentModule() const { return fn_ ? fn_->module : module_; }
  // A bare name that is a module and not a variable: the module's name as written.
  const std::string* ModuleNamed(const Expr& e) const;
  void DeclareModule(const Module& m, std::set<std::string>& seen);
  // Properties and constants, checked as declarations in the module's own scope.
  void CheckModuleDeclarations(const Module& m);
  // Module.member, read, called or assigned.
  Type ModuleMember(const std::string& module, const Expr& e, const Args& args, const Type* assigned);

  const Var* LookupVar(const std::string& name) const;
  const Function* LookupFunction(const std::string& name) const;
  void Declare(const std::string& name, Type type, bool constant = false);
  // A bare name that is a class and not a variable, as the interpreter reads it.
  const host::ClassInfo* ClassNamed(const Expr& e) const;
  bool IsSystem(const Expr& e) const;

  std::vector<std::string> ClassNames() const;
  std::vector<std::string> VisibleNames() const;
  static std::vector<std::string> MemberNames(const host::Host& host, const host::ClassInfo* cls,
                                              bool shared);

  // Whether an object of class `sub` is a `super` (a class or an interface, of the script
  // or the host).
  bool IsA(const std::string& sub, const std::string& super) const;

  // Whether the type a declaration names exists; refused with a near name where not.
  bool TypeExists(const TypeRef& t, int line, int column);

  // Into a script variable or parameter, as the interpreter converts on assignment.
  bool Fits(const Type& v, const Type& target) const;

  // How well a value fits a parameter of a host declaration, as the host scores overloads:
  // -1 not at all, 1 by conversion, 2 as it is.
  int HostScore(const Type& v, const host::Param& p) const;

  // Chooses among the declarations of a host method as the host will; refuses the call,
  // listing what is declared, when none takes these arguments.
  Type Overloads(const std::string& owner, const std::string& name,
                 const std::vector<const host::MethodInfo*>& overloads, const Args& args,
                 const Type* assigned, int line, int column);

  // A ByRef parameter writes back: its argument must be a place to write to.
  void NeedPlace(const Expr& arg, const std::string& param, const std::string& method);

  Type Constructor(const host::ClassInfo* cls, const Args& args, int line, int column);

  // A Sub or Function of the script called with these arguments.
  Type Invoke(const Function& fn, const Args& args, int line, int column);

  static std::string Signature(const Function& fn);

  Type Builtin(const BuiltinFunction& b, const Args& args, int line, int column);

  Type IndexInto(const Type& array, const Args& args, int line, int column);

  Type ValueOf(const Expr& e);

  Type TypeOf(const Expr& e);

  Type StaticType(const Expr& e);

  const host::ClassInfo* KnownClass(const std::string& name, int line, int column);

  Type Unary(const Expr& e);

  Type Binary(const Expr& e);

  bool Comparable(const Type& a, const Type& b) const;

  // A name or member used with these arguments (or none), as the interpreter reads it.
  Type Callee(const Expr& callee, const Args& args, bool parens);

  Type NameCall(const Expr& e, const Args& args);

  // base.name(args), or base.name = *assigned.
  Type MemberCall(const Expr& e, const Args& args, const Type* assigned);

  Type ObjectMember(const host::ClassInfo* cls, const Expr& e, const Args& args, const Type* assigned);

  void CheckFunction(const Function& fn);

  void Statements(const Block& block);
  void Scoped(const Block& block, const std::function<void()>& declare = nullptr);

  void Condition(const Expr& e);

  void Statement(const Stmt& s);

  void Dim(const Stmt& s);

  void Assign(const Stmt& s);

  void CallStatement(const Stmt& s);

  // AddHandler obj.Event, AddressOf Handler: the handler takes the object first, then the
  // event's parameters, each of the type the event declares.
  void Handler(const Stmt& s);

  // ---- the script's classes, interfaces and enums (checker_classes.cpp)
  struct ClassMember {
    const ClassDecl* owner = nullptr;  // none: no such member
    const Function* method = nullptr;
    const PropertyDecl* property = nullptr;
    const Stmt* constant = nullptr;
    const EventDecl* event = nullptr;
    bool isPrivate = false, isProtected = false, isShared = false;
  };
  // Types as the script names them: an enum is an Integer of its own name.
  Type Named(const std::string& name, bool isArray) const;
  Type Ref(const TypeRef& t) const;
  Type Element(const Type& array) const;
  bool IsEnum(const Type& t) const;
  const ClassDecl* ScriptClass(const std::string& name) const;
  // A class of the script and its superclasses of the script, nearest first (a chain that
  // comes back on itself, refused already, ends after a generous bound).
  std::vector<const ClassDecl*> Chain(const ClassDecl* c) const;
  const ClassDecl* CurrentClass() const;  // whose method or declarations are being checked
  const host::ClassInfo* HostBase(const ClassDecl* c) const;
  std::string HostSuperFault(const host::ClassInfo* cls) const;
  void DeclareClasses(const Program& p);
  void CheckEnum(const EnumDecl& e);
  void CheckClass(const ClassDecl& c);
  void CheckClassMethods(const ClassDecl& c);
  // The nearest declaration of `name` in the class's chain of script classes.
  ClassMember FindScriptMember(const ClassDecl* c, const std::string& name) const;
  std::vector<std::string> ScriptMemberNames(const ClassDecl* c) const;
  std::string AccessFault(const ClassMember& m, const std::string& name) const;
  Type ScriptMember(const ClassDecl* c, const Expr& e, const Args& args, const Type* assigned, bool shared);
  Type SuperMember(const Expr& e, const Args& args, const Type* assigned);
  Type NewScript(const ClassDecl& c, const Args& args, int line, int column);
  Type InvokeRest(const Function& fn, const Args& args, int line, int column);
  // x.Method(args) for a method whose first parameter Extends x's type.
  const Function* ExtendsMethod(const Type& base, const std::string& name) const;
  Type InvokeAssigning(const Function& fn, const Args& args, const Type& assigned, int line, int column);
  const EnumDecl* EnumIn(const ClassDecl* c, const std::string& name) const;
  const EnumDecl* EnumNamed(const Expr& e) const;
  Type EnumValue(const EnumDecl& en, const Expr& e, const Args& args, const Type* assigned);
  void RaiseEventStatement(const Stmt& s);
  bool HostMemberOfMe(const Expr& e, const Args& args, const Type* assigned, Type* result);
  const Function* HandlerMethod(const Expr* object, const std::string& name, int line, int column);
  std::string ScriptHandlerFault(const ClassDecl& c, const EventDecl& ev, const Function& fn) const;
  // The script class a bare name stands for, when it is no variable.
  const ClassDecl* ScriptClassNamed(const Expr& e) const {
    return e.kind == Expr::Kind::Name && !LookupVar(e.text) ? ScriptClass(e.text) : nullptr;
  }

  const host::Host& host_;
  const Known& known_;
  std::map<std::string, const ClassDecl*> classes_;  // by lower-case name
  std::map<std::string, const EnumDecl*> enums_;     // by lower-case name
  std::map<std::string, Var> classVars_;             // "class.member": properties and constants
  const ClassDecl* class_ = nullptr;                 // whose declarations are being checked
  std::map<std::string, const Function*> functions_;
  std::map<std::string, Var> topLevel_;
  std::map<std::string, std::string> modules_;  // lower-case name: as written
  std::set<std::string> private_;               // "module.member"
  std::map<std::string, Var> moduleVars_;       // "module.member", and a Global one's own name
  std::string module_;                          // whose declarations are being checked
  std::vector<std::map<std::string, Var>> scopes_ = {{}};
  mutable std::deque<Var> earlierVars_;  // views of variables from earlier runs, kept while checking
  const Function* fn_ = nullptr;
};

}  // namespace script::check
