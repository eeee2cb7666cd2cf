// The compile step: names, modules, and what a name means where it stands.
#include <algorithm>

#include "checker_internal.h"
#include "class_chain.h"
#include "values.h"

namespace script::check {

// The pointers are borrowed from the syntax tree, in the list's order, so they hold only as long
// as that tree does.
Checker::Args Checker::Pointers(const std::vector<ExprPtr>& list) {
  Args out;
  for (const auto& a : list) out.push_back(a.get());
  return out;
}

// Names the main program declares anywhere: Subs and Functions see them, as they see
// the script's top-level variables when they run.
void Checker::CollectTopLevel(const Block& block) {
  // The walk goes through nested blocks into one flat map keyed by lower-case name, so a later
  // declaration replaces an earlier one: Dim x As Integer followed by Dim X As String in an inner
  // block leaves x a String.
  for (const auto& s : block) {
    switch (s->kind) {
      case Stmt::Kind::Dim:
        for (const DimItem& item : s->items)
          topLevel_[Lower(item.name)] =
              Var{item.isNew ? Of(K::Object, item.type.name) : Ref(item.type), false};
        break;
      case Stmt::Kind::Const:
        // The constant's value is not examined here, so its type stays Any; the flag still marks
        // it as a constant.
        topLevel_[Lower(s->name)] = Var{Of(K::Any), true};
        break;
      case Stmt::Kind::For:
      case Stmt::Kind::ForEach:
        topLevel_[Lower(s->name)] = Var{Ref(s->type), false};
        break;
      default:
        break;
    }
    for (const Block* b : {&s->body, &s->elseBlock, &s->finallyBlock}) CollectTopLevel(*b);
    for (const Block& b : s->blocks) CollectTopLevel(b);
    for (const CatchClause& c : s->catches) {
      // A Catch variable with no declared type is taken as a RuntimeException; a Catch with no
      // variable declares nothing, but its body is still walked.
      if (!c.var.empty())
        topLevel_[Lower(c.var)] = Var{Of(K::Object, c.type.empty() ? "RuntimeException" : c.type), false};
      CollectTopLevel(c.body);
    }
  }
}

// A bare name that is a module and not a variable: the module's name as written.
const std::string* Checker::ModuleNamed(const Expr& e) const {
  if (e.kind != Expr::Kind::Name || LookupVar(e.text)) return nullptr;
  auto it = modules_.find(Lower(e.text));
  return it == modules_.end() ? nullptr : &it->second;
}

// Registers the module and its methods under "module.method" keys, and Global methods under their
// bare name as well. Names already in known_ may be declared again and are replaced without an
// error.
void Checker::DeclareModule(const Module& m, std::set<std::string>& seen) {
  std::string mod = Lower(m.name);
  if (modules_.count(mod) && !known_.modules.count(mod)) Error(m.line, 1, "a second module named " + m.name);
  modules_[mod] = m.name;
  for (const auto& fn : m.functions) {
    std::string key = mod + "." + Lower(fn->name);
    if (functions_.count(key) && !known_.functions.count(key))
      Error(fn->line, 1, "a second method named " + fn->name + " in module " + m.name);
    functions_[key] = fn.get();
    if (fn->isPrivate) private_.insert(key);
    if (fn->isGlobal) {
      // Global methods share one space of bare names, which `seen` tracks from call to call, so
      // two modules cannot both offer the same one.
      if (!seen.insert(Lower(fn->name)).second) Error(fn->line, 1, "a second method named " + fn->name);
      functions_[Lower(fn->name)] = fn.get();
    }
  }
}

// Properties and constants, checked as declarations in the module's own scope.
void Checker::CheckModuleDeclarations(const Module& m) {
  // CurrentModule answers with module_ only while fn_ is null; setting it lets a declaration refer
  // to earlier ones of the same module by bare name.
  module_ = Lower(m.name);
  for (const Module::Declaration& d : m.declarations) {
    // Each declaration gets a fresh scope, so what that scope holds afterwards is exactly what
    // this declaration added. For count in module Util, the entry "count" is copied to
    // "util.count", and to plain "count" too if it is Global.
    scopes_.assign(1, {});
    Statement(*d.stmt);
    for (const auto& [name, var] : scopes_.back()) {
      std::string key = module_ + "." + name;
      moduleVars_[key] = var;
      if (d.isPrivate) private_.insert(key);
      if (d.isGlobal) moduleVars_[name] = var;
    }
  }
  module_.clear();
}

// Module.member, read, called or assigned.
Type Checker::ModuleMember(const std::string& module, const Expr& e, const Args& args, const Type* assigned) {
  int col = MemberColumn(e);
  std::string key = Lower(module) + "." + Lower(e.text);
  auto var = moduleVars_.find(key);
  const Function* fn = LookupFunction(key);
  if (var == moduleVars_.end() && !fn) {
    // A variable from an earlier run also counts as a member, so the error is raised only when all
    // three lookups fail.
    auto earlier = known_.variables.find(key);
    if (earlier == known_.variables.end()) {
      // The call is refused, but its arguments are still checked for mistakes of their own.
      for (const Expr* a : args) ValueOf(*a);
      std::vector<std::string> names;
      for (const auto& [k, v] : moduleVars_)
        if (k.rfind(Lower(module) + ".", 0) == 0) names.push_back(k.substr(module.size() + 1));
      // A function's module is compared in lower case, while its name is offered as the script
      // wrote it.
      for (const auto& [k, f] : functions_)
        if (f->module == Lower(module)) names.push_back(f->name);
      Error(e.line, col, "module " + module + " has no member named " + e.text + DidYouMean(e.text, names));
      return Of(K::Any);
    }
  }
  // Private members stay open to code of the same module: "util.count" is refused only where
  // CurrentModule is not "util".
  if (private_.count(key) && CurrentModule() != Lower(module)) {
    for (const Expr* a : args) ValueOf(*a);
    Error(e.line, col, module + "." + e.text + " is private to module " + module);
    return Of(K::Any);
  }
  // A stand-alone name such as "Util.Count" is built so that the ordinary name lookups, which
  // lower-case it to the key "util.count", can resolve it. It keeps the member's position for
  // error messages.
  Expr name;
  name.kind = Expr::Kind::Name;
  name.line = e.line;
  name.column = col;
  name.text = module + "." + e.text;
  if (!assigned) return NameCall(name, args);
  for (const Expr* a : args) ValueOf(*a);
  // The member is known to exist by now, so if no variable has this name it must be a method.
  const Var* target = LookupVar(name.text);
  if (!target) {
    Error(e.line, col, "cannot assign to method " + name.text);
  } else if (target->constant) {
    Error(e.line, col, name.text + " is a constant");
  } else if (!args.empty()) {
    // With arguments the assignment goes to an element, so here the target only has to be an
    // array.
    if (target->type.k != K::Array) Error(e.line, col, name.text + " is not an array");
  } else if (!Fits(*assigned, target->type)) {
    Error(e.line, col, "expected " + Show(target->type) + " for " + name.text + ", found " + Show(*assigned));
  }
  return Of(K::Nothing);
}

// Searches from the nearest meaning outwards: local scopes, the current module, the current class
// chain, top-level variables, module variables by full key or Global name, then earlier runs. The
// first match wins, and null means no variable has that name.
const Checker::Var* Checker::LookupVar(const std::string& name) const {
  std::string key = Lower(name);
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    auto found = it->find(key);
    if (found != it->end()) return &found->second;
  }
  if (std::string mod = CurrentModule(); !mod.empty()) {
    auto found = moduleVars_.find(mod + "." + key);
    if (found != moduleVars_.end()) return &found->second;
  }
  // Inside a class: its properties and constants, and those its superclasses do not keep
  // private.
  const ClassDecl* here = CurrentClass();
  for (const ClassDecl* c : Chain(here)) {
    ClassMember m = FindScriptMember(c, key);
    // FindScriptMember may answer with a superclass's member; that one is left until the loop
    // reaches its owner, so the privacy test and the classVars_ key use the right class.
    if (m.owner != c || m.method || m.event) continue;
    if (m.isPrivate && c != here) continue;
    // A shared method has no object, so only shared members are visible in it.
    if (fn_ && fn_->isShared && !m.isShared) continue;
    auto found = classVars_.find(Lower(c->name) + "." + key);
    if (found != classVars_.end()) return &found->second;
  }
  // Only code inside a method sees the collected top-level names; the main script finds its own
  // through scopes_.
  if (fn_) {
    auto found = topLevel_.find(key);
    if (found != topLevel_.end()) return &found->second;
  }
  if (auto found = moduleVars_.find(key); found != moduleVars_.end()) return &found->second;
  auto earlier = known_.variables.find(key);
  if (earlier != known_.variables.end()) {
    // The caller gets a pointer to this new entry. A deque keeps earlier elements in place when it
    // grows at the end, so pointers handed out before stay valid; a vector would break them.
    earlierVars_.push_back(Var{Ref(earlier->second.type), earlier->second.constant});
    return &earlierVars_.back();
  }
  return nullptr;
}

