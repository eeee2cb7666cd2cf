#include "interpreter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <set>

#include <sys/resource.h>

#include "parser.h"

namespace script {

using host::Value;
using Kind = host::Value::Kind;

std::string FormatNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", d);
  std::string s = buf;
  // 1.5e+06 -> 1.5e+6, as the host writes exponents.
  size_t e = s.find('e');
  if (e != std::string::npos) {
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  return s;
}

namespace {

bool IsIntegral(Kind k) { return k == Kind::Integer || k == Kind::Int64 || k == Kind::UInt32; }
bool IsFloat(Kind k) { return k == Kind::Single || k == Kind::Double; }
bool IsNumeric(Kind k) { return IsIntegral(k) || IsFloat(k); }

// Integer results keep the host's 32-bit Integer when they fit, 64-bit otherwise.
// Three quarters of the thread's stack (8 MiB unless the limit says otherwise).
std::ptrdiff_t StackBudget() {
  static const std::ptrdiff_t budget = [] {
    rlimit r{};
    rlim_t size = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < (256u << 20)) size = r.rlim_cur;
    return static_cast<std::ptrdiff_t>(size / 4 * 3);
  }();
  return budget;
}

Value IntResult(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Value::Int(static_cast<int32_t>(v));
  return Value::Int64(v);
}

int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// The element type of a host array, by the Variant code of its elements ("": any).
std::string ElementTypeName(int32_t code) {
  switch (code) {
    case host::kVarInt32: return "Integer";
    case host::kVarInt64: return "Int64";
    case host::kVarSingle: return "Single";
    case host::kVarDouble: return "Double";
    case host::kVarString: return "String";
    case host::kVarBoolean: return "Boolean";
    case host::kVarDate: return "Date";
    default: return "";
  }
}

std::string Hex64(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

Interpreter::Interpreter(host::Host& host, std::ostream& out) : host_(host), out_(out) {
  frames_.push_back(&globals_);
}

Interpreter::~Interpreter() {
  *alive_ = false;  // handlers the host still keeps do nothing from now on
  ClearVariables();
}

void Interpreter::ClearVariables() {
  globals_.vars.clear();
}

// ---------------------------------------------------------------------------------------
// Running

void Interpreter::Run(std::string_view source) {
  auto program = std::make_unique<Program>(Parse(source));
  std::set<std::string> seen;  // a later run (the prompt) may define a method again
  for (const auto& fn : program->functions)
    if (!seen.insert(Lower(fn->name)).second) throw SyntaxError(fn->line, 1, "a second method named " + fn->name);
  for (const auto& fn : program->functions) functions_[Lower(fn->name)] = fn.get();
  programs_.push_back(std::move(program));
  const Program& p = *programs_.back();
  frames_.assign(1, &globals_);
  depth_ = 0;
  stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
  pendingThrown_.reset();
  pendingError_.reset();
  Flow flow = ExecBlock(p.main);
  (void)flow;  // Return or Exit at the top level ends the script
}

void Interpreter::RunInteractive(std::string_view line) {
  stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
  Program probe;
  try {
    probe = Parse(line);
  } catch (const SyntaxError& statementError) {
    // Not a statement; perhaps an expression whose value is wanted ("d.Handle * 2").
    ExprPtr e;
    try {
      e = ParseExpression(line);
    } catch (const SyntaxError&) {
      throw statementError;  // what was wrong with it as a statement says more
    }
    frames_.assign(1, &globals_);
    line_ = e->line;
    out_ << Describe(Eval(*e)) << "\n";
    return;
  }
  bool oneCall = probe.functions.empty() && probe.main.size() == 1 && probe.main[0]->kind == Stmt::Kind::Call;
  bool bareExpression = oneCall && probe.main[0]->args.empty();
  if (oneCall && !bareExpression) {
    // "d.Handle + 1" reads as a call of d.Handle with +1 as a statement, but at the prompt
    // it is an expression, unless a method is called ("Print -1", "MySub -1").
    const Stmt& s = *probe.main[0];
    const Expr& first = *s.args[0];
    bool signedFirst = first.kind == Expr::Kind::Unary && (first.text == "-" || first.text == "+");
    bool callsMethod = s.target->kind == Expr::Kind::Name &&
                       (FindFunction(s.target->text) || SameWord(s.target->text, "print"));
    if (signedFirst && !callsMethod) {
      try {
        ExprPtr e = ParseExpression(line);
        frames_.assign(1, &globals_);
        line_ = e->line;
        out_ << Describe(Eval(*e)) << "\n";
        return;
      } catch (const SyntaxError&) {
      }
    }
  }
  if (!bareExpression) {
    Run(line);
    return;
  }
  auto program = std::make_unique<Program>(std::move(probe));
  programs_.push_back(std::move(program));
  const Stmt& s = *programs_.back()->main[0];
  frames_.assign(1, &globals_);
  line_ = s.line;
  const Expr& e = *s.target;
  // A Sub called at the prompt prints nothing.
  if (e.kind == Expr::Kind::Name) {
    const Function* fn = FindFunction(e.text);
    if (fn && !fn->isFunction) {
      Invoke(*fn, {});
      return;
    }
    if (SameWord(e.text, "print")) {
      CallStatement(s);
      return;
    }
  }
  Val v = Eval(e);
  if (!v.IsArray() && v.v.kind() == Kind::Nil && !v.function) return;  // a method without a result
  out_ << Describe(v) << "\n";
}

std::string Interpreter::Describe(const Val& v) const {
  if (v.IsArray()) {
    std::string s = "Array(" + std::to_string(v.array->items.size()) + " elements)";
    if (!v.array->items.empty()) {
      s += ": ";
      for (size_t i = 0; i < v.array->items.size() && i < 8; ++i) {
        if (i) s += ", ";
        s += Describe(v.array->items[i]);
      }
      if (v.array->items.size() > 8) s += ", ...";
    }
    return s;
  }
  if (v.function) return "AddressOf " + v.function->name;
  switch (v.v.kind()) {
    case Kind::Nil: return "Nil";
    case Kind::String: return "\"" + v.v.AsString() + "\"";
    case Kind::Object: {
      if (v.v.IsNil()) return "Nil";
      const host::ClassInfo* cls = host_.ClassOf(v.v.object());
      return (cls ? cls->name : std::string("Object")) + " object";
    }
    case Kind::Boolean: return v.v.AsBool() ? "True" : "False";
    case Kind::Single:
    case Kind::Double: return FormatNumber(v.v.AsDouble());
    case Kind::Color: return "&c" + Hex64(v.v.AsUInt());
    case Kind::Ptr: return "&h" + Hex64(reinterpret_cast<uintptr_t>(v.v.AsPtr()));
    default: return std::to_string(v.v.AsInt64());
  }
}

// ---------------------------------------------------------------------------------------
// Statements

Interpreter::Flow Interpreter::ExecBlock(const Block& block) {
  for (const auto& s : block) {
    Flow f = Exec(*s);
    // Between statements the host's event loop turns: events queued on other threads run.
    host_.DoEvents();
    RethrowPending();
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::Exec(const Stmt& s) {
  line_ = s.line;
  switch (s.kind) {
    case Stmt::Kind::Dim:
      ExecDim(s);
      return Flow::Normal;
    case Stmt::Kind::Const: {
      Val v = Eval(*s.value);
      if (!s.type.name.empty()) v = Coerce(std::move(v), s.type);
      Variable& var = frames_.back()->vars[Lower(s.name)];
      var = Variable{std::move(v), s.type, true};
      return Flow::Normal;
    }
    case Stmt::Kind::Assign:
      Assign(*s.target, Eval(*s.value));
      return Flow::Normal;
    case Stmt::Kind::Call:
      CallStatement(s);
      return Flow::Normal;
    case Stmt::Kind::If: return ExecIf(s);
    case Stmt::Kind::For: return ExecFor(s);
    case Stmt::Kind::ForEach: return ExecForEach(s);
    case Stmt::Kind::While:
    case Stmt::Kind::Do: return ExecLoop(s);
    case Stmt::Kind::Select: return ExecSelect(s);
    case Stmt::Kind::Try: return ExecTry(s);
    case Stmt::Kind::Raise: {
      Val v = Eval(*s.value);
      if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil())
        Raise("NilObjectException", "Raise needs an exception object");
      const host::ClassInfo* cls = host_.ClassOf(v.v.object());
      if (!host_.IsA(v.v.object(), "RuntimeException"))
        throw RuntimeError(s.line, "Raise needs a RuntimeException, not " + TypeName(v));
      Thrown t;
      t.className = cls ? cls->name : "RuntimeException";
      host::CallResult m = host_.Get(v.v, "Message");
      if (m.ok()) t.message = m.value.AsString();
      t.object = std::move(v);
      t.line = s.line;
      throw t;
    }
    case Stmt::Kind::Return: {
      Frame* f = frames_.back();
      if (s.value) {
        Val v = Eval(*s.value);
        if (f->function && f->function->isFunction) v = Coerce(std::move(v), f->function->returnType);
        f->result = std::move(v);
      }
      return Flow::Return;
    }
    case Stmt::Kind::Exit:
      exitKind_ = s.name;
      if (s.name == "sub" || s.name == "function") return Flow::Return;
      return Flow::Exit;
    case Stmt::Kind::Continue:
      exitKind_ = s.name;
      return Flow::Continue;
    case Stmt::Kind::AddHandler:
      ExecAddHandler(s);
      return Flow::Normal;
  }
  return Flow::Normal;
}

bool Interpreter::LoopFlow(Flow& flow, const char* kind) {
  if (flow == Flow::Exit || flow == Flow::Continue) {
    if (!exitKind_.empty() && exitKind_ != kind) return true;  // meant for an outer loop
    bool leave = flow == Flow::Exit;
    flow = Flow::Normal;
    exitKind_.clear();
    return leave;
  }
  return flow == Flow::Return;
}

Interpreter::Flow Interpreter::ExecIf(const Stmt& s) {
  for (size_t i = 0; i < s.conds.size(); ++i) {
    line_ = s.conds[i]->line;
    if (ToBool(Eval(*s.conds[i]))) return ExecBlock(s.blocks[i]);
  }
  if (s.hasElse) return ExecBlock(s.elseBlock);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecFor(const Stmt& s) {
  Val from = Eval(*s.from);
  Variable* var = Lookup(s.name);
  if (!s.type.name.empty() || !var) {
    TypeRef t = s.type;
    if (t.name.empty()) t.name = IsIntegral(from.v.kind()) ? "Integer" : "Double";
    Variable& v = frames_.back()->vars[Lower(s.name)];
    v = Variable{DefaultOf(t), t, false};
    var = &v;
  }
  bool down = s.until;
  Val step = s.step ? Eval(*s.step) : Val(Value::Int(down ? -1 : 1));
  if (down && s.step) step = Val(IntResult(-ToInt(step)));
  bool integral = IsIntegral(var->value.v.kind()) && IsIntegral(step.v.kind());
  double stepD = ToDouble(step);
  if (stepD == 0) Raise("RuntimeException", "For loop with a Step of 0");
  var->value = Coerce(std::move(from), var->type);
  const std::string name = s.name;
  for (;;) {
    line_ = s.line;
    var = Lookup(name);  // the body may have re-declared it
    Val limit = Eval(*s.to);  // the end value is read again on every pass, as in the host
    bool go = integral ? (stepD > 0 ? ToInt(var->value) <= ToInt(limit) : ToInt(var->value) >= ToInt(limit))
                       : (stepD > 0 ? ToDouble(var->value) <= ToDouble(limit) : ToDouble(var->value) >= ToDouble(limit));
    if (!go) break;
    Flow f = ExecBlock(s.body);
    if (LoopFlow(f, "for")) return f;
    var = Lookup(name);
    if (integral)
      var->value = Coerce(Val(IntResult(Wrap(static_cast<uint64_t>(ToInt(var->value)) + static_cast<uint64_t>(ToInt(step))))), var->type);
    else
      var->value = Coerce(Val(Value::Double(ToDouble(var->value) + stepD)), var->type);
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecForEach(const Stmt& s) {
  Val collection = Eval(*s.value);
  if (!collection.IsArray()) {
    if (collection.v.IsNil()) Raise("NilObjectException", "For Each over Nil");
    throw RuntimeError(s.line, "For Each needs an array, not " + TypeName(collection));
  }
  std::vector<Val> items = collection.array->items;  // later changes to the array do not move the loop
  TypeRef t = s.type;
  if (t.name.empty()) {
    if (Variable* existing = Lookup(s.name)) t = existing->type;
    else t = collection.array->element;
  }
  for (Val& item : items) {
    Variable* var = Lookup(s.name);
    if (!var || !s.type.name.empty()) {
      var = &frames_.back()->vars[Lower(s.name)];
      var->type = t;
      var->constant = false;
    }
    var->value = Coerce(std::move(item), t);
    Flow f = ExecBlock(s.body);
    if (LoopFlow(f, "for")) return f;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecLoop(const Stmt& s) {
  bool isWhile = s.kind == Stmt::Kind::While;
  const char* kind = isWhile ? "while" : "do";
  for (;;) {
    line_ = s.line;
    if (s.cond && (isWhile || s.condAtTop)) {
      bool c = ToBool(Eval(*s.cond));
      if (s.until ? c : !c) break;
    }
    Flow f = ExecBlock(s.body);
    if (LoopFlow(f, kind)) return f;
    if (s.cond && !isWhile && !s.condAtTop) {
      bool c = ToBool(Eval(*s.cond));
      if (s.until ? c : !c) break;
    }
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecSelect(const Stmt& s) {
  Val v = Eval(*s.value);
  for (size_t i = 0; i < s.cases.size(); ++i)
    for (const auto& c : s.cases[i]) {
      line_ = c->line;
      if (Equal(v, Eval(*c))) return ExecBlock(s.blocks[i]);
    }
  if (s.hasElse) return ExecBlock(s.elseBlock);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecTry(const Stmt& s) {
  Flow flow = Flow::Normal;
  try {
    flow = ExecBlock(s.body);
  } catch (Thrown& t) {
    const CatchClause* handler = nullptr;
    for (const CatchClause& c : s.catches) {
      bool match = c.type.empty() || SameWord(t.className, c.type) ||
                   (t.object.v.kind() == Kind::Object && !t.object.v.IsNil() && host_.FindClass(c.type) &&
                    host_.IsA(t.object.v.object(), c.type));
      if (match) {
        handler = &c;
        break;
      }
    }
    if (!handler) {
      if (!s.finallyBlock.empty()) ExecBlock(s.finallyBlock);
      throw;
    }
    if (!handler->var.empty()) {
      TypeRef t2{handler->type.empty() ? "RuntimeException" : handler->type, false};
      frames_.back()->vars[Lower(handler->var)] = Variable{t.object, t2, false};
    }
    Thrown caught = std::move(t);
    try {
      flow = ExecBlock(handler->body);
    } catch (...) {
      if (!s.finallyBlock.empty()) ExecBlock(s.finallyBlock);
      throw;
    }
  }
  if (!s.finallyBlock.empty()) {
    Flow f = ExecBlock(s.finallyBlock);
    if (f != Flow::Normal) return f;
  }
  return flow;
}

void Interpreter::ExecDim(const Stmt& s) {
  for (const DimItem& item : s.items) {
    Val v;
    if (item.isNew) {
      v = EvalNew(item.type.name, item.newArgs, s.line);
    } else if (item.init) {
      v = Coerce(Eval(*item.init), item.type);
    } else {
      v = DefaultOf(item.type, &item.bounds);
    }
    Variable& var = frames_.back()->vars[Lower(item.name)];
    var = Variable{std::move(v), item.type, false};
  }
}

void Interpreter::ExecAddHandler(const Stmt& s) {
  const Expr& target = *s.target;
  Val obj = Eval(*target.base);
  if (obj.IsArray() || obj.v.kind() != Kind::Object) throw RuntimeError(s.line, "AddHandler needs an object's event");
  if (obj.v.IsNil()) Raise("NilObjectException", "AddHandler on a Nil object");
  const host::ClassInfo* cls = host_.ClassOf(obj.v.object());
  if (FindMember(cls, target.text, false) != MemberKind::Event)
    throw RuntimeError(s.line, (cls ? cls->name : std::string("the object")) + " has no event named " + target.text);
  if (s.remove) {
    host_.RemoveHandler(obj.v, target.text);
    return;
  }
  const Function* fn = FindFunction(s.name);
  if (!fn) throw RuntimeError(s.line, "no method named " + s.name + " for AddressOf");
  // The host keeps the handler; the instance goes to it by its raw handle, so that the
  // handler does not keep its own sender alive.
  REALobject raw = obj.v.object();
  std::shared_ptr<bool> alive = alive_;
  bool ok = host_.AddHandler(obj.v, target.text, [this, fn, raw, alive](const std::vector<Value>& args) {
    if (!*alive) return;
    std::vector<Val> values;
    values.emplace_back(Value::RetainObject(raw));
    for (const Value& a : args) values.emplace_back(a);
    int savedLine = line_;
    try {
      InvokeWith(*fn, std::move(values));
    } catch (Thrown& t) {
      if (!pendingThrown_) pendingThrown_ = std::make_unique<Thrown>(std::move(t));
    } catch (RuntimeError& e) {
      if (!pendingError_) pendingError_ = std::make_unique<RuntimeError>(e);
    }
    line_ = savedLine;
  });
  if (!ok) throw RuntimeError(s.line, "the host refused a handler for " + target.text);
}

// A statement that calls: "Print x", "obj.Method a, b", "MySub(1)", "list.Append d".
void Interpreter::CallStatement(const Stmt& s) {
  std::vector<const Expr*> args;
  for (const auto& a : s.args) args.push_back(a.get());
  const Expr& t = *s.target;
  if (!args.empty() || t.kind == Expr::Kind::Name || t.kind == Expr::Kind::Member) {
    EvalCall(t, args);
    return;
  }
  if (t.kind == Expr::Kind::Call) {
    std::vector<const Expr*> inner;
    for (const auto& a : t.args) inner.push_back(a.get());
    EvalCall(*t.base, inner);
    return;
  }
  Eval(t);
}

// ---------------------------------------------------------------------------------------
// Expressions

Val Interpreter::Eval(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Integer:
      if (e.hexLiteral && e.integer > INT32_MAX && e.integer <= UINT32_MAX)
        return Val(Value::UInt(static_cast<uint32_t>(e.integer)));
      return Val(IntResult(e.integer));
    case Expr::Kind::Double: return Val(Value::Double(e.number));
    case Expr::Kind::String: return Val(Value::Str(e.text));
    case Expr::Kind::Boolean: return Val(Value::Bool(e.integer != 0));
    case Expr::Kind::Nil: return Val();
    case Expr::Kind::Name: return EvalName(e);
    case Expr::Kind::Member: return EvalMember(e);
    case Expr::Kind::Call: {
      std::vector<const Expr*> args;
      for (const auto& a : e.args) args.push_back(a.get());
      return EvalCall(*e.base, args);
    }
    case Expr::Kind::New: return EvalNew(e.text, e.args, e.line);
    case Expr::Kind::AddressOf: {
      const Function* fn = FindFunction(e.text);
      if (!fn) throw RuntimeError(line_, "no method named " + e.text + " for AddressOf");
      Val v;
      v.function = fn;
      return v;
    }
    case Expr::Kind::Unary: return EvalUnary(e);
    case Expr::Kind::Binary: return EvalBinary(e);
    case Expr::Kind::IsA: {
      Val v = Eval(*e.base);
      if (!host_.FindClass(e.text)) throw RuntimeError(line_, "unknown class " + e.text);
      if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil()) return Val(Value::Bool(false));
      return Val(Value::Bool(host_.IsA(v.v.object(), e.text)));
    }
  }
  return Val();
}

Val Interpreter::EvalName(const Expr& e) {
  if (Variable* var = Lookup(e.text)) return var->value;
  std::vector<const Expr*> none;
  if (const Function* fn = FindFunction(e.text)) return Invoke(*fn, none);
  Val result;
  if (Builtin(Lower(e.text), none, &result)) return result;
  if (host_.FindClass(e.text)) throw RuntimeError(line_, e.text + " is a class; use New " + e.text + " or one of its shared members");
  throw RuntimeError(line_, "unknown name " + e.text);
}

const host::ClassInfo* Interpreter::ClassNamed(const Expr& e) const {
  if (e.kind != Expr::Kind::Name) return nullptr;
  const Frame* local = frames_.back();
  std::string key = Lower(e.text);
  if (local->vars.count(key) || globals_.vars.count(key)) return nullptr;
  return host_.FindClass(e.text);
}

Val Interpreter::EvalMember(const Expr& e) {
  std::vector<const Expr*> none;
  return EvalCall(e, none);
}

// base(args), or a member used with or without arguments.
Val Interpreter::EvalCall(const Expr& callee, const std::vector<const Expr*>& args) {
  if (callee.kind == Expr::Kind::Name) {
    if (Variable* var = Lookup(callee.text)) {
      if (args.empty()) return var->value;
      if (!var->value.IsArray()) throw RuntimeError(line_, callee.text + " is not an array or a method");
      return Index(var->value, args);
    }
    if (const Function* fn = FindFunction(callee.text)) return Invoke(*fn, args);
    Val result;
    if (Builtin(Lower(callee.text), args, &result)) return result;
    if (const host::ClassInfo* cls = host_.FindClass(callee.text)) {
      // Cls(x): a cast, checked as the host checks it.
      if (args.size() != 1) throw RuntimeError(line_, "a cast to " + cls->name + " takes one value");
      Val v = Eval(*args[0]);
      if (v.v.kind() == Kind::Object && !v.v.IsNil() && !host_.IsA(v.v.object(), cls->name))
        Raise("IllegalCastException", TypeName(v) + " is not a " + cls->name);
      return v;
    }
    throw RuntimeError(line_, "unknown name " + callee.text);
  }
  if (callee.kind == Expr::Kind::Member) {
    const std::string& name = callee.text;
    if (const host::ClassInfo* cls = ClassNamed(*callee.base)) {
      MemberKind k = FindMember(cls, name, true);
      if (k == MemberKind::Constant) {
        for (const host::ClassInfo* c = cls; c; c = c->superName.empty() ? nullptr : host_.FindClass(c->superName)) {
          if (std::optional<Value> v = host_.Constant(c->name, name)) return Val(*v);
        }
      }
      if (k == MemberKind::Method) return CallHostMethod(nullptr, cls, name, args, nullptr);
      throw RuntimeError(line_, cls->name + " has no shared member named " + name);
    }
    Val base = Eval(*callee.base);
    if (base.IsArray()) {
      bool handled = false;
      Val r = ArrayMember(base, name, args, &handled);
      if (handled) return r;
      throw RuntimeError(line_, "arrays have no member named " + name);
    }
    if (base.v.kind() == Kind::String) {
      std::string lname = Lower(name);
      if ((lname == "len" || lname == "length") && args.empty())
        return Val(IntResult(static_cast<int64_t>(base.v.AsString().size())));
      throw RuntimeError(line_, "a String has no member named " + name);
    }
    if (base.v.kind() != Kind::Object) {
      if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (reading ." + name + ")");
      throw RuntimeError(line_, TypeName(base) + " has no member named " + name);
    }
    if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (reading ." + name + ")");
    const host::ClassInfo* cls = ClassOfValue(base);
    switch (FindMember(cls, name, false)) {
      case MemberKind::Property: {
        Val v = GetProperty(base, cls, name);
        if (args.empty()) return v;
        if (v.IsArray()) return Index(v, args);
        throw RuntimeError(line_, name + " is a property, not a method");
      }
      case MemberKind::Method: return CallHostMethod(&base, cls, name, args, nullptr);
      case MemberKind::Constant: {
        if (std::optional<Value> v = host_.Constant(cls->name, name)) return Val(*v);
        break;
      }
      default: break;
    }
    throw RuntimeError(line_, (cls ? cls->name : std::string("the object")) + " has no member named " + name);
  }
  Val base = Eval(callee);
  if (args.empty()) return base;
  if (base.IsArray()) return Index(base, args);
  throw RuntimeError(line_, "only arrays and methods take arguments in parentheses");
}

Val Interpreter::EvalNew(const std::string& className, const std::vector<ExprPtr>& args, int line) {
  const host::ClassInfo* cls = host_.FindClass(className);
  if (!cls) throw RuntimeError(line, "unknown class " + className);
  std::vector<host::Arg> hostArgs;
  for (const auto& a : args) {
    hostArgs.emplace_back(ToHost(Eval(*a)));
  }
  host::CallResult r = Checked(host_.New(cls->name, std::move(hostArgs)));
  // The host's class starts at all zero; the language's New Date is the current local time.
  if (args.empty() && SameWord(cls->name, "Date")) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::pair<const char*, int> fields[] = {{"Year", local.tm_year + 1900}, {"Month", local.tm_mon + 1},
                                                  {"Day", local.tm_mday},         {"Hour", local.tm_hour},
                                                  {"Minute", local.tm_min},       {"Second", local.tm_sec}};
    for (const auto& [field, value] : fields) Checked(host_.Set(r.value, field, Value::Int(value)));
  }
  return Val(std::move(r.value));
}

Val Interpreter::EvalUnary(const Expr& e) {
  Val v = Eval(*e.base);
  Kind k = v.v.kind();
  if (e.text == "not") {
    if (k == Kind::Boolean) return Val(Value::Bool(!v.v.AsBool()));
    if (IsIntegral(k)) return Val(k == Kind::UInt32 ? Value::UInt(~v.v.AsUInt()) : IntResult(~v.v.AsInt64()));
    Raise("TypeMismatchException", "Not needs a Boolean or an integer, not " + TypeName(v));
  }
  if (!IsNumeric(k)) Raise("TypeMismatchException", "unary " + e.text + " needs a number, not " + TypeName(v));
  if (e.text == "+") return v;
  if (IsIntegral(k)) return Val(IntResult(Wrap(0 - static_cast<uint64_t>(v.v.AsInt64()))));
  return Val(Value::Double(-v.v.AsDouble()));
}

Val Interpreter::EvalBinary(const Expr& e) {
  const std::string& op = e.text;
  if (op == "and" || op == "or") {
    Val l = Eval(*e.base);
    if (l.v.kind() == Kind::Boolean) {  // booleans short-circuit
      bool lb = l.v.AsBool();
      if (op == "and" && !lb) return Val(Value::Bool(false));
      if (op == "or" && lb) return Val(Value::Bool(true));
      Val r = Eval(*e.rhs);
      if (r.v.kind() != Kind::Boolean) Raise("TypeMismatchException", op + " of Boolean and " + TypeName(r));
      return Val(Value::Bool(r.v.AsBool()));
    }
    Val r = Eval(*e.rhs);
    if (!IsIntegral(l.v.kind()) || !IsIntegral(r.v.kind()))
      Raise("TypeMismatchException", op + " needs Booleans or integers, not " + TypeName(l) + " and " + TypeName(r));
    int64_t a = l.v.AsInt64(), b = r.v.AsInt64();
    return Val(IntResult(op == "and" ? (a & b) : (a | b)));
  }
  Val l = Eval(*e.base);
  Val r = Eval(*e.rhs);
  Kind lk = l.v.kind(), rk = r.v.kind();
  if (op == "xor") {
    if (lk == Kind::Boolean && rk == Kind::Boolean) return Val(Value::Bool(l.v.AsBool() != r.v.AsBool()));
    if (IsIntegral(lk) && IsIntegral(rk)) return Val(IntResult(l.v.AsInt64() ^ r.v.AsInt64()));
    Raise("TypeMismatchException", "Xor needs Booleans or integers");
  }
  if (op == "is") {
    bool same = (l.v.IsNil() && r.v.IsNil()) ||
                (lk == Kind::Object && rk == Kind::Object && l.v.object() == r.v.object()) ||
                (l.IsArray() && r.IsArray() && l.array == r.array);
    return Val(Value::Bool(same));
  }
  if (op == "=" || op == "<>") {
    bool eq = Equal(l, r);
    return Val(Value::Bool(op == "=" ? eq : !eq));
  }
  if (op == "<" || op == ">" || op == "<=" || op == ">=") {
    int c = Compare(l, r);
    bool res = op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
    return Val(Value::Bool(res));
  }
  if (op == "&") return Val(Value::Str(ToStr(l) + ToStr(r)));
  if (op == "+" && lk == Kind::String && rk == Kind::String) return Val(Value::Str(l.v.AsString() + r.v.AsString()));
  if (!IsNumeric(lk) || !IsNumeric(rk) || l.IsArray() || r.IsArray())
    Raise("TypeMismatchException", "cannot use " + op + " on " + TypeName(l) + " and " + TypeName(r));
  bool ints = IsIntegral(lk) && IsIntegral(rk);
  if (op == "^") return Val(Value::Double(std::pow(l.v.AsDouble(), r.v.AsDouble())));
  if (op == "/") return Val(Value::Double(l.v.AsDouble() / r.v.AsDouble()));
  if (op == "\\" || op == "mod") {
    int64_t a = ints ? l.v.AsInt64() : static_cast<int64_t>(l.v.AsDouble());
    int64_t b = ints ? r.v.AsInt64() : static_cast<int64_t>(r.v.AsDouble());
    if (!ints && op == "mod") return Val(Value::Double(std::fmod(l.v.AsDouble(), r.v.AsDouble())));
    if (b == 0) Raise("RuntimeException", "division by zero");
    if (a == INT64_MIN && b == -1) return Val(IntResult(op == "mod" ? 0 : a));
    return Val(IntResult(op == "mod" ? a % b : a / b));
  }
  if (ints) {
    uint64_t a = static_cast<uint64_t>(l.v.AsInt64()), b = static_cast<uint64_t>(r.v.AsInt64());
    if (op == "+") return Val(IntResult(Wrap(a + b)));
    if (op == "-") return Val(IntResult(Wrap(a - b)));
    if (op == "*") return Val(IntResult(Wrap(a * b)));
  }
  double a = l.v.AsDouble(), b = r.v.AsDouble();
  if (op == "+") return Val(Value::Double(a + b));
  if (op == "-") return Val(Value::Double(a - b));
  if (op == "*") return Val(Value::Double(a * b));
  throw RuntimeError(line_, "unknown operator " + op);
}

bool Interpreter::Equal(const Val& a, const Val& b) {
  if (a.IsArray() || b.IsArray()) return a.array == b.array;
  Kind ak = a.v.kind(), bk = b.v.kind();
  if (a.v.IsNil() || b.v.IsNil()) {
    // Nil equals Nil, the empty string equals Nil string, an object equals Nil when nil
    if (ak == Kind::String || bk == Kind::String) return ToStr(a).empty() && ToStr(b).empty();
    return a.v.IsNil() && b.v.IsNil();
  }
  if (IsNumeric(ak) && IsNumeric(bk)) {
    if (IsIntegral(ak) && IsIntegral(bk)) return a.v.AsInt64() == b.v.AsInt64();
    return a.v.AsDouble() == b.v.AsDouble();
  }
  if (ak == Kind::String && bk == Kind::String) return SameWord(a.v.AsString(), b.v.AsString());
  if (ak == Kind::Boolean && bk == Kind::Boolean) return a.v.AsBool() == b.v.AsBool();
  if (ak == Kind::Object && bk == Kind::Object) return a.v.object() == b.v.object();
  if (ak == bk) return a.v.AsInt64() == b.v.AsInt64();
  Raise("TypeMismatchException", "cannot compare " + TypeName(a) + " with " + TypeName(b));
}

int Interpreter::Compare(const Val& a, const Val& b) {
  Kind ak = a.v.kind(), bk = b.v.kind();
  if (IsNumeric(ak) && IsNumeric(bk) && !a.IsArray() && !b.IsArray()) {
    if (IsIntegral(ak) && IsIntegral(bk)) {
      int64_t x = a.v.AsInt64(), y = b.v.AsInt64();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.v.AsDouble(), y = b.v.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ak == Kind::String && bk == Kind::String) {
    std::string x = Lower(a.v.AsString()), y = Lower(b.v.AsString());  // the host compares without case
    return x < y ? -1 : x > y ? 1 : 0;
  }
  Raise("TypeMismatchException", "cannot order " + TypeName(a) + " and " + TypeName(b));
}

// ---------------------------------------------------------------------------------------
// Assignment

void Interpreter::Assign(const Expr& target, Val value) {
  if (target.kind == Expr::Kind::Name) {
    Variable* var = Lookup(target.text);
    if (!var) {
      if (FindFunction(target.text)) throw RuntimeError(line_, "cannot assign to method " + target.text);
      throw RuntimeError(line_, "unknown name " + target.text + " (declare it with Dim or Var)");
    }
    if (var->constant) throw RuntimeError(line_, target.text + " is a constant");
    var->value = Coerce(std::move(value), var->type);
    return;
  }
  if (target.kind == Expr::Kind::Member) {
    if (const host::ClassInfo* cls = ClassNamed(*target.base))
      throw RuntimeError(line_, "cannot assign to " + cls->name + "." + target.text);
    Val base = Eval(*target.base);
    if (base.IsArray() || base.v.kind() != Kind::Object) {
      if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + target.text + ")");
      throw RuntimeError(line_, TypeName(base) + " has no property named " + target.text);
    }
    if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + target.text + ")");
    const host::ClassInfo* cls = ClassOfValue(base);
    MemberKind k = FindMember(cls, target.text, false);
    if (k == MemberKind::Property) {
      Checked(host_.Set(base.v, target.text, ToHost(value)));
      return;
    }
    if (k == MemberKind::Method) {  // a method with an Assigns parameter
      CallHostMethod(&base, cls, target.text, {}, &value);
      return;
    }
    throw RuntimeError(line_, (cls ? cls->name : std::string("the object")) + " has no property named " + target.text);
  }
  if (target.kind == Expr::Kind::Call) {
    std::vector<const Expr*> args;
    for (const auto& a : target.args) args.push_back(a.get());
    const Expr& callee = *target.base;
    if (callee.kind == Expr::Kind::Member && !ClassNamed(*callee.base)) {
      Val base = Eval(*callee.base);
      if (!base.IsArray() && base.v.kind() == Kind::Object) {
        if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + callee.text + ")");
        const host::ClassInfo* cls = ClassOfValue(base);
        if (FindMember(cls, callee.text, false) == MemberKind::Method) {
          CallHostMethod(&base, cls, callee.text, args, &value);  // d.Value(key) = v
          return;
        }
      }
    }
    Val arr = Eval(callee);
    if (!arr.IsArray()) {
      if (arr.v.IsNil()) Raise("NilObjectException", "the array is Nil");
      throw RuntimeError(line_, "only arrays and methods with Assigns take a value by index");
    }
    if (args.size() != 1) throw RuntimeError(line_, "arrays here have one dimension");
    size_t i = IndexOf(arr, Eval(*args[0]));
    arr.array->items[i] = Coerce(std::move(value), arr.array->element);
    return;
  }
  throw RuntimeError(line_, "cannot assign to this expression");
}

// ---------------------------------------------------------------------------------------
// Host members

const host::ClassInfo* Interpreter::ClassOfValue(const Val& v) const {
  if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil()) return nullptr;
  return host_.ClassOf(v.v.object());
}

Interpreter::MemberKind Interpreter::FindMember(const host::ClassInfo* cls, std::string_view name, bool shared) const {
  for (int guard = 0; cls && guard < 64; ++guard) {
    if (shared) {
      for (const auto& m : cls->sharedMethods)
        if (SameWord(m.signature.name, name)) return MemberKind::Method;
      for (const auto& p : cls->sharedProperties)
        if (SameWord(p.name, name)) return MemberKind::Property;
    } else {
      for (const auto& p : cls->properties)
        if (SameWord(p.name, name)) return MemberKind::Property;
      for (const auto& m : cls->methods)
        if (SameWord(m.signature.name, name)) return MemberKind::Method;
      for (const auto& ev : cls->events)
        if (SameWord(ev.signature.name, name)) return MemberKind::Event;
    }
    for (const auto& c : cls->constants)
      if (SameWord(c.name, name)) return MemberKind::Constant;
    cls = cls->superName.empty() ? nullptr : host_.FindClass(cls->superName);
  }
  return MemberKind::None;
}

Val Interpreter::GetProperty(const Val& self, const host::ClassInfo* cls, const std::string& name) {
  host::CallResult r = Checked(host_.Get(self.v, name));
  bool isArray = false;
  for (const host::ClassInfo* c = cls; c; c = c->superName.empty() ? nullptr : host_.FindClass(c->superName))
    for (const auto& p : c->properties)
      if (SameWord(p.name, name) && p.type.size() > 2 && p.type.substr(p.type.size() - 2) == "()") isArray = true;
  return FromHost(std::move(r.value), isArray);
}

// A method of a host or plug-in class, by its registered declarations. Arguments that are
// variables, properties or elements go byref where the chosen declaration says so: the
// host writes the temporary, and the place is assigned from it afterwards.
Val Interpreter::CallHostMethod(const Val* self, const host::ClassInfo* cls, const std::string& name,
                                const std::vector<const Expr*>& args, const Val* assigned) {
  size_t count = args.size() + (assigned ? 1 : 0);
  std::vector<const host::MethodInfo*> overloads;
  for (const host::ClassInfo* c = cls; c; c = c->superName.empty() ? nullptr : host_.FindClass(c->superName))
    for (const auto& m : self ? c->methods : c->sharedMethods)
      if (SameWord(m.signature.name, name)) overloads.push_back(&m);
  auto byRefAt = [&](size_t i) {
    for (const host::MethodInfo* m : overloads)
      if (m->signature.params.size() == count && i < m->signature.params.size() && m->signature.params[i].byRef)
        return true;
    return false;
  };
  bool returnsArray = false;
  for (const host::MethodInfo* m : overloads)
    if (m->signature.params.size() == count && m->signature.returnsArray) returnsArray = true;

  std::vector<Value> temps(args.size());
  std::vector<bool> isRef(args.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    Val v = Eval(*args[i]);
    bool array = v.IsArray();
    temps[i] = ToHost(v);
    const Expr& a = *args[i];
    isRef[i] = !array && byRefAt(i) && (a.kind == Expr::Kind::Name || a.kind == Expr::Kind::Member || a.kind == Expr::Kind::Call);
  }
  std::vector<host::Arg> hostArgs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (isRef[i]) hostArgs.push_back(host::Arg::ByRef(temps[i]));
    else hostArgs.emplace_back(temps[i]);
  }
  if (assigned) hostArgs.emplace_back(ToHost(*assigned));
  host::CallResult r = self ? host_.Call(self->v, name, std::move(hostArgs))
                            : host_.CallShared(cls->name, name, std::move(hostArgs));
  r = Checked(std::move(r));
  for (size_t i = 0; i < args.size(); ++i)
    if (isRef[i]) Assign(*args[i], Val(temps[i]));
  return FromHost(std::move(r.value), returnsArray);
}

Val Interpreter::FromHost(Value v, bool isArray) {
  if (!isArray) {
    // A Variant converts to what it holds wherever script code uses it, so it is opened here.
    const host::ClassInfo* cls = v.kind() == Kind::Object && !v.IsNil() ? host_.ClassOf(v.object()) : nullptr;
    if (cls && SameWord(cls->name, "Variant")) return FromHost(host_.Unbox(v), false);
    if (!cls || !SameWord(cls->name, "Array")) return Val(std::move(v));
  }
  if (v.IsNil()) return Val();
  auto arr = std::make_shared<Array>();
  arr->element.name = ElementTypeName(host_.VarType(v) & ~host::kVarArray);
  int32_t ub = host_.UBound(v);
  // Elements open as values do: a Variant to what it holds, an array to a script array.
  for (int32_t i = 0; i <= ub; ++i) arr->items.push_back(FromHost(host_.ArrayElement(v, i), false));
  Val out;
  out.array = std::move(arr);
  return out;
}

void Interpreter::RethrowPending() {
  if (pendingError_) {
    RuntimeError e = *pendingError_;
    pendingError_.reset();
    pendingThrown_.reset();
    throw e;
  }
  if (pendingThrown_) {
    Thrown t = std::move(*pendingThrown_);
    pendingThrown_.reset();
    throw t;
  }
}

host::CallResult Interpreter::Checked(host::CallResult r) {
  RethrowPending();  // an event handler run during the call raised
  if (r.exception) {
    Thrown t;
    t.className = r.exception->className;
    t.message = r.exception->message;
    t.object = Val(r.exception->object);
    t.line = line_;
    throw t;
  }
  if (!r.error.empty()) throw RuntimeError(line_, r.error);
  return r;
}

[[noreturn]] void Interpreter::Raise(const std::string& className, const std::string& message) {
  Thrown t;
  t.className = className;
  t.message = message;
  t.line = line_;
  // A class the host lacks is raised as a RuntimeException object carrying its name.
  host::CallResult r = host_.New(host_.FindClass(className) ? className : "RuntimeException");
  if (r.ok() && !r.value.IsNil()) {
    host_.Set(r.value, "Message", Value::Str(message));
    t.object = Val(std::move(r.value));
  }
  throw t;
}

// ---------------------------------------------------------------------------------------
// Functions

const Function* Interpreter::FindFunction(std::string_view name) const {
  auto it = functions_.find(Lower(name));
  return it == functions_.end() ? nullptr : it->second;
}

Val Interpreter::Invoke(const Function& fn, const std::vector<const Expr*>& args) {
  if (args.size() > fn.params.size())
    throw RuntimeError(line_, fn.name + " takes " + std::to_string(fn.params.size()) + " arguments, not " +
                                  std::to_string(args.size()));
  std::vector<Val> values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  // byref parameters write back into the caller's places
  std::vector<std::pair<const Expr*, size_t>> refs;
  for (size_t i = 0; i < args.size(); ++i) {
    const Expr& a = *args[i];
    if (fn.params[i].byRef &&
        (a.kind == Expr::Kind::Name || a.kind == Expr::Kind::Member || a.kind == Expr::Kind::Call))
      refs.emplace_back(&a, i);
  }
  Val result = InvokeWith(fn, std::move(values));
  std::vector<Val> finals = std::move(lastParams_);
  for (auto& [a, i] : refs)
    if (i < finals.size()) Assign(*a, finals[i]);
  return result;
}

Val Interpreter::InvokeWith(const Function& fn, std::vector<Val> values) {
  // Scripts recurse on the C++ stack: stop well before it runs out (frames are larger in
  // sanitizer builds, so the budget is in bytes, not calls).
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  if (stackBase_ && stackBase_ - here > StackBudget()) Raise("StackOverflowException", "too many nested calls of " + fn.name);
  ++depth_;
  struct Leave {
    Interpreter* self;
    ~Leave() {
      self->frames_.pop_back();
      --self->depth_;
    }
  };
  Frame frame;
  frame.function = &fn;
  int callerLine = line_;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const ParamDecl& p = fn.params[i];
    Val v;
    if (i < values.size()) {
      v = Coerce(std::move(values[i]), p.type);
    } else if (p.defaultValue) {
      v = Coerce(Eval(*p.defaultValue), p.type);
    } else {
      throw RuntimeError(line_, fn.name + " needs a value for " + p.name);
    }
    frame.vars[Lower(p.name)] = Variable{std::move(v), p.type, false};
  }
  if (fn.isFunction) frame.result = DefaultOf(fn.returnType);
  frames_.push_back(&frame);
  Val result;
  std::vector<Val> finalParams;
  {
    Leave leave{this};
    ExecBlock(fn.body);
    exitKind_.clear();
    result = std::move(frame.result);
    for (const ParamDecl& p : fn.params) finalParams.push_back(frame.vars[Lower(p.name)].value);
  }
  line_ = callerLine;
  lastParams_ = std::move(finalParams);
  return result;
}

// ---------------------------------------------------------------------------------------
// Variables and values

Interpreter::Variable* Interpreter::Lookup(std::string_view name) {
  std::string key = Lower(name);
  auto it = frames_.back()->vars.find(key);
  if (it != frames_.back()->vars.end()) return &it->second;
  it = globals_.vars.find(key);
  if (it != globals_.vars.end()) return &it->second;
  return nullptr;
}

namespace {

enum class Scalar { Integer, Int64, UInt32, Single, Double, Boolean, String, Color, Ptr, Any, Object };

Scalar ScalarOf(const std::string& typeName) {
  std::string t = Lower(typeName);
  if (t == "integer" || t == "int32" || t == "int16" || t == "int8" || t == "uint8" || t == "uint16" || t == "byte" ||
      t == "short")
    return Scalar::Integer;
  if (t == "int64") return Scalar::Int64;
  if (t == "uint32" || t == "uinteger" || t == "uint64") return Scalar::UInt32;
  if (t == "single") return Scalar::Single;
  if (t == "double" || t == "currency") return Scalar::Double;
  if (t == "boolean") return Scalar::Boolean;
  if (t == "string" || t == "text" || t == "cstring" || t == "wstring") return Scalar::String;
  if (t == "color") return Scalar::Color;
  if (t == "ptr") return Scalar::Ptr;
  if (t == "variant" || t == "auto" || t == "object" || t.empty()) return Scalar::Any;
  return Scalar::Object;
}

// The Variant type code of an array's elements, by their declared type.
int32_t ElementVarType(const std::string& typeName) {
  switch (ScalarOf(typeName)) {
    case Scalar::Integer: return host::kVarInt32;
    case Scalar::Int64:
    case Scalar::UInt32: return host::kVarInt64;
    case Scalar::Single: return host::kVarSingle;
    case Scalar::Double: return host::kVarDouble;
    case Scalar::Boolean: return host::kVarBoolean;
    case Scalar::String: return host::kVarString;
    case Scalar::Color: return host::kVarColor;
    case Scalar::Ptr: return host::kVarPtr;
    case Scalar::Any: return 12;  // Variant
    case Scalar::Object: return Lower(typeName) == "date" ? host::kVarDate : host::kVarObject;
  }
  return host::kVarObject;
}

}  // namespace

Val Interpreter::DefaultOf(const TypeRef& type, const std::vector<ExprPtr>* bounds) {
  if (type.isArray) {
    Val v;
    v.array = std::make_shared<Array>();
    v.array->element = TypeRef{type.name, false};
    if (bounds && !bounds->empty()) {
      if (bounds->size() > 1) throw RuntimeError(line_, "arrays here have one dimension");
      int64_t ub = ToInt(Eval(*(*bounds)[0]));
      if (ub < -1 || ub > 10'000'000) Raise("OutOfBoundsException", "array bound " + std::to_string(ub));
      for (int64_t i = 0; i <= ub; ++i) v.array->items.push_back(DefaultOf(v.array->element));
    }
    return v;
  }
  switch (ScalarOf(type.name)) {
    case Scalar::Integer: return Val(Value::Int(0));
    case Scalar::Int64: return Val(Value::Int64(0));
    case Scalar::UInt32: return Val(Value::UInt(0));
    case Scalar::Single: return Val(Value::Single(0));
    case Scalar::Double: return Val(Value::Double(0));
    case Scalar::Boolean: return Val(Value::Bool(false));
    case Scalar::String: return Val(Value::Str(""));
    case Scalar::Color: return Val(Value::Color(0));
    case Scalar::Ptr: return Val(Value::Ptr(nullptr));
    case Scalar::Any: return Val();
    case Scalar::Object:
      if (!host_.FindClass(type.name)) throw RuntimeError(line_, "unknown type " + type.name);
      return Val();
  }
  return Val();
}

Val Interpreter::Coerce(Val v, const TypeRef& type) {
  if (type.name.empty()) return v;
  if (type.isArray) {
    if (v.IsArray() || (v.v.IsNil() && !v.function)) return v;
    Raise("TypeMismatchException", "expected an array of " + type.name + ", got " + TypeName(v));
  }
  if (v.IsArray()) {
    if (ScalarOf(type.name) == Scalar::Any) return v;  // a Variant may hold an array
    Raise("TypeMismatchException", "expected " + type.name + ", got an array");
  }
  if (v.function) {
    if (ScalarOf(type.name) == Scalar::Any) return v;
    Raise("TypeMismatchException", "expected " + type.name + ", got AddressOf");
  }
  Kind k = v.v.kind();
  Scalar want = ScalarOf(type.name);
  auto numeric = [&] {
    if (!IsNumeric(k) && k != Kind::Color)
      Raise("TypeMismatchException", "expected " + type.name + ", got " + TypeName(v));
  };
  // A Ptr goes into an integer as its address, as the host's language lets it.
  if (k == Kind::Ptr && (want == Scalar::Integer || want == Scalar::Int64 || want == Scalar::UInt32)) {
    v = Val(Value::Int64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.v.AsPtr()))));
    k = Kind::Int64;
  }
  switch (want) {
    case Scalar::Integer:
      numeric();
      return Val(Value::Int(static_cast<int32_t>(static_cast<uint32_t>(ToInt(v)))));
    case Scalar::Int64:
      numeric();
      return Val(Value::Int64(ToInt(v)));
    case Scalar::UInt32:
      numeric();
      return Val(Value::UInt(static_cast<uint32_t>(ToInt(v))));
    case Scalar::Single:
      numeric();
      return Val(Value::Single(static_cast<float>(v.v.AsDouble())));
    case Scalar::Double:
      numeric();
      return Val(Value::Double(v.v.AsDouble()));
    case Scalar::Boolean:
      if (k != Kind::Boolean) Raise("TypeMismatchException", "expected Boolean, got " + TypeName(v));
      return v;
    case Scalar::String:
      if (v.v.IsNil() && k != Kind::String) return Val(Value::Str(""));
      if (k != Kind::String) Raise("TypeMismatchException", "expected String, got " + TypeName(v));
      return v;
    case Scalar::Color:
      if (k == Kind::Color) return v;
      numeric();
      return Val(Value::Color(static_cast<uint32_t>(ToInt(v))));
    case Scalar::Ptr:
      if (k == Kind::Ptr || v.v.IsNil()) return v;
      numeric();
      return Val(Value::Ptr(reinterpret_cast<void*>(static_cast<uintptr_t>(ToInt(v)))));
    case Scalar::Any: return v;
    case Scalar::Object:
      if (v.v.IsNil()) return Val();
      if (k != Kind::Object) Raise("TypeMismatchException", "expected " + type.name + ", got " + TypeName(v));
      if (host_.FindClass(type.name) && !host_.IsA(v.v.object(), type.name))
        Raise("TypeMismatchException", "expected " + type.name + ", got " + TypeName(v));
      return v;
  }
  return v;
}

