// Runs scripts against a host::Host. Every member of a host or plug-in class is reached
// through the declarations that class registered: the interpreter knows no class by name,
// beyond the exception classes it raises itself.
#pragma once

#include <host/host.h>

#include <csignal>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "checker.h"
#include "class_chain.h"
#include "lexer.h"
#include "parser.h"
#include "text.h"

namespace script {

struct Array;

// A value as a script variable holds it: a host value, a script array, or a method's
// address (AddressOf).
struct Val {
  host::Value v;
  std::shared_ptr<Array> array;
  const Function* function = nullptr;

  Val() = default;
  Val(host::Value value) : v(std::move(value)) {}  // NOLINT: implicit on purpose
  bool IsArray() const { return array != nullptr; }
};

struct Array {
  TypeRef element;
  std::vector<Val> items;
  // Of an array of two or more dimensions: the size of each (items holds them row by row,
  // the last index varying fastest). Empty for an array of one.
  std::vector<size_t> dims;
};

// A script exception on its way up: the exception object (when the host could make one),
// its class, its message and the script line it was raised on.
struct Thrown {
  Val object;
  std::string className;
  std::string message;
  int line = 0;
};

// A fault the script cannot catch: what the host's compiler would have refused (an unknown
// name, a member a class does not have, a call the host refuses).
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int line, const std::string& message) : std::runtime_error(message), line(line) {}
  int line;
};

// A person stopped the script (Ctrl-C): no script code can catch it; it ends the run at
// the statement it was about to begin.
struct Interrupted {
  int line = 0;
};

class Interpreter {
 public:
  // `out` takes what Print writes; `log` what System.DebugLog writes (standard error when
  // none is given).
  Interpreter(host::Host& host, std::ostream& out, std::ostream* log = nullptr);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Parses, checks and runs a script. Its Subs and Functions, and its top-level variables,
  // stay known for later runs (the interactive prompt runs one piece at a time). Throws
  // SyntaxError or CompileErrors before anything runs; then RuntimeError, Thrown for an
  // exception nobody caught, or Interrupted.
  void Run(std::string_view source);
  // Parses and checks a script without running it.
  void Check(std::string_view source);
  // Checks and evaluates one expression and prints its value, unless it has none.
  void Show(const Expr& e);

  // What #If sees.
  void SetTargets(const Targets& targets) { targets_ = targets; }
  const Targets& targets() const { return targets_; }
  // Ctrl-C: a flag a signal handler sets. The running script stops before its next
  // statement; the flag is cleared then.
  void SetInterruptFlag(volatile std::sig_atomic_t* flag) { interrupt_ = flag; }

  // What the script has declared so far, as the checker sees it.
  Known KnownNames() const;
  bool IsSub(std::string_view name) const;

  // The value a script would print for v (Str), or a description for objects and arrays.
  std::string Describe(const Val& v) const;

  // Drops every variable, so that the objects they hold are given back to the host.
  void ClearVariables();

  // What built-in functions use: the streams, the host, and the language's conversions,
  // which raise the script exception the host's language would.
  std::ostream& out() { return out_; }
  std::ostream& log() { return *log_; }
  host::Host& host() { return host_; }
  int64_t ToInt(const Val& v) {
    const host::Value::Kind k = v.v.kind();
    if (!v.array && (k == host::Value::Kind::Integer || k == host::Value::Kind::Int64 ||
                     k == host::Value::Kind::UInt32 || k == host::Value::Kind::Color))
      return v.v.AsInt64();
    return ToIntOf(v);
  }
  int64_t ToIntOf(const Val& v);  // any value, as ToInt
  double ToDouble(const Val& v);
  bool ToBool(const Val& v);
  std::string ToStr(const Val& v);
  // A string's bytes and encoding; anything else as its Str, in UTF-8.
  text::Text ToText(const Val& v);
  std::string TypeName(const Val& v) const;
  bool Equal(const Val& a, const Val& b);
  int Compare(const Val& a, const Val& b);
  std::optional<int> OperatorCompare(const Val& a, const Val& b);
  Val Coerce(Val v, const TypeRef& type);
  [[noreturn]] void Raise(const std::string& className, const std::string& message);
  // A script's own memory has bounds of its own, below any the machine sets, so that a
  // script that grows a string or an array without end meets an OutOfMemoryException
  // wherever it runs (under a sanitizer too, where a failed allocation is fatal).
  static constexpr size_t kLongestText = size_t{64} << 20;
  static constexpr size_t kLongestArray = 10'000'000;  // elements, as ReDim allows
  // OutOfMemoryException when an array of `count` elements can take no more.
  void RoomForElement(size_t count);
  // The two texts one after the other; OutOfMemoryException past kLongestText.
  std::string Joined(const std::string& a, const std::string& b);
  host::CallResult Checked(host::CallResult r);
  Val FromHost(host::Value v, bool isArray);