const Function* Checker::LookupFunction(const std::string& name) const {
  // Inside a class: its methods, nearest first.
  if (const ClassDecl* here = CurrentClass()) {
    // Only the nearest member of that name is considered. If it is a superclass's private method,
    // the search moves on to the module and then the script's functions.
    ClassMember m = FindScriptMember(here, name);
    if (m.method && !(m.isPrivate && m.owner != here)) return m.method;
  }
  if (std::string mod = CurrentModule(); !mod.empty()) {
    auto own = functions_.find(mod + "." + Lower(name));
    if (own != functions_.end()) return own->second;
  }
  auto it = functions_.find(Lower(name));
  return it == functions_.end() ? nullptr : it->second;
}

void Checker::Declare(const std::string& name, Type type, bool constant) {
  // Writes to the innermost scope, replacing an entry of the same name there and hiding one
  // further out.
  scopes_.back()[Lower(name)] = Var{std::move(type), constant};
}

// A bare name that is a class and not a variable, as the interpreter reads it.
const host::ClassInfo* Checker::ClassNamed(const Expr& e) const {
  if (e.kind != Expr::Kind::Name || LookupVar(e.text)) return nullptr;
  return host_.FindClass(e.text);
}

bool Checker::IsSystem(const Expr& e) const {
  // A variable or a host class named System takes precedence over the built-in meaning.
  return e.kind == Expr::Kind::Name && SameWord(e.text, "System") && !LookupVar(e.text) &&
         !host_.FindClass(e.text);
}