size_t Interpreter::IndexOf(const Val& arr, const Val& index) {
  int64_t i = ToInt(index);
  if (i < 0 || static_cast<uint64_t>(i) >= arr.array->items.size())
    Raise("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " +
                                      std::to_string(static_cast<int64_t>(arr.array->items.size()) - 1));
  return static_cast<size_t>(i);
}

Val Interpreter::Index(const Val& arr, const std::vector<const Expr*>& args) {
  if (args.size() != 1) throw RuntimeError(line_, "arrays here have one dimension");
  return arr.array->items[IndexOf(arr, Eval(*args[0]))];
}

int64_t Interpreter::ToInt(const Val& v) {
  Kind k = v.v.kind();
  if (v.IsArray()) Raise("TypeMismatchException", "expected a number, got an array");
  if (IsIntegral(k) || k == Kind::Color) return v.v.AsInt64();
  if (IsFloat(k)) {
    double d = v.v.AsDouble();
    if (!(d > -9.2e18 && d < 9.2e18)) Raise("OutOfBoundsException", "number " + FormatNumber(d) + " is outside the integers");
    return static_cast<int64_t>(d);
  }
  Raise("TypeMismatchException", "expected a number, got " + TypeName(v));
}

double Interpreter::ToDouble(const Val& v) {
  Kind k = v.v.kind();
  if (!v.IsArray() && IsNumeric(k)) return v.v.AsDouble();
  Raise("TypeMismatchException", "expected a number, got " + TypeName(v));
}