 private:
  struct Variable {
    Val value;
    TypeRef type;
    bool constant = false;
    Variable* kept = nullptr;  // a Static variable's own place, which this one stands for
    Variable* Place() { return kept ? kept : this; }
  };
  // Variables by lower-case name. A name added or taken away changes the version, which is
  // what look-ups kept on the nodes compare with.
  class Vars : private std::unordered_map<std::string, Variable> {
    using Map = std::unordered_map<std::string, Variable>;

   public:
    using Map::begin;
    using Map::count;
    using Map::empty;
    using Map::end;
    using Map::find;
    using Map::size;
    Variable& operator[](const std::string& key) {
      auto [it, added] = try_emplace(key);
      if (added) ++version_;
      return it->second;
    }
    void clear() {
      Map::clear();
      ++version_;
    }
    uint32_t version() const { return version_; }

   private:
    uint32_t version_ = 1;
  };
  struct Frame {
    Vars vars;  // in a method's frame: only names without a slot
    const Function* function = nullptr;
    Val result;
    Val self;  // Me, in a method of an object of a script class
    // Me's properties, or the shared members of the method's class, may answer a name here
    // (a method of a class, or one called on an object of the script's): what a node kept of
    // a look-up among the global names is then asked only after them.
    bool members = false;
    std::vector<Variable> slots;  // a method's own variables, as Function::slotNames counts them
    std::vector<char> declared;   // of each slot: its Dim (or parameter) has run in this frame
    void Slots(const Function& fn) {
      slots.resize(fn.slotNames.size());
      declared.assign(fn.slotNames.size(), 0);
    }
  };
  enum class Flow { Normal, Exit, Continue, Return };

  void Compile(const Program& program) const;
  void InitModule(const Module& m);
  // A bare name that is a module, not a variable: the module's name as written.
  const std::string* ModuleNamed(const Expr& e);
  std::string CurrentModule() const;  // of the running code, in lower case ("" for the script's own)
  void CompileExpression(const Expr& e) const;
  // The one place where one statement ends and the next begins: a stop asked for with
  // Ctrl-C is taken here, and whatever else must wait for a statement boundary belongs here.
  void BetweenStatements() {
    if (interrupt_ && *interrupt_) Interrupt();
  }
  [[noreturn]] void Interrupt();

  // statements
  Flow ExecBlock(const Block& block);
  Flow Exec(const Stmt& s);
  Flow ExecStatement(const Stmt& s);
  // A new host string of `text`: OutOfMemoryException when the host has no memory for it.
  host::Value NewText(const std::string& text);
  Flow ExecIf(const Stmt& s);
  Flow ExecFor(const Stmt& s);
  Flow ExecForEach(const Stmt& s);
  Flow ExecLoop(const Stmt& s);
  Flow ExecSelect(const Stmt& s);
  bool CaseMatches(const Val& v, const Expr& c);  // a value, Is op value, or low To high
  Flow ExecTry(const Stmt& s);
  void ExecDim(const Stmt& s);
  void ExecAddHandler(const Stmt& s);
  void ExecReDim(const Stmt& s);
  bool LoopFlow(Flow& flow, const char* kind);  // true: leave the loop

  // expressions
  Val Eval(const Expr& e);
  Val EvalName(const Expr& e);
  Val EvalMember(const Expr& e);
  Val EvalCall(const Expr& e, const std::vector<const Expr*>& args);
  Val EvalBinary(const Expr& e);
  Val EvalUnary(const Expr& e);
  void VariantOperands(const std::string& op, bool leftIsVariant, Val& l, bool rightIsVariant, Val& r);
  Val EvalNew(const std::string& className, const std::vector<ExprPtr>& args, int line);
  void Assign(const Expr& target, Val value);
  void CallStatement(const Stmt& s);