std::vector<std::string> Checker::ClassNames() const {
  std::vector<std::string> names;
  for (const host::ClassInfo* c : host_.Classes()) names.push_back(c->name);
  for (const auto& [key, c] : classes_) names.push_back(c->name);
  for (const auto& [key, e] : enums_) names.push_back(e->name);
  return names;
}

std::vector<std::string> Checker::VisibleNames() const {
  std::vector<std::string> names;
  for (const auto& scope : scopes_)
    for (const auto& [key, v] : scope) names.push_back(key);
  if (fn_)
    for (const auto& [key, v] : topLevel_) names.push_back(key);
  for (const auto& [key, v] : known_.variables) names.push_back(key);
  for (const auto& [key, fn] : functions_) names.push_back(fn->name);
  // Built-in names containing a dot are left out, as these suggestions are for bare names.
  for (const std::string& b : BuiltinNames())
    if (b.find('.') == std::string::npos) names.push_back(b);
  for (const std::string& c : ClassNames()) names.push_back(c);
  return names;
}

std::vector<std::string> Checker::MemberNames(const host::Host& host, const host::ClassInfo* cls,
                                              bool shared) {
  std::vector<std::string> names;
  // Walking the class chain includes inherited members; constants are listed for both shared and
  // instance access.
  for (const host::ClassInfo* c : ClassChain(host, cls)) {
    if (shared) {
      for (const auto& m : c->sharedMethods) names.push_back(m.signature.name);
    } else {
      for (const auto& p : c->properties) names.push_back(p.name);
      for (const auto& m : c->methods) names.push_back(m.signature.name);
      for (const auto& e : c->events) names.push_back(e.signature.name);
      for (const std::string& v : ValueMethodNames(c->name)) names.push_back(v);
    }
    for (const auto& k : c->constants) names.push_back(k.name);
  }
  return names;
}

// Whether the type a declaration names exists; refused with a near name where not.
bool Checker::TypeExists(const TypeRef& t, int line, int column) {
  // An empty name means no type was declared and is accepted. ScalarOf gives Object for a name
  // that is not a scalar word, and only then are host classes, script classes and enums searched.
  if (t.name.empty() || ScalarOf(t.name) != Scalar::Object || host_.FindClass(t.name) ||
      ScriptClass(t.name) || enums_.count(Lower(t.name)))
    return true;
  std::vector<std::string> names = ClassNames();
  names.insert(names.end(), std::begin(kScalarNames), std::end(kScalarNames));
  // The type's own position is used when it has one; a zero line or column falls back to the
  // declaration's.
  Error(t.line ? t.line : line, t.column ? t.column : column,
        "unknown type " + t.name + " (expected a class or a type such as Integer or String)" +
            DidYouMean(t.name, names));
  return false;
}

}  // namespace script::check