bool Interpreter::ToBool(const Val& v) {
  if (!v.IsArray() && v.v.kind() == Kind::Boolean) return v.v.AsBool();
  Raise("TypeMismatchException", "expected a Boolean, got " + TypeName(v));
}

// Str(): numbers, booleans and strings; anything else does not convert.
std::string Interpreter::ToStr(const Val& v) {
  if (v.IsArray()) Raise("TypeMismatchException", "expected a String, got an array");
  switch (v.v.kind()) {
    case Kind::String: return v.v.AsString();
    case Kind::Integer:
    case Kind::Int64:
    case Kind::UInt32: return std::to_string(v.v.AsInt64());
    case Kind::Single:
    case Kind::Double: return FormatNumber(v.v.AsDouble());
    case Kind::Boolean: return v.v.AsBool() ? "True" : "False";
    case Kind::Color: return "&h" + Hex64(v.v.AsUInt() & 0xFFFFFFu);
    default: break;
  }
  if (v.v.IsNil()) Raise("NilObjectException", "Str of Nil");
  Raise("TypeMismatchException", "cannot make a String of " + TypeName(v));
}

std::string Interpreter::TypeName(const Val& v) const {
  if (v.IsArray()) return "an array";
  if (v.function) return "AddressOf " + v.function->name;
  switch (v.v.kind()) {
    case Kind::Nil: return "Nil";
    case Kind::Integer: return "Integer";
    case Kind::Int64: return "Int64";
    case Kind::UInt32: return "UInt32";
    case Kind::Single: return "Single";
    case Kind::Double: return "Double";
    case Kind::Boolean: return "Boolean";
    case Kind::Color: return "Color";
    case Kind::Ptr: return "Ptr";
    case Kind::String: return "String";
    case Kind::Object: {
      if (v.v.IsNil()) return "Nil";
      const host::ClassInfo* cls = host_.ClassOf(v.v.object());
      return cls ? cls->name : "Object";
    }
  }
  return "value";
}

