#include "checker.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <set>

#include "builtins.h"
#include "class_chain.h"
#include "values.h"

namespace script {

// ---------------------------------------------------------------------------------------
// Near names

namespace {

// Edits between two words, case aside: insertions, deletions, changes and swaps of two
// neighbouring letters each count one. Only whether the words are within `limit` edits
// matters, so the count gives up (answering limit + 1) as soon as every way is further off:
// a script full of unknown names is checked against every name in view, and this keeps
// each comparison to a narrow band of the table.
size_t Distance(const std::string& a, const std::string& b, size_t limit) {
  const size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  const std::string x = Lower(a), y = Lower(b);
  // Three rows of the table: the one two back (for swaps), the last and the current.
  std::vector<size_t> before(y.size() + 1), last(y.size() + 1), row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
      best = std::min(best, row[j]);
    }
    if (best > limit) return over;
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[y.size()], over);
}

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  // Short words allow one slip, longer ones more; a long way off is no suggestion at all.
  size_t allowed = std::max<size_t>(1, name.size() / 4);
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& c : candidates) {
    if (SameWord(c, name)) continue;
    size_t d = Distance(name, c, bestDistance - 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

namespace {

std::string Counted(size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  std::string near = NearestName(name, candidates);
  return near.empty() ? "" : "; did you mean " + near + "?";
}

// ---------------------------------------------------------------------------------------
// Static types: what an expression is known to give before it runs

struct Type {
  enum class K { Any, Nil, Nothing, Integer, Double, Boolean, String, Color, Ptr, Object, Array, Method };
  K k = K::Any;
  std::string
      name;  // Object: the class ("" any object); Array: the element type ("" any); scalars as written
};
using K = Type::K;

Type Of(K k, std::string name = "") { return Type{k, std::move(name)}; }

Type FromName(const std::string& name, bool isArray) {
  if (isArray) return Of(K::Array, name);
  switch (ScalarOf(name)) {
    case Scalar::Integer:
    case Scalar::Int64:
    case Scalar::UInt32:
      return Of(K::Integer, name);
    case Scalar::Single:
    case Scalar::Double:
      return Of(K::Double, name);
    case Scalar::Boolean:
      return Of(K::Boolean, name);
    case Scalar::String:
      return Of(K::String, name);
    case Scalar::Color:
      return Of(K::Color, name);
    case Scalar::Ptr:
      return Of(K::Ptr, name);
    case Scalar::Any:
      return SameWord(name, "object") ? Of(K::Object) : Of(K::Any);
    case Scalar::Object:
      return Of(K::Object, name);
  }
  return Of(K::Any);
}

Type FromRef(const TypeRef& t) {
  return t.name.empty() && !t.isArray ? Of(K::Any) : FromName(t.name, t.isArray);
}
Type ElementOf(const Type& array) { return array.name.empty() ? Of(K::Any) : FromName(array.name, false); }

std::string Show(const Type& t) {
  switch (t.k) {
    case K::Any:
      return "Variant";
    case K::Nil:
      return "Nil";
    case K::Nothing:
      return "no value";
    case K::Integer:
      return t.name.empty() ? "Integer" : t.name;
    case K::Double:
      return t.name.empty() ? "Double" : t.name;
    case K::Boolean:
      return "Boolean";
    case K::String:
      return "String";
    case K::Color:
      return "Color";
    case K::Ptr:
      return "Ptr";
    case K::Object:
      return t.name.empty() ? "Object" : t.name;
    case K::Array:
      return (t.name.empty() ? std::string("Variant") : t.name) + "()";
    case K::Method:
      return "AddressOf";
  }
  return "a value";
}

bool Numeric(const Type& t) { return t.k == K::Integer || t.k == K::Double || t.k == K::Color; }

Type ConstantType(const host::Value& v) {
  switch (v.kind()) {
    case host::Value::Kind::Integer:
    case host::Value::Kind::Int64:
    case host::Value::Kind::UInt32:
      return Of(K::Integer);
    case host::Value::Kind::Single:
    case host::Value::Kind::Double:
      return Of(K::Double);
    case host::Value::Kind::Boolean:
      return Of(K::Boolean);
    case host::Value::Kind::String:
      return Of(K::String);
    case host::Value::Kind::Color:
      return Of(K::Color);
    default:
      return Of(K::Any);
  }
}

Type AnswerType(Answer a) {
  switch (a) {
    case Answer::Nothing:
      return Of(K::Nothing);
    case Answer::Integer:
      return Of(K::Integer);
    case Answer::Double:
      return Of(K::Double);
    case Answer::String:
      return Of(K::String);
    case Answer::Boolean:
      return Of(K::Boolean);
    case Answer::StringArray:
      return Of(K::Array, "String");
    case Answer::AnyArray:
      return Of(K::Array);
    case Answer::Encoding:
      return Of(K::Object, "TextEncoding");
    case Answer::Color:
      return Of(K::Color);
    case Answer::Object:
      return Of(K::Object);
    case Answer::Date:
      return Of(K::Object, "Date");
    case Answer::Any:
    case Answer::Element:
      return Of(K::Any);
  }
  return Of(K::Any);
}

bool ClassIsA(const host::Host& host, const std::string& sub, const std::string& super) {
  const host::ClassInfo* s = host.FindClass(sub);
  if (!s || !host.FindClass(super)) return true;  // a class the host does not know is taken on trust
  for (const host::ClassInfo* c : ClassChain(host, s))
    if (SameWord(c->name, super)) return true;
  return false;
}

}  // namespace

std::string HandlerMismatch(const host::Host& host, const host::ClassInfo* cls, const host::EventInfo& event,
                            const Function& fn) {
  const host::Signature& ev = event.signature;
  std::string wanted = "Sub " + fn.name + "(sender As " + cls->name;
  for (const host::Param& p : ev.params) wanted += ", " + p.name + " As " + p.type + (p.isArray ? "()" : "");
  wanted += ")";
  std::string fault;
  if (fn.params.size() != ev.params.size() + 1) {
    fault = "it takes " + Counted(fn.params.size(), "parameter") + ", the event gives " +
            std::to_string(ev.params.size() + 1);
  } else {
    Type sender = FromRef(fn.params[0].type);
    if (!(sender.k == K::Any ||
          (sender.k == K::Object && (sender.name.empty() || ClassIsA(host, cls->name, sender.name)))))
      fault = "its first parameter, " + fn.params[0].name + ", is a " + Show(sender) + ", not the " +
              cls->name + " that sends the event";
    for (size_t i = 0; i < ev.params.size() && fault.empty(); ++i) {
      Type want = FromName(ev.params[i].type, ev.params[i].isArray);
      Type have = FromRef(fn.params[i + 1].type);
      bool same =
          want.k == have.k &&
          (want.k != K::Object || SameWord(want.name, have.name) || ClassIsA(host, want.name, have.name)) &&
          (want.k != K::Array || SameWord(want.name, have.name)) &&
          (want.k != K::Integer || ScalarOf(want.name) == ScalarOf(have.name));
      if (!same)
        fault = "its parameter " + fn.params[i + 1].name + " is a " + Show(have) +
                " where the event gives a " + Show(want);
    }
  }
  if (fault.empty()) return "";
  return "handler " + fn.name + " does not fit the event " + cls->name + "." + ev.name + ": " + fault +
         "; expected " + wanted;
}

namespace {

const char* const kScalarNames[] = {"Integer", "Int32",  "Int64", "UInt32", "UInt64",  "Single", "Double",
                                    "Boolean", "String", "Color", "Ptr",    "Variant", "Object"};

// ---------------------------------------------------------------------------------------

class Checker {
 public:
  Checker(const host::Host& host, const Known& known)
      : host_(host), known_(known), modules_(known.modules), private_(known.privateNames) {
    for (const auto& [name, fn] : known.functions) functions_[name] = fn;
  }

  void CheckProgram(const Program& p) {
    std::set<std::string> seen;
    for (const auto& fn : p.functions) {
      if (!seen.insert(Lower(fn->name)).second) Error(fn->line, 1, "a second method named " + fn->name);
      functions_[Lower(fn->name)] = fn.get();
    }
    for (const auto& m : p.modules) DeclareModule(*m, seen);
    for (const auto& m : p.modules) CheckModuleDeclarations(*m);
    CollectTopLevel(p.main);
    for (const auto& fn : p.functions) CheckFunction(*fn);
    for (const auto& m : p.modules)
      for (const auto& fn : m->functions) CheckFunction(*fn);
    fn_ = nullptr;
    scopes_.assign(1, {});
    Statements(p.main);
  }

  void CheckExpression(const Expr& e) {
    scopes_.assign(1, {});
    Type t = TypeOf(e);
    (void)t;
  }

  std::vector<CompileError> errors;

 private:
  struct Var {
    Type type;
    bool constant = false;
  };
  using Args = std::vector<const Expr*>;

  void Error(int line, int column, std::string message) {
    for (const CompileError& e : errors)
      if (e.line == line && e.column == column && e.message == message) return;
    errors.push_back({line, column, std::move(message)});
  }
  void Error(const Expr& at, std::string message) { Error(at.line, at.column, std::move(message)); }
  // A member's name stands right after its '.'.
  static int MemberColumn(const Expr& member) { return member.column + 1; }

  // ---- names

  static Args Pointers(const std::vector<ExprPtr>& list) {
    Args out;
    for (const auto& a : list) out.push_back(a.get());
    return out;
  }

  // Names the main program declares anywhere: Subs and Functions see them, as they see
  // the script's top-level variables when they run.
  void CollectTopLevel(const Block& block) {
    for (const auto& s : block) {
      switch (s->kind) {
        case Stmt::Kind::Dim:
          for (const DimItem& item : s->items)
            topLevel_[Lower(item.name)] =
                Var{item.isNew ? Of(K::Object, item.type.name) : FromRef(item.type), false};
          break;
        case Stmt::Kind::Const:
          topLevel_[Lower(s->name)] = Var{Of(K::Any), true};
          break;
        case Stmt::Kind::For:
        case Stmt::Kind::ForEach:
          topLevel_[Lower(s->name)] = Var{FromRef(s->type), false};
          break;
        default:
          break;
      }
      for (const Block* b : {&s->body, &s->elseBlock, &s->finallyBlock}) CollectTopLevel(*b);
      for (const Block& b : s->blocks) CollectTopLevel(b);
      for (const CatchClause& c : s->catches) {
        if (!c.var.empty())
          topLevel_[Lower(c.var)] = Var{Of(K::Object, c.type.empty() ? "RuntimeException" : c.type), false};
        CollectTopLevel(c.body);
      }
    }
  }

  // ---- modules

  // The module whose code is being checked ("" for the script's own).
  std::string CurrentModule() const { return fn_ ? fn_->module : module_; }
  // A bare name that is a module and not a variable: the module's name as written.
  const std::string* ModuleNamed(const Expr& e) const {
    if (e.kind != Expr::Kind::Name || LookupVar(e.text)) return nullptr;
    auto it = modules_.find(Lower(e.text));
    return it == modules_.end() ? nullptr : &it->second;
  }
  void DeclareModule(const Module& m, std::set<std::string>& seen) {
    std::string mod = Lower(m.name);
    if (modules_.count(mod) && !known_.modules.count(mod))
      Error(m.line, 1, "a second module named " + m.name);
    modules_[mod] = m.name;
    for (const auto& fn : m.functions) {
      std::string key = mod + "." + Lower(fn->name);
      if (functions_.count(key) && !known_.functions.count(key))
        Error(fn->line, 1, "a second method named " + fn->name + " in module " + m.name);
      functions_[key] = fn.get();
      if (fn->isPrivate) private_.insert(key);
      if (fn->isGlobal) {
        if (!seen.insert(Lower(fn->name)).second) Error(fn->line, 1, "a second method named " + fn->name);
        functions_[Lower(fn->name)] = fn.get();
      }
    }
  }
  // Properties and constants, checked as declarations in the module's own scope.
  void CheckModuleDeclarations(const Module& m) {
    module_ = Lower(m.name);
    for (const Module::Declaration& d : m.declarations) {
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
  Type ModuleMember(const std::string& module, const Expr& e, const Args& args, const Type* assigned) {
    int col = MemberColumn(e);
    std::string key = Lower(module) + "." + Lower(e.text);
    auto var = moduleVars_.find(key);
    const Function* fn = LookupFunction(key);
    if (var == moduleVars_.end() && !fn) {
      auto earlier = known_.variables.find(key);
      if (earlier == known_.variables.end()) {
        for (const Expr* a : args) ValueOf(*a);
        std::vector<std::string> names;
        for (const auto& [k, v] : moduleVars_)
          if (k.rfind(Lower(module) + ".", 0) == 0) names.push_back(k.substr(module.size() + 1));
        for (const auto& [k, f] : functions_)
          if (f->module == Lower(module)) names.push_back(f->name);
        Error(e.line, col, "module " + module + " has no member named " + e.text + DidYouMean(e.text, names));
        return Of(K::Any);
      }
    }
    if (private_.count(key) && CurrentModule() != Lower(module)) {
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, module + "." + e.text + " is private to module " + module);
      return Of(K::Any);
    }
    Expr name;
    name.kind = Expr::Kind::Name;
    name.line = e.line;
    name.column = col;
    name.text = module + "." + e.text;
    if (!assigned) return NameCall(name, args);
    for (const Expr* a : args) ValueOf(*a);
    const Var* target = LookupVar(name.text);
    if (!target) {
      Error(e.line, col, "cannot assign to method " + name.text);
    } else if (target->constant) {
      Error(e.line, col, name.text + " is a constant");
    } else if (!args.empty()) {
      if (target->type.k != K::Array) Error(e.line, col, name.text + " is not an array");
    } else if (!Fits(*assigned, target->type)) {
      Error(e.line, col,
            "expected " + Show(target->type) + " for " + name.text + ", found " + Show(*assigned));
    }
    return Of(K::Nothing);
  }

  const Var* LookupVar(const std::string& name) const {
    std::string key = Lower(name);
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto found = it->find(key);
      if (found != it->end()) return &found->second;
    }
    if (std::string mod = CurrentModule(); !mod.empty()) {
      auto found = moduleVars_.find(mod + "." + key);
      if (found != moduleVars_.end()) return &found->second;
    }
    if (fn_) {
      auto found = topLevel_.find(key);
      if (found != topLevel_.end()) return &found->second;
    }
    if (auto found = moduleVars_.find(key); found != moduleVars_.end()) return &found->second;
    auto earlier = known_.variables.find(key);
    if (earlier != known_.variables.end()) {
      earlierVars_.push_back(Var{FromRef(earlier->second.type), earlier->second.constant});
      return &earlierVars_.back();
    }
    return nullptr;
  }
  const Function* LookupFunction(const std::string& name) const {
    if (std::string mod = CurrentModule(); !mod.empty()) {
      auto own = functions_.find(mod + "." + Lower(name));
      if (own != functions_.end()) return own->second;
    }
    auto it = functions_.find(Lower(name));
    return it == functions_.end() ? nullptr : it->second;
  }
  void Declare(const std::string& name, Type type, bool constant = false) {
    scopes_.back()[Lower(name)] = Var{std::move(type), constant};
  }
  // A bare name that is a class and not a variable, as the interpreter reads it.
  const host::ClassInfo* ClassNamed(const Expr& e) const {
    if (e.kind != Expr::Kind::Name || LookupVar(e.text)) return nullptr;
    return host_.FindClass(e.text);
  }
  bool IsSystem(const Expr& e) const {
    return e.kind == Expr::Kind::Name && SameWord(e.text, "System") && !LookupVar(e.text) &&
           !host_.FindClass(e.text);
  }

  std::vector<std::string> ClassNames() const {
    std::vector<std::string> names;
    for (const host::ClassInfo* c : host_.Classes()) names.push_back(c->name);
    return names;
  }
  std::vector<std::string> VisibleNames() const {
    std::vector<std::string> names;
    for (const auto& scope : scopes_)
      for (const auto& [key, v] : scope) names.push_back(key);
    if (fn_)
      for (const auto& [key, v] : topLevel_) names.push_back(key);
    for (const auto& [key, v] : known_.variables) names.push_back(key);
    for (const auto& [key, fn] : functions_) names.push_back(fn->name);
    for (const std::string& b : BuiltinNames())
      if (b.find('.') == std::string::npos) names.push_back(b);
    for (const std::string& c : ClassNames()) names.push_back(c);
    return names;
  }
  static std::vector<std::string> MemberNames(const host::Host& host, const host::ClassInfo* cls,
                                              bool shared) {
    std::vector<std::string> names;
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

  bool IsA(const std::string& sub, const std::string& super) const { return ClassIsA(host_, sub, super); }

  // Whether the type a declaration names exists; refused with a near name where not.
  bool TypeExists(const TypeRef& t, int line, int column) {
    if (t.name.empty() || ScalarOf(t.name) != Scalar::Object || host_.FindClass(t.name)) return true;
    std::vector<std::string> names = ClassNames();
    names.insert(names.end(), std::begin(kScalarNames), std::end(kScalarNames));
    Error(t.line ? t.line : line, t.column ? t.column : column,
          "unknown type " + t.name + " (expected a class or a type such as Integer or String)" +
              DidYouMean(t.name, names));
    return false;
  }

  // ---- what fits where

  // Into a script variable or parameter, as the interpreter converts on assignment.
  bool Fits(const Type& v, const Type& target) const {
    if (v.k == K::Nothing) return false;
    if (target.k == K::Any) return true;
    if (v.k == K::Any) return true;
    if (target.k == K::Array) {
      if (v.k == K::Nil) return true;
      if (v.k != K::Array) return false;
      return v.name.empty() || target.name.empty() || Fits(ElementOf(v), ElementOf(target));
    }
    if (v.k == K::Array || v.k == K::Method) return false;
    switch (target.k) {
      case K::Integer:
        return Numeric(v) || v.k == K::Ptr;
      case K::Double:
      case K::Color:
        return Numeric(v);
      case K::Boolean:
        return v.k == K::Boolean;
      case K::String:
        return v.k == K::String || v.k == K::Nil;
      case K::Ptr:
        return v.k == K::Ptr || v.k == K::Nil || Numeric(v);
      case K::Object:
        if (v.k == K::Nil) return true;
        if (v.k != K::Object) return false;
        return target.name.empty() || v.name.empty() || IsA(v.name, target.name);
      default:
        return true;
    }
  }

  // How well a value fits a parameter of a host declaration, as the host scores overloads:
  // -1 not at all, 1 by conversion, 2 as it is.
  int HostScore(const Type& v, const host::Param& p) const {
    Type t = FromName(p.type, p.isArray);
    if (v.k == K::Nothing || v.k == K::Method) return -1;
    if (v.k == K::Any) return 1;
    switch (t.k) {
      case K::Integer:
        return v.k == K::Integer || v.k == K::Color ? 2 : v.k == K::Double ? 1 : -1;
      case K::Double:
        return v.k == K::Double ? 2 : Numeric(v) ? 1 : -1;
      case K::Boolean:
        return v.k == K::Boolean ? 2 : -1;
      case K::Color:
        return v.k == K::Color ? 2 : v.k == K::Integer ? 1 : -1;
      case K::Ptr:
        return v.k == K::Ptr ? 2 : (v.k == K::Nil || v.k == K::Integer || v.k == K::Object) ? 1 : -1;
      case K::String:
        return v.k == K::String ? 2 : v.k == K::Nil ? 1 : -1;
      case K::Any:
        return 1;
      case K::Array:
        if (v.k == K::Nil) return 1;
        if (v.k != K::Array) return -1;
        return v.name.empty() || Fits(ElementOf(v), ElementOf(t)) ? 2 : -1;
      case K::Object:
        if (v.k == K::Nil) return 1;
        if (v.k != K::Object) return -1;
        if (t.name.empty() || v.name.empty()) return 1;
        return IsA(v.name, t.name) ? 2 : -1;
      default:
        return -1;
    }
  }

  // ---- calls by declaration

  // Chooses among the declarations of a host method as the host will; refuses the call,
  // listing what is declared, when none takes these arguments.
  Type Overloads(const std::string& owner, const std::string& name,
                 const std::vector<const host::MethodInfo*>& overloads, const Args& args,
                 const Type* assigned, int line, int column) {
    std::vector<Type> types;
    for (const Expr* a : args) types.push_back(ValueOf(*a));
    if (assigned) types.push_back(*assigned);
    const host::MethodInfo* best = nullptr;
    int bestScore = -1;
    bool countFits = false;
    for (const host::MethodInfo* m : overloads) {
      const auto& params = m->signature.params;
      if (params.size() != types.size()) continue;
      bool assigns = !params.empty() && params.back().assigns;
      if (assigns != (assigned != nullptr)) continue;
      countFits = true;
      int score = 0;
      for (size_t i = 0; i < types.size() && score >= 0; ++i) {
        int s = HostScore(types[i], params[i]);
        score = s < 0 ? -1 : score + s;
      }
      if (score > bestScore) {
        best = m;
        bestScore = score;
      }
    }
    if (best) {
      for (size_t i = 0; i < args.size(); ++i)
        if (best->signature.params[i].byRef)
          NeedPlace(*args[i], best->signature.params[i].name, owner + "." + name);
      if (best->signature.returnType.empty()) return Of(K::Nothing);
      return FromName(best->signature.returnType, best->signature.returnsArray);
    }
    std::string given;
    for (size_t i = 0; i < args.size(); ++i) given += (i ? ", " : "") + Show(types[i]);
    std::string declared;
    for (const host::MethodInfo* m : overloads) declared += (declared.empty() ? "" : "; ") + m->declaration;
    std::string what = owner + "." + name;
    std::string message = assigned ? "no declaration of " + what + " takes " +
                                         (args.empty() ? "" : "(" + given + ") and ") + "an assigned " +
                                         Show(*assigned)
                          : countFits ? "no declaration of " + what + " takes (" + given + ")"
                                      : what + " does not take " + Counted(args.size(), "argument");
    Error(line, column, message + "; declared: " + declared);
    return Of(K::Any);
  }

  // A ByRef parameter writes back: its argument must be a place to write to.
  void NeedPlace(const Expr& arg, const std::string& param, const std::string& method) {
    bool place = false;
    switch (arg.kind) {
      case Expr::Kind::Name: {
        const Var* var = LookupVar(arg.text);
        place = var && !var->constant;
        break;
      }
      case Expr::Kind::Member:
      case Expr::Kind::Call:
        place = true;
        break;  // a property or an element
      default:
        break;
    }
    if (!place)
      Error(arg, "expected a variable, a property or an element for ByRef parameter " + param + " of " +
                     method + ", found a value");
  }

  Type Constructor(const host::ClassInfo* cls, const Args& args, int line, int column) {
    std::vector<const host::MethodInfo*> ctors = FindMember(host_, cls, "Constructor", false).overloads;
    for (const host::MethodInfo* m : ctors)
      if (m->flags & REALScopePrivate) {
        Error(line, column, host::PrivateConstructorMessage(cls->name));
        return Of(K::Object, cls->name);
      }
    if (SameWord(cls->name, "Array"))
      Error(line, column, "arrays are not made with New; declare one with Dim a() As Type");
    if (!args.empty() && ctors.empty()) {
      for (const Expr* a : args) ValueOf(*a);
      Error(line, column,
            cls->name + " has no constructor taking " + std::to_string(args.size()) + " arguments");
    } else if (!args.empty() ||
               std::any_of(ctors.begin(), ctors.end(), [](auto* m) { return m->signature.params.empty(); })) {
      Overloads(cls->name, "Constructor", ctors, args, nullptr, line, column);
    }
    return Of(K::Object, cls->name);
  }

  // A Sub or Function of the script called with these arguments.
  Type Invoke(const Function& fn, const Args& args, int line, int column) {
    size_t required = 0;
    for (const ParamDecl& p : fn.params)
      if (!p.defaultValue && !p.optional) ++required;
    for (size_t i = 0; i < args.size(); ++i) {
      Type t = ValueOf(*args[i]);
      if (i < fn.params.size() && fn.params[i].byRef) NeedPlace(*args[i], fn.params[i].name, fn.name);
      if (i < fn.params.size() && !Fits(t, FromRef(fn.params[i].type)))
        Error(*args[i], "expected " + Show(FromRef(fn.params[i].type)) + " for parameter " +
                            fn.params[i].name + " of " + fn.name + ", found " + Show(t));
    }
    if (args.size() < required || args.size() > fn.params.size()) {
      std::string counts = required == fn.params.size()
                               ? std::to_string(required)
                               : std::to_string(required) + " to " + std::to_string(fn.params.size());
      Error(line, column,
            fn.name + " takes " + counts + (fn.params.size() == 1 ? " argument" : " arguments") + ", not " +
                std::to_string(args.size()) + ": " + Signature(fn));
    }
    return fn.isFunction ? FromRef(fn.returnType) : Of(K::Nothing);
  }

  static std::string Signature(const Function& fn) {
    std::string s = (fn.isFunction ? "Function " : "Sub ") + fn.name + "(";
    for (size_t i = 0; i < fn.params.size(); ++i) {
      const ParamDecl& p = fn.params[i];
      s += (i ? ", " : "") + std::string(p.optional ? "Optional " : "") +
           std::string(p.byRef ? "ByRef " : "") + p.name + (p.type.isArray ? "()" : "") + " As " +
           p.type.name;
    }
    s += ")";
    if (fn.isFunction) s += " As " + fn.returnType.name + (fn.returnType.isArray ? "()" : "");
    return s;
  }

  Type Builtin(const BuiltinFunction& b, const Args& args, int line, int column) {
    size_t kinds = std::char_traits<char>::length(b.params);
    for (size_t i = 0; i < args.size(); ++i) {
      Type t = ValueOf(*args[i]);
      char want = kinds ? b.params[std::min(i, kinds - 1)] : '*';
      bool fits = t.k == K::Any || want == '*' ||
                  (want == 'v' && (t.k == K::String || t.k == K::Boolean || t.k == K::Nil || Numeric(t))) ||
                  (want == 'n' && Numeric(t)) || (want == 'a' && (t.k == K::Array || t.k == K::Nil)) ||
                  (want == 'e' &&
                   (t.k == K::Nil || (t.k == K::Object && (t.name.empty() || IsA(t.name, "TextEncoding")))));
      if (!fits) {
        const char* what = want == 'v'   ? "a String, a number or a Boolean"
                           : want == 'n' ? "a number"
                           : want == 'e' ? "a TextEncoding"
                                         : "an array";
        Error(*args[i], std::string(b.name) + " needs " + what +
                            (args.size() > 1 ? " as argument " + std::to_string(i + 1) : "") + ", found " +
                            Show(t));
      }
    }
    if (!ArityFits(b.minArgs, b.maxArgs, args.size()))
      Error(line, column,
            std::string(b.name) + " " + ArityText(b.minArgs, b.maxArgs) + ", not " +
                std::to_string(args.size()));
    return AnswerType(b.answer);
  }

  Type IndexInto(const Type& array, const Args& args, int line, int column) {
    for (const Expr* a : args) {
      Type t = ValueOf(*a);
      if (!Fits(t, Of(K::Integer))) Error(*a, "expected an Integer index, found " + Show(t));
    }
    if (args.size() != 1)
      Error(line, column, "not supported by the console: arrays of more than one dimension");
    return ElementOf(array);
  }

  // ---- expressions

  Type ValueOf(const Expr& e) {
    Type t = TypeOf(e);
    if (t.k == K::Nothing) {
      Error(e, "expected a value, found a call of a method that answers nothing");
      return Of(K::Any);
    }
    return t;
  }

  Type TypeOf(const Expr& e) {
    Type t = StaticType(e);
    e.variant = t.k == K::Any;
    return t;
  }

  Type StaticType(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Integer:
        return e.colorLiteral ? Of(K::Color) : Of(K::Integer);
      case Expr::Kind::Double:
        return Of(K::Double);
      case Expr::Kind::String:
        return Of(K::String);
      case Expr::Kind::Boolean:
        return Of(K::Boolean);
      case Expr::Kind::Nil:
        return Of(K::Nil);
      case Expr::Kind::Name:
      case Expr::Kind::Member:
        return Callee(e, {}, false);
      case Expr::Kind::Call:
        return Callee(*e.base, Pointers(e.args), true);
      case Expr::Kind::New: {
        const host::ClassInfo* cls = KnownClass(e.text, e.line, e.column + 4);
        if (!cls) {
          for (const auto& a : e.args) ValueOf(*a);
          return Of(K::Any);
        }
        return Constructor(cls, Pointers(e.args), e.line, e.column);
      }
      case Expr::Kind::AddressOf:
        if (!LookupFunction(e.text)) {
          std::vector<std::string> names;
          for (const auto& [key, fn] : functions_) names.push_back(fn->name);
          Error(e, "no Sub or Function named " + e.text + " for AddressOf" + DidYouMean(e.text, names));
        }
        return Of(K::Method);
      case Expr::Kind::Unary:
        return Unary(e);
      case Expr::Kind::Binary:
        return Binary(e);
      case Expr::Kind::Choose: {
        Condition(*e.args[0]);
        Type a = ValueOf(*e.args[1]), b = ValueOf(*e.args[2]);
        if (a.k == b.k && (a.k != K::Object || SameWord(a.name, b.name))) return a;
        if (Numeric(a) && Numeric(b)) return Of(K::Double);
        return Of(K::Any);
      }
      case Expr::Kind::IsA: {
        Type v = ValueOf(*e.base);
        KnownClass(e.text, e.line, e.column + 4);
        if (v.k != K::Object && v.k != K::Any && v.k != K::Nil)
          Error(e, "IsA needs an object, found " + Show(v));
        return Of(K::Boolean);
      }
    }
    return Of(K::Any);
  }

  const host::ClassInfo* KnownClass(const std::string& name, int line, int column) {
    if (const host::ClassInfo* cls = host_.FindClass(name)) return cls;
    Error(line, column, "unknown class " + name + DidYouMean(name, ClassNames()));
    return nullptr;
  }

  Type Unary(const Expr& e) {
    Type v = ValueOf(*e.base);
    if (v.k == K::Any) return v;
    if (e.text == "not") {
      if (v.k == K::Boolean || v.k == K::Integer) return v;
      Error(e, "Not needs a Boolean or an integer, found " + Show(v));
      return Of(K::Any);
    }
    if (!Numeric(v)) {
      Error(e, "unary " + e.text + " needs a number, found " + Show(v));
      return Of(K::Any);
    }
    return v.k == K::Color ? Of(K::Integer) : v;
  }

  Type Binary(const Expr& e) {
    Type l = ValueOf(*e.base), r = ValueOf(*e.rhs);
    const std::string& op = e.text;
    bool any = l.k == K::Any || r.k == K::Any;
    auto refuse = [&](const std::string& what) {
      Error(e, what + " " + Show(l) + " and " + Show(r));
      return Of(K::Any);
    };
    if (op == "and" || op == "or" || op == "xor") {
      if (l.k == K::Boolean && r.k == K::Boolean) return Of(K::Boolean);
      if (l.k == K::Integer && r.k == K::Integer) return Of(K::Integer);
      if (any && (l.k == K::Boolean || r.k == K::Boolean)) return Of(K::Boolean);
      if (any && (l.k == K::Any || l.k == K::Integer || l.k == K::Boolean) &&
          (r.k == K::Any || r.k == K::Integer || r.k == K::Boolean))
        return Of(K::Any);
      return refuse(std::string(op == "and"  ? "And"
                                : op == "or" ? "Or"
                                             : "Xor") +
                    " needs Booleans or integers, found");
    }
    if (op == "is") return Of(K::Boolean);
    if (op == "=" || op == "<>") {
      if (!any && l.k != K::Nil && r.k != K::Nil && !Comparable(l, r)) refuse("cannot compare");
      return Of(K::Boolean);
    }
    if (op == "<" || op == ">" || op == "<=" || op == ">=") {
      bool ordered = (Numeric(l) || l.k == K::String || l.k == K::Any) &&
                     (Numeric(r) || r.k == K::String || r.k == K::Any) && (any || Numeric(l) == Numeric(r));
      if (!ordered) refuse("cannot order");
      return Of(K::Boolean);
    }
    if (op == "&") {
      for (const Type* t : {&l, &r})
        if (t->k == K::Object || t->k == K::Array || t->k == K::Method) return refuse("cannot join as text");
      return Of(K::String);
    }
    if (op == "+" && (l.k == K::String || r.k == K::String)) {
      if ((l.k == K::String || l.k == K::Any) && (r.k == K::String || r.k == K::Any)) return Of(K::String);
      return refuse("cannot use + on");
    }
    if (any) {
      Type other = l.k == K::Any ? r : l;
      if (other.k != K::Any && !Numeric(other) && other.k != K::String)
        return refuse("cannot use " + op + " on");
      return Of(K::Any);
    }
    if (!Numeric(l) || !Numeric(r)) return refuse("cannot use " + op + " on");
    if (op == "/" || op == "^") return Of(K::Double);
    bool ints = l.k != K::Double && r.k != K::Double;
    if (op == "\\") return Of(K::Integer);
    return ints ? Of(K::Integer) : Of(K::Double);
  }

  bool Comparable(const Type& a, const Type& b) const {
    if (Numeric(a) && Numeric(b)) return true;
    if (a.k == b.k) return true;
    return false;
  }

  // A name or member used with these arguments (or none), as the interpreter reads it.
  Type Callee(const Expr& callee, const Args& args, bool parens) {
    if (callee.kind == Expr::Kind::Name) return NameCall(callee, args);
    if (callee.kind == Expr::Kind::Member) return MemberCall(callee, args, nullptr);
    Type base = ValueOf(callee);
    if (!parens && args.empty()) return base;
    if (base.k == K::Array) return IndexInto(base, args, callee.line, callee.column);
    for (const Expr* a : args) ValueOf(*a);
    if (base.k != K::Any)
      Error(callee, "only arrays and methods take arguments in parentheses, found " + Show(base));
    return Of(K::Any);
  }

  Type NameCall(const Expr& e, const Args& args) {
    if (const Var* var = LookupVar(e.text)) {
      if (args.empty()) return var->type;
      if (var->type.k == K::Array) return IndexInto(var->type, args, e.line, e.column);
      for (const Expr* a : args) ValueOf(*a);
      if (var->type.k != K::Any)
        Error(e, e.text + " is a variable of type " + Show(var->type) + ", not an array or a method");
      return Of(K::Any);
    }
    if (const Function* fn = LookupFunction(e.text)) return Invoke(*fn, args, e.line, e.column);
    if (const BuiltinFunction* b = FindBuiltin(e.text);
        b && std::string_view(b->name).find('.') == std::string_view::npos)
      return Builtin(*b, args, e.line, e.column);
    if (const host::ClassInfo* cls = host_.FindClass(e.text)) {
      if (args.size() == 1) {  // a cast
        Type v = ValueOf(*args[0]);
        if (v.k != K::Object && v.k != K::Any && v.k != K::Nil)
          Error(e, "a cast to " + cls->name + " needs an object, found " + Show(v));
        return Of(K::Object, cls->name);
      }
      for (const Expr* a : args) ValueOf(*a);
      Error(e, cls->name + " is a class; use New " + cls->name + ", one of its shared members, or " +
                   cls->name + "(value) to cast");
      return Of(K::Any);
    }
    for (const Expr* a : args) ValueOf(*a);
    if (SameWord(e.text, "me") || SameWord(e.text, "self") || SameWord(e.text, "super")) {
      Error(e, "not supported by the console: " + e.text + " (a script is not a class)");
      return Of(K::Any);
    }
    if (SameWord(e.text, "system")) {
      Error(e, "System is a module; use one of its members, such as System.DebugLog");
      return Of(K::Any);
    }
    if (auto m = modules_.find(Lower(e.text)); m != modules_.end()) {
      Error(e, m->second + " is a module; use one of its members");
      return Of(K::Any);
    }
    if (const char* missing = NotInConsole(e.text)) {
      Error(e, std::string("not supported by the console: ") + missing);
      return Of(K::Any);
    }
    Error(e, "unknown name " + e.text + " (expected a variable, a constant, a method or a class)" +
                 DidYouMean(e.text, VisibleNames()));
    return Of(K::Any);
  }

  // base.name(args), or base.name = *assigned.
  Type MemberCall(const Expr& e, const Args& args, const Type* assigned) {
    const std::string& name = e.text;
    int col = MemberColumn(e);
    if (IsSystem(*e.base)) {
      if (const BuiltinFunction* b = FindBuiltin("System." + name)) {
        if (assigned) Error(e.line, col, "cannot assign to System." + name);
        return Builtin(*b, args, e.line, col);
      }
      std::vector<std::string> names;
      for (const std::string& b : BuiltinNames())
        if (b.rfind("System.", 0) == 0) names.push_back(b.substr(7));
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, "System has no member named " + name + " in the console" + DidYouMean(name, names));
      return Of(K::Any);
    }
    if (const std::string* module = ModuleNamed(*e.base)) return ModuleMember(*module, e, args, assigned);
    if (const host::ClassInfo* cls = ClassNamed(*e.base)) {
      Member m = FindMember(host_, cls, name, true);
      if (assigned) {
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col, "cannot assign to " + cls->name + "." + name);
        return Of(K::Any);
      }
      switch (m.kind) {
        case Member::Kind::Constant:
          return ConstantType(m.constant->value);
        case Member::Kind::Method:
          return Overloads(cls->name, name, m.overloads, args, nullptr, e.line, col);
        case Member::Kind::Property:
          Error(e.line, col,
                "not supported by the console: shared properties (" + cls->name + "." + name + ")");
          return Of(K::Any);
        default:
          break;
      }
      for (const Expr* a : args) ValueOf(*a);
      std::string also = FindMember(host_, cls, name, false).kind != Member::Kind::None
                             ? " (" + name + " belongs to each " + cls->name + "; call it on an object)"
                             : "";
      Error(e.line, col,
            cls->name + " has no shared member named " + name + also +
                DidYouMean(name, MemberNames(host_, cls, true)));
      return Of(K::Any);
    }
    Type base = ValueOf(*e.base);
    switch (base.k) {
      case K::Any:
        if (const VariantMember* v = FindVariantMember(name)) {
          for (const Expr* a : args) ValueOf(*a);
          if (assigned) Error(e.line, col, "cannot assign to a Variant's ." + std::string(v->name));
          if (!args.empty()) Error(e.line, col, "." + std::string(v->name) + " takes no arguments");
          return AnswerType(v->answer);
        }
        for (const Expr* a : args) ValueOf(*a);
        return Of(K::Any);
      case K::Nil:
        for (const Expr* a : args) ValueOf(*a);
        return Of(K::Any);
      case K::Array: {
        if (const ArrayMethod* m = FindArrayMethod(name)) {
          for (const Expr* a : args) ValueOf(*a);
          if (assigned) Error(e.line, col, "cannot assign to an array's ." + name);
          if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
            Error(e.line, col,
                  "array ." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) + ", not " +
                      std::to_string(args.size()));
          else if (args.size() >= 1 &&
                   (SameWord(m->name, "Append") || SameWord(m->name, "Add") || SameWord(m->name, "AddRow"))) {
            Type t = ValueOf(*args[0]);
            if (!Fits(t, ElementOf(base)))
              Error(*args[0], "expected " + Show(ElementOf(base)) + " to append, found " + Show(t));
          }
          return m->answer == Answer::Element ? ElementOf(base) : AnswerType(m->answer);
        }
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col, "arrays have no member named " + name + DidYouMean(name, ArrayMethodNames()));
        return Of(K::Any);
      }
      case K::Object: {
        const host::ClassInfo* cls = base.name.empty() ? nullptr : host_.FindClass(base.name);
        if (!cls) {
          for (const Expr* a : args) ValueOf(*a);
          return Of(K::Any);
        }
        return ObjectMember(cls, e, args, assigned);
      }
      case K::Method:
      case K::Nothing:
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col, Show(base) + " has no members");
        return Of(K::Any);
      default: {
        const char* kind = base.k == K::String    ? "string"
                           : base.k == K::Boolean ? "boolean"
                           : Numeric(base)        ? "number"
                                                  : "";
        if (const ValueMethod* m = *kind ? FindValueMethod(kind, name) : nullptr) {
          if (assigned) Error(e.line, col, "cannot assign to ." + name);
          Type answer = AnswerType(m->answer);
          if (!args.empty() && m->maxArgs == 0 && answer.k == K::Array)
            return IndexInto(answer, args, e.line, col);
          for (const Expr* a : args) ValueOf(*a);
          if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
            Error(e.line, col,
                  "." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) + ", not " +
                      std::to_string(args.size()));
          return answer;
        }
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col,
              Show(base) + " has no member named " + name +
                  (*kind ? DidYouMean(name, ValueMethodNames(kind)) : ""));
        return Of(K::Any);
      }
    }
  }

  Type ObjectMember(const host::ClassInfo* cls, const Expr& e, const Args& args, const Type* assigned) {
    const std::string& name = e.text;
    int col = MemberColumn(e);
    Member m = FindMember(host_, cls, name, false);
    switch (m.kind) {
      case Member::Kind::Property: {
        Type t =
            FromName(IsArrayType(m.property->type) ? m.property->type.substr(0, m.property->type.size() - 2)
                                                   : m.property->type,
                     IsArrayType(m.property->type));
        if (assigned) {
          for (const Expr* a : args) ValueOf(*a);
          if (!args.empty()) {
            if (t.k != K::Array)
              Error(e.line, col, name + " is a property, not a method");
            else if (!Fits(*assigned, ElementOf(t)))
              Error(e.line, col, "expected " + Show(ElementOf(t)) + ", found " + Show(*assigned));
            return Of(K::Nothing);
          }
          if (!m.property->setter) {
            Error(e.line, col, "property " + m.property->name + " is read-only");
          } else {
            host::Param p;
            p.type = t.k == K::Array ? t.name : m.property->type;
            p.isArray = t.k == K::Array;
            if (HostScore(*assigned, p) < 0)
              Error(
                  e.line, col,
                  "expected " + Show(t) + " for property " + m.property->name + ", found " + Show(*assigned));
          }
          return Of(K::Nothing);
        }
        if (args.empty()) return t;
        if (t.k == K::Array) return IndexInto(t, args, e.line, col);
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col, name + " is a property, not a method");
        return Of(K::Any);
      }
      case Member::Kind::Method:
        return Overloads(cls->name, name, m.overloads, args, assigned, e.line, col);
      case Member::Kind::Constant:
        for (const Expr* a : args) ValueOf(*a);
        if (assigned) Error(e.line, col, name + " is a constant");
        return ConstantType(m.constant->value);
      case Member::Kind::Event:
        for (const Expr* a : args) ValueOf(*a);
        Error(e.line, col, name + " is an event of " + cls->name + "; attach a handler with AddHandler");
        return Of(K::Any);
      case Member::Kind::None:
        break;
    }
    for (const host::ClassInfo* c : ClassChain(host_, cls))
      if (const ValueMethod* v = FindValueMethod(c->name, name)) {
        Type answer = AnswerType(v->answer);
        if (assigned) Error(e.line, col, "cannot assign to " + cls->name + "." + name);
        if (!args.empty() && v->maxArgs == 0 && answer.k == K::Array)
          return IndexInto(answer, args, e.line, col);
        for (const Expr* a : args) ValueOf(*a);
        return answer;
      }
    for (const Expr* a : args) ValueOf(*a);
    std::string what = assigned ? " has no property named " : " has no member named ";
    if (FindMember(host_, cls, name, true).kind != Member::Kind::None) {
      Error(e.line, col,
            cls->name + what + name + " (" + name + " is shared: use " + cls->name + "." + name + ")");
      return Of(K::Any);
    }
    Error(e.line, col, cls->name + what + name + DidYouMean(name, MemberNames(host_, cls, false)));
    return Of(K::Any);
  }

  // ---- statements

  void CheckFunction(const Function& fn) {
    fn_ = &fn;
    scopes_.assign(1, {});
    for (const ParamDecl& p : fn.params) {
      TypeExists(p.type, fn.line, 1);
      if (p.defaultValue) {
        Type t = ValueOf(*p.defaultValue);
        if (!Fits(t, FromRef(p.type)))
          Error(*p.defaultValue,
                "expected " + Show(FromRef(p.type)) + " as the default of " + p.name + ", found " + Show(t));
      }
      Declare(p.name, FromRef(p.type));
    }
    if (fn.isFunction) TypeExists(fn.returnType, fn.line, 1);
    Statements(fn.body);
  }

  void Statements(const Block& block) {
    for (const auto& s : block) Statement(*s);
  }
  void Scoped(const Block& block, const std::function<void()>& declare = nullptr) {
    scopes_.emplace_back();
    if (declare) declare();
    Statements(block);
    scopes_.pop_back();
  }

  void Condition(const Expr& e) {
    Type t = ValueOf(e);
    if (t.k != K::Boolean && t.k != K::Any) Error(e, "expected a Boolean condition, found " + Show(t));
  }

  void Statement(const Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::Dim:
        Dim(s);
        break;
      case Stmt::Kind::Const: {
        Type t = ValueOf(*s.value);
        if (!s.type.name.empty() && TypeExists(s.type, s.line, s.column) && !Fits(t, FromRef(s.type)))
          Error(*s.value,
                "expected " + Show(FromRef(s.type)) + " for constant " + s.name + ", found " + Show(t));
        Declare(s.name, s.type.name.empty() ? t : FromRef(s.type), true);
        break;
      }
      case Stmt::Kind::Assign:
        Assign(s);
        break;
      case Stmt::Kind::Call:
        CallStatement(s);
        break;
      case Stmt::Kind::If:
        for (size_t i = 0; i < s.conds.size(); ++i) {
          Condition(*s.conds[i]);
          Scoped(s.blocks[i]);
        }
        if (s.hasElse) Scoped(s.elseBlock);
        break;
      case Stmt::Kind::For: {
        Type from = ValueOf(*s.from), to = ValueOf(*s.to);
        for (const Expr* x : {s.from.get(), s.to.get(), s.step.get()}) {
          if (!x) continue;
          Type t = x == s.from.get() ? from : x == s.to.get() ? to : ValueOf(*x);
          if (!Numeric(t) && t.k != K::Any) Error(*x, "expected a number in the For loop, found " + Show(t));
        }
        Type var = !s.type.name.empty() ? FromRef(s.type) : Of(K::Any);
        if (!s.type.name.empty()) {
          TypeExists(s.type, s.line, s.nameColumn);
          if (!Numeric(var))
            Error(s.line, s.nameColumn, "expected a numeric loop variable, found " + Show(var));
        } else if (const Var* existing = LookupVar(s.name)) {
          var = existing->type;
        } else {
          var = from.k == K::Integer ? Of(K::Integer) : from.k == K::Double ? Of(K::Double) : Of(K::Any);
        }
        bool fresh = !s.type.name.empty() || !LookupVar(s.name);
        Scoped(s.body, [&] {
          if (fresh) Declare(s.name, var);
        });
        break;
      }
      case Stmt::Kind::ForEach: {
        Type coll = ValueOf(*s.value);
        if (coll.k != K::Array && coll.k != K::Any && coll.k != K::Nil)
          Error(*s.value, "For Each needs an array, found " + Show(coll));
        Type elem = coll.k == K::Array ? ElementOf(coll) : Of(K::Any);
        Type var = elem;
        if (!s.type.name.empty()) {
          var = FromRef(s.type);
          if (TypeExists(s.type, s.line, s.nameColumn) && !Fits(elem, var))
            Error(s.line, s.nameColumn,
                  "expected " + Show(var) + " elements, but the array holds " + Show(elem));
        } else if (const Var* existing = LookupVar(s.name)) {
          var = existing->type;
        }
        Scoped(s.body, [&] { Declare(s.name, var); });
        break;
      }
      case Stmt::Kind::While:
      case Stmt::Kind::Do:
        if (s.cond) Condition(*s.cond);
        Scoped(s.body);
        break;
      case Stmt::Kind::Select: {
        Type v = ValueOf(*s.value);
        for (size_t i = 0; i < s.cases.size(); ++i) {
          for (const auto& c : s.cases[i]) {
            bool special = c->kind == Expr::Kind::Binary && c->text.rfind("case ", 0) == 0;
            for (const Expr* part : special ? std::vector<const Expr*>{c->base.get(), c->rhs.get()}
                                            : std::vector<const Expr*>{c.get()}) {
              if (!part) continue;
              Type t = ValueOf(*part);
              bool ordered =
                  !special || c->text == "case =" || c->text == "case <>" || Numeric(t) || t.k == K::String;
              if (v.k != K::Any && t.k != K::Any && t.k != K::Nil && v.k != K::Nil &&
                  (!Comparable(v, t) || !ordered))
                Error(*part, "expected a Case value that compares with " + Show(v) + ", found " + Show(t));
            }
          }
          Scoped(s.blocks[i]);
        }
        if (s.hasElse) Scoped(s.elseBlock);
        break;
      }
      case Stmt::Kind::Try:
        Scoped(s.body);
        for (const CatchClause& c : s.catches) {
          std::string type = c.type.empty() ? "RuntimeException" : c.type;
          if (!c.type.empty()) {
            const host::ClassInfo* cls = KnownClass(c.type, c.line, c.typeColumn);
            if (cls && !IsA(cls->name, "RuntimeException"))
              Error(c.line, c.typeColumn, "expected an exception class after As, found " + cls->name);
          }
          Scoped(c.body, [&] {
            if (!c.var.empty()) Declare(c.var, Of(K::Object, type));
          });
        }
        Scoped(s.finallyBlock);
        break;
      case Stmt::Kind::Raise: {
        Type t = ValueOf(*s.value);
        if (t.k != K::Any && !(t.k == K::Object && (t.name.empty() || IsA(t.name, "RuntimeException"))))
          Error(*s.value, "Raise needs a RuntimeException, found " + Show(t));
        break;
      }
      case Stmt::Kind::Return:
        if (!s.value) break;
        if (fn_ && !fn_->isFunction) {
          ValueOf(*s.value);
          Error(*s.value, "Sub " + fn_->name + " returns no value");
        } else if (fn_) {
          Type t = ValueOf(*s.value);
          if (!Fits(t, FromRef(fn_->returnType)))
            Error(*s.value, "expected " + Show(FromRef(fn_->returnType)) + " as the result of " + fn_->name +
                                ", found " + Show(t));
        } else {
          ValueOf(*s.value);
        }
        break;
      case Stmt::Kind::Exit:
      case Stmt::Kind::Continue:
        break;
      case Stmt::Kind::AddHandler:
        Handler(s);
        break;
      case Stmt::Kind::ReDim: {
        const Expr& target = *s.target;
        Type arr = ValueOf(*target.base);
        if (arr.k != K::Array && arr.k != K::Any)
          Error(*target.base, "ReDim needs an array, found " + Show(arr));
        IndexInto(Of(K::Array), Pointers(target.args), target.line, target.column);
        break;
      }
      case Stmt::Kind::Unsupported:
        Error(s.line, s.column, "not supported by the console: " + s.name);
        break;
      case Stmt::Kind::Pragma:
        break;
    }
  }

  void Dim(const Stmt& s) {
    for (const DimItem& item : s.items) {
      Type t = Of(K::Any);
      if (item.isNew) {
        const host::ClassInfo* cls = KnownClass(item.type.name, item.type.line, item.type.column);
        if (cls)
          t = Constructor(cls, Pointers(item.newArgs), item.type.line, item.type.column);
        else
          for (const auto& a : item.newArgs) ValueOf(*a);
        if (item.type.isArray) t = Of(K::Array, item.type.name);
      } else if (TypeExists(item.type, s.line, s.column)) {
        t = FromRef(item.type);
      }
      if (item.bounds.size() > 1)
        Error(*item.bounds[1], "not supported by the console: arrays of more than one dimension");
      for (const auto& b : item.bounds) {
        Type bt = ValueOf(*b);
        if (!Fits(bt, Of(K::Integer))) Error(*b, "expected an Integer bound, found " + Show(bt));
      }
      if (item.init) {
        Type v = ValueOf(*item.init);
        if (!Fits(v, t))
          Error(*item.init, "expected " + Show(t) + " for " + item.name + ", found " + Show(v));
      }
      Declare(item.name, t);
    }
  }

  void Assign(const Stmt& s) {
    const Expr& target = *s.target;
    Type value = ValueOf(*s.value);
    switch (target.kind) {
      case Expr::Kind::Name: {
        const Var* var = LookupVar(target.text);
        if (!var) {
          if (LookupFunction(target.text))
            Error(target, "cannot assign to method " + target.text);
          else
            Error(target, "unknown name " + target.text + " (declare it with Dim or Var)" +
                              DidYouMean(target.text, VisibleNames()));
          return;
        }
        if (var->constant)
          Error(target, target.text + " is a constant");
        else if (!Fits(value, var->type))
          Error(*s.value, "expected " + Show(var->type) + " for " + target.text + ", found " + Show(value));
        return;
      }
      case Expr::Kind::Member:
        MemberCall(target, {}, &value);
        return;
      case Expr::Kind::Call: {
        const Expr& callee = *target.base;
        Args args = Pointers(target.args);
        if (callee.kind == Expr::Kind::Member && !ClassNamed(*callee.base) && !IsSystem(*callee.base) &&
            !ModuleNamed(*callee.base)) {
          Type base = ValueOf(*callee.base);
          if (base.k == K::Object && !base.name.empty()) {
            if (const host::ClassInfo* cls = host_.FindClass(base.name)) {
              Member m = FindMember(host_, cls, callee.text, false);
              if (m.kind == Member::Kind::Method || m.kind == Member::Kind::Property) {
                ObjectMember(cls, callee, args, &value);
                return;
              }
            }
          }
        }
        Type arr = ValueOf(callee);
        if (arr.k == K::Array) {
          Type elem = IndexInto(arr, args, target.line, target.column);
          if (!Fits(value, elem))
            Error(*s.value, "expected " + Show(elem) + " for an element, found " + Show(value));
        } else {
          for (const Expr* a : args) ValueOf(*a);
          if (arr.k != K::Any)
            Error(target, "only arrays and methods with Assigns take a value by index, found " + Show(arr));
        }
        return;
      }
      default:
        Error(target, "cannot assign to this expression");
        return;
    }
  }

  void CallStatement(const Stmt& s) {
    const Expr& t = *s.target;
    Args args = Pointers(s.args);
    if (args.empty() && t.kind == Expr::Kind::Call) {
      Callee(*t.base, Pointers(t.args), true);
      return;
    }
    if (args.empty() && t.kind == Expr::Kind::Name) {
      if (const Var* var = LookupVar(t.text)) {
        if (var->type.k != K::Method)
          Error(t, "expected a statement, found the variable " + t.text +
                       " on its own (assign it, or call a method)");
        return;
      }
    }
    if (args.empty() && t.kind == Expr::Kind::Member && !ClassNamed(*t.base) && !IsSystem(*t.base) &&
        !ModuleNamed(*t.base)) {
      Type base = TypeOf(*t.base);
      if (base.k == K::Object && !base.name.empty())
        if (const host::ClassInfo* cls = host_.FindClass(base.name))
          if (FindMember(host_, cls, t.text, false).kind == Member::Kind::Property) {
            Error(t.line, MemberColumn(t),
                  "expected a statement, found the property " + t.text +
                      " on its own (assign it, or call a method)");
            return;
          }
    }
    Callee(t, args, false);
  }

  // AddHandler obj.Event, AddressOf Handler: the handler takes the object first, then the
  // event's parameters, each of the type the event declares.
  void Handler(const Stmt& s) {
    const Expr& target = *s.target;
    const char* verb = s.remove ? "RemoveHandler" : "AddHandler";
    Type obj = ValueOf(*target.base);
    const Function* fn = LookupFunction(s.name);
    if (!fn) {
      std::vector<std::string> names;
      for (const auto& [key, f] : functions_) names.push_back(f->name);
      Error(s.line, s.nameColumn, "no Sub named " + s.name + " for AddressOf" + DidYouMean(s.name, names));
    }
    if (obj.k == K::Any) return;
    const host::ClassInfo* cls =
        obj.k == K::Object && !obj.name.empty() ? host_.FindClass(obj.name) : nullptr;
    if (!cls) {
      if (obj.k != K::Object)
        Error(*target.base, std::string(verb) + " needs an object's event, found " + Show(obj));
      return;
    }
    Member m = FindMember(host_, cls, target.text, false);
    if (m.kind != Member::Kind::Event) {
      std::vector<std::string> events;
      for (const host::ClassInfo* c : ClassChain(host_, cls))
        for (const auto& ev : c->events) events.push_back(ev.signature.name);
      Error(target.line, MemberColumn(target),
            cls->name + " has no event named " + target.text + DidYouMean(target.text, events));
      return;
    }
    if (!fn) return;
    std::string fault = HandlerMismatch(host_, cls, *m.event, *fn);
    if (!fault.empty()) Error(s.line, s.nameColumn, fault);
  }

  const host::Host& host_;
  const Known& known_;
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

}  // namespace

std::vector<CompileError> CheckProgram(const Program& program, const host::Host& host, const Known& known) {
  Checker c(host, known);
  c.CheckProgram(program);
  std::stable_sort(c.errors.begin(), c.errors.end(), [](const CompileError& a, const CompileError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return std::move(c.errors);
}

std::vector<CompileError> CheckExpression(const Expr& expr, const host::Host& host, const Known& known) {
  Checker c(host, known);
  c.CheckExpression(expr);
  return std::move(c.errors);
}

}  // namespace script