  // host members
  using MemberKind = Member::Kind;
  MemberKind FindMember(const host::ClassInfo* cls, std::string_view name, bool shared);
  // What a name means on a class, found once per run: a class's declarations and its chain
  // stay as they are while a script runs (classes register when bundles load, a script's
  // own classes before its first statement runs, and a run starts with none kept).
  const Member& MemberOf(const host::ClassInfo* cls, std::string_view name, bool shared);
  const host::ClassInfo* ClassOfValue(const Val& v) const;
  const host::ClassInfo* ClassNamed(const Expr& e) const;  // a bare name that is a class, not a variable
  bool IsSystemModule(const Expr& e) const;                // "System", the module of DebugLog and friends
  Val CallHostMethod(const Val* self, const host::ClassInfo* cls, const std::string& name,
                     const std::vector<const Expr*>& args, const Val* assigned);
  Val GetProperty(const Val& self, const host::ClassInfo* cls, const std::string& name);
  // A script array handed to the host: a new host array of the element type, holding copies
  // of the elements (the host's changes to it are not seen by the script's array).
  host::Value ToHostArray(const Val& array, int depth = 0);
  // What goes to the host for a value: itself, or a host array for a script array.
  host::Value ToHost(const Val& v);
  void RethrowPending();

  // user functions and builtins
  const Function* FindFunction(std::string_view name) const;
  // `self`: Me for a method of a script class (by default, a method of the class whose code
  // runs is called on that code's Me).
  Val Invoke(const Function& fn, const std::vector<const Expr*>& args, const Val* self = nullptr);
  Val InvokeWith(const Function& fn, std::vector<Val> values, const Val* self = nullptr);
  bool Builtin(const std::string& name, const std::vector<const Expr*>& args, Val* result);
  Val ArrayMember(const Val& arr, const std::string& name, const std::vector<const Expr*>& args,
                  bool* handled);
  // A member the console gives values of `kind` ("number", "string", a class name).
  bool ValueMember(const Val& self, std::string_view kind, const std::string& name,
                   const std::vector<const Expr*>& args, Val* result);

  // variables and values
  Variable* Lookup(std::string_view name);
  // The variable a node names, by its slot or by what the node kept of its last look-up.
  Variable* Lookup(std::string_view name, const NameRef& ref) {
    Frame* f = frames_.back();
    if (ref.slot >= 0 && f->function == ref.owner && f->declared[static_cast<size_t>(ref.slot)])
      return f->slots[static_cast<size_t>(ref.slot)].Place();
    if (ref.interpreter == this && ref.owner == f->function && ref.scope == f->function &&
        ref.variables == globals_.vars.version() && !f->members && FrameNamesKept(f))
      return ref.variable ? static_cast<Variable*>(ref.variable)->Place() : nullptr;
    return LookupAndKeep(name, ref);
  }
  Variable* LookupAndKeep(std::string_view name, const NameRef& ref);
  // Whether what a node kept of a look-up may be used in frame f: its own names cannot
  // answer (a method's frame that holds none by name; the script's own level outside a
  // module's declarations).
  bool FrameNamesKept(const Frame* f) const {
    return f == &globals_ ? module_.empty() : f->function && f->vars.empty();
  }
  // The method a bare name calls, kept on the node while the methods stay as they were
  // (never where Me's class decides which method a name calls).
  const Function* FindFunction(std::string_view name, const NameRef& ref);
  // Whether a name is a variable of the running frame (its own or a slot of its method).
  bool IsLocal(const std::string& lowerName) const;
  // Where a declaration puts a variable of the running frame: its slot, or its name.
  Variable& Entry(const std::string& name, const NameRef& ref);
  // Gives each method's own variables a slot, and every node that names one that slot.
  static void GiveSlots(const Function& fn);
  Val DefaultOf(const TypeRef& type, const std::vector<ExprPtr>* bounds = nullptr);
  Val Index(const Val& arr, const std::vector<const Expr*>& args);
  size_t IndexOf(const Val& arr, const Val& index);
  // An array of two or more dimensions (arrays.cpp): made to the upper bounds given, and
  // where the indexes given stand in its items.
  void Shape(Array& arr, const std::vector<ExprPtr>& bounds);
  size_t FlatIndex(const Val& arr, const std::vector<const Expr*>& args);