// ---------------------------------------------------------------------------------------
// Arrays

Value Interpreter::ToHost(const Val& v) {
  if (v.function) throw RuntimeError(line_, "AddressOf " + v.function->name + " cannot be handed to the host here");
  return v.IsArray() ? ToHostArray(v) : v.v;
}

Value Interpreter::ToHostArray(const Val& arr, int depth) {
  // An array that holds itself would never end.
  if (depth > 64) Raise("StackOverflowException", "arrays nested too deep to hand to the host");
  int32_t type = host::kArrayObject;
  switch (ScalarOf(arr.array->element.name)) {
    case Scalar::Integer: type = host::kArrayInt32; break;
    case Scalar::Int64:
    case Scalar::UInt32: type = host::kArrayInt64; break;
    case Scalar::Single: type = host::kArraySingle; break;
    case Scalar::Double: type = host::kArrayDouble; break;
    case Scalar::Boolean: type = host::kArrayBoolean; break;
    case Scalar::String: type = host::kArrayString; break;
    case Scalar::Object:
      if (SameWord(arr.array->element.name, "Date")) type = host::kArrayDate;
      break;
    default: break;  // Variant, Color, Ptr: elements as Variants
  }
  const auto& items = arr.array->items;
  Value out = host_.NewArray(type, static_cast<int32_t>(items.size()) - 1);
  for (size_t i = 0; i < items.size(); ++i) {
    const Val& item = items[i];
    Value element = item.IsArray() ? ToHostArray(item, depth + 1) : item.v;
    if (type == host::kArrayObject && element.kind() != Kind::Object && !element.IsNil()) element = host_.Box(element);
    if (!host_.SetArrayElement(out, static_cast<int32_t>(i), element))
      Raise("TypeMismatchException", "element " + std::to_string(i) + " does not fit an array of " + arr.array->element.name);
  }
  return out;
}

