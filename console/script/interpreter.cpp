#include "interpreter.h"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <ostream>
#include <stdexcept>

#include "parser.h"
#include "values.h"

namespace script {

using host::Value;

namespace {

// Three quarters of the thread's stack (8 MiB unless the limit says otherwise).
std::ptrdiff_t StackBudget() {
  // The limit is read once, on the first call. With the default size the budget is 8388608 / 4 * 3
  // = 6291456 bytes.
  static const std::ptrdiff_t budget = [] {
    rlimit r{};
    rlim_t size = 8u << 20;
    // An unlimited stack, or a limit of 256 MiB and more, is ignored and the 8 MiB default stays
    // in force.
    if (getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < (256u << 20))
      size = r.rlim_cur;
    return static_cast<std::ptrdiff_t>(size / 4 * 3);
  }();
  return budget;
}

}  // namespace

// The host and the output stream are kept by reference, so both must outlive the interpreter.
Interpreter::Interpreter(host::Host& host, std::ostream& out, std::ostream* log)
    : host_(host), out_(out), log_(log ? log : &std::cerr) {
  // The globals are the bottom frame, which makes frames_.back() valid even before the first Run.
  frames_.push_back(&globals_);
}

Interpreter::~Interpreter() {
  ClearVariables();  // objects of the script's classes go now, their destructors run
  *alive_ = false;   // handlers the host still keeps do nothing from now on
  ForgetObjects();
}

void Interpreter::ClearVariables() {
  globals_.vars.clear();
  statics_.clear();
}

// ---------------------------------------------------------------------------------------
// Running

void Interpreter::Run(std::string_view source) {
  auto program = std::make_unique<Program>(Parse(source, targets_));
  Compile(*program);
  for (const auto& fn : program->functions) functions_[Lower(fn->name)] = fn.get();
  for (const auto& m : program->modules) {
    std::string mod = Lower(m->name);
    modules_[mod] = m->name;
    for (const auto& fn : m->functions) {
      std::string key = mod + "." + Lower(fn->name);
      functions_[key] = fn.get();
      if (fn->isPrivate) private_.insert(key);
      if (fn->isGlobal) functions_[Lower(fn->name)] = fn.get();
    }
  }
  ++functionsVersion_;
  programs_.push_back(std::move(program));
  for (auto& byClass : members_) byClass.clear();
  const Program& p = *programs_.back();
  frames_.assign(1, &globals_);
  depth_ = 0;
  stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
  pendingThrown_.reset();
  pendingError_.reset();
  pendingInterrupt_ = false;
  DeclareClasses(p);
  for (const auto& m : p.modules) InitModule(*m);
  Flow flow = ExecBlock(p.main);
  (void)flow;  // Return or Exit at the top level ends the script
}

// A module's properties and constants, made before the script's first statement runs: each
// is a global variable under "module.name" (and, for a Global one, its own name too).
void Interpreter::InitModule(const Module& m) {
  std::string mod = Lower(m.name);
  for (const Module::Declaration& d : m.declarations) {
    Frame scratch;
    frames_.push_back(&scratch);
    struct Leave {
      Interpreter* self;
      std::string saved;
      ~Leave() {
        self->frames_.pop_back();
        self->module_ = saved;
      }
    } leave{this, module_};
    module_ = mod;
    Exec(*d.stmt);
    for (auto& [name, var] : scratch.vars) {
      std::string key = mod + "." + name;
      Variable& kept = globals_.vars[key];
      kept = std::move(var);
      if (d.isPrivate) private_.insert(key);
      if (d.isGlobal) globals_.vars[name] = Variable{Val(), kept.type, kept.constant, &kept};
    }
  }
}

const std::string* Interpreter::ModuleNamed(const Expr& e) {
  if (e.kind != Expr::Kind::Name || Lookup(e.text, e.ref)) return nullptr;
  auto it = modules_.find(Lower(e.text));
  return it == modules_.end() ? nullptr : &it->second;
}

std::string Interpreter::CurrentModule() const {
  const Function* fn = frames_.empty() ? nullptr : frames_.back()->function;
  return fn ? fn->module : module_;
}

// The program is a local that is dropped at the end, so its functions do not become known to later
// runs.
void Interpreter::Check(std::string_view source) {
  Program program = Parse(source, targets_);
  Compile(program);
}

Known Interpreter::KnownNames() const {
  Known known;
  for (const auto& [name, var] : globals_.vars)
    known.variables[name] = Known::Variable{var.type, var.constant};
  known.functions = functions_;
  known.modules = modules_;
  known.privateNames = private_;
  for (const auto& [name, c] : classes_) known.classes[name] = c->decl;
  known.enums = enums_;
  return known;
}

// Throws the checker's whole error list at once; an empty list means the program may run.
void Interpreter::Compile(const Program& program) const {
  std::vector<CompileError> errors = CheckProgram(program, host_, KnownNames());
  if (!errors.empty()) throw CompileErrors(std::move(errors));
}

void Interpreter::CompileExpression(const Expr& e) const {
  std::vector<CompileError> errors = CheckExpression(e, host_, KnownNames());
  if (!errors.empty()) throw CompileErrors(std::move(errors));
}

void Interpreter::Show(const Expr& e) {
  CompileExpression(e);
  for (auto& byClass : members_) byClass.clear();
  frames_.assign(1, &globals_);
  depth_ = 0;
  stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
  line_ = e.line;
  Val v = Eval(e);
  if (!v.IsArray() && v.v.kind() == Kind::Nil && !v.function) return;  // a method without a result
  out_ << Describe(v) << "\n";
}

// Gives false for an unknown name as well as for a Function.
bool Interpreter::IsSub(std::string_view name) const {
  const Function* fn = FindFunction(name);
  return fn && !fn->isFunction;
}

void Interpreter::Interrupt() {
  *interrupt_ = 0;
  throw Interrupted{line_};
}

// ---------------------------------------------------------------------------------------
// Statements

Interpreter::Flow Interpreter::ExecBlock(const Block& block) {
  for (const auto& s : block) {
    Flow f = Exec(*s);
    // Between statements the host's event loop turns: events queued on other threads run.
    host_.DoEvents();
    // Handlers run by DoEvents cannot throw through the host, so what they parked is dealt with
    // here, before the statement's own flow is passed on.
    RethrowPending();
    // The rest of the block is skipped, and the enclosing loop or call decides what the flow
    // means.
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

// A statement whose own demand finds no memory raises OutOfMemoryException, which the
// script may catch; the statement is left where it failed.
Interpreter::Flow Interpreter::Exec(const Stmt& s) {
  try {
    return ExecStatement(s);
  } catch (const std::bad_alloc&) {
    line_ = s.line;
    Raise("OutOfMemoryException", "out of memory");
  } catch (const std::length_error&) {
    line_ = s.line;
    Raise("OutOfMemoryException", "out of memory: a string or array longer than memory can hold");
  }
}

Interpreter::Flow Interpreter::ExecStatement(const Stmt& s) {
  line_ = s.line;
  BetweenStatements();
  switch (s.kind) {
    case Stmt::Kind::Dim:
      ExecDim(s);
      return Flow::Normal;
    case Stmt::Kind::Const: {
      Val v = Eval(*s.value);
      if (!s.type.name.empty()) v = Coerce(std::move(v), s.type);
      Entry(s.name, s.ref) = Variable{std::move(v), s.type, true};
      return Flow::Normal;
    }
    case Stmt::Kind::Assign:
      Assign(*s.target, Eval(*s.value));
      return Flow::Normal;
    case Stmt::Kind::Call:
      CallStatement(s);
      return Flow::Normal;
    case Stmt::Kind::If:
      return ExecIf(s);
    case Stmt::Kind::For:
      return ExecFor(s);
    case Stmt::Kind::ForEach:
      return ExecForEach(s);
    case Stmt::Kind::While:
    case Stmt::Kind::Do:
      return ExecLoop(s);
    case Stmt::Kind::Select:
      return ExecSelect(s);
    case Stmt::Kind::Try:
      return ExecTry(s);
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
    case Stmt::Kind::ReDim:
      ExecReDim(s);
      return Flow::Normal;
    case Stmt::Kind::Unsupported:
      throw RuntimeError(s.line, "not supported by the console: " + s.name);
    case Stmt::Kind::Pragma:
      return Flow::Normal;
    case Stmt::Kind::RaiseEvent:
      ExecRaiseEvent(s);
      return Flow::Normal;
  }
  return Flow::Normal;
}

// Decides what a loop does with its body's flow. An Exit or Continue meant for this loop, or
// naming no kind, is consumed and becomes Normal. One for another kind is left as it is: "Exit
// For" inside a While inside a For makes the While return Exit, and the For then absorbs it.
bool Interpreter::LoopFlow(Flow& flow, const char* kind) {
  if (flow == Flow::Exit || flow == Flow::Continue) {
    if (!exitKind_.empty() && exitKind_ != kind) return true;  // meant for an outer loop
    bool leave = flow == Flow::Exit;
    flow = Flow::Normal;
    exitKind_.clear();
    return leave;
  }
  // A Return leaves the loop with its flow unchanged, so it goes on up to the call.
  return flow == Flow::Return;
}

Interpreter::Flow Interpreter::ExecIf(const Stmt& s) {
  for (size_t i = 0; i < s.conds.size(); ++i) {
    // Conditions may stand on different lines, so an error in a later one is reported on its own
    // line.
    line_ = s.conds[i]->line;
    if (ToBool(Eval(*s.conds[i]))) return ExecBlock(s.blocks[i]);
  }
  if (s.hasElse) return ExecBlock(s.elseBlock);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecFor(const Stmt& s) {
  Val from = Eval(*s.from);
  Variable* var = Lookup(s.name, s.ref);
  if (!s.type.name.empty() || !var) {
    TypeRef t = s.type;
    if (t.name.empty()) t.name = IsIntegral(from.v.kind()) ? "Integer" : "Double";
    Variable& v = Entry(s.name, s.ref);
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
    BetweenStatements();
    var = Lookup(name, s.ref);  // the body may have re-declared it
    Val limit = Eval(*s.to);    // the end value is read again on every pass, as in the host
    bool go = integral ? (stepD > 0 ? ToInt(var->value) <= ToInt(limit) : ToInt(var->value) >= ToInt(limit))
                       : (stepD > 0 ? ToDouble(var->value) <= ToDouble(limit)
                                    : ToDouble(var->value) >= ToDouble(limit));
    if (!go) break;
    Flow f = ExecBlock(s.body);
    if (LoopFlow(f, "for")) return f;
    var = Lookup(name, s.ref);
    if (integral)
      var->value = Coerce(
          Val(IntResult(Wrap(static_cast<uint64_t>(ToInt(var->value)) + static_cast<uint64_t>(ToInt(step))))),
          var->type);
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
    if (Variable* existing = Lookup(s.name, s.ref))
      t = existing->type;
    else
      t = collection.array->element;
  }
  for (Val& item : items) {
    Variable* var = Lookup(s.name, s.ref);
    if (!var || !s.type.name.empty()) {
      var = &Entry(s.name, s.ref);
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
    BetweenStatements();  // an empty body has no statements of its own
    if (s.cond && (isWhile || s.condAtTop)) {
      bool c = ToBool(Eval(*s.cond));
      // An Until condition stops the loop when it becomes true, a While condition when it becomes
      // false.
      if (s.until ? c : !c) break;
    }
    Flow f = ExecBlock(s.body);
    if (LoopFlow(f, kind)) return f;
    // The test comes after the body, which therefore runs at least once. A Continue also arrives
    // here, because LoopFlow has turned it into Normal.
    if (s.cond && !isWhile && !s.condAtTop) {
      bool c = ToBool(Eval(*s.cond));
      if (s.until ? c : !c) break;
    }
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::ExecSelect(const Stmt& s) {
  // The selector is evaluated once. Case expressions are evaluated in order until one matches, and
  // no later case runs.
  Val v = Eval(*s.value);
  for (size_t i = 0; i < s.cases.size(); ++i)
    for (const auto& c : s.cases[i]) {
      line_ = c->line;
      if (CaseMatches(v, *c)) return ExecBlock(s.blocks[i]);
    }
  if (s.hasElse) return ExecBlock(s.elseBlock);
  return Flow::Normal;
}

bool Interpreter::CaseMatches(const Val& v, const Expr& c) {
  if (c.kind != Expr::Kind::Binary) return Equal(v, Eval(c));
  const Op op = c.op != Op::Unknown ? c.op : (c.op = OpOf(c.text));
  if (op == Op::CaseTo) return Compare(v, Eval(*c.base)) >= 0 && Compare(v, Eval(*c.rhs)) <= 0;
  if (op != Op::CaseIs) return Equal(v, Eval(c));
  std::string_view is = std::string_view(c.text).substr(5);
  Val x = Eval(*c.rhs);
  if (is == "=") return Equal(v, x);
  if (is == "<>") return !Equal(v, x);
  int order = Compare(v, x);
  return is == "<" ? order < 0 : is == ">" ? order > 0 : is == "<=" ? order <= 0 : order >= 0;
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
      Entry(handler->var, handler->ref) = Variable{t.object, t2, false};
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
    // A Static variable is made the first time its line runs, and keeps its value for the
    // method's later calls; each call's frame refers to it.
    Variable* kept = nullptr;
    if (s.isStatic) {
      auto found = statics_.find(&item);
      if (found != statics_.end()) {
        Entry(item.name, item.ref) = Variable{Val(), item.type, false, &found->second};
        continue;
      }
      kept = &statics_[&item];
    }
    Val v;
    if (item.isNew) {
      v = EvalNew(item.type.name, item.newArgs, s.line);
    } else if (item.init) {
      v = Coerce(Eval(*item.init), item.type);
    } else {
      v = DefaultOf(item.type, &item.bounds);
    }
    Variable& var = Entry(item.name, item.ref);
    if (kept) {
      *kept = Variable{std::move(v), item.type, false};
      var = Variable{Val(), item.type, false, kept};
    } else {
      var = Variable{std::move(v), item.type, false};
    }
  }
}

// ReDim a(n): the array gets n + 1 elements, keeping those it had below that.
void Interpreter::ExecReDim(const Stmt& s) {
  Val arr = Eval(*s.target->base);
  if (!arr.IsArray()) {
    if (arr.v.IsNil()) Raise("NilObjectException", "ReDim of Nil");
    throw RuntimeError(s.line, "ReDim needs an array, not " + TypeName(arr));
  }
  if (s.target->args.size() > 1) {  // ReDim a(n, m): a new shape, its elements as new
    Shape(*arr.array, s.target->args);
    return;
  }
  arr.array->dims.clear();
  int64_t ub = ToInt(Eval(*s.target->args[0]));
  if (ub < -1 || ub > 10'000'000) Raise("OutOfBoundsException", "array bound " + std::to_string(ub));
  std::vector<Val>& items = arr.array->items;
  size_t size = static_cast<size_t>(ub + 1);
  if (size < items.size()) items.resize(size);
  while (items.size() < size) items.push_back(DefaultOf(arr.array->element));
}

void Interpreter::ExecAddHandler(const Stmt& s) {
  const Expr& target = *s.target;
  Val obj = Eval(*target.base);
  if (obj.IsArray() || obj.v.kind() != Kind::Object)
    throw RuntimeError(s.line, "AddHandler needs an object's event");
  if (obj.v.IsNil()) Raise("NilObjectException", "AddHandler on a Nil object");
  if (AddScriptHandler(s, obj)) return;
  const host::ClassInfo* cls = host_.ClassOf(obj.v.object());
  if (FindMember(cls, target.text, false) != MemberKind::Event)
    throw RuntimeError(s.line,
                       (cls ? cls->name : std::string("the object")) + " has no event named " + target.text);
  if (s.remove) {
    host_.RemoveHandler(obj.v, target.text);
    return;
  }
  // A method of an object of the script's handles it on that object (kept while the
  // handler is).
  Val handlerSelf = HandlerTarget(s);
  const Function* fn = HandlerFunction(handlerSelf, s.name);
  if (!fn) throw RuntimeError(s.line, "no method named " + s.name + " for AddressOf");
  // Checked again here for objects the checker saw only as Variants.
  Member event = script::FindMember(host_, cls, target.text, false);
  std::string mismatch = HandlerMismatch(host_, cls, *event.event, *fn);
  if (!mismatch.empty()) throw RuntimeError(s.line, mismatch);
  // The host keeps the handler; the instance goes to it by its raw handle, so that the
  // handler does not keep its own sender alive.
  REALobject raw = obj.v.object();
  std::shared_ptr<bool> alive = alive_;
  bool ok = host_.AddHandler(
      obj.v, target.text, [this, fn, raw, alive, handlerSelf](const std::vector<Value>& args) {
        if (!*alive) return;
        std::vector<Val> values;
        values.emplace_back(Value::RetainObject(raw));
        for (const Value& a : args) values.emplace_back(a);
        int savedLine = line_;
        try {
          InvokeWith(*fn, std::move(values), handlerSelf.v.IsNil() ? nullptr : &handlerSelf);
        } catch (Thrown& t) {
          if (!pendingThrown_) pendingThrown_ = std::make_unique<Thrown>(std::move(t));
        } catch (RuntimeError& e) {
          if (!pendingError_) pendingError_ = std::make_unique<RuntimeError>(e);
        } catch (const Interrupted&) {
          pendingInterrupt_ = true;  // nothing may unwind through the host's frames
        }
        // No caller reads a handler's byref results: let go of its arguments (the sender
        // among them) now, not at the next call of a script function.
        lastParams_.clear();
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
    EvalCall(*t.base, t.ArgList());
    return;
  }
  Eval(t);
}

// ---------------------------------------------------------------------------------------
// Functions

const Function* Interpreter::FindFunction(std::string_view name) const {
  // In a method of a class: the class's methods first, Me's own class deciding.
  if (const RuntimeClass* c = frames_.empty() ? nullptr : RunningClass())
    if (const Function* m = FindMethod(c, name)) return m;
  if (std::string mod = CurrentModule(); !mod.empty()) {
    auto own = functions_.find(mod + "." + Lower(name));
    if (own != functions_.end()) return own->second;
  }
  auto it = functions_.find(Lower(name));
  return it == functions_.end() ? nullptr : it->second;
}

Val Interpreter::Invoke(const Function& fn, const std::vector<const Expr*>& args, const Val* self) {
  if (args.size() > fn.params.size() && !fn.paramArray)
    throw RuntimeError(line_, fn.name + " takes " + std::to_string(fn.params.size()) + " arguments, not " +
                                  std::to_string(args.size()));
  std::vector<Val> values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  // byref parameters write back into the caller's places
  std::vector<std::pair<const Expr*, size_t>> refs;
  for (size_t i = 0; i < args.size() && i < fn.params.size(); ++i) {
    const Expr& a = *args[i];
    if (fn.params[i].byRef &&
        (a.kind == Expr::Kind::Name || a.kind == Expr::Kind::Member || a.kind == Expr::Kind::Call))
      refs.emplace_back(&a, i);
  }
  Val result = InvokeWith(fn, std::move(values), self);
  std::vector<Val> finals = std::move(lastParams_);
  for (auto& [a, i] : refs)
    if (i < finals.size()) Assign(*a, finals[i]);
  return result;
}

Val Interpreter::InvokeWith(const Function& fn, std::vector<Val> values, const Val* self) {
  // Scripts recurse on the C++ stack: stop well before it runs out (frames are larger in
  // sanitizer builds, so the budget is in bytes, not calls).
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  if (stackBase_ && stackBase_ - here > StackBudget())
    Raise("StackOverflowException", "too many nested calls of " + fn.name);
  ++depth_;
  struct Leave {
    Interpreter* self;
    ~Leave() {
      self->frames_.pop_back();
      --self->depth_;
    }
  };
  if (fn.paramArray) PackRest(fn, values);  // now one value for each parameter, as its slots count
  GiveSlots(fn);
  // Frames are made once and lent to one call after another, so that a call allocates no
  // frame of its own.
  if (spareFrames_.empty()) {
    frameStore_.push_back(std::make_unique<Frame>());
    spareFrames_.push_back(frameStore_.back().get());
  }
  struct Lent {
    Interpreter* self;
    Frame* frame;
    ~Lent() {
      frame->slots.clear();  // the variables end here, as a frame of the call's own would
      frame->declared.clear();
      if (!frame->vars.empty()) frame->vars.clear();
      frame->result = Val();
      // Me too: a frame waiting to be lent keeps no object alive (its Destructor runs now).
      if (!frame->self.v.IsNil()) frame->self = Val();
      frame->members = false;
      frame->function = nullptr;
      self->spareFrames_.push_back(frame);
    }
  } lent{this, spareFrames_.back()};
  spareFrames_.pop_back();
  Frame& frame = *lent.frame;
  frame.function = &fn;
  frame.Slots(fn);
  if (self)
    frame.self = *self;
  else if (!fn.owner.empty() && !fn.isShared && !frames_.empty())
    frame.self = frames_.back()->self;  // a method of Me's called by its name alone
  frame.members = !fn.owner.empty() || InstanceOf(frame.self);
  int callerLine = line_;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const ParamDecl& p = fn.params[i];
    Val v;
    if (i < values.size()) {
      v = Coerce(std::move(values[i]), p.type);
    } else if (p.defaultValue) {
      v = Coerce(Eval(*p.defaultValue), p.type);
    } else if (p.optional) {
      v = DefaultOf(p.type);
    } else {
      throw RuntimeError(line_, fn.name + " needs a value for " + p.name);
    }
    frame.slots[static_cast<size_t>(p.slot)] = Variable{std::move(v), p.type, false};
    frame.declared[static_cast<size_t>(p.slot)] = 1;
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
    // Only a byref parameter's value goes back to the caller.
    if (fn.hasByRef)
      for (const ParamDecl& p : fn.params)
        finalParams.push_back(frame.slots[static_cast<size_t>(p.slot)].value);
  }
  line_ = callerLine;
  lastParams_ = std::move(finalParams);
  return result;
}

}  // namespace script