  // ---- the script's classes, objects and enums (objects.cpp)
  struct Instance;
  struct RuntimeClass {
    const ClassDecl* decl = nullptr;
    const RuntimeClass* super = nullptr;     // a script superclass
    std::map<std::string, Variable> shared;  // shared properties and constants, by lower-case name
    bool registered = false;
  };
  void DeclareClasses(const Program& p);
  void RegisterClass(RuntimeClass& c, int depth = 0);
  RuntimeClass* ClassOfScript(std::string_view name) const;
  RuntimeClass* ScriptClassNamed(const Expr& e) const;  // a bare name that is a class of the script
  const RuntimeClass* RunningClass() const;             // whose method runs now
  static Instance* InstanceOf(const Val& v);
  static std::unordered_map<REALobject, std::unique_ptr<Instance>>& Instances();
  const Function* FindMethod(const RuntimeClass* c, std::string_view name) const;
  const PropertyDecl* FindProperty(const RuntimeClass* c, std::string_view name) const;
  Val NewScriptObject(RuntimeClass& c, const std::vector<ExprPtr>& args, int line);
  // obj.name(args) [= *assigned] on an object of a script class; false: no such member there.
  bool ScriptMember(const Val& self, const std::string& name, const std::vector<const Expr*>& args,
                    const Val* assigned, Val* result);
  bool SharedMember(RuntimeClass& c, const std::string& name, const std::vector<const Expr*>& args,
                    const Val* assigned, Val* result);
  Val SuperMember(const std::string& name, const std::vector<const Expr*>& args, const Val* assigned);
  bool EnumValue(const Expr& e, Val* result);  // Name.Value, Module.Name.Value
  bool IsEnumType(const std::string& name) const;
  bool ScalarCast(const Expr& callee, const std::vector<const Expr*>& args, Val* result);
  void ExecRaiseEvent(const Stmt& s);
  // A bare name in a method that is Me's computed property, or a member of Me's host class.
  bool MemberOfMe(const Expr& e, const std::vector<const Expr*>& args, const Val* assigned, Val* result);
  // AddHandler on a script object's own event; false: the object's event is the host's.
  bool AddScriptHandler(const Stmt& s, const Val& obj);
  Val HandlerTarget(const Stmt& s);
  const Function* HandlerFunction(const Val& target, const std::string& name)
      const;  // the object of AddressOf obj.Method (Me for a method of Me's)
  std::optional<bool> ScriptIsA(const Val& v, const std::string& name) const;
  static void ObjectGone(REALobject object);  // the host frees an object of a script class
  void ForgetObjects();                       // what this interpreter's objects hold, let go
  // A property of Me, or a shared property or constant of the running method's class.
  Variable* ClassVariable(const std::string& key);
  void RunDestructor(const Val& self);

  // The arguments a ParamArray takes, as one array (unless one array was given).
  void PackRest(const Function& fn, std::vector<Val>& values);
  const Function* ExtendsFunction(const Val& base, const std::string& name) const;
  std::map<std::string, std::unique_ptr<RuntimeClass>> classes_;
  std::set<std::string> extends_;  // names of methods with an Extends parameter, in lower case
  // Every name of a method of a class of the script, in lower case: a bare name among them
  // calls what Me's class has, so a node keeps no method found for it.
  std::set<std::string> classMethods_;
  std::map<std::string, const EnumDecl*> enums_;

  host::Host& host_;
  std::ostream& out_;
  std::ostream* log_;
  std::vector<std::unique_ptr<Program>> programs_;
  std::map<std::string, const Function*> functions_;
  uint32_t functionsVersion_ = 1;  // changes with functions_
  Frame globals_;
  std::map<const DimItem*, Variable> statics_;  // the script's Static variables
  std::map<std::string, std::string> modules_;  // lower-case name: as written
  std::set<std::string> private_;               // "module.member" seen only inside its module
  std::string module_;                          // whose declarations are being made
  std::vector<Frame*> frames_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using MembersByName = std::unordered_map<std::string, Member, TextHash, std::equal_to<>>;
  std::unordered_map<const host::ClassInfo*, MembersByName> members_[2];  // instance, shared
  std::vector<std::unique_ptr<Frame>> frameStore_;                        // every method frame made so far
  std::vector<Frame*> spareFrames_;                                       // those no call holds now
  int line_ = 0;
  std::string exitKind_;
  std::unique_ptr<Thrown> pendingThrown_;
  std::unique_ptr<RuntimeError> pendingError_;
  bool pendingInterrupt_ = false;  // Ctrl-C inside an event handler, taken after the host's call
  volatile std::sig_atomic_t* interrupt_ = nullptr;
  Targets targets_;
  int depth_ = 0;
  std::vector<Val> lastParams_;
  const char* stackBase_ = nullptr;  // where the running script's calls began
  std::shared_ptr<bool> alive_ =
      std::make_shared<bool>(true);  // a finished call's parameters, for byref write-back
};

// Str as the host's language writes numbers: integers in full, doubles with up to seven
// significant digits.
std::string FormatNumber(double d);

}  // namespace script