Val Interpreter::ArrayMember(const Val& arr, const std::string& name, const std::vector<const Expr*>& args,
                             bool* handled) {
  *handled = true;
  std::string n = Lower(name);
  auto& items = arr.array->items;
  auto need = [&](size_t count) {
    if (args.size() != count)
      throw RuntimeError(line_, "array ." + name + " takes " + std::to_string(count) + " arguments");
  };
  if (n == "ubound" || n == "lastrowindex" || n == "lastindex") {
    need(0);
    return Val(IntResult(static_cast<int64_t>(items.size()) - 1));
  }
  if (n == "count") {
    need(0);
    return Val(IntResult(static_cast<int64_t>(items.size())));
  }
  if (n == "append" || n == "add" || n == "addrow") {
    need(1);
    items.push_back(Coerce(Eval(*args[0]), arr.array->element));
    return Val();
  }
  if (n == "insert" || n == "addat" || n == "addrowat") {
    need(2);
    int64_t i = ToInt(Eval(*args[0]));
    if (i < 0 || static_cast<uint64_t>(i) > items.size()) Raise("OutOfBoundsException", "index " + std::to_string(i));
    Val v = Coerce(Eval(*args[1]), arr.array->element);
    items.insert(items.begin() + i, std::move(v));
    return Val();
  }
  if (n == "remove" || n == "removeat" || n == "removerowat") {
    need(1);
    size_t i = IndexOf(arr, Eval(*args[0]));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    return Val();
  }
  if (n == "removeall" || n == "removeallrows") {
    need(0);
    items.clear();
    return Val();
  }
  if (n == "pop") {
    need(0);
    if (items.empty()) Raise("OutOfBoundsException", "Pop of an empty array");
    Val v = items.back();
    items.pop_back();
    return v;
  }
  if (n == "indexof") {
    need(1);
    Val x = Eval(*args[0]);
    for (size_t i = 0; i < items.size(); ++i)
      if (Equal(items[i], x)) return Val(IntResult(static_cast<int64_t>(i)));
    return Val(Value::Int(-1));
  }
  *handled = false;
  return Val();
}

// ---------------------------------------------------------------------------------------
// Built-in functions

bool Interpreter::Builtin(const std::string& n, const std::vector<const Expr*>& args, Val* result) {
  auto need = [&](size_t lo, size_t hi) {
    if (args.size() < lo || args.size() > hi)
      throw RuntimeError(line_, n + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                                    " arguments, not " + std::to_string(args.size()));
  };
  auto arg = [&](size_t i) { return Eval(*args[i]); };
  if (n == "print" || n == "system.debuglog") {
    need(0, 1);
    if (args.empty()) {
      out_ << "\n";
    } else {
      Val v = arg(0);
      if (v.v.kind() == Kind::String) out_ << v.v.AsString() << "\n";
      else out_ << ToStr(v) << "\n";
    }
    out_.flush();
    *result = Val();
    return true;
  }
  if (n == "str" || n == "cstr") {
    need(1, 1);
    *result = Val(Value::Str(ToStr(arg(0))));
    return true;
  }
  if (n == "hex" || n == "oct" || n == "bin") {
    need(1, 1);
    Val v = arg(0);
    int64_t i = ToInt(v);
    uint64_t u = (v.v.kind() == Kind::Int64 && (i < INT32_MIN || i > INT32_MAX)) ? static_cast<uint64_t>(i)
                                                                                 : static_cast<uint32_t>(i);
    std::string s;
    if (n == "hex") {
      s = Hex64(u);
    } else {
      unsigned base = n == "oct" ? 8 : 2;
      do {
        s.insert(s.begin(), static_cast<char>('0' + u % base));
        u /= base;
      } while (u);
    }
    *result = Val(Value::Str(s));
    return true;
  }
  if (n == "val" || n == "cdbl") {
    need(1, 1);
    std::string s = ToStr(arg(0));
    double d = 0;
    size_t p = 0;
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    if (s.compare(p, 2, "&h") == 0 || s.compare(p, 2, "&H") == 0) d = static_cast<double>(std::strtoull(s.c_str() + p + 2, nullptr, 16));
    else d = std::strtod(s.c_str() + p, nullptr);
    *result = Val(Value::Double(d));
    return true;
  }
  if (n == "len") {
    need(1, 1);
    *result = Val(IntResult(static_cast<int64_t>(ToStr(arg(0)).size())));
    return true;
  }
  if (n == "left" || n == "right") {
    need(2, 2);
    std::string s = ToStr(arg(0));
    int64_t c = std::max<int64_t>(0, std::min<int64_t>(ToInt(arg(1)), static_cast<int64_t>(s.size())));
    *result = Val(Value::Str(n == "left" ? s.substr(0, c) : s.substr(s.size() - c)));
    return true;
  }
  if (n == "mid") {
    need(2, 3);
    std::string s = ToStr(arg(0));
    int64_t start = ToInt(arg(1)) - 1;  // 1-based, as in the host
    int64_t count = args.size() == 3 ? ToInt(arg(2)) : static_cast<int64_t>(s.size());
    if (start < 0) start = 0;
    if (start >= static_cast<int64_t>(s.size()) || count <= 0) *result = Val(Value::Str(""));
    else *result = Val(Value::Str(s.substr(start, count)));
    return true;
  }
  if (n == "instr") {
    need(2, 3);
    size_t from = 0;
    size_t k = 0;
    if (args.size() == 3) {
      from = static_cast<size_t>(std::max<int64_t>(1, ToInt(arg(0))) - 1);
      k = 1;
    }
    std::string s = Lower(ToStr(arg(k))), f = Lower(ToStr(arg(k + 1)));
    size_t p = s.find(f, from);
    *result = Val(IntResult(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1));
    return true;
  }
  if (n == "uppercase" || n == "lowercase" || n == "trim") {
    need(1, 1);
    std::string s = ToStr(arg(0));
    if (n == "trim") {
      size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
      s = a == std::string::npos ? "" : s.substr(a, b - a + 1);
    } else {
      for (char& c : s)
        c = static_cast<char>(n == "uppercase" ? std::toupper(static_cast<unsigned char>(c))
                                               : std::tolower(static_cast<unsigned char>(c)));
    }
    *result = Val(Value::Str(s));
    return true;
  }
  if (n == "chr") {
    need(1, 1);
    int64_t c = ToInt(arg(0));
    std::string s;
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | ((cp >> 12) & 0x0F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    *result = Val(Value::Str(s));
    return true;
  }
  if (n == "asc") {
    need(1, 1);
    std::string s = ToStr(arg(0));
    *result = Val(Value::Int(s.empty() ? 0 : static_cast<unsigned char>(s[0])));
    return true;
  }
  if (n == "abs" || n == "round" || n == "floor" || n == "ceil" || n == "ceiling" || n == "sqrt") {
    need(1, 1);
    Val v = arg(0);
    if (n == "abs" && IsIntegral(v.v.kind())) {
      int64_t i = v.v.AsInt64();
      *result = Val(IntResult(i < 0 ? Wrap(0 - static_cast<uint64_t>(i)) : i));
      return true;
    }
    double d = ToDouble(v);
    double r = n == "abs" ? std::fabs(d) : n == "round" ? std::round(d) : n == "floor" ? std::floor(d)
             : n == "sqrt" ? std::sqrt(d) : std::ceil(d);
    *result = Val(Value::Double(r));
    return true;
  }
  if (n == "max" || n == "min") {
    need(2, 2);
    Val a = arg(0), b = arg(1);
    bool aFirst = Compare(a, b) >= 0;
    *result = (n == "max") == aFirst ? a : b;
    return true;
  }
  if (n == "ubound") {
    need(1, 1);
    Val a = arg(0);
    if (!a.IsArray()) {
      if (a.v.IsNil()) Raise("NilObjectException", "Ubound of Nil");
      Raise("TypeMismatchException", "Ubound needs an array, not " + TypeName(a));
    }
    *result = Val(IntResult(static_cast<int64_t>(a.array->items.size()) - 1));
    return true;
  }
  if (n == "vartype") {
    need(1, 1);
    Val v = arg(0);
    if (v.IsArray()) *result = Val(Value::Int(host::kVarArray | ElementVarType(v.array->element.name)));
    else if (v.function) Raise("TypeMismatchException", "VarType of AddressOf");
    else *result = Val(Value::Int(host_.VarType(v.v)));
    return true;
  }
  if (n == "array") {
    auto arr = std::make_shared<Array>();
    for (size_t i = 0; i < args.size(); ++i) arr->items.push_back(arg(i));
    if (!arr->items.empty()) arr->element.name = TypeName(arr->items[0]);
    if (arr->element.name == "Nil") arr->element.name.clear();
    result->array = std::move(arr);
    return true;
  }
  if (n == "join") {
    need(1, 2);
    Val a = arg(0);
    if (!a.IsArray()) Raise("TypeMismatchException", "Join needs an array");
    std::string sep = args.size() == 2 ? ToStr(arg(1)) : " ";
    std::string s;
    for (size_t i = 0; i < a.array->items.size(); ++i) {
      if (i) s += sep;
      s += ToStr(a.array->items[i]);
    }
    *result = Val(Value::Str(s));
    return true;
  }
  if (n == "split") {
    need(1, 2);
    std::string s = ToStr(arg(0));
    std::string sep = args.size() == 2 ? ToStr(arg(1)) : " ";
    auto arr = std::make_shared<Array>();
    arr->element.name = "String";
    if (sep.empty()) {
      for (char c : s) arr->items.emplace_back(Value::Str(std::string(1, c)));
    } else {
      size_t p = 0;
      for (;;) {
        size_t q = s.find(sep, p);
        arr->items.emplace_back(Value::Str(s.substr(p, q == std::string::npos ? std::string::npos : q - p)));
        if (q == std::string::npos) break;
        p = q + sep.size();
      }
    }
    result->array = std::move(arr);
    return true;
  }
  if (n == "microseconds" || n == "ticks") {
    need(0, 0);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    double us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    *result = n == "ticks" ? Val(IntResult(static_cast<int64_t>(us / 1e6 * 60))) : Val(Value::Double(us));
    return true;
  }
  return false;
}

}  // namespace script
